// Dynamic arrays: creation and sizes, resizing, index walking and the list operations, checked
// against the element values and the block layout.
#include <algorithm>
#include <deque>
#include <random>

#include "array_test_util.h"
#include "core/runtime.h"

namespace korvo {
namespace {

using test::ArrayTest;
using test::IntAt;
using test::Ints;
using test::SetInt;

// An array code is decimal: the last digit is the element type and the digits before it are the
// element size in bytes, so 41 / 10 gives 4 and 41 % 10 gives 1.
constexpr int32_t IntCode = 41;     // 4-byte elements, type 1
// The size digits are not the slot size here: 42 would mean 4 bytes, but each slot holds a char
// pointer.
constexpr int32_t StringCode = 42;  // text pointers
constexpr int32_t DoubleCode = 83;  // 8-byte elements, type 3

// One call and its expected result. The sizes in d are highest indices, so 9 asks for 10 elements,
// and sizes left out of a row are 0. The products are running ones: {9, 4, 1} gives 10, 10 * 5 =
// 50 and 50 * 2 = 100.
struct SizeCase {
    int32_t d[9];
    bool made;
    uint32_t count;
    uint32_t products[3];
};

// In the row {9, 0, 4} the count still takes in the third size, 10 * 5 = 50, while the products
// after the first word stay 0. The header products therefore can't be relied on to yield the
// count.
TEST_F(ArrayTest, CreateArraySizes) {
    const SizeCase cases[] = {
        {{9}, true, 10, {10, 0, 0}},
        {{9, 4}, true, 50, {10, 50, 0}},
        {{9, 4, 1}, true, 100, {10, 50, 100}},
        {{0}, true, 1, {1, 0, 0}},
        {{-1}, true, 0, {0, 0, 0}},         // an empty list to grow from
        {{9, 0, 4}, true, 50, {10, 0, 0}},  // a 0 skips the dimension
        {{65535, 65535}, false, 0, {}},     // 2^32 elements
        {{399999999}, false, 0, {}},        // the count fits, the block does not
        {{-2}, false, 0, {}},               // a negative size
        {{2147483647}, false, 0, {}},
    };
    for (const SizeCase& c : cases) {
        ArrayPtr a =
            CreateArray(0, IntCode, c.d[0], c.d[1], c.d[2], c.d[3], c.d[4], c.d[5], c.d[6], c.d[7], c.d[8]);
        SCOPED_TRACE(testing::Message() << "d0=" << c.d[0] << " d1=" << c.d[1] << " d2=" << c.d[2]);
        ASSERT_EQ(a != nullptr, c.made);
        // The refused rows end here; what follows reads the header and needs a real block.
        if (!a) continue;
        Keep(a);
        ArrayHeader* h = GetArrayHeader(a);
        EXPECT_EQ(h->count, c.count);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(h->dimProducts[k], c.products[k]) << "word " << k;
        EXPECT_EQ(h->elementSize, 4u);
        EXPECT_EQ(h->elementType, 1u);
        EXPECT_EQ(h->currentIndex, 0);
        test::ExpectConsistentLayout(a);
        for (uint32_t i = 0; i < h->count; ++i) EXPECT_EQ(IntAt(a, i), 0);
    }
    // A negative code is refused as well, even though its digits match those of a usable one.
    EXPECT_EQ(CreateArray(0, -41, 3), nullptr);
    EXPECT_EQ(Error(), 0);  // creation reports only by returning null
}

TEST_F(ArrayTest, StringElementsTakePointerSizedSlots) {
    ArrayPtr a = Keep(CreateArray(0, StringCode, 2));
    EXPECT_EQ(GetArrayHeader(a)->elementSize, sizeof(char*));
    EXPECT_EQ(GetArrayHeader(a)->elementType, ArrayTypeString);
    test::SetText(a, 0, "first");
    test::SetText(a, 2, "third");
    // Element 1 was never written, so the null shows that new string slots start out as null
    // pointers.
    EXPECT_EQ(test::Texts(a), (std::vector<std::string>{"first", "<null>", "third"}));
    // The same string type code matches the array for a resize whatever size it names.
    ArrayPtr r = Update(a, ResizeArray(a, StringCode, 3));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(test::Texts(r), (std::vector<std::string>{"first", "<null>", "third", "<null>"}));
}

TEST_F(ArrayTest, ResizeKeepsElementsInsideBothShapes) {
    // 3 x 2, element (i, j) at i + 3 j holds 10 i + j.
    ArrayPtr a = CreateArray(0, IntCode, 2, 1);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) SetInt(a, i + 3 * j, 10 * i + j + 1);
    // To 2 x 3: (0..1, 0..1) survive at i + 2 j; the rest starts at 0.
    ArrayPtr r = Keep(ResizeArray(a, IntCode, 1, 2));
    // The resize takes over the old block, so only the result is handed to the fixture; keeping
    // both pointers would free the old one twice.
    ASSERT_NE(r, nullptr);
    // Before the resize the slots hold 1, 11, 21, 2, 12, 22. Index 2 of the first dimension is
    // dropped, taking 21 and 22 with it, and (0, 1) moves from slot 3 to slot 2, so a plain copy
    // of the first six values would give a different answer.
    EXPECT_EQ(Ints(r), (std::vector<int32_t>{1, 11, 2, 12, 0, 0}));
    EXPECT_EQ(GetArrayHeader(r)->dimProducts[1], 6u);
    test::ExpectConsistentLayout(r);

