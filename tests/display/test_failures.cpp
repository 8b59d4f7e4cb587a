// Exception safety of creation and resizing: every allocation of the library's own that can fail
// is made to fail in turn (the global operator new of this program fails on request). A failed
// creation leaves the display empty, a failed resize leaves it as it was, and neither leaves a
// window, a segment or a registry entry behind.
#include <cstdlib>
#include <new>

#include "display_support.h"

using namespace display_test;

namespace {

// Allocations left before the next one fails; negative when failures are off.
long allocations_left = -1;

void* allocate(std::size_t size) {
    if (allocations_left == 0) {
        allocations_left = -1;
        throw std::bad_alloc();
    }
    if (allocations_left > 0) --allocations_left;
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

class FailureTest : public DisplayTest {};

TEST_F(FailureTest, FailedCreationLeavesTheDisplayEmpty) {
    VexaDisplay warm(4, 4, "warm", 0, 3, false, false);  // the connection and thread exist
    const std::size_t windows = top_level_windows().size();
    const unsigned int registered = X11attr().window_count;
    bool created = false;
    int failures = 0;
    for (long n = 0; !created && n < 64; ++n) {
        VexaDisplay d(30, 20, "other", 0, 3, false, false);  // re-creation destroys it first
        const Window old_window = d.window;
        allocations_left = n;
        try {
            d.assign(50, 40, "made under pressure", 0, 3, false, false);
            created = true;
        } catch (const std::bad_alloc&) {
            ++failures;
            if (n == 0) {
                // The title is copied before anything else: the old display is still whole.
                EXPECT_EQ(d.window, old_window);
                EXPECT_STREQ(d.title, "other");
                EXPECT_EQ(d.width, 30u);
                EXPECT_EQ(X11attr().window_count, registered + 1);
                EXPECT_EQ(top_level_windows().size(), windows + 1);
                continue;
            }
            EXPECT_TRUE(d.is_empty()) << "after failing allocation " << n;
            EXPECT_EQ(d.window, 0u);
            EXPECT_EQ(d.title, nullptr);
            EXPECT_EQ(d.data, nullptr);
            EXPECT_EQ(d.image, nullptr);
            EXPECT_EQ(d.shminfo, nullptr);
            EXPECT_EQ(X11attr().window_count, registered);
            EXPECT_EQ(top_level_windows().size(), windows);
            EXPECT_EQ(own_segments().size(), warm.shminfo ? 1u : 0u);
        }
        allocations_left = -1;
        if (created) {
            EXPECT_STREQ(d.title, "made under pressure");
            EXPECT_EQ(X11attr().window_count, registered + 1);
        }
    }
    EXPECT_TRUE(created);
    EXPECT_GE(failures, 2);  // at least the title and one more allocation were made to fail
}

TEST_F(FailureTest, FailedResizeLeavesTheDisplayAsItWas) {
    VexaDisplay d(60, 40, "resized under pressure", 0, 3, false, false);
    const std::size_t windows = top_level_windows().size();
    bool resized = false;
    int failures = 0;
    for (long n = 0; !resized && n < 64; ++n) {
        for (std::size_t i = 0; i < (std::size_t)60 * 40; ++i) d.data[i] = (unsigned char)i;
        unsigned char* const data = d.data;
        XImage* const image = d.image;
        allocations_left = n;
        try {
            d.resize(90, 70, true);
            resized = true;
        } catch (const std::bad_alloc&) {
            ++failures;
            EXPECT_EQ(d.width, 60u);
            EXPECT_EQ(d.height, 40u);
            EXPECT_EQ(d.window_width, 60u);
            EXPECT_EQ(d.data, data);
            EXPECT_EQ(d.image, image);
            EXPECT_EQ(d.data[77], (unsigned char)77);
            const XWindowAttributes a = attributes(d.window);
            EXPECT_EQ(a.width, 60);
            EXPECT_EQ(own_segments().size(), d.shminfo ? 1u : 0u);
        }
        allocations_left = -1;
    }
    EXPECT_TRUE(resized);
    EXPECT_GE(failures, 1);
    EXPECT_EQ(d.width, 90u);
    EXPECT_EQ(top_level_windows().size(), windows);
}

}  // namespace
