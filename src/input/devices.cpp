// Clipboard text, registry values and the control-device commands of the input module.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/checklist.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "input/input.h"
#include "input/input_internal.h"
#include "platform/registry/registry.h"

namespace korvo::input {

using detail::State;

namespace {

constexpr size_t NameLimit = 255;  // key paths and value names must be shorter
constexpr size_t TextLimit = 255;  // string values are written up to this many characters

const char* OrEmpty(const char* text) { return text ? text : ""; }

// A null name counts as empty and so fits. The test leaves room below the limit: 254 characters
// pass and 255 do not. The registry commands call this before they touch the store, and give up
// silently when it fails.
bool NamesFit(const char* keyPath, const char* name) {
    return std::strlen(OrEmpty(keyPath)) < NameLimit && std::strlen(OrEmpty(name)) < NameLimit;
}

}  // namespace

// ---- Clipboard -----------------------------------------------------------------------------------

int WriteToClipboard(const char* text) {
    return devinput::GetBackend().SetClipboardText(OrEmpty(text)) ? 1 : 0;
}

char* GetClipboardText() {
    std::optional<std::string> text = devinput::GetBackend().ClipboardText();
    // No text gives null, while text that is present but empty still gives a new empty string, so
    // a caller can tell the two apart.
    if (!text) return nullptr;
    return detail::NewString(*text);
}

// ---- Registry ------------------------------------------------------------------------------------

void WriteRegistryDword(const char* keyPath, const char* name, int value) {
    if (!NamesFit(keyPath, name)) return;
    // The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFF, and ReadRegistryDword casts it
    // back to -1.
    registry::WriteDword(OrEmpty(keyPath), OrEmpty(name), static_cast<uint32_t>(value));
}

int ReadRegistryDword(const char* keyPath, const char* name) {
    if (!NamesFit(keyPath, name)) return 0;
    std::optional<registry::Value> v = registry::ReadValue(OrEmpty(keyPath), OrEmpty(name));
    // A missing value and one of another type both answer 0, so a caller cannot tell them from a
    // stored 0.
    if (!v || v->type != registry::ValueType::Dword) return 0;
    return static_cast<int>(v->dword);
}

void WriteRegistryString(const char* keyPath, const char* name, const char* text) {
    if (!NamesFit(keyPath, name)) return;
    std::string_view t = OrEmpty(text);
    registry::WriteString(OrEmpty(keyPath), OrEmpty(name), t.substr(0, std::min(t.size(), TextLimit)));
}

char* ReadRegistryString(const char* keyPath, const char* name) {
    // An overlong name gives null, whereas a missing value gives a new empty string; callers must
    // be ready for both.
    if (!NamesFit(keyPath, name)) return nullptr;
    std::optional<registry::Value> v = registry::ReadValue(OrEmpty(keyPath), OrEmpty(name));
    // Only values below 255 bytes with their terminating zero are read; longer ones read as empty.
    if (!v || v->type != registry::ValueType::String || v->Size() >= 255) return detail::NewString("");
    return detail::NewString(v->text);
}

// ---- Control devices -----------------------------------------------------------------------------

void PerformCheckListForControlDevices() {
    CoreData* core = State().core;
    if (!core) return;
    // Cleared before the enumeration, so that a failure below leaves an empty list rather than the
    // rows of an earlier checklist.
    core->checklistCount = 0;
    core->checklistHasValues = 1;
    core->checklistHasStrings = 1;
    devinput::Backend& backend = devinput::GetBackend();
    auto list = backend.EnumerateControllers(false);
    if (!list) {
        core->checklistPerformed = 0;
        return;
    }
    int32_t longest = 0;
    for (const auto& c : *list) longest = std::max(longest, static_cast<int32_t>(c.productName.size()));
    int32_t count = static_cast<int32_t>(list->size());
    // All rows are requested with the longest name's length before the first text is set. The
    // later calls pass 0 because they just need the row pointer.
    for (int32_t i = 0; i < count; ++i) EnsureChecklistEntry(i, longest);
    for (int32_t i = 0; i < count; ++i) {
        SetChecklistText(i, (*list)[static_cast<size_t>(i)].productName.c_str());
        ChecklistEntry* row = EnsureChecklistEntry(i, 0);
        if (row)
            for (int v = 0; v < 4; ++v) row->values[v] = 0;
    }
    core->checklistCount = count;
    // A failed second enumeration is not an error: the names stand and the force-feedback value
    // stays 0. The two lists can number the same controller differently, so rows are matched by
    // product name.
    if (auto ff = backend.EnumerateControllers(true)) {
        for (int32_t i = 0; i < count; ++i) {
            ChecklistEntry* row = EnsureChecklistEntry(i, 0);
            if (!row || !row->text) continue;
            for (const auto& c : *ff)
                if (c.productName == row->text) row->values[0] = 1;
        }
    }
    core->checklistPerformed = 1;
}

void SetControlDevice(const char* name) {
    // A null or empty name matches whichever controller can be opened first, with force-feedback
    // ones tried before the rest.
    std::string wanted = OrEmpty(name);
    if (wanted.size() > NameLimit) wanted.resize(NameLimit);
    // The named controller is looked for at every position; when none matches, the selected one stays.
    if (!detail::SelectJoystick(wanted, -1, true)) RecordRuntimeError(4001);
}

// ReleaseJoystick leaves this name in place, so it can still be read after the controller has been
// let go.
char* GetControlDevice() { return detail::NewString(State().selectedName); }

}  // namespace korvo::input
