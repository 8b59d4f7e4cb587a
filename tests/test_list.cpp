// The image list: capacity policy on insertion, removal and resizing, moves without pixel
// copies, copying rules and the two messages.
#include <vector>

#include "support.h"

using namespace vexa_library;

namespace {

// These tests drive the list through insertions, removals, resizes and copies, then check three
// things together: the capacity, the order of the images, and the state of the slots beyond the
// size. Order is followed by giving each image a single pixel with a distinct value and reading
// those values back. Buffer addresses tell a moved or shared image from a copied one. Capacity is
// checked as exact numbers, so a change to the growth or shrink thresholds shows up here.
class ListTest : public QuietTest {};

// A one-pixel image holding v, to follow images through the list.
Vexa<unsigned int> tagged(unsigned int v) { return Vexa<unsigned int>(1, 1, 1, 1, v); }

// Reads the first value of each image without checking it, so every slot below size must hold a
// non-empty image.
std::vector<unsigned int> tags(const VexaList<unsigned int>& list) {
    std::vector<unsigned int> out;
    for (unsigned int i = 0; i < list.size; ++i) out.push_back(list[i].data[0]);
    return out;
}

// Every slot past size must be an empty, unshared image.
void expect_spare_slots_empty(const VexaList<unsigned int>& list) {
    // Starts at size, so a full list, or one with no array at all, passes without touching data.
    for (unsigned int i = list.size; i < list.capacity; ++i) {
        EXPECT_EQ(list.data[i].data, nullptr) << "slot " << i;
        EXPECT_EQ(list.data[i].width, 0u) << "slot " << i;
        EXPECT_FALSE(list.data[i].is_shared) << "slot " << i;
    }
}

}  // namespace

TEST_F(ListTest, CapacityDoublesOnInsertion) {
    VexaList<unsigned int> list;
    EXPECT_EQ(list.data, nullptr);
    // The array grows only when it is full: the fifth insertion finds 4 slots taken and gets 8,
    // and the ninth finds 8 taken and gets 16.
    const unsigned int expected[9] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (unsigned int i = 0; i < 9; ++i) {
        // Position ~0U appends, and false asks for an image with its own pixels rather than a
        // shared view.
        list.insert(tagged(i), ~0U, false);
        EXPECT_EQ(list.capacity, expected[i]) << "after insertion " << i + 1;
        expect_spare_slots_empty(list);
    }
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ListTest, RemovalShrinksAtAQuarter) {
    VexaList<unsigned int> list;
    for (unsigned int i = 0; i < 9; ++i) list.insert(tagged(i), ~0U, false);
    for (unsigned int remaining = 8; remaining >= 1; --remaining) {
        list.remove(list.size - 1);
        // With 5 images left, 5 is still above 16 / 4, so the 16 slots stay; at 4 the quarter is
        // reached and the array drops straight to 4. It then stays at 4 down to a single image.
        const unsigned int expected = remaining >= 5 ? 16 : 4;
        EXPECT_EQ(list.capacity, expected) << remaining << " remaining";
        EXPECT_EQ(list.size, remaining);
        expect_spare_slots_empty(list);
    }
    // Removing the last image releases the array altogether instead of shrinking it.
    list.remove(0);
    EXPECT_EQ(list.size, 0u);
    EXPECT_EQ(list.capacity, 0u);
    EXPECT_EQ(list.data, nullptr);
}

TEST_F(ListTest, ShrinkHalvesFurtherWhileFarBelow) {
    VexaList<unsigned int> list;
    // The 33rd insertion finds 32 slots full and doubles them to 64.
    for (unsigned int i = 0; i < 33; ++i) list.insert(tagged(i), ~0U, false);
    ASSERT_EQ(list.capacity, 64u);
    // 64 slots are kept while more than 16 images remain; the removal leaving 16 shrinks to 16,
    // the one leaving 4 shrinks to 4, and no capacity in between is visited twice.
    std::vector<unsigned int> capacities;
    while (list.size > 1) {
        list.remove(list.size - 1);
        // Records a capacity only when it differs from the previous one, so the vector lists the
        // distinct steps in order.
        if (capacities.empty() || capacities.back() != list.capacity) capacities.push_back(list.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<unsigned int>{64, 16, 4}));
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{0}));
}

