// Runtime-error reporting: the shared error record, the "Runtime Error" box and the silent sinks.
#pragma once

#include <cstdint>

namespace korvo {

// The record's address is registered once at start-up; every module keeps it.
void RegisterErrorRecord(int32_t* record);
int32_t* GetErrorRecord();
// The core's own static record (what InitEngine registers).
int32_t* CoreErrorRecord();

// Stores `code` in the registered record; does nothing before one is registered.
void RecordRuntimeError(int32_t code);
// The last recorded number (0 when none or no record).
int32_t LastRuntimeError();
// A modal box captioned "Runtime Error"; leaves the record as it was.
void ShowRuntimeErrorMessage(const char* text);
// Silent sinks: take a code and drop it.
void IgnoreRuntimeWarning(int32_t code);
void IgnoreRuntimeNotice(int32_t code);
// An information box with the given text and caption; returns the box result.
int ShowInfoMessage(int ignored, const char* text, const char* caption);
// "Early Exit Error" box.
void ShowEarlyExitError();

}  // namespace korvo
