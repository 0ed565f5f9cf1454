// The system commands against the table in system/system.h.
#include "multiplayer/multiplayer.h"
#include "platform/os/os.h"
#include "startup/bad_calls.h"
#include "system/system.h"

namespace korvo::system {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Covers two unrelated groups of commands, the checklist and the loaded libraries, which share the
// first table because each takes one number. Both groups are then tried with something real behind
// them: a list made from the network connections, and a library copied into the test's folder. The
// checklist is a single shared state, so it is emptied before the first table and again after its
// own cases.
TEST_F(BadCalls, System) {
    const BadCall uses[] = {
        KORVO_BAD_CALL(GetChecklistValueA, n),
        KORVO_BAD_CALL(GetChecklistValueB, n),
        KORVO_BAD_CALL(GetChecklistValueC, n),
        KORVO_BAD_CALL(GetChecklistValueD, n),
        KORVO_BAD_CALL(GetChecklistValueE, n),
        KORVO_BAD_CALL(GetChecklistValueF, n),
        KORVO_BAD_CALL(GetChecklistValueG, n),
        KORVO_BAD_CALL(GetChecklistValueH, n),
        KORVO_BAD_CALL(GetChecklistString, n),
        KORVO_BAD_CALL(LoadDll, "bad.x", n),
        KORVO_BAD_CALL(DeleteDll, n),
        KORVO_BAD_CALL(DllExists, n),
        KORVO_BAD_CALL(DllFunctionExists, n, "bad.x"),
        KORVO_BAD_CALL(CallDllFunction0, n, "bad.x"),
        KORVO_BAD_CALL(CallDllFunction1, n, "bad.x", 1),
        KORVO_BAD_CALL(CallDllFunction2, n, "bad.x", 1, 1),
        KORVO_BAD_CALL(CallDllFunction3, n, "bad.x", 1, 1, 1),
        KORVO_BAD_CALL(CallDllFunction4, n, "bad.x", 1, 1, 1, 1),
        KORVO_BAD_CALL(CallDllFunction5, n, "bad.x", 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(CallDllFunction6, n, "bad.x", 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(CallDllFunction7, n, "bad.x", 1, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(CallDllFunction8, n, "bad.x", 1, 1, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(CallDllFunction9, n, "bad.x", 1, 1, 1, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(CallDllFunction10, n, "bad.x", 1, 1, 1, 1, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(CallDllFunctionArray, n, "bad.x", Scratch<int>(), 1),
    };
    // Checklist rows: with no list (none made yet, or emptied) 9005; rows are numbered from 1.
    EmptyChecklist();
    // With no list the row number does not matter: 5, 0, -1 and 256 all give 9005. That is why
    // this table also serves the out of range run unchanged.
    const test::Exceptions rows =
        test::Each({"GetChecklistValueA", "GetChecklistValueB", "GetChecklistValueC", "GetChecklistValueD",
                    "GetChecklistValueE", "GetChecklistValueF", "GetChecklistValueG", "GetChecklistValueH",
                    "GetChecklistString"},
                   {9005});
    // For a library number in range with nothing loaded, asking about it is no error, and neither
    // is loading a file that is not there. The check at the end of the run still makes sure that
    // LoadDll left no library behind.
    test::Exceptions missing = rows;
    missing["LoadDll"] = missing["DllExists"] = missing["DllFunctionExists"] = {};
    // DllExists itself records 9705 for a number outside 1 to 255, so the check answers for those
    // without calling it. With n at 256 it is true at once; with n at 5 DllExists is asked.
    const auto none = [](int n) { return [n] { return n < 1 || n > 255 || DllExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {9702}, missing, none(5));
    for (int n : {0, -1, 256}) test::ExpectGives("out of range", uses, n, {9705}, rows, none(n));

    // A list of texts only (the connections): values 9004, a row past the list 9002, row 0 9001.
    multiplayer::ListNetConnections();
    // Row 1 can be read and row 2 is already past the end, so these cases count on the list having
    // exactly one connection.
    const test::Expected list[] = {
        {KORVO_BAD_CALL(GetChecklistValueA, 1), {9004}},
        {KORVO_BAD_CALL(GetChecklistString, 2), {9002}},
        {KORVO_BAD_CALL(GetChecklistString, 0), {9001}},
        {KORVO_BAD_CALL(GetChecklistString, 1), {0, 1}},
    };
    // The 0 passed here is not used, since the entries name their rows themselves.
    test::ExpectEach("checklist", list, 0);
    EmptyChecklist();

    // A library there: loaded again, a function it lacks, arguments the array cannot give.
    const auto bytes = os::ReadWholeFile(KORVO_TEST_DLL);
    // Must stop the test on failure, because the next line reads through bytes.
    ASSERT_TRUE(bytes);
    // The library is copied into the fixture's folder so that LoadDll can name it without a path.
    ASSERT_TRUE(os::WriteWholeFile(folder->path() + "/helper.dll", bytes->data(), bytes->size()));
    LoadDll("helper.dll", 7);
    ASSERT_EQ(DllExists(7), 1);
    // Run with n as 7, in order. Calling a function the library lacks is an error, but asking
    // whether it has one is not. The array call refuses a null array and a count of 33. The last
    // entry turns 5 into -5, which shows that the refused calls before it left the library loaded
    // and working.
    const test::Expected dll[] = {
        {KORVO_BAD_CALL(LoadDll, "helper.dll", n), {9703}},
        {KORVO_BAD_CALL(CallDllFunction0, n, "Lacking"), {9704}},
        {KORVO_BAD_CALL(DllFunctionExists, n, "Lacking"), {}},
        {KORVO_BAD_CALL(CallDllFunctionArray, n, "Negate", nullptr, 1), {9705}},
        {KORVO_BAD_CALL(CallDllFunctionArray, n, "Negate", Scratch<int>(), 33), {9705}},
        {KORVO_BAD_CALL(CallDllFunction1, n, "Negate", 5), {0, -5}},
    };
    test::ExpectEach("a library there", dll, 7);
    DeleteDll(7);
}

}  // namespace
}  // namespace korvo::system
