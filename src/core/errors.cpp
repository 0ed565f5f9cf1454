// Runtime-error reporting through the registered record and the message-box sink.
#include "core/errors.h"

#include "core/core_data.h"
#include "platform/os/os.h"

namespace korvo {
namespace {
int32_t runtimeErrorRecord = 0;
int32_t* handlerRecord = nullptr;  // handed to every module's SetErrorHandler
int32_t* writeRecord = nullptr;    // RecordRuntimeError writes through this one
}  // namespace

int32_t* CoreErrorRecord() { return &runtimeErrorRecord; }

void RegisterErrorRecord(int32_t* record) {
    handlerRecord = record;
    writeRecord = record;
    GetCoreData()->errorRecord = record;
}

int32_t* GetErrorRecord() { return handlerRecord; }

void RecordRuntimeError(int32_t code) {
    if (writeRecord) *writeRecord = code;
}

int32_t LastRuntimeError() { return writeRecord ? *writeRecord : 0; }

void ShowRuntimeErrorMessage(const char* text) {
    os::ShowMessageBox(text ? text : "", "Runtime Error",
                       os::MbTopmost | os::MbSystemModal | os::MbIconError);
    // The record keeps its value: 0 stays 0 and a number stays.
    if (writeRecord && *writeRecord == 0) *writeRecord = 0;
}

void IgnoreRuntimeWarning(int32_t) {}
void IgnoreRuntimeNotice(int32_t) {}

int ShowInfoMessage(int, const char* text, const char* caption) {
    return os::ShowMessageBox(text ? text : "", caption ? caption : "",
                              os::MbTopmost | os::MbSystemModal | os::MbIconInformation);
}

void ShowEarlyExitError() {
    os::ShowMessageBox("You have hit a FUNCTION declaration mid-program!", "Early Exit Error", os::MbOk);
}

}  // namespace korvo
