// Data statements: the area, its read cursor and the typed readers; and the runtime's memory
// helpers. The cursor moves by one item per read whether or not the item could be read, and only
// items wholly inside the area are ever read.
#include "core/data_statements.h"

#include <cstring>

#include "core/core_data.h"
#include "core/runtime.h"

namespace korvo {
namespace {

uintptr_t areaStart = 0;
uintptr_t areaEnd = 0;
uintptr_t cursor = 0;  // kept as an address: it may run past the end of the area

void* dataBlock = nullptr;
void* secondBlock = nullptr;

// The item at the cursor when it lies wholly inside the area; the cursor advances either way.
const uint8_t* NextItem() {
    uintptr_t at = cursor;
    cursor += DataItemSize;
    if (areaStart == 0 || at < areaStart || areaEnd < areaStart || areaEnd - areaStart < DataItemSize ||
        at > areaEnd - DataItemSize)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(at);
}

// The number of the item at the cursor, or 0 for anything else.
double ReadNumber() {
    const uint8_t* item = NextItem();
    if (!item || item[0] != DataItemNumber) return 0.0;
    double value;
    std::memcpy(&value, item + 2, sizeof value);
    return value;
}

void* ReplaceBlock(void*& slot, uint32_t size) {
    if (slot) AllocateBlock(&slot, 0);
    if (size) AllocateBlock(&slot, size);
    return slot;
}

}  // namespace

void WriteNumberItem(void* item, double value) {
    auto* p = static_cast<uint8_t*>(item);
    std::memset(p, 0, DataItemSize);
    p[0] = DataItemNumber;
    std::memcpy(p + 2, &value, sizeof value);
}

void WriteStringItem(void* item, const char* text) {
    static_assert(sizeof text <= DataItemSize - 2);
    auto* p = static_cast<uint8_t*>(item);
    std::memset(p, 0, DataItemSize);
    p[0] = DataItemString;
    std::memcpy(p + 2, &text, sizeof text);
}

// ---- Cursor --------------------------------------------------------------------------------------

void SetDataArea(const void* start, const void* end) {
    areaStart = reinterpret_cast<uintptr_t>(start);
    areaEnd = reinterpret_cast<uintptr_t>(end);
    cursor = areaStart;
}

void RestoreData() { cursor = areaStart; }

void RestoreDataAt(const void* item) { cursor = item ? reinterpret_cast<uintptr_t>(item) : areaStart; }

// ---- Readers -------------------------------------------------------------------------------------

int32_t ReadDataInteger() { return static_cast<int32_t>(TruncateToDoubleInteger(ReadNumber())); }
uint8_t ReadDataByte() { return static_cast<uint8_t>(TruncateToDoubleInteger(ReadNumber())); }
uint16_t ReadDataWord() { return static_cast<uint16_t>(TruncateToDoubleInteger(ReadNumber())); }
uint32_t ReadDataDword() { return static_cast<uint32_t>(TruncateToDoubleInteger(ReadNumber())); }
int64_t ReadDataDoubleInteger() { return TruncateToDoubleInteger(ReadNumber()); }
float ReadDataFloat() { return static_cast<float>(ReadNumber()); }
double ReadDataDouble() { return ReadNumber(); }

char* ReadDataString(char* previous) {
    const uint8_t* item = NextItem();
    const char* text = nullptr;
    if (item && item[0] == DataItemString) std::memcpy(&text, item + 2, sizeof text);
    return CopyText(previous, text ? text : "");
}

// ---- Memory helpers ------------------------------------------------------------------------------

void* AllocateDataBlock(uint32_t size) {
    void* block = ReplaceBlock(dataBlock, size);
    GetCoreData()->dataBlock = block;
    return block;
}

void* GetDataBlock() { return dataBlock; }

void FreeDataBlock() { AllocateDataBlock(0); }

void* AllocateSecondBlock(uint32_t size) { return ReplaceBlock(secondBlock, size); }
void* GetSecondBlock() { return secondBlock; }
void FreeSecondBlock() { ReplaceBlock(secondBlock, 0); }

void* HeapAllocate(uint32_t size) {
    void* block = nullptr;
    if (size) AllocateBlock(&block, size);
    return block;
}

void HeapFree(void* block) {
    if (block) AllocateBlock(&block, 0);
}

void FillMemory(void* dest, int value, uint32_t size) {
    if (dest && size) std::memset(dest, value, size);
}

void CopyMemory(void* dest, const void* source, uint32_t size) {
    // Overlapping ranges are allowed: a program may shift data inside one block.
    if (dest && source && size) std::memmove(dest, source, size);
}

}  // namespace korvo