    // A grown list no longer matches its header products: it is copied as one run.
    ArrayPtr list = CreateArray(0, IntCode, 1);
    SetInt(list, 0, 5);
    SetInt(list, 1, 6);
    list = AddArrayElement(list);
    SetInt(list, 2, 7);
    list = InsertFirstArrayElement(list);  // [0, 5, 6, 7] by pointer
    SetInt(list, 0, 4);
    // The list has 4 elements but its header product is still 2 from creation. The values have to
    // be read through the element pointers, because the inserted front element does not sit in the
    // first data slot.
    ArrayPtr longer = Keep(ResizeArray(list, IntCode, 5));
    EXPECT_EQ(Ints(longer), (std::vector<int32_t>{4, 5, 6, 7, 0, 0}));
    ArrayPtr shorter = Update(longer, ResizeArray(longer, IntCode, 1));
    EXPECT_EQ(Ints(shorter), (std::vector<int32_t>{4, 5}));
}

// Two kinds of refusal look different to the caller. A code that doesn't match the array gives
// back the same pointer, while an unusable code or too large a size gives null and leaves the old
// block alive. Assigning the result straight over the only pointer would lose the array in the
// second case.
TEST_F(ArrayTest, ResizeRefusals) {
    ArrayPtr ints = Keep(CreateArray(0, IntCode, 3));
    SetInt(ints, 1, 9);
    EXPECT_EQ(ResizeArray(ints, StringCode, 5), ints);  // other type: unchanged
    EXPECT_EQ(ResizeArray(ints, 81, 5), ints);          // other size: unchanged
    EXPECT_EQ(ResizeArray(ints, 10240011, 5), nullptr);
    EXPECT_EQ(ResizeArray(ints, IntCode, 65535, 65535), nullptr);  // too many: old one kept
    // Reading the old array after the null results proves that they neither freed nor changed it.
    EXPECT_EQ(ArrayCount(ints), 4u);
    EXPECT_EQ(IntAt(ints, 1), 9);
    EXPECT_EQ(ResizeArray(nullptr, IntCode, 3), nullptr);

    // DimArray resizes what it is given and creates otherwise.
    ArrayPtr made = Keep(DimArray(nullptr, DoubleCode, 4));
    EXPECT_EQ(ArrayCount(made), 5u);
    // The result may be a new block, so Update swaps the pointer in the fixture's list; otherwise
    // TearDown would free the stale one.
    ArrayPtr same = Update(ints, DimArray(ints, IntCode, 6));
    EXPECT_EQ(ArrayCount(same), 7u);
    EXPECT_EQ(IntAt(same, 1), 9);
    EXPECT_EQ(DimArray(same, StringCode, 1), same);
    EXPECT_EQ(UndimArray(nullptr), nullptr);
}

TEST_F(ArrayTest, IndexWalking) {
    ArrayPtr a = Keep(CreateArray(0, IntCode, 2));  // 3 elements
    struct Step {
        ArrayPtr (*op)(ArrayPtr);
        int32_t index;
        bool valid;
    };
    // The steps run in order on one array of 3 elements, whose index starts at 0. Walking back has
    // no floor: it goes to -1 and then -2, and takes two steps forward to become valid again.
    // Walking forward stops at the count, 3, however often it is repeated.
    const Step steps[] = {
        {PreviousArrayIndex, -1, false}, {PreviousArrayIndex, -2, false}, {NextArrayIndex, -1, false},
        {NextArrayIndex, 0, true},       {ArrayIndexToLast, 2, true},     {NextArrayIndex, 3, false},
        {NextArrayIndex, 3, false},      {ArrayIndexToFirst, 0, true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.op(a), a);
        EXPECT_EQ(GetArrayHeader(a)->currentIndex, s.index);
        EXPECT_EQ(ArrayIndexValid(a), s.valid);
    }
    EXPECT_EQ(ArrayLastIndex(a), 2);
    EXPECT_EQ(ArrayLastIndex(nullptr), 0);
    EXPECT_FALSE(ArrayIndexValid(nullptr));
    EXPECT_EQ(NextArrayIndex(nullptr), nullptr);
    EXPECT_EQ(ArrayIndexToLast(nullptr), nullptr);
}

// Insertion accepts positions 0 to count - 1, so placing an element after the last one is a job
// for the add calls. A refused call returns the same pointer and records an error, leaving the
// array usable.
TEST_F(ArrayTest, InsertAtBoundsAndOrder) {
    ArrayPtr a = CreateArray(0, IntCode, 2);
    for (int i = 0; i < 3; ++i) SetInt(a, i, i + 1);
    EXPECT_EQ(InsertArrayElementAt(a, 3), a);  // at count itself: refused
    EXPECT_EQ(Error(), ErrArrayIndexRange);
    // The error is cleared so that the next check can't pass on the value left by the previous
    // call.
    RecordRuntimeError(0);
    EXPECT_EQ(InsertArrayElementAt(a, -1), a);
    EXPECT_EQ(Error(), ErrArrayIndexRange);
    RecordRuntimeError(0);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{1, 2, 3}));

    // The first successful insert may replace the block, so the array is handed to the fixture
    // only now; from here on each new pointer goes through Update.
    a = Keep(InsertArrayElementAt(a, 0));
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 0);
    a = Update(a, InsertArrayElementAt(a, 2));
    SetInt(a, 2, 99);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{0, 1, 99, 2, 3}));
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 2);
    test::ExpectConsistentLayout(a);
    EXPECT_EQ(Error(), 0);
}

