// Internal records of the file module: the slots, the search, the started children, the bound
// memblock services, and helpers shared by its command files.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/media_hooks.h"
#include "platform/os/files.h"

namespace korvo::file {

constexpr int32_t ErrFolder = 8003, ErrSearchEnded = 8002, WarnNoMatch = 8001;
constexpr int32_t WarnNotFound = 105, WarnExists = 106, WarnSharing = 117;
constexpr int32_t WarnMakeFile = 8021, NoticeRemoveFile = 8022, WarnMove = 8024, WarnRename = 8025;
constexpr int32_t WarnMakeFolder = 8101, WarnRemoveFolder = 8102, WarnExecute = 8103;
constexpr int32_t NoticeOpenRead = 8201, NoticeOpenWrite = 8202, ErrSlotOpen = 8203, ErrSlotClosed = 8204;
constexpr int32_t ErrRead = 8211, ErrWrite = 8212, ErrFileNumber = 8213;
constexpr int32_t ErrMemblockNumber = 5101, ErrMemblockMissing = 5103, ErrMemblockAllocation = 5104;

struct FileSlot {
    std::unique_ptr<os::BufferedFile> handle;
    int32_t endOfFile = 0;
    // A slot opened for reading keeps the media hooks' name, enciphered again when it closes.
    std::unique_ptr<MediaFileAccess> media;
};

struct Search {
    bool open = false;
    int32_t result = -1;  // 0 while an entry is current, -1 once ended
    std::vector<os::FolderEntry> entries;
    size_t current = 0;
};

struct FileModule {
    CoreData* core = nullptr;
    void (*allocate)(void**, uint32_t) = nullptr;
    FileSlot slots[65];  // numbers 1 to 64
    int writersOpen = 0;
    Search search;
    // The memblock services, bound at PassCoreData.
    uint8_t* (*remakeMemblock)(int, int) = nullptr;
    void (*freeMemblock)(int) = nullptr;
    int (*queryMemblockSize)(int) = nullptr;
    void (*storeMemblockSize)(int, int) = nullptr;
    uint8_t* (*queryMemblockPointer)(int) = nullptr;
    // Children started here and not reaped yet; the one ExecuteFileAndWait remembers.
    std::set<int> children;
    int remembered = 0;
};

FileModule& Module();

// A new string block for a command result (previous freed first).
char* ReturnString(const std::string& text, char* previous);
// The Linux path of a name through the media-folder lookup (names too long for the hooks' buffer
// go to the resolver alone), and without it.
std::string LookupPath(const char* name);
std::string PathOf(const char* name);
// Every slot's pending writes reach its file: before commands by name and started programs.
void FlushAllWriters();
// The slot of a typed read or write: warnings (or errors) 8213 and 8204. Null after a failure.
FileSlot* CheckedSlot(int file, bool errors = false);

}  // namespace korvo::file
