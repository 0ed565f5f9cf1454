// Data statements: typed reads of number and string items, the cursor moving in every case and
// never reading outside the area; and the data block kept in the core record.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/core_data.h"
#include "core/data_statements.h"

namespace korvo {
namespace {

class DataStatementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Items: 3.75, "hello", -2.5, an item of unknown kind, 3e9, a string item without text;
        // then one more number item just past the end of the area.
        WriteNumberItem(Item(0), 3.75);
        WriteStringItem(Item(1), "hello");
        WriteNumberItem(Item(2), -2.5);
        std::memset(Item(3), 7, DataItemSize);
        WriteNumberItem(Item(4), 3.0e9);
        WriteStringItem(Item(5), nullptr);
        WriteNumberItem(Item(6), 99);
        SetDataArea(Item(0), Item(6));
    }
    void TearDown() override { SetDataArea(nullptr, nullptr); }
    uint8_t* Item(int i) { return area + i * DataItemSize; }
    uint8_t area[7 * DataItemSize];
};

TEST_F(DataStatementTest, ReadersTakeTheirPartOfANumber) {
    EXPECT_EQ(ReadDataInteger(), 3);
    EXPECT_EQ(ReadDataInteger(), 0);  // a string item gives 0 to a number reader, and is passed
    EXPECT_EQ(ReadDataInteger(), -2);
    EXPECT_EQ(ReadDataDouble(), 0.0);  // unknown kind
    EXPECT_EQ(ReadDataDword(), 3000000000u);
    RestoreData();
    EXPECT_EQ(ReadDataFloat(), 3.75f);
    RestoreDataAt(Item(2));
    EXPECT_EQ(ReadDataByte(), 0xFE);
    RestoreDataAt(Item(2));
    EXPECT_EQ(ReadDataWord(), 0xFFFE);
    RestoreDataAt(Item(4));
    EXPECT_EQ(ReadDataDoubleInteger(), 3000000000LL);
    EXPECT_EQ(ReadDataInteger(), 0);  // string item
    RestoreDataAt(nullptr);           // back to the start
    EXPECT_EQ(ReadDataDouble(), 3.75);
}

TEST_F(DataStatementTest, StringsAndTheEndOfTheArea) {
    RestoreDataAt(Item(1));
    char* text = ReadDataString(nullptr);
    EXPECT_STREQ(text, "hello");
    text = ReadDataString(text);  // a number item gives an empty text
    EXPECT_STREQ(text, "");
    RestoreDataAt(Item(5));
    text = ReadDataString(text);  // a string item without text
    EXPECT_STREQ(text, "");

    // The cursor is now at the end: the item beyond it is never read, however often.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadDataDouble(), 0.0);
    text = ReadDataString(text);
    EXPECT_STREQ(text, "");
    // Each read moved the cursor on: an item address before the area is not read either.
    RestoreDataAt(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(area) - DataItemSize));
    EXPECT_EQ(ReadDataInteger(), 0);
    EXPECT_EQ(ReadDataInteger(), 3);  // ... and the next read is the first item
    text = ReadDataString(text);
    EXPECT_STREQ(text, "hello");
    AllocateBlock(reinterpret_cast<void**>(&text), 0);
}

TEST(DataStatements, NoAreaAndPartialItems) {
    SetDataArea(nullptr, nullptr);
    EXPECT_EQ(ReadDataInteger(), 0);
    char* text = ReadDataString(nullptr);
    EXPECT_STREQ(text, "");
    uint8_t item[DataItemSize];
    WriteNumberItem(item, 5);
    SetDataArea(item, item + DataItemSize - 1);  // an area too short for one item
    EXPECT_EQ(ReadDataInteger(), 0);
    SetDataArea(item, item + DataItemSize);
    EXPECT_EQ(ReadDataInteger(), 5);
    SetDataArea(nullptr, nullptr);
    AllocateBlock(reinterpret_cast<void**>(&text), 0);
}

TEST(RuntimeMemory, BlocksAndHelpers) {
    void* block = AllocateDataBlock(64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetCoreData()->dataBlock, block);
    EXPECT_EQ(GetDataBlock(), block);
    EXPECT_EQ(static_cast<uint8_t*>(block)[63], 0);
    FillMemory(block, 0xAB, 64);
    CopyMemory(static_cast<uint8_t*>(block) + 1, block, 8);  // overlapping
    EXPECT_EQ(static_cast<uint8_t*>(block)[8], 0xAB);
    void* again = AllocateDataBlock(16);  // replaces (and frees) the first
    EXPECT_EQ(GetCoreData()->dataBlock, again);
    FreeDataBlock();
    EXPECT_EQ(GetCoreData()->dataBlock, nullptr);
    EXPECT_EQ(GetDataBlock(), nullptr);

    EXPECT_NE(AllocateSecondBlock(8), nullptr);
    FreeSecondBlock();
    EXPECT_EQ(GetSecondBlock(), nullptr);

    void* heap = HeapAllocate(32);
    ASSERT_NE(heap, nullptr);
    HeapFree(heap);
    HeapFree(nullptr);
    EXPECT_EQ(HeapAllocate(0), nullptr);
    FillMemory(nullptr, 0, 4);
    CopyMemory(nullptr, nullptr, 4);
}

}  // namespace
}  // namespace korvo