TEST_F(ListTest, SixtyFourSlotsWithThreeLeftDropToEight) {
    // Removals one at a time never leave 3 images in 64 slots, so the state is set up directly:
    // a fresh 64-slot array whose slots past the fourth are empty, as the invariant requires.
    VexaList<unsigned int> list;
    list.assign(64);
    for (unsigned int i = 0; i < 4; ++i) list[i] = tagged(i);
    list.size = 4;
    // Three images remain in 64 slots: a quarter is 16, still far more than needed, so halving
    // goes on to 8.
    list.remove(1);
    EXPECT_EQ(list.capacity, 8u);
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{0, 2, 3}));
    expect_spare_slots_empty(list);
}

TEST_F(ListTest, InsertPositionsAndFailure) {
    VexaList<unsigned int> list;
    list.insert(tagged(1), ~0U, false).insert(tagged(2), ~0U, false);
    // Positions run from 0 to size inclusive, so 3 is refused for 2 images. The checks after it
    // require the failed call to leave both contents and capacity alone.
    EXPECT_THROW_MSG(list.insert(tagged(9), 3, false), VexaArgumentException,
                     "VexaList<unsigned int>::insert() : Can't insert at position 3 into a list with 2 elements");
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{1, 2}));
    EXPECT_EQ(list.capacity, 2u);
    // Position 2 equals the size and appends, giving 1, 2, 3. Inserting at 0 then gives 0, 1, 2,
    // 3, which fills the 4 slots, so the insertion in the middle also has to reallocate.
    list.insert(tagged(3), 2, false);
    list.insert(tagged(0), 0, false);
    list.insert(tagged(9), 2, false);
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{0, 1, 9, 2, 3}));
}

TEST_F(ListTest, InsertIntoFullListMovesBuffersWithoutCopying) {
    VexaList<unsigned int> list;
    for (unsigned int i = 0; i < 4; ++i) list.insert(tagged(i), ~0U, false);
    ASSERT_EQ(list.capacity, 4u);
    std::vector<unsigned int*> buffers;
    for (unsigned int i = 0; i < 4; ++i) buffers.push_back(list[i].data);
    list.insert(tagged(42), 0, false);
    EXPECT_EQ(list.capacity, 8u);
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{42, 0, 1, 2, 3}));
    // Each old image sits one slot later with the same buffer address, which a pixel copy could
    // not give.
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(list[i + 1].data, buffers[i]);
    expect_spare_slots_empty(list);
}

TEST_F(ListTest, SharedInsertionViewsTheSource) {
    Vexa<unsigned int> source(2, 2, 1, 1, 5);
    VexaList<unsigned int> list;
    list.insert(source, ~0U, true);
    EXPECT_TRUE(list[0].is_shared);
    // The slot points into the source's own buffer, so the source must outlive this list and any
    // copy that keeps the sharing.
    EXPECT_EQ(list[0].data, source.data);
    list.insert(Vexa<unsigned int>(), ~0U, true);  // An empty image gives an empty slot.
    EXPECT_FALSE(list[1].is_shared);
    EXPECT_TRUE(list[1].is_empty());

    // Copying the list keeps each image's sharing mode.
    list.insert(source, ~0U, false);
    VexaList<unsigned int> copy(list);
    EXPECT_EQ(copy.capacity, 4u);
    EXPECT_EQ(copy.size, 3u);
    EXPECT_TRUE(copy[0].is_shared);
    EXPECT_EQ(copy[0].data, source.data);
    EXPECT_FALSE(copy[2].is_shared);
    EXPECT_NE(copy[2].data, list[2].data);
    EXPECT_EQ(copy[2].data[3], 5u);
}

