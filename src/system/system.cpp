// The system module: DLL slots and calls, memory totals, the key switches, the exit message and
// the checklist readers.
#include "system/system.h"
#include "system/system_internal.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/media_hooks.h"
#include "platform/input/input.h"
#include "platform/os/library.h"
#include "platform/os/os.h"

namespace korvo::system {
namespace {

// Gives a program numbered DLL slots, memory totals, key switches, an exit message and read access
// to the checklist. One ModuleState holds the libraries, the CoreData pointer and the allocator,
// and the functions reach it through State(). PassCoreData has to run before the checklist
// readers, the Escape switch or SetExitMessage have anything to work on. The checklist rows live
// in CoreData and are only read or emptied here. A DLL call goes from a CallDllFunction wrapper to
// Call, which finds the slot, looks the function up by name and passes the integers on.
constexpr int DllSlots = 256;  // slot 0 is never used

// The slots own their libraries, so resetting one lets its library go. The core pointer is
// borrowed and stays null until PassCoreData sets it.
struct ModuleState {
    std::unique_ptr<os::DynamicLibrary> dlls[DllSlots];
    CoreData* core = nullptr;
    void (*allocate)(void**, uint32_t) = nullptr;
    char* lastString = nullptr;  // the last string GetChecklistString handed out (the caller owns it)
};

// Built on first use, so it is ready however early another module calls in, and every caller
// shares the same instance.
ModuleState& State() {
    static ModuleState state;
    return state;
}

// Uses the allocator from CoreData when there is one, otherwise AllocateBlock. Size 0 on a slot
// that holds a block frees it, which SetExitMessage relies on.
void Allocate(void** slot, uint32_t size) {
    if (State().allocate)
        State().allocate(slot, size);
    else
        AllocateBlock(slot, size);
}

// Counts the terminator, so "abc" takes 4 bytes. Gives null when no block could be had; text
// itself must not be null.
char* CopyToBlock(const char* text) {
    size_t n = std::strlen(text) + 1;
    void* block = nullptr;
    Allocate(&block, static_cast<uint32_t>(n));
    if (block) std::memcpy(block, text, n);
    return static_cast<char*>(block);
}

// The upper bound is DllSlots - 1, so a number that passes can index the slot array directly. The
// two must change together.
bool ValidNumber(int number) { return number >= 1 && number <= 255; }

// ---- Checklist ---------------------------------------------------------------------------------

// The row behind a value query, or null after recording why there is none.
const ChecklistEntry* ValueRow(int row) {
    // The order of the checks decides which error is recorded. With room for 100 rows and a value
    // list of 3, row 101 gives 9001, row 4 gives 9002 and row 3 reads entry 2. On a list without
    // values, row 4 gives 9004 instead.
    CoreData* core = State().core;
    if (!core || !core->checklistPerformed) return RecordRuntimeError(9005), nullptr;
    if (row < 1 || row > core->checklistCapacity || !core->checklistEntries)
        return RecordRuntimeError(9001), nullptr;
    if (!core->checklistHasValues) return RecordRuntimeError(9004), nullptr;
    if (row > core->checklistCount) return RecordRuntimeError(9002), nullptr;
    return &core->checklistEntries[row - 1];
}

// A result of 0 may be a stored value or a refused row; only the recorded error tells them apart.
int IntValue(int row, int index) {
    const ChecklistEntry* e = ValueRow(row);
    return e ? e->values[index] : 0;
}

// Values E to H hold the bits of a float.
float FloatValue(int row, int index) {
    const ChecklistEntry* e = ValueRow(row);
    return e ? std::bit_cast<float>(e->values[index]) : 0.0f;
}

// ---- DLL calls ---------------------------------------------------------------------------------

// Every call passes MaxCallArguments integers; a function that takes fewer reads only its own,
// and the caller removes the rest, so any count of integer parameters up to that bound works.
using WideCall = int (*)(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                         int, int, int, int, int, int, int, int, int, int, int, int, int, int, int);
// The parameter list above and the argument list in Call are written out by hand, so a new bound
// fails to compile here until both are adapted.
static_assert(MaxCallArguments == 32);

// Slot and function are checked before the arguments, so an empty slot gives 9702 even when the
// count is bad too. The symbol is looked up anew on each call, so no address outlives a library
// that DeleteDll has dropped.
int Call(int number, const char* functionName, const int* arguments, int count) {
    if (!ValidNumber(number)) return RecordRuntimeError(9705), 0;
    os::DynamicLibrary* lib = State().dlls[number].get();
    if (!lib) return RecordRuntimeError(9702), 0;
    void* symbol = lib->Symbol(functionName);
    if (!symbol) return RecordRuntimeError(9704), 0;
    // A count the call cannot carry, or a missing array, makes no call; it is reported as a
    // number outside its range, so that it cannot pass for a function that returned 0.
    if (count < 0 || count > MaxCallArguments || (count > 0 && !arguments))
        return RecordRuntimeError(9705), 0;
    // Places past count stay 0: the arguments 5 and 7 with count 2 are passed as 5, 7 and thirty
    // zeros.
    int a[MaxCallArguments] = {};
    for (int i = 0; i < count; ++i) a[i] = arguments[i];
    auto fn = reinterpret_cast<WideCall>(symbol);
    return fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
              a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27],
              a[28], a[29], a[30], a[31]);
}

}  // namespace