// Growing at the end puts the index on the first new element, which equals the old count, and
// growing at the front puts it on 0. The counts run 0, 1, 4, 5, 7, 8, 9.
TEST_F(ArrayTest, AddAndInsertFirstSetTheIndex) {
    ArrayPtr a = CreateArray(0, IntCode, -1);  // empty
    a = AddArrayElement(a);
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 0);
    SetInt(a, 0, 1);
    a = AddArrayElements(a, 3);
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 1);  // the first new one
    a = AddArrayElements(a, 0);                     // below 1 counts as 1
    EXPECT_EQ(ArrayCount(a), 5u);
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 4);
    a = InsertFirstArrayElements(a, 2);
    SetInt(a, 0, -2);
    SetInt(a, 1, -1);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{-2, -1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 0);
    // The two new pointers go to the front in their order: element 0 took the first new slot.
    EXPECT_LT(a[0], a[1]);
    a = PushArrayElement(a);
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 7);
    a = EnqueueArrayElement(a);
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 8);
    // Kept only after the last growing call, since every earlier pointer may have been replaced.
    Keep(a);
    test::ExpectConsistentLayout(a);
    // Growing keeps the header's dimension products and the spare word as they were.
    EXPECT_EQ(GetArrayHeader(a)->dimProducts[0], 0u);
}

