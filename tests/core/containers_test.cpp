// The keyed list, the checklist and the core record's block allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/checklist.h"
#include "core/core_data.h"
#include "core/keyed_list.h"

namespace korvo {
namespace {

std::vector<int> Keys(const KeyedList& l) {
    std::vector<int> k;
    for (auto* n = l.Head(); n; n = n->next) k.push_back(n->key);
    return k;
}

void CheckLinks(const KeyedList& l) {
    int n = 0;
    KeyedListNode* prev = nullptr;
    for (auto* node = l.Head(); node; node = node->next, ++n) {
        EXPECT_EQ(node->prev, prev);
        prev = node;
    }
    EXPECT_EQ(l.Tail(), prev);
    EXPECT_EQ(n, l.GetCount());
    EXPECT_EQ(l.Head() == nullptr, l.GetCount() == 0);
}

TEST(KeyedList, AddFindsAnExistingKeyWhereverItSits) {
    int a, b, c, d;
    // Keys 1, 5, 3 then 3 again: the existing node 3 takes the data, no second node.
    KeyedList l;
    l.Add(1, &a);
    l.Add(5, &b);
    l.Add(3, &c);
    EXPECT_EQ(l.Add(3, &d), &d);
    EXPECT_EQ(Keys(l), (std::vector<int>{1, 5, 3}));
    EXPECT_EQ(l.Find(3), &d);
    CheckLinks(l);

    KeyedList m;
    m.Add(5, &a);
    m.Add(10, &b);
    m.Add(3, &c);
    EXPECT_EQ(m.Add(3, &d), &d);
    EXPECT_EQ(m.GetCount(), 3);
    EXPECT_EQ(m.Find(3), &d);

    KeyedList dup;
    dup.Add(7, &a);
    dup.Add(7, &b, 1);  // duplicates allowed: appended, Find gives the first
    EXPECT_EQ(dup.GetCount(), 2);
    EXPECT_EQ(dup.Find(7), &a);
}

TEST(KeyedList, RemoveKeepsLinksValid) {
    int x;
    struct Case {
        std::vector<int> keys;
        int remove;
        std::vector<int> after;
    } cases[] = {
        {{1, 2, 3}, 3, {1, 2}}, {{1, 2, 3}, 1, {2, 3}}, {{1, 2, 3}, 2, {1, 3}},
        {{4}, 4, {}},           {{1, 2}, 9, {1, 2}},
    };
    for (const auto& c : cases) {
        KeyedList l;
        for (int k : c.keys) l.Add(k, &x);
        l.Remove(c.remove);
        EXPECT_EQ(Keys(l), c.after);
        CheckLinks(l);
        EXPECT_EQ(l.Find(c.remove), nullptr);
    }
    KeyedList l;
    l.Add(1, &x);
    l.Clear();
    CheckLinks(l);
    EXPECT_EQ(l.Tail(), nullptr);
}

TEST(AllocateBlock, SizeZeroFreesAndClears) {
    void* slot = nullptr;
    AllocateBlock(&slot, 0);  // nothing there: harmless
    EXPECT_EQ(slot, nullptr);
    AllocateBlock(&slot, 16);
    ASSERT_NE(slot, nullptr);
    void* first = slot;
    AllocateBlock(&slot, 8);  // replaces the pointer; the caller owns the old block
    EXPECT_NE(slot, first);
    AllocateBlock(&first, 0);
    AllocateBlock(&slot, 0);
    EXPECT_EQ(slot, nullptr);

    char* s = AllocateString("hello");
    EXPECT_STREQ(s, "hello");
    char* again = AllocateString("again", &s);
    EXPECT_EQ(again, s);
    EXPECT_STREQ(s, "again");
    AllocateBlock(reinterpret_cast<void**>(&s), 0);
}

class ChecklistTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetCoreData(); }
    void TearDown() override { FreeChecklist(); }
};

TEST_F(ChecklistTest, GrowsAndKeepsRows) {
    CoreData* cd = GetCoreData();
    for (int i = 0; i <= 254; ++i) {
        EnsureChecklistEntry(i, 10);
        SetChecklistText(i, ("row" + std::to_string(i)).c_str());
        cd->checklistEntries[i].values[3] = i;
    }
    EXPECT_EQ(cd->checklistCapacity, 256);
    EnsureChecklistEntry(255, 10);
    EXPECT_EQ(cd->checklistCapacity, 512);
    for (int i = 0; i <= 254; ++i) {
        EXPECT_STREQ(cd->checklistEntries[i].text, ("row" + std::to_string(i)).c_str());
        EXPECT_EQ(cd->checklistEntries[i].values[3], i);
    }
    // Far ahead of the capacity: grows until it fits.
    EnsureChecklistEntry(5000, 4);
    EXPECT_GE(cd->checklistCapacity - 2, 5000);
    EXPECT_STREQ(cd->checklistEntries[100].text, "row100");
    EXPECT_EQ(EnsureChecklistEntry(-1, 4), nullptr);
}

TEST_F(ChecklistTest, BuffersNeverShrinkAndHoldTheirCapacity) {
    CoreData* cd = GetCoreData();
    EnsureChecklistEntry(0, 1);
    EXPECT_EQ(cd->checklistEntries[0].capacity, 2);
    SetChecklistText(0, "ab");  // exactly the capacity of a fresh row
    EXPECT_STREQ(cd->checklistEntries[0].text, "ab");
    EnsureChecklistEntry(0, 40);
    EXPECT_EQ(cd->checklistEntries[0].capacity, 40);
    EXPECT_STREQ(cd->checklistEntries[0].text, "ab");
    EnsureChecklistEntry(0, 1);
    EXPECT_EQ(cd->checklistEntries[0].capacity, 40);
    FreeChecklist();
    EXPECT_EQ(cd->checklistEntries, nullptr);
    FreeChecklist();  // twice is harmless
}