namespace detail {

// The limit is tested before the cast because converting a double beyond the int range is
// undefined. 1572864 bytes are 1.5 and give 2.
int BytesToMegabytes(uint64_t bytes) {
    double mb = std::ceil(static_cast<double>(bytes) / 1024.0 / 1024.0);
    return mb > INT_MAX ? INT_MAX : static_cast<int>(mb);
}

}  // namespace detail

// ---- Entry points --------------------------------------------------------------------------------

void Constructor() {
    for (auto& d : State().dlls) d.reset();
}

void Destructor() {
    for (auto& d : State().dlls) d.reset();
}

// A null record is ignored, and one that is already registered is not registered again.
void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

// The allocator is copied out of the core here, so a later change to core->allocateBlock takes
// effect only after another call. A null core brings back AllocateBlock and makes the checklist
// readers record 9005.
void PassCoreData(CoreData* core) {
    State().core = core;
    State().allocate = core ? core->allocateBlock : nullptr;
}

void RefreshD3D(int) {}

// The Constructor link takes a pointer this module has no use for, so a lambda without captures
// drops it. Update is null because there is no per-frame work here.
void FillLinks(ModuleLinkTable& table) {
    table.system.Constructor = [](void*) { Constructor(); };
    table.system.Destructor = Destructor;
    table.system.SetErrorHandler = SetErrorHandler;
    table.system.PassCoreData = PassCoreData;
    table.system.Update = nullptr;
    table.display.RefreshD3D[DisplayLinks::RefreshSystem] = RefreshD3D;
}

CoreData* GetCoreDataPointer() { return State().core; }

// ---- Memory --------------------------------------------------------------------------------------

int GetTotalPhysicalMemory() {
    // A failed query gives 0. Rounding up keeps that apart from a small amount, since even one
    // byte counts as 1.
    auto m = os::QueryPhysicalMemory();
    return m ? detail::BytesToMegabytes(m->totalBytes) : 0;
}

int GetAvailablePhysicalMemory() {
    auto m = os::QueryPhysicalMemory();
    return m ? detail::BytesToMegabytes(m->availableBytes) : 0;
}

// ---- Switches and exit message -------------------------------------------------------------------

void DisableEscapeKey() {
    if (State().core) State().core->escapeKeyEnabled = 0;
}

void EnableEscapeKey() {
    if (State().core) State().core->escapeKeyEnabled = 1;
}

