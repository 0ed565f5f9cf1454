// The checklist rows, allocated through the core record's block allocator.
#include "core/checklist.h"

#include <cstring>

#include "core/core_data.h"

namespace korvo {
namespace {

void Alloc(void** slot, uint32_t size) {
    CoreData* cd = GetCoreData();
    if (cd->allocateBlock)
        cd->allocateBlock(slot, size);
    else
        AllocateBlock(slot, size);
}

void InitRow(ChecklistEntry& row) {
    row = ChecklistEntry{};
    // Capacity counts characters without the terminating zero, so the buffer is one byte longer.
    void* buf = nullptr;
    Alloc(&buf, 3);
    row.text = static_cast<char*>(buf);
    row.capacity = 2;
    if (row.text) row.text[0] = '\0';
}

}  // namespace

ChecklistEntry* EnsureChecklistEntry(int32_t index, int32_t length) {
    if (index < 0) return nullptr;
    CoreData* cd = GetCoreData();
    if (!cd->checklistEntries) {
        void* rows = nullptr;
        Alloc(&rows, 256 * sizeof(ChecklistEntry));
        if (!rows) return nullptr;
        cd->checklistEntries = static_cast<ChecklistEntry*>(rows);
        cd->checklistCapacity = 256;
        for (int i = 0; i < 256; ++i) InitRow(cd->checklistEntries[i]);
    }
    // Rows up to capacity - 2 are used; grow by doubling until the index fits.
    while (static_cast<uint32_t>(index) > static_cast<uint32_t>(cd->checklistCapacity - 2)) {
        int32_t oldCap = cd->checklistCapacity;
        int32_t newCap = oldCap * 2;
        void* rows = nullptr;
        Alloc(&rows, static_cast<uint32_t>(newCap) * sizeof(ChecklistEntry));
        if (!rows) return nullptr;
        auto* grown = static_cast<ChecklistEntry*>(rows);
        std::memcpy(static_cast<void*>(grown), cd->checklistEntries, sizeof(ChecklistEntry) * oldCap);
        for (int32_t i = oldCap; i < newCap; ++i) InitRow(grown[i]);
        void* old = cd->checklistEntries;
        Alloc(&old, 0);
        cd->checklistEntries = grown;
        cd->checklistCapacity = newCap;
    }
    ChecklistEntry& row = cd->checklistEntries[index];
    if (length > row.capacity) {
        void* buf = nullptr;
        Alloc(&buf, static_cast<uint32_t>(length) + 1);
        if (!buf) return &row;
        if (row.text) std::strncpy(static_cast<char*>(buf), row.text, static_cast<size_t>(length));
        static_cast<char*>(buf)[length] = '\0';
        void* old = row.text;
        Alloc(&old, 0);
        row.text = static_cast<char*>(buf);
        row.capacity = length;
    }
    return &row;
}

void SetChecklistText(int32_t index, const char* text) {
    if (!text) text = "";
    int32_t len = static_cast<int32_t>(std::strlen(text));
    ChecklistEntry* row = EnsureChecklistEntry(index, len);
    if (!row || !row->text) return;
    size_t n = static_cast<size_t>(len < row->capacity ? len : row->capacity);
    std::memcpy(row->text, text, n);
    row->text[n] = '\0';
}

void FreeChecklist() {
    CoreData* cd = GetCoreData();
    if (!cd->checklistEntries) return;
    for (int32_t i = 0; i < cd->checklistCapacity; ++i) {
        void* t = cd->checklistEntries[i].text;
        Alloc(&t, 0);
        cd->checklistEntries[i].text = nullptr;
    }
    void* rows = cd->checklistEntries;
    Alloc(&rows, 0);
    cd->checklistEntries = nullptr;
    cd->checklistCapacity = 0;
}

}  // namespace korvo