// A block allocator that records every size asked of it and refuses blocks on request: blocks
// above `largest` bytes, and every block once `failAfter` more have been handed out.
struct FakeAllocator {
    static inline std::vector<uint32_t> asked;
    static inline uint32_t largest = UINT32_MAX;
    static inline int failAfter = -1;  // -1: never
    static void Allocate(void** slot, uint32_t size) {
        if (size == 0) return AllocateBlock(slot, 0);
        asked.push_back(size);
        if (size > largest || failAfter == 0) {
            *slot = nullptr;
            return;
        }
        if (failAfter > 0) --failAfter;
        AllocateBlock(slot, size);
    }
    static void Install() {
        asked.clear();
        largest = UINT32_MAX;
        failAfter = -1;
        GetCoreData()->allocateBlock = Allocate;
    }
};

TEST_F(ChecklistTest, GrowthPastWhatTheAllocatorCanGiveLeavesTheListAsItWas) {
    // 2^26 rows growing to 2^27 need 2^27 row sizes: far beyond a 32-bit block size. Such a block
    // is never asked for cut down to its low 32 bits; the growth fails and the list stays.
    FakeAllocator::Install();
    FakeAllocator::largest = 1u << 20;  // nothing that big is really handed out
    CoreData* cd = GetCoreData();
    alignas(ChecklistEntry) static char sentinel[sizeof(ChecklistEntry)];
    cd->checklistEntries = reinterpret_cast<ChecklistEntry*>(sentinel);  // never touched on failure
    cd->checklistCapacity = 1 << 26;
    EXPECT_EQ(EnsureChecklistEntry((1 << 26) - 1, 4), nullptr);
    for (uint32_t size : FakeAllocator::asked)
        EXPECT_GE(uint64_t(size), uint64_t(1u << 27) * sizeof(ChecklistEntry)) << "a block cut to " << size;
    EXPECT_EQ(cd->checklistEntries, reinterpret_cast<ChecklistEntry*>(sentinel));
    EXPECT_EQ(cd->checklistCapacity, 1 << 26);
    // The same at the top of what the capacity can count.
    cd->checklistCapacity = 1 << 30;
    EXPECT_EQ(EnsureChecklistEntry((1 << 30) - 1, 4), nullptr);
    EXPECT_EQ(cd->checklistCapacity, 1 << 30);
    EXPECT_TRUE(FakeAllocator::asked.empty());
    cd->checklistEntries = nullptr;
    cd->checklistCapacity = 0;
}

TEST_F(ChecklistTest, AFailedAllocationLeavesTheListAsItWas) {
    FakeAllocator::Install();
    CoreData* cd = GetCoreData();
    // The first rows: the row array or any of their buffers refused, and nothing is made.
    for (int fail : {0, 1, 100, 256}) {
        FakeAllocator::failAfter = fail;
        EXPECT_EQ(EnsureChecklistEntry(0, 1), nullptr) << fail;
        EXPECT_EQ(cd->checklistEntries, nullptr);
        EXPECT_EQ(cd->checklistCapacity, 0);
    }
    FakeAllocator::failAfter = -1;
    for (int i = 0; i <= 254; ++i) {
        SetChecklistText(i, ("row" + std::to_string(i)).c_str());
        cd->checklistEntries[i].values[7] = i;
    }
    ChecklistEntry* rows = cd->checklistEntries;
    // Growing to 512 rows: the new array, or the 50th of the new rows' buffers, refused.
    for (int fail : {0, 50, 255}) {
        FakeAllocator::failAfter = fail;
        EXPECT_EQ(EnsureChecklistEntry(255, 10), nullptr) << fail;
        EXPECT_EQ(cd->checklistEntries, rows);
        EXPECT_EQ(cd->checklistCapacity, 256);
    }
    for (int i = 0; i <= 254; ++i) {
        ASSERT_STREQ(cd->checklistEntries[i].text, ("row" + std::to_string(i)).c_str());
        ASSERT_EQ(cd->checklistEntries[i].values[7], i);
    }
    // A longer text buffer refused: the row keeps its buffer and text.
    FakeAllocator::failAfter = 0;
    ChecklistEntry* row = EnsureChecklistEntry(3, 50);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->capacity, 4);
    EXPECT_STREQ(row->text, "row3");
    // And once blocks come again, the growth succeeds.
    FakeAllocator::failAfter = -1;
    ASSERT_NE(EnsureChecklistEntry(255, 10), nullptr);
    EXPECT_EQ(cd->checklistCapacity, 512);
    EXPECT_STREQ(cd->checklistEntries[254].text, "row254");
}

TEST(CoreData, Defaults) {
    ResetCoreData();
    CoreData* cd = GetCoreData();
    EXPECT_EQ(cd->inkColour, 0xFFFFFFFFu);
    EXPECT_EQ(cd->cursorVisible, 1);
    EXPECT_EQ(cd->escapeKeyEnabled, 1);
    EXPECT_EQ(cd->passCount, 1);
    EXPECT_EQ(cd->passIndex, 0);
    EXPECT_EQ(cd->paperColour, 0u);
    EXPECT_EQ(cd->allocateBlock, nullptr);
    EXPECT_EQ(GetCoreRecordPointer(), cd);
}

}  // namespace
}  // namespace korvo