// The switch holds for this program's window only (the desktop gets its keys back when we end).
int DisableSystemKeys() {
    // Capturing the keys is what disables them for the desktop, hence true here and false in
    // EnableSystemKeys. The result is the backend's answer, while the core flag is set whatever
    // that answer is.
    int result = devinput::GetBackend().CaptureSystemKeys(true) ? 1 : 0;
    if (State().core) State().core->systemKeysEnabled = 0;
    return result;
}

int EnableSystemKeys() {
    int result = devinput::GetBackend().CaptureSystemKeys(false) ? 1 : 0;
    if (State().core) State().core->systemKeysEnabled = 1;
    return result;
}

// A null text or caption leaves that field as it was, so either can be changed alone. An empty
// string does replace the old one.
void SetExitMessage(const char* text, const char* caption) {
    CoreData* core = State().core;
    if (!core) return;
    // A block set by an earlier call is freed when it is replaced, so repeated calls do not leak.
    auto replace = [](char** field, const char* value) {
        if (!value) return;
        // The copy is made before the old block is freed, so a failed allocation keeps the old
        // message and a value pointing into the current block is still readable.
        char* block = CopyToBlock(value);
        if (!block) return;
        if (*field) {
            void* old = *field;
            Allocate(&old, 0);
        }
        *field = block;
    };
    replace(&core->exitMessageText, text);
    replace(&core->exitMessageCaption, caption);
}

// ---- Checklist -----------------------------------------------------------------------------------

void EmptyChecklist() {
    // The flags and the count are cleared even when no entries exist yet.
    CoreData* core = State().core;
    if (!core) return;
    core->checklistPerformed = 0;
    core->checklistHasValues = 0;
    core->checklistHasStrings = 0;
    core->checklistCount = 0;
    if (!core->checklistEntries) return;
    // Runs over the whole capacity, not the count, so rows left from an earlier, longer list are
    // cleared too. Text buffers are kept and only cut to length 0; values E to H stay, but the
    // readers refuse every row while checklistPerformed is 0.
    for (int32_t i = 0; i < core->checklistCapacity; ++i) {
        ChecklistEntry& e = core->checklistEntries[i];
        for (int v = 0; v < 4; ++v) e.values[v] = -1;
        if (e.text) e.text[0] = '\0';
    }
}

int GetChecklistCount() { return State().core ? State().core->checklistCount : 0; }

// A to D are the integers at indexes 0 to 3 of a row; E to H are the floats at indexes 4 to 7.
int GetChecklistValueA(int row) { return IntValue(row, 0); }
int GetChecklistValueB(int row) { return IntValue(row, 1); }
int GetChecklistValueC(int row) { return IntValue(row, 2); }
int GetChecklistValueD(int row) { return IntValue(row, 3); }
float GetChecklistValueE(int row) { return FloatValue(row, 4); }
float GetChecklistValueF(int row) { return FloatValue(row, 5); }
float GetChecklistValueG(int row) { return FloatValue(row, 6); }
float GetChecklistValueH(int row) { return FloatValue(row, 7); }

// Checks in the same order as ValueRow, but asks for a list with strings and records 9003 without
// one. The result is a fresh copy, so changing it leaves the checklist alone. A row without a text
// buffer gives null with no error recorded.
char* GetChecklistString(int row) {
    CoreData* core = State().core;
    if (!core || !core->checklistPerformed) return RecordRuntimeError(9005), nullptr;
    if (row < 1 || row > core->checklistCapacity || !core->checklistEntries)
        return RecordRuntimeError(9001), nullptr;
    if (!core->checklistHasStrings) return RecordRuntimeError(9003), nullptr;
    if (row > core->checklistCount) return RecordRuntimeError(9002), nullptr;
    const ChecklistEntry& e = core->checklistEntries[row - 1];
    if (!e.text) return nullptr;
    State().lastString = CopyToBlock(e.text);
    return State().lastString;
}

// ---- DLLs ----------------------------------------------------------------------------------------

