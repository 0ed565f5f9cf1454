// The checklist rows, allocated through the core record's block allocator. Every growth is
// all-or-nothing: a block that cannot be had leaves the rows, their texts and the capacity as
// they were.
#include "core/checklist.h"

#include <cstring>
#include <limits>

#include "core/core_data.h"

namespace korvo {
namespace {

constexpr int32_t FirstCapacity = 256;

// A block of `size` bytes, or null. Sizes are reckoned in 64 bits; the allocator takes 32-bit
// sizes, so a block larger than that cannot be had (never a block cut down to the low 32 bits).
void* Alloc(uint64_t size) {
    if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return nullptr;
    void* block = nullptr;
    CoreData* cd = GetCoreData();
    if (cd->allocateBlock)
        cd->allocateBlock(&block, static_cast<uint32_t>(size));
    else
        AllocateBlock(&block, static_cast<uint32_t>(size));
    return block;
}

void Free(void* block) {
    if (!block) return;
    CoreData* cd = GetCoreData();
    if (cd->allocateBlock)
        cd->allocateBlock(&block, 0);
    else
        AllocateBlock(&block, 0);
}

// Rows [from, to) of `rows` as fresh rows: capacity 2 and an empty 3-byte text buffer (capacity
// counts characters without the terminating zero). False, with every buffer made here freed
// again, when one cannot be had.
bool InitRows(ChecklistEntry* rows, int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
        auto* text = static_cast<char*>(Alloc(3));
        if (!text) {
            for (int64_t j = from; j < i; ++j) Free(rows[j].text);
            return false;
        }
        text[0] = '\0';
        rows[i] = ChecklistEntry{};
        rows[i].text = text;
        rows[i].capacity = 2;
    }
    return true;
}

// Rows up to capacity - 2 are used: the capacity, doubled as often as needed, that holds `index`;
// 0 when no capacity the record can count holds it.
int32_t CapacityFor(int32_t index, int32_t capacity) {
    int64_t grown = capacity;
    if (grown <= 0) return 0;
    while (static_cast<int64_t>(index) > grown - 2) grown *= 2;
    return grown > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(grown);
}

}  // namespace

ChecklistEntry* EnsureChecklistEntry(int32_t index, int32_t length) {
    if (index < 0) return nullptr;
    CoreData* cd = GetCoreData();
    if (!cd->checklistEntries) {
        auto* rows = static_cast<ChecklistEntry*>(Alloc(uint64_t{FirstCapacity} * sizeof(ChecklistEntry)));
        if (!rows) return nullptr;
        if (!InitRows(rows, 0, FirstCapacity)) {
            Free(rows);
            return nullptr;
        }
        cd->checklistEntries = rows;
        cd->checklistCapacity = FirstCapacity;
    }
    if (index > cd->checklistCapacity - 2) {
        const int32_t oldCap = cd->checklistCapacity;
        const int32_t newCap = CapacityFor(index, oldCap);
        if (newCap == 0) return nullptr;
        auto* grown = static_cast<ChecklistEntry*>(Alloc(uint64_t(newCap) * sizeof(ChecklistEntry)));
        if (!grown) return nullptr;
        if (!InitRows(grown, oldCap, newCap)) {
            Free(grown);
            return nullptr;
        }
        // The existing rows move whole: capacity, text buffer and values.
        std::memcpy(static_cast<void*>(grown), cd->checklistEntries, sizeof(ChecklistEntry) * size_t(oldCap));
        Free(cd->checklistEntries);
        cd->checklistEntries = grown;
        cd->checklistCapacity = newCap;
    }
    ChecklistEntry& row = cd->checklistEntries[index];
    if (length > row.capacity) {
        auto* buf = static_cast<char*>(Alloc(uint64_t(length) + 1));
        if (!buf) return &row;  // the row keeps its buffer; texts are cut to its capacity
        if (row.text) std::strncpy(buf, row.text, static_cast<size_t>(length));
        buf[length] = '\0';
        Free(row.text);
        row.text = buf;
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
        Free(cd->checklistEntries[i].text);
        cd->checklistEntries[i].text = nullptr;
    }
    Free(cd->checklistEntries);
    cd->checklistEntries = nullptr;
    cd->checklistCapacity = 0;
}

}  // namespace korvo