// Deletion keeps the block but lowers the count, and the positions of the flags and the data area
// are derived from that count. Both must therefore shift down and the element pointers be
// corrected, which the layout checks after the deletes confirm.
TEST_F(ArrayTest, DeleteWorksInPlace) {
    ArrayPtr a = CreateArray(0, IntCode, 3);
    for (int i = 0; i < 4; ++i) SetInt(a, i, 10 * (i + 1));
    a = Keep(InsertArrayElementAt(a, 1));  // pointers now out of slot order
    SetInt(a, 1, 15);
    ArrayPtr before = a;
    GetArrayHeader(a)->currentIndex = 4;
    EXPECT_EQ(DeleteArrayElementAt(a, 0), before);  // no new block
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{15, 20, 30, 40}));
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 3);  // clamped to the new last index
    test::ExpectConsistentLayout(a);
    DeleteArrayElementAt(a, 1);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{15, 30, 40}));
    test::ExpectConsistentLayout(a);

    // Index 3 equals the count at this point, the first position out of range.
    DeleteArrayElementAt(a, 3);
    EXPECT_EQ(Error(), ErrArrayIndexRange);
    RecordRuntimeError(0);
    DeleteArrayElementAt(a, -1);
    EXPECT_EQ(Error(), ErrArrayIndexRange);
    RecordRuntimeError(0);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{15, 30, 40}));

    // With the index on 1 the current element is 30; after that, pop takes 40 from the end and
    // dequeue takes 15 from the front.
    GetArrayHeader(a)->currentIndex = 1;
    DeleteCurrentArrayElement(a);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{15, 40}));
    PopArrayElement(a);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{15}));
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 0);
    DequeueArrayElement(a);
    EXPECT_EQ(ArrayCount(a), 0u);
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 0);

    // Deleting from an empty array records nothing and changes nothing.
    DeleteArrayElementAt(a, 0);
    DeleteCurrentArrayElement(a);
    DequeueArrayElement(a);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(ArrayCount(a), 0u);
    // Pop on an empty list leaves the index at -1, which is count - 1, whereas the dequeue that
    // emptied the list left it at 0. Neither records an error.
    PopArrayElement(a);
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, -1);
    EXPECT_EQ(Error(), 0);
}

// An array with a second dimension and one with very large elements are both refused by every list
// operation, with the same error and the same pointer returned.
TEST_F(ArrayTest, ListOperationsNeedAOneDimensionalList) {
    ArrayPtr grid = Keep(CreateArray(0, IntCode, 2, 2));
    // The code splits into size 1024001 and type 0; the single size 0 makes one element, so it is
    // the element size and not the shape that rules this array out.
    ArrayPtr big = Keep(CreateArray(0, 10240010, 0));  // 1024001-byte elements
    ASSERT_NE(big, nullptr);
    ArrayPtr (*ops[])(ArrayPtr) = {AddArrayElement,    InsertFirstArrayElement, DeleteCurrentArrayElement,
                                   PushArrayElement,   EnqueueArrayElement,     PopArrayElement,
                                   DequeueArrayElement};
    for (ArrayPtr a : {grid, big}) {
        for (auto op : ops) {
            // Clearing before each call makes each operation record the error by itself.
            RecordRuntimeError(0);
            EXPECT_EQ(op(a), a);
            EXPECT_EQ(Error(), ErrArrayNotList);
        }
        RecordRuntimeError(0);
        EXPECT_EQ(AddArrayElements(a, 2), a);
        EXPECT_EQ(Error(), ErrArrayNotList);
        RecordRuntimeError(0);
        EXPECT_EQ(InsertArrayElementAt(a, 0), a);
        EXPECT_EQ(Error(), ErrArrayNotList);
        RecordRuntimeError(0);
        EXPECT_EQ(GrowArray(a, 1), a);
        EXPECT_EQ(Error(), ErrArrayNotList);
    }
    EXPECT_EQ(ArrayCount(grid), 9u);
    EXPECT_EQ(AddArrayElement(nullptr), nullptr);
    EXPECT_EQ(DeleteArrayElementAt(nullptr, 0), nullptr);
}

// Clipping cuts the requested range and doesn't move it. Start 3 with length 10 clears elements 3
// and 4; start -5 with length 6 covers -5 to 0 and clears just element 0. Raising the start to 0
// but keeping the length would have wiped 2 and 3 too.
TEST_F(ArrayTest, EmptyAndClear) {
    ArrayPtr a = CreateArray(0, IntCode, 4);
    for (int i = 0; i < 5; ++i) SetInt(a, i, i + 1);
    ClearArrayElements(a, 3, 10);  // clipped to the array
    ClearArrayElements(a, -5, 6);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{0, 2, 3, 0, 0}));
    GetArrayHeader(a)->currentIndex = 3;
    EmptyArray(a);
    EXPECT_EQ(ArrayCount(a), 0u);
    EXPECT_EQ(GetArrayHeader(a)->currentIndex, 0);
    // An emptied array is still a valid list, and the element added to it starts at 0 without
    // showing an old value.
    a = Keep(AddArrayElement(a));
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{0}));
    EmptyArray(nullptr);
    ClearArrayElements(nullptr, 0, 1);
}