void LoadDll(const char* fileName, int number) {
    CoreData* core = State().core;
    // The name must fit the 260-byte path buffer the media hooks work on; a longer one (or none)
    // cannot be loaded, but the number and slot are checked as for any other name.
    std::optional<MediaFileAccess> file;
    // The comparison leaves room for the terminator: with 260 bytes, a name of 259 characters
    // still fits. The access object lives until the function returns, so its path stays valid
    // while the library is opened.
    if (fileName && std::strlen(fileName) < MediaNameSize) file.emplace(core, fileName);
    if (!ValidNumber(number)) {
        RecordRuntimeError(9705);
    } else if (State().dlls[number]) {
        RecordRuntimeError(9703);
    } else {
        // A name that was rejected above leaves the slot empty and so ends in the same notice as a
        // file that fails to open.
        if (file) State().dlls[number] = os::DynamicLibrary::Open(file->Path());
        if (!State().dlls[number]) IgnoreRuntimeNotice(9701);
    }
}

// The emptied slot can be filled again by LoadDll, which refuses a number still in use.
void DeleteDll(int number) {
    if (!ValidNumber(number)) return RecordRuntimeError(9705);
    if (!State().dlls[number]) return RecordRuntimeError(9702);
    State().dlls[number].reset();
}

int DllExists(int number) {
    if (!ValidNumber(number)) return RecordRuntimeError(9705), 0;
    return State().dlls[number] ? 1 : 0;
}

// An empty slot gives 0 without an error, so a program can probe before it calls; only a number
// out of range is recorded.
int DllFunctionExists(int number, const char* functionName) {
    if (!ValidNumber(number)) return RecordRuntimeError(9705), 0;
    const os::DynamicLibrary* lib = State().dlls[number].get();
    return lib && lib->Symbol(functionName) ? 1 : 0;
}

int CallDllFunctionArray(int number, const char* functionName, const int* arguments, int count) {
    return Call(number, functionName, arguments, count);
}

// A null array is accepted because the count is 0.
int CallDllFunction0(int n, const char* f) { return Call(n, f, nullptr, 0); }
// This wrapper and those after it pack their parameters in order into a local array. The count
// passed to Call must match the array's length, as Call has no other way to know it.
int CallDllFunction1(int n, const char* f, int a1) {
    int a[] = {a1};
    return Call(n, f, a, 1);
}
int CallDllFunction2(int n, const char* f, int a1, int a2) {
    int a[] = {a1, a2};
    return Call(n, f, a, 2);
}
int CallDllFunction3(int n, const char* f, int a1, int a2, int a3) {
    int a[] = {a1, a2, a3};
    return Call(n, f, a, 3);
}
int CallDllFunction4(int n, const char* f, int a1, int a2, int a3, int a4) {
    int a[] = {a1, a2, a3, a4};
    return Call(n, f, a, 4);
}
int CallDllFunction5(int n, const char* f, int a1, int a2, int a3, int a4, int a5) {
    int a[] = {a1, a2, a3, a4, a5};
    return Call(n, f, a, 5);
}
int CallDllFunction6(int n, const char* f, int a1, int a2, int a3, int a4, int a5, int a6) {
    int a[] = {a1, a2, a3, a4, a5, a6};
    return Call(n, f, a, 6);
}
int CallDllFunction7(int n, const char* f, int a1, int a2, int a3, int a4, int a5, int a6, int a7) {
    int a[] = {a1, a2, a3, a4, a5, a6, a7};
    return Call(n, f, a, 7);
}
int CallDllFunction8(int n, const char* f, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
    int a[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return Call(n, f, a, 8);
}
int CallDllFunction9(int n, const char* f, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8,
                     int a9) {
    int a[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return Call(n, f, a, 9);
}
int CallDllFunction10(int n, const char* f, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8,
                      int a9, int a10) {
    int a[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return Call(n, f, a, 10);
}

}  // namespace korvo::system