TEST_F(ListTest, InsertingOneOfItsOwnImagesCopiesTheRightOne) {
    VexaList<unsigned int> list;
    for (unsigned int i = 0; i < 3; ++i) list.insert(tagged(i), ~0U, false);
    // The argument refers to slot 0, which the shift itself changes, so the value inserted must be
    // the one held before the shift.
    list.insert(list[0], 0, false);  // Room left (capacity 4): an in-place shift.
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{0, 0, 1, 2}));
    list.insert(list[3], 1, false);  // Full: reallocation.
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{0, 2, 0, 1, 2}));
    // Slot 1 holds the copy and slot 4 the original 2, each with its own buffer.
    EXPECT_NE(list[1].data, list[4].data);
}

TEST_F(ListTest, RemoveOutOfRangeWarnsAndChangesNothing) {
    ExceptionMode loud(1);
    VexaList<unsigned int> list;
    for (unsigned int i = 0; i < 5; ++i) list.insert(tagged(i), ~0U, false);
    ::testing::internal::CaptureStderr();
    list.remove(5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The address is read after the refused removal, so a match also shows that the array was not
    // replaced.
    EXPECT_EQ(err, format_string("\n<Vexa Warning> VexaList<unsigned int>::remove() : Cannot remove images from a list "
                                 "(%p,5), at positions 5->5.\n",
                                 (void*)list.data));
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{0, 1, 2, 3, 4}));
    list.remove(1);
    EXPECT_EQ(tags(list), (std::vector<unsigned int>{0, 2, 3, 4}));
    expect_spare_slots_empty(list);
}

TEST_F(ListTest, AssignCountKeepsOrReallocates) {
    VexaList<unsigned int> list;
    list.assign(8);
    ASSERT_EQ(list.capacity, 8u);
    // Kept to tell a reused array from a new one, since equal capacities alone would not.
    Vexa<unsigned int>* const array = list.data;
    list.assign(3);  // 3 <= 8 <= 12: kept.
    EXPECT_EQ(list.data, array);
    EXPECT_EQ(list.size, 3u);
    list.assign(1);  // 8 > 4: reallocated to one slot.
    EXPECT_EQ(list.capacity, 1u);
    EXPECT_EQ(list.size, 1u);
    // Five images get 8 slots, the next power of two.
    list.assign(5);
    EXPECT_EQ(list.capacity, 8u);
    list.assign(0);
    EXPECT_EQ(list.data, nullptr);
    EXPECT_EQ(list.capacity, 0u);

    // Shrinking the count within the array releases the dropped images.
    VexaList<unsigned int> l;
    for (unsigned int i = 0; i < 4; ++i) l.insert(tagged(i), ~0U, false);
    l.assign(2);
    // 2 <= 4 <= 8, so the array is kept and only the size drops.
    EXPECT_EQ(l.capacity, 4u);
    expect_spare_slots_empty(l);
}

TEST_F(ListTest, CopyAndAssignmentOfLists) {
    VexaList<float> empty;
    VexaList<float> copy_of_empty(empty);
    EXPECT_EQ(copy_of_empty.data, nullptr);
    EXPECT_EQ(copy_of_empty.capacity, 0u);

    VexaList<float> list;
    for (int i = 0; i < 5; ++i) list.insert(Vexa<float>::vector((float)i, 0, 0, 0), ~0U, false);
    VexaList<float> other;
    other = list;
    EXPECT_EQ(other.size, 5u);
    EXPECT_EQ(other.capacity, 8u);
    EXPECT_EQ(other[4].data[0], 4.0f);
    EXPECT_NE(other[4].data, list[4].data);
    VexaList<float>& alias = other;
    // Both sides are the same object, so releasing the destination before reading the source would
    // lose the images.
    other = alias;  // Self-assignment keeps the images.
    EXPECT_EQ(other.size, 5u);
    EXPECT_EQ(other[4].data[0], 4.0f);
}
