// The shared checklist in CoreData through which list commands hand back their rows.
#pragma once

#include <cstdint>

namespace korvo {

struct ChecklistEntry;

// Makes sure row `index` exists and its text buffer holds `length` characters. Grows by doubling
// until the index fits; never shrinks a buffer. Returns the row (null when index is negative).
ChecklistEntry* EnsureChecklistEntry(int32_t index, int32_t length);
// Writes `text` (cut to the row's capacity) into row `index`, growing it as needed.
void SetChecklistText(int32_t index, const char* text);
// Frees every row's text and the row array.
void FreeChecklist();

}  // namespace korvo
