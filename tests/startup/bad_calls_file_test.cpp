// The file commands against the table in file/file.h.
#include "file/file.h"
#include "memblock/memblock.h"
#include "startup/bad_calls.h"

namespace korvo::file {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Runs the file commands through bad calls in stages: slots that are not open, slots outside 1 to
// 64, names that match nothing, and calls out of order. Each stage compares the number recorded
// and the answer of every call with a table. The stages share state, so their order counts: slot 7
// must still be closed when the names are tried and is opened only for the slots table, and the
// calls made before a search must run ahead of FindFirstEntry.
TEST_F(BadCalls, Files) {
    // Memblock 1 has to be there for the memblock commands in the list, so that the slot is the
    // only thing wrong with those calls.
    memblock::MakeMemblock(1, 8);
    // Each entry leaves the slot as n, which ExpectGives fills in, so one list serves the
    // unopened, closed and out-of-range slots alike.
    const BadCall uses[] = {
        KORVO_BAD_CALL(CloseFile, n),
        KORVO_BAD_CALL(FileIsOpen, n),
        KORVO_BAD_CALL(FileAtEnd, n),
        KORVO_BAD_CALL(ReadFileByte, n),
        KORVO_BAD_CALL(ReadFileWord, n),
        KORVO_BAD_CALL(ReadFileLong, n),
        KORVO_BAD_CALL(ReadFileFloat, n),
        KORVO_BAD_CALL(ReadFileByteTo, n, intptr_t(Scratch<int32_t>())),
        KORVO_BAD_CALL(ReadFileWordTo, n, intptr_t(Scratch<int32_t>())),
        KORVO_BAD_CALL(ReadFileLongTo, n, intptr_t(Scratch<int32_t>())),
        KORVO_BAD_CALL(ReadFileLongToTwin, n, intptr_t(Scratch<int32_t>())),
        KORVO_BAD_CALL(ReadFileFloatTo, n, intptr_t(Scratch<int32_t>())),
        KORVO_BAD_CALL(ReadFileString, n, nullptr),
        KORVO_BAD_CALL(ReadFileStringTwin, n, nullptr),
        KORVO_BAD_CALL(SkipFileBytes, n, 1),
        KORVO_BAD_CALL(WriteFileByte, n, 1),
        KORVO_BAD_CALL(WriteFileWord, n, 1),
        KORVO_BAD_CALL(WriteFileLong, n, 1),
        KORVO_BAD_CALL(WriteFileLongTwin, n, 1),
        KORVO_BAD_CALL(WriteFileFloat, n, 1.0f),
        KORVO_BAD_CALL(WriteFileString, n, "bad.x"),
        KORVO_BAD_CALL(WriteFileblock, n, "bad.x"),
        KORVO_BAD_CALL(ReadFileblock, n, "bad.x"),
        KORVO_BAD_CALL(WriteDirblock, n, "bad.x"),
        KORVO_BAD_CALL(ReadDirblock, n, "bad.x"),
        KORVO_BAD_CALL(ReadFileMemblock, n, 1),
        KORVO_BAD_CALL(MakeMemblockFromFile, 1, n),
        KORVO_BAD_CALL(WriteFileMemblock, n, 1),
        KORVO_BAD_CALL(WriteMemblockBytes, n, 1),
    };
    // A slot not open, or outside 1 to 64: the slot commands give nothing (silent warnings 8204
    // and 8213); the memblock ones record them.
    const auto memblocks = [](Gives g) {
        // Gives g to the four memblock commands and adds the two string reads, which answer 1 with
        // nothing recorded. A command named in neither place falls back to the {} passed to
        // ExpectGives: no number and an answer of 0.
        return test::Each(
            {"ReadFileMemblock", "MakeMemblockFromFile", "WriteFileMemblock", "WriteMemblockBytes"}, g,
            {{"ReadFileString", {0, 1}}, {"ReadFileStringTwin", {0, 1}}});
    };
    // Returns a second lambda holding its own copy of n, so ExpectGives can check that slot n is
    // not open without knowing which command it has been testing.
    const auto none = [](int n) { return [n] { return FileIsOpen(n) == 0; }; };
    // Slot 5 is in range and not opened anywhere in this test, so the memblock commands record
    // 8204 here and not the 8213 of a bad slot number.
    test::ExpectGives("not open", uses, 5, {}, memblocks({8204}), none(5));
    // Opening and closing slot 6 first shows that a used slot goes back to behaving like one that
    // was never opened.
    OpenToWrite(6, "six.bin");
    CloseFile(6);
    test::ExpectGives("closed", uses, 6, {}, memblocks({8204}), none(6));
    // 0 and 65 sit just outside the two ends of 1 to 64. Only the number recorded by the memblock
    // commands changes, from 8204 to 8213.
    for (int n : {0, -1, 65}) test::ExpectGives("out of range", uses, n, {}, memblocks({8213}), none(n));

    // Names that name nothing: 0, or nothing done, and nothing recorded but by a slot's open or
    // the current folder.
    const test::Expected names[] = {
        {KORVO_BAD_CALL(CheckFileExists, "none.bin"), {}},
        {KORVO_BAD_CALL(FileSizeOf, "none.bin"), {}},
        {KORVO_BAD_CALL(ReadByteFromFile, "none.bin", 0), {}},
        {KORVO_BAD_CALL(WriteByteToFile, "none.bin", 0, 1), {}},
        {KORVO_BAD_CALL(RemoveFile, "none.bin"), {}},
        {KORVO_BAD_CALL(CopyFileTo, "none.bin", "two.bin"), {}},
        {KORVO_BAD_CALL(MoveFileTo, "none.bin", "two.bin"), {}},
        {KORVO_BAD_CALL(RenameFileTo, "none.bin", "two.bin"), {}},
        {KORVO_BAD_CALL(RemoveFolder, "none"), {}},
        {KORVO_BAD_CALL(ExecuteProgram, "none-such-program", "", ""), {}},
        {KORVO_BAD_CALL(ProgramRunning, 999999), {}},
        {KORVO_BAD_CALL(StopProgram, 999999), {}},
        {KORVO_BAD_CALL(SetCurrentFolder, "none"), {8003}},
        {KORVO_BAD_CALL(SetCurrentFolder, nullptr), {8003}},
        {KORVO_BAD_CALL(OpenToRead, n, "none.bin"), {105}},
        {KORVO_BAD_CALL(FileIsOpen, n), {}},
        {KORVO_BAD_CALL(CheckFileExists, "two.bin"), {}},
    };
    // Here n is 7. The later rows check the earlier ones: FileIsOpen(7) must be 0 after the failed
    // OpenToRead, and two.bin must not exist after the copy, move and rename of a file that is not
    // there.
    test::ExpectEach("names", names, 7);

    // Out of order: a search read before it starts or after it ends; a slot opened twice, read
    // past its end, written while open to read.
    const test::Expected before[] = {
        {KORVO_BAD_CALL(FindNextEntry), {}},
        {KORVO_BAD_CALL(GetEntryType), {0, -1}},
        {KORVO_BAD_CALL(GetEntryName, nullptr), {0, 1}},
        {KORVO_BAD_CALL(GetEntryWriteDate, nullptr), {0, 1}},
        {KORVO_BAD_CALL(GetEntryCreationDate, nullptr), {0, 1}},
        {KORVO_BAD_CALL(MakeFolder, "."), {}},
        {KORVO_BAD_CALL(PathExists, "none"), {}},
        {KORVO_BAD_CALL(ReadSharedString, "none-such-name"), {0, 1}},
    };
    // No search has started yet, so FindNextEntry records nothing. Once a search has run out, the
    // same call records 8002.
    test::ExpectEach("before FindFirstEntry", before, 0);
    // The new file has a size of 0, as the last row of the slots table confirms, so the first
    // ReadFileLong is already past the end.
    MakeFile("one.bin");
    OpenToRead(7, "one.bin");
    // With n as 7, n + 1 is slot 8, which must stay closed because one.bin is already open in slot
    // 7. Memblock 256 is refused by its number (5101), while memblock 2 is a usable number and
    // fails for want of data (8211). The final FileSizeOf shows that neither the refused opens for
    // writing nor the write to a reading slot changed the file.
    const test::Expected slots[] = {
        {KORVO_BAD_CALL(OpenToRead, n, "one.bin"), {8203}},
        {KORVO_BAD_CALL(OpenToWrite, n, "one.bin"), {}},
        {KORVO_BAD_CALL(OpenToWrite, n + 1, "one.bin"), {}},
        {KORVO_BAD_CALL(FileIsOpen, n + 1), {}},
        {KORVO_BAD_CALL(ReadFileLong, n), {}},
        {KORVO_BAD_CALL(FileAtEnd, n), {0, 1}},
        {KORVO_BAD_CALL(WriteFileLong, n, 1), {}},
        {KORVO_BAD_CALL(ReadFileMemblock, n, 256), {5101}},
        {KORVO_BAD_CALL(MakeMemblockFromFile, 2, n), {8211}},
        {KORVO_BAD_CALL(ReadFileMemblock, n, 2), {8211}},
        {KORVO_BAD_CALL(FileSizeOf, "one.bin"), {}},
    };
    test::ExpectEach("slots", slots, 7);
    CloseFile(7);
    // Steps to the end of the folder, where GetEntryType answers -1. The search then counts as
    // ended, and each further FindNextEntry records 8002 again.
    FindFirstEntry();
    while (GetEntryType() != -1) FindNextEntry();
    const test::Expected ended[] = {
        {KORVO_BAD_CALL(FindNextEntry), {8002}},
        {KORVO_BAD_CALL(FindNextEntry), {8002}},
        {KORVO_BAD_CALL(GetEntryType), {0, -1}},
    };
    test::ExpectEach("after the search ended", ended, 0);
    memblock::DeleteMemblock(1);
    // Memblock 2 was the target of two failed reads from the file, and a failed read must not
    // leave a block behind.
    EXPECT_EQ(memblock::MemblockExists(2), 0);
}

}  // namespace
}  // namespace korvo::file
