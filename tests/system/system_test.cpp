// The system module: DLL slots and calls into a test library, the checklist readers, memory
// totals, the key switches and the exit message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstring>

#include "core/checklist.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "platform/input/input.h"
#include "support/support.h"
#include "system/system.h"
#include "system/system_internal.h"

namespace korvo::system {
namespace {

class SystemTest : public ::testing::Test {
  protected:
    // The core data is reset first, so that what follows starts from its defaults. The core's
    // error record is both registered and handed to the module, and the tests read the module's
    // codes back through LastRuntimeError; the 0 clears what an earlier test left.
    void SetUp() override {
        ResetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        Constructor();
        SetErrorHandler(CoreErrorRecord());
        PassCoreData(GetCoreData());
    }
    // The destructor unloads the DLL slots, and the rows that a checklist test made are freed
    // separately.
    void TearDown() override {
        Destructor();
        FreeChecklist();
    }
};

// ---- DLLs --------------------------------------------------------------------------------------

class DllTest : public SystemTest {
  protected:
    void SetUp() override {
        SystemTest::SetUp();
        // On success getcwd returns the buffer it was given, so this one comparison covers failure
        // as well.
        ASSERT_EQ(getcwd(previousFolder, sizeof previousFolder), previousFolder);
        // The library is copied under a Windows-looking name into a folder of its own, which the
        // DLL commands then find by that name.
        auto bytes = os::ReadWholeFile(KORVO_TEST_DLL);
        // Read before the change of folder, so a relative library path would still be found.
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(os::WriteWholeFile(folder.File("Helper.dll"), bytes->data(), bytes->size()));
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        // The case differs from "Helper.dll" on disk on purpose: loading must find the file
        // regardless of case.
        LoadDll("helper.DLL", 1);
        ASSERT_EQ(LastRuntimeError(), 0);
        // Needed besides the error check, because a library that can't be loaded leaves no error
        // code, just an empty slot.
        ASSERT_EQ(DllExists(1), 1);
    }
    // Unloads the library first, then leaves the scratch folder, which is removed when the members
    // are destroyed after this.
    void TearDown() override {
        SystemTest::TearDown();
        ASSERT_EQ(chdir(previousFolder), 0);
    }
    test::ScratchFolder folder;
    char previousFolder[4096] = {};
};

TEST_F(DllTest, CallsWithZeroToTenArgumentsKeepTheirOrder) {
    EXPECT_EQ(CallDllFunction0(1, "Answer"), 42);
    EXPECT_EQ(CallDllFunction1(1, "Negate", 17), -17);
    // Weighted sums: argument i counts i + 1 times, so any change of order changes the result.
    EXPECT_EQ(CallDllFunction2(1, "Weighted2", 10, 1), 12);
    // 1 + 4 + 9 = 14, where the reverse order would give 3 + 4 + 3 = 10.
    EXPECT_EQ(CallDllFunction3(1, "Weighted3", 1, 2, 3), 14);
    EXPECT_EQ(CallDllFunction4(1, "Weighted4", 1, 0, 0, 1000), 4001);
    EXPECT_EQ(CallDllFunction5(1, "Weighted5", 5, 4, 3, 2, 1), 35);
    // The negative argument comes last and has the largest weight: 1 + 2 + 3 + 4 + 5 - 600 = -585.
    // A lost sign or a shifted argument can't give the same sum.
    EXPECT_EQ(CallDllFunction6(1, "Weighted6", 1, 1, 1, 1, 1, -100), -585);
    EXPECT_EQ(CallDllFunction7(1, "Weighted7", 0, 0, 0, 0, 0, 0, 1000000), 7000000);
    EXPECT_EQ(CallDllFunction8(1, "Weighted8", 1, 2, 3, 4, 5, 6, 7, 8), 204);
    EXPECT_EQ(CallDllFunction9(1, "Weighted9", 9, 8, 7, 6, 5, 4, 3, 2, 1), 165);
    // The same ten numbers are passed upwards and then downwards. Upwards gives the sum of the
    // squares, 385, and downwards 220, so a call that reversed its arguments would fail both
    // lines.
    EXPECT_EQ(CallDllFunction10(1, "Weighted10", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 385);
    EXPECT_EQ(CallDllFunction10(1, "Weighted10", 10, 9, 8, 7, 6, 5, 4, 3, 2, 1), 220);
    EXPECT_EQ(LastRuntimeError(), 0);

    // A function taking fewer parameters than are passed reads only its own.
    EXPECT_EQ(CallDllFunction5(1, "Weighted2", 3, 4, 99, 99, 99), 11);
    EXPECT_EQ(CallDllFunction3(1, "Answer", 1, 2, 3), 42);
    // The library keeps its state between calls.
    int first = CallDllFunction0(1, "CallCount");
    // Compared with the call before and not with a fixed number, as the counter lives in the
    // library and its start isn't this test's concern.
    EXPECT_EQ(CallDllFunction0(1, "CallCount"), first + 1);
}

TEST_F(DllTest, CallsWithAnArgumentArray) {
    int args[16];
    for (int i = 0; i < 16; ++i) args[i] = i + 1;
    EXPECT_EQ(CallDllFunctionArray(1, "Weighted16", args, 16), 1496);  // sum of (i + 1)^2
    EXPECT_EQ(CallDllFunctionArray(1, "Weighted3", args, 3), 14);
    EXPECT_EQ(CallDllFunctionArray(1, "Answer", nullptr, 0), 42);
    // One element longer than the limit, so that the count one too high used below still describes
    // real memory.
    int many[MaxCallArguments + 1] = {};
    // The largest count allowed. All arguments are 0 and so is the sum, which looks just like a
    // refusal; the error check on the next line tells the two apart.
    EXPECT_EQ(CallDllFunctionArray(1, "Weighted16", many, MaxCallArguments), 0);
    EXPECT_EQ(LastRuntimeError(), 0);
    // Counts outside what a call can carry, or a missing array, make no call and record 9705, so
    // that the 0 cannot pass for a function's result.
    struct Refused {
        const int* arguments;
        int count;
    } refused[] = {{many, MaxCallArguments + 1}, {many, -1}, {many, INT_MIN}, {nullptr, 2}};
    // Baseline for the refused calls. Each of them is tried with Answer, whose 42 would give a
    // real call away, and with CallCount, which would move the counter.
    const int calls = CallDllFunction0(1, "CallCount");
    for (const Refused& c : refused) {
        RecordRuntimeError(0);
        EXPECT_EQ(CallDllFunctionArray(1, "Answer", c.arguments, c.count), 0) << c.count;
        EXPECT_EQ(LastRuntimeError(), 9705) << c.count;
        EXPECT_EQ(CallDllFunctionArray(1, "CallCount", c.arguments, c.count), 0) << c.count;
    }
    // The one step up comes from this call itself.
    EXPECT_EQ(CallDllFunction0(1, "CallCount"), calls + 1);  // none of them was called
}

TEST_F(DllTest, SlotErrors) {
    // Slots run from 1 to 255. A number outside gives 9705, calling into an empty slot 9702, and a
    // function name that is missing or null 9704. The two questions, DllExists and
    // DllFunctionExists, answer 0 for an empty slot without recording anything.
    struct Case {
        int (*call)();
        int result;
        int code;
    } cases[] = {
        {[] { return CallDllFunction2(1, "NotThere", 1, 2); }, 0, 9704},
        {[] { return CallDllFunction0(1, nullptr); }, 0, 9704},
        {[] { return CallDllFunction0(2, "Answer"); }, 0, 9702},
        {[] { return CallDllFunction0(0, "Answer"); }, 0, 9705},
        {[] { return CallDllFunctionArray(256, "Answer", nullptr, 0); }, 0, 9705},
        {[] { return DllExists(0); }, 0, 9705},
        {[] { return DllExists(256); }, 0, 9705},
        {[] { return DllExists(2); }, 0, 0},
        {[] { return DllFunctionExists(2, "Answer"); }, 0, 0},  // an empty slot is no error
        {[] { return DllFunctionExists(-3, "Answer"); }, 0, 9705},
        {[] { return DllFunctionExists(1, "Answer"); }, 1, 0},
        {[] { return DllFunctionExists(1, "Nope"); }, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared per case, since a recorded code stays until another replaces it, and the cases
        // expecting 0 would otherwise see the one before.
        RecordRuntimeError(0);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(LastRuntimeError(), c.code);
    }

    for (int number : {0, 256, -1}) {
        RecordRuntimeError(0);
        LoadDll("helper.dll", number);
        EXPECT_EQ(LastRuntimeError(), 9705) << number;
    }
    RecordRuntimeError(0);
    LoadDll("missing.dll", 1);  // occupied: the old library stays
    EXPECT_EQ(LastRuntimeError(), 9703);
    EXPECT_EQ(CallDllFunction0(1, "Answer"), 42);

    // A file that cannot be loaded is silent and leaves the slot empty.
    RecordRuntimeError(0);
    LoadDll("missing.dll", 3);
    folder.Write("broken.dll", "not a library");
    LoadDll("broken.dll", 4);
    // Longer than a single file name may be on common file systems; like the null name after it,
    // this has to be silent.
    LoadDll(std::string(300, 'x').c_str(), 5);
    LoadDll(nullptr, 6);
    EXPECT_EQ(LastRuntimeError(), 0);
    for (int n = 3; n <= 6; ++n) EXPECT_EQ(DllExists(n), 0) << n;

    // A name that cannot be loaded still has its number checked first.
    std::string tooLong(300, 'x');
    // These fix the order of the checks: the slot number first (9705), then whether it is occupied
    // (9703), and the name last. A bad name for slot 1 therefore reports 9703, while the same kind
    // of name for the free slots above reported nothing.
    struct LoadCase {
        const char* name;
        int number;
        int code;
    } loads[] = {{tooLong.c_str(), 0, 9705},
                 {tooLong.c_str(), 256, 9705},
                 {nullptr, -1, 9705},
                 {tooLong.c_str(), 1, 9703},
                 {nullptr, 1, 9703}};
    for (const LoadCase& c : loads) {
        RecordRuntimeError(0);
        LoadDll(c.name, c.number);
        EXPECT_EQ(LastRuntimeError(), c.code) << c.number;
    }
    EXPECT_EQ(CallDllFunction0(1, "Answer"), 42);  // the occupied slot kept its library

    DeleteDll(1);
    EXPECT_EQ(DllExists(1), 0);
    EXPECT_EQ(CallDllFunction0(1, "Answer"), 0);
    EXPECT_EQ(LastRuntimeError(), 9702);
    RecordRuntimeError(0);
    // Deleting from a slot that is already empty is an error, unlike asking whether it is filled.
    DeleteDll(1);
    EXPECT_EQ(LastRuntimeError(), 9702);
    DeleteDll(300);
    EXPECT_EQ(LastRuntimeError(), 9705);

    // The slot can be used again, and the destructor unloads every slot.
    LoadDll("Helper.dll", 255);
    EXPECT_EQ(DllExists(255), 1);
    // TearDown calls the destructor once more, so a second run over emptied slots has to do no
    // harm.
    Destructor();
    EXPECT_EQ(DllExists(255), 0);
}

// ---- Checklist ---------------------------------------------------------------------------------

class ChecklistTest : public SystemTest {
  protected:
    // Rows 0..count-1 with texts "row<i>", integer values i*10+v and float values in E..H.
    void Fill(int count, bool values = true, bool strings = true) {
        // Rows are counted from 0 here, whereas the readers under test count from 1. Filling again
        // rewrites the same rows, which lets a test change just the two flags.
        CoreData* core = GetCoreData();
        for (int i = 0; i < count; ++i) {
            SetChecklistText(i, ("row" + std::to_string(i)).c_str());
            ChecklistEntry* row = EnsureChecklistEntry(i, 0);
            for (int v = 0; v < 4; ++v) row->values[v] = i * 10 + v;
            // The last four values hold the bits of a float in an integer slot, as the readers E
            // to H give them back as floats. Row 2 with v = 4 stores the bits of 2.4f, not the
            // number 2.
            for (int v = 4; v < 8; ++v) row->values[v] = std::bit_cast<int32_t>(i + v / 10.0f);
        }
        core->checklistCount = count;
        // Without this flag the readers report 9005 whatever the rows hold.
        core->checklistPerformed = 1;
        core->checklistHasValues = values;
        core->checklistHasStrings = strings;
    }
    // The string returned is a block that the caller must release, so it is copied first and then
    // freed by asking AllocateBlock for size 0. A null result becomes "(null)", which keeps it
    // apart from an empty text.
    static std::string Text(int row) {
        char* s = GetChecklistString(row);
        std::string out = s ? s : "(null)";
        void* block = s;
        AllocateBlock(&block, 0);
        return out;
    }
};

TEST_F(ChecklistTest, RowsNumberedFromOneReadTheEntryBefore) {
    Fill(3);
    EXPECT_EQ(GetChecklistCount(), 3);
    // Row 2 reads entry 1: A to D give 10 to 13, E to H give 1.4 to 1.7, and the text is "row1".
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(GetChecklistValueA(r), (r - 1) * 10 + 0);
        EXPECT_EQ(GetChecklistValueB(r), (r - 1) * 10 + 1);
        EXPECT_EQ(GetChecklistValueC(r), (r - 1) * 10 + 2);
        EXPECT_EQ(GetChecklistValueD(r), (r - 1) * 10 + 3);
        EXPECT_FLOAT_EQ(GetChecklistValueE(r), (r - 1) + 0.4f);
        EXPECT_FLOAT_EQ(GetChecklistValueF(r), (r - 1) + 0.5f);
        EXPECT_FLOAT_EQ(GetChecklistValueG(r), (r - 1) + 0.6f);
        EXPECT_FLOAT_EQ(GetChecklistValueH(r), (r - 1) + 0.7f);
        EXPECT_EQ(Text(r), "row" + std::to_string(r - 1));
    }
    EXPECT_EQ(LastRuntimeError(), 0);
}

TEST_F(ChecklistTest, ErrorsInTheirOrder) {
    EXPECT_EQ(GetChecklistValueA(1), 0);  // nothing performed yet
    EXPECT_EQ(LastRuntimeError(), 9005);
    RecordRuntimeError(0);
    EXPECT_EQ(Text(1), "(null)");
    EXPECT_EQ(LastRuntimeError(), 9005);

    Fill(3);
    // Read after Fill, which may have made the list grow. Rows outside 1 to capacity give 9001;
    // those within it but above the count of 3 give 9002. The case of row 4 needs a capacity of at
    // least 4.
    int capacity = GetCoreData()->checklistCapacity;
    struct Case {
        int row;
        int code;
    } cases[] = {{0, 9001}, {-1, 9001}, {capacity + 1, 9001}, {4, 9002}, {capacity, 9002}};
    for (const Case& c : cases) {
        RecordRuntimeError(0);
        EXPECT_EQ(GetChecklistValueA(c.row), 0) << c.row;
        EXPECT_EQ(LastRuntimeError(), c.code) << c.row;
        // Cleared before each reader, so that the integer, float and text readers must all record
        // the code themselves.
        RecordRuntimeError(0);
        EXPECT_EQ(GetChecklistValueH(c.row), 0.0f) << c.row;
        EXPECT_EQ(LastRuntimeError(), c.code) << c.row;
        RecordRuntimeError(0);
        EXPECT_EQ(Text(c.row), "(null)") << c.row;
        EXPECT_EQ(LastRuntimeError(), c.code) << c.row;
    }

    Fill(3, false, true);
    RecordRuntimeError(0);
    EXPECT_EQ(GetChecklistValueB(9), 0);  // no values: told before the row above the count
    EXPECT_EQ(LastRuntimeError(), 9004);
    // The missing values must not block the texts; further down, missing texts must not block the
    // values.
    EXPECT_EQ(Text(2), "row1");
    Fill(3, true, false);
    RecordRuntimeError(0);
    EXPECT_EQ(Text(9), "(null)");
    EXPECT_EQ(LastRuntimeError(), 9003);
    EXPECT_EQ(GetChecklistValueA(2), 10);
}

TEST_F(ChecklistTest, EmptyChecklist) {
    Fill(3);
    EmptyChecklist();
    CoreData* core = GetCoreData();
    EXPECT_EQ(GetChecklistCount(), 0);
    EXPECT_EQ(core->checklistHasValues, 0);
    EXPECT_EQ(core->checklistHasStrings, 0);
    // Goes up to the capacity, because the count is 0 by now and a loop over it would check
    // nothing. Emptying keeps the rows allocated, with values of -1 and an empty text that isn't
    // null.
    for (int i = 0; i < core->checklistCapacity; ++i) {
        EXPECT_EQ(core->checklistEntries[i].values[0], -1);
        EXPECT_EQ(core->checklistEntries[i].values[3], -1);
        EXPECT_STREQ(core->checklistEntries[i].text, "");
    }
    EXPECT_EQ(GetChecklistValueA(1), 0);
    // The checklist also counts as not performed any more, so reading gives 9005 and not the 9002
    // of a row above the count.
    EXPECT_EQ(LastRuntimeError(), 9005);
}

// ---- Memory, switches and exit message ---------------------------------------------------------

TEST(SystemMemory, MegabytesRoundUp) {
    // Any started megabyte counts in full: 1048576 bytes give 1 and one byte more gives 2. The
    // cases on both sides of 2^32 and the one of 24 * 2^30 bytes, or 24576 MB, would go wrong if
    // the size were cut to 32 bits.
    struct Case {
        uint64_t bytes;
        int megabytes;
    } cases[] = {{0, 0},
                 {1, 1},
                 {1048576, 1},
                 {1048577, 2},
                 {4294967295ull, 4096},
                 {4294967296ull, 4096},
                 {25769803776ull, 24576}};
    for (const Case& c : cases) EXPECT_EQ(detail::BytesToMegabytes(c.bytes), c.megabytes) << c.bytes;
}

TEST_F(SystemTest, MemoryTotals) {
    int total = GetTotalPhysicalMemory();
    int available = GetAvailablePhysicalMemory();
    // The amounts depend on the computer, so only their sign and their order can be tested.
    EXPECT_GT(total, 0);
    EXPECT_GT(available, 0);
    EXPECT_LE(available, total);
}

// Notes the requests to capture the system keys and answers them with a fixed result. The other
// overrides do nothing and report nothing found or failure, since these tests don't use them.
class CaptureRecorder final : public devinput::Backend {
  public:
    // Borrowed, not owned: the backend is handed over to the input module, and the test reads the
    // requests from its own vector, which must outlive the backend.
    std::vector<bool>* calls;
    bool works;
    CaptureRecorder(std::vector<bool>* c, bool w) : calls(c), works(w) {}
    std::optional<std::vector<devinput::ControllerInfo>> EnumerateControllers(bool) override {
        return std::vector<devinput::ControllerInfo>{};
    }
    std::unique_ptr<devinput::Controller> OpenController(const devinput::ControllerInfo&) override {
        return nullptr;
    }
    bool ClientSize(int*, int*) override { return false; }
    void WarpPointer(int, int) override {}
    int ShowPointer(bool) override { return 0; }
    bool SetClipboardText(const std::string&) override { return false; }
    std::optional<std::string> ClipboardText() override { return std::nullopt; }
    bool CaptureSystemKeys(bool capture) override {
        calls->push_back(capture);
        return works;
    }
};

TEST_F(SystemTest, EscapeAndSystemKeySwitches) {
    CoreData* core = GetCoreData();
    ASSERT_EQ(core->escapeKeyEnabled, 1);
    DisableEscapeKey();
    EXPECT_EQ(core->escapeKeyEnabled, 0);
    EnableEscapeKey();
    EXPECT_EQ(core->escapeKeyEnabled, 1);

    std::vector<bool> calls;
    devinput::SetBackend(std::make_unique<CaptureRecorder>(&calls, true));
    EXPECT_EQ(DisableSystemKeys(), 1);
    EXPECT_EQ(core->systemKeysEnabled, 0);
    EXPECT_EQ(EnableSystemKeys(), 1);
    EXPECT_EQ(core->systemKeysEnabled, 1);
    // The sense is reversed: disabling the system keys asks for them to be captured (true), and
    // enabling them lets them go (false).
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    // Without a window to hold the keys the call reports failure; the switch is still recorded.
    devinput::SetBackend(std::make_unique<CaptureRecorder>(&calls, false));
    EXPECT_EQ(DisableSystemKeys(), 0);
    EXPECT_EQ(core->systemKeysEnabled, 0);
    // Removes the recorder before the vector it points to goes out of scope.
    devinput::SetBackend(nullptr);
}

TEST_F(SystemTest, ExitMessageCopiesTheTexts) {
    CoreData* core = GetCoreData();
    char text[] = "Thanks for playing";
    SetExitMessage(text, "Korvo");
    // Changing the caller's buffer shows that the text was copied and not just pointed to.
    text[0] = 'X';
    ASSERT_NE(core->exitMessageText, nullptr);
    EXPECT_STREQ(core->exitMessageText, "Thanks for playing");
    EXPECT_STREQ(core->exitMessageCaption, "Korvo");
    SetExitMessage("Bye", nullptr);  // a null one keeps what was there
    EXPECT_STREQ(core->exitMessageText, "Bye");
    EXPECT_STREQ(core->exitMessageCaption, "Korvo");
    // The texts are blocks owned by the core data, released with size 0. The fields are set to
    // null afterwards so that they don't keep pointing at freed memory.
    for (char** field : {&core->exitMessageText, &core->exitMessageCaption}) {
        void* block = *field;
        AllocateBlock(&block, 0);
        *field = nullptr;
    }
}

TEST(SystemLinks, FillLinksAndTheSecondLayer) {
    ModuleLinkTable table;
    FillLinks(table);
    ASSERT_NE(table.system.Constructor, nullptr);
    EXPECT_EQ(table.system.Destructor, &Destructor);
    EXPECT_EQ(table.system.SetErrorHandler, &SetErrorHandler);
    EXPECT_EQ(table.system.PassCoreData, &PassCoreData);
    // The module's refresh function goes into the display part of the table, in the slot kept for
    // the system module, and not into its own part.
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshSystem], &RefreshD3D);
    // This test has no fixture to pass the core data, so it does so itself before asking for the
    // pointer.
    PassCoreData(GetCoreData());
    EXPECT_EQ(GetCoreDataPointer(), GetCoreData());
}

}  // namespace
}  // namespace korvo::system