TEST_F(ArrayTest, StringListsOwnTheirTexts) {
    ArrayPtr a = CreateArray(0, StringCode, 2);
    const char* words[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) test::SetText(a, i, words[i]);
    a = InsertArrayElementAt(a, 1);
    // SetText overwrites the pointer without freeing what was there, so it is used on slots that
    // are still null, such as this new one.
    test::SetText(a, 1, "inserted");
    a = Keep(AddArrayElement(a));
    DeleteArrayElementAt(a, 2);  // frees "beta"
    EXPECT_EQ(test::Texts(a), (std::vector<std::string>{"alpha", "inserted", "gamma", "<null>"}));
    ClearArrayElements(a, 0, 1);  // data slot 0 held "alpha"
    EXPECT_EQ(test::Texts(a), (std::vector<std::string>{"<null>", "inserted", "gamma", "<null>"}));
    EmptyArray(a);
    test::ExpectConsistentLayout(a);
}

// Random list work against a model of the values: every operation keeps the values in order and
// the block consistent.
TEST_F(ArrayTest, RandomListWorkMatchesAModel) {
    // The fixed seed repeats the same sequence of operations on each run, so a failing step number
    // can be reproduced.
    std::mt19937 gen(1234);
    ArrayPtr a = CreateArray(0, DoubleCode, -1);
    std::deque<double> model;
    double next = 1;
    // Writes the next value to element i and returns it for the model. Values are never reused, so
    // a swapped or duplicated element shows up. The lambda captures the array variable by
    // reference and must run after the operation that made the element, when the variable holds
    // the new pointer.
    auto setNew = [&](uint32_t i) {
        std::memcpy(a[i], &next, sizeof next);
        return next++;
    };
    for (int step = 0; step < 2000; ++step) {
        int32_t count = static_cast<int32_t>(model.size());
        switch (gen() % 6) {
            case 0:
                a = AddArrayElement(a);
                model.push_back(setNew(count));
                break;
            case 1: {
                int32_t n = static_cast<int32_t>(gen() % 3) + 1;
                a = InsertFirstArrayElements(a, n);
                // Going from the last new element to the first lets push_front build the same
                // order. With n = 3 and next = 7, elements 2, 1, 0 get 7, 8, 9, and the model
                // starts 9, 8, 7.
                for (int32_t i = n - 1; i >= 0; --i) model.push_front(setNew(i));
                break;
            }
            case 2:
                // An empty list has no position to insert at, and gen() % 0 would be undefined.
                if (count) {
                    int32_t at = static_cast<int32_t>(gen() % count);
                    a = InsertArrayElementAt(a, at);
                    model.insert(model.begin() + at, setNew(at));
                }
                break;
            // Two of the six cases delete, yet the list still tends to grow, by about one element
            // in six steps, because a front insert adds two on average.
            case 3:
            case 4:
                if (count) {
                    int32_t at = static_cast<int32_t>(gen() % count);
                    a = DeleteArrayElementAt(a, at);
                    model.erase(model.begin() + at);
                }
                break;
            case 5:
                if (count) {
                    a = DequeueArrayElement(a);
                    model.pop_front();
                }
                break;
        }
        // The sizes are compared first, so the loop below never indexes past the end of the array.
        ASSERT_EQ(ArrayCount(a), model.size());
        for (uint32_t i = 0; i < model.size(); ++i) {
            double v;
            std::memcpy(&v, a[i], sizeof v);
            ASSERT_EQ(v, model[i]) << "step " << step << " element " << i;
        }
        if (step % 100 == 0) test::ExpectConsistentLayout(a);
    }
    Keep(a);
    // Each requested position was in range, so any error recorded during the run would be a false
    // one.
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace korvo
