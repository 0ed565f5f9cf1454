// The static core record, its defaults and the block allocator every module shares.
#include "core/core_data.h"

#include "core/checklist.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace korvo {
namespace {
CoreData coreData;
}

CoreData* CoreDataPointer = &coreData;

CoreData* GetCoreData() { return &coreData; }
CoreData* GetCoreRecordPointer() { return CoreDataPointer; }

void ResetCoreData() {
    // The blocks the record owns go before it is cleared, so that a reset loses none of them.
    FreeChecklist();
    AllocateBlock(reinterpret_cast<void**>(&coreData.presentRects), 0);
    std::memset(static_cast<void*>(&coreData), 0, sizeof coreData);
    coreData.inkColour = 0xFFFFFFFF;
    coreData.cursorVisible = 1;
    coreData.paperColour = 0;
    coreData.escapeKeyEnabled = 1;
    coreData.passCount = 1;
    coreData.passIndex = 0;
}

void AllocateBlock(void** slot, uint32_t size) {
    if (!slot) return;
    if (size == 0) {
        std::free(*slot);
        *slot = nullptr;
        return;
    }
    *slot = std::calloc(1, size);
}

char* AllocateString(const char* text, char** previous) {
    if (previous && *previous) AllocateBlock(reinterpret_cast<void**>(previous), 0);
    if (!text) text = "";
    size_t n = std::strlen(text) + 1;
    void* block = nullptr;
    AllocateBlock(&block, static_cast<uint32_t>(n));
    if (block) std::memcpy(block, text, n);
    if (previous) *previous = static_cast<char*>(block);
    return static_cast<char*>(block);
}

}  // namespace korvo
