// The fields a display shares between the event thread and the program's thread: every compound
// assignment is one atomic read-modify-write, so a bit one thread sets or clears is never undone
// by another thread's update of another bit (a load followed by a store would lose some).
#include <atomic>
#include <thread>

#include "support.h"

using vexa_library::detail::shared_value;

namespace {

// Sets and clears its own bit `rounds` times, checking each time that the bit stayed as it made
// it; returns how often it did not.
unsigned int toggle_bit(shared_value<unsigned int>& field, unsigned int bit, unsigned int rounds,
                        std::atomic<bool>& go) {
    while (!go.load()) {}
    unsigned int lost = 0;
    for (unsigned int r = 0; r < rounds; ++r) {
        field |= bit;
        lost += !(field & bit);
        field &= ~bit;
        lost += (field & bit) != 0;
    }
    return lost;
}

}  // namespace

TEST(SharedValue, BitsOfTwoThreadsAreNeverLost) {
    shared_value<unsigned int> field(0);
    std::atomic<bool> go(false);
    const unsigned int rounds = 200000;
    unsigned int lost_a = 0, lost_b = 0;
    std::thread a([&] { lost_a = toggle_bit(field, 1, rounds, go); });
    std::thread b([&] { lost_b = toggle_bit(field, 2, rounds, go); });
    go.store(true);
    a.join();
    b.join();
    EXPECT_EQ(lost_a, 0u);
    EXPECT_EQ(lost_b, 0u);
    EXPECT_EQ((unsigned int)field, 0u);
}

TEST(SharedValue, CountsOfTwoThreadsAddUp) {
    shared_value<int> wheel(0);
    std::atomic<bool> go(false);
    const int steps = 200000;
    auto step = [&](int by) {
        while (!go.load()) {}
        for (int k = 0; k < steps; ++k) {
            if (by > 0) ++wheel;
            else --wheel;
            wheel += 2 * by;
        }
    };
    std::thread up(step, 1), down(step, -1);
    go.store(true);
    up.join();
    down.join();
    EXPECT_EQ((int)wheel, 0);
}
