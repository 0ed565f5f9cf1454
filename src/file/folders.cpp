// The file module's entry points, the current folder, listings and the search, files and folders
// by name, and opening and closing the slots.
#include <strings.h>

#include <cstring>

#include "core/checklist.h"
#include "core/errors.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "memblock/memblock.h"
#include "platform/os/os.h"
#include "platform/os/shared_memory.h"

namespace korvo::file {

// The one FileModule that the whole module shares: slots, writer count, search state, core data
// and child processes. It is built on the first call and lives until the program ends.
FileModule& Module() {
    static FileModule module;
    return module;
}

// Builds the text result handed to the caller: passes the previous string to the allocator with
// size 0, then asks for a new block that includes the NUL, so "abc" takes 4 bytes. The result is
// null when no block is delivered.
char* ReturnString(const std::string& text, char* previous) {
    FileModule& m = Module();
    void (*allocate)(void**, uint32_t) = m.allocate ? m.allocate : AllocateBlock;
    if (previous) allocate(reinterpret_cast<void**>(&previous), 0);
    void* block = nullptr;
    allocate(&block, static_cast<uint32_t>(text.size() + 1));
    if (block) std::memcpy(block, text.c_str(), text.size() + 1);
    return static_cast<char*>(block);
}

// Finds a file that is to be read. Names shorter than MediaNameSize go through ResolveLoadPath,
// longer ones straight to the resolver; null gives an empty path.
std::string LookupPath(const char* name) {
    if (!name) return {};
    if (std::strlen(name) >= MediaNameSize) return os::ResolvePath(name);
    return ResolveLoadPath(name);
}

// For targets and plain paths: unlike LookupPath, this never goes through ResolveLoadPath.
std::string PathOf(const char* name) { return name ? os::ResolvePath(name) : std::string(); }

// Called before work on files by name, so that the disk already holds what write slots still keep
// in their buffers.
void FlushAllWriters() {
    FileModule& m = Module();
    // writersOpen goes up in OpenToWrite and down in CloseSlot. If the two got out of step, this
    // shortcut could skip a writer that still has bytes pending.
    if (m.writersOpen == 0) return;
    for (int i = 1; i <= MaxFile; ++i)
        if (m.slots[i].handle) m.slots[i].handle->Flush();
}

// Turns a slot number into an open slot, or reports and gives null. With `errors` set the problem
// is recorded as a runtime error, as the memblock calls ask for; otherwise it is only a warning.
// The range test must come before the array is indexed.
FileSlot* CheckedSlot(int file, bool errors) {
    auto report = errors ? RecordRuntimeError : IgnoreRuntimeWarning;
    if (file < 1 || file > MaxFile) return report(ErrFileNumber), nullptr;
    FileSlot& s = Module().slots[file];
    if (!s.handle) return report(ErrSlotClosed), nullptr;
    return &s;
}

namespace {

// Closes the handle, then lets the media hooks encipher a file read through them again (also
// when the module goes: a media file is never left deciphered on disk).
void CloseSlot(FileSlot& s) {
    // The handle must be asked before it is reset, or the writer count would never drop. An empty
    // slot passes through unchanged, so this can be run over all slots.
    if (s.handle && s.handle->writing()) --Module().writersOpen;
    s.handle.reset();
    s.endOfFile = 0;
    s.media.reset();
}

// Leaves `result` alone; the callers that need a certain value set it themselves.
void CloseSearch() {
    Search& s = Module().search;
    s.open = false;
    s.entries.clear();
    s.current = 0;
}

// A folder that cannot be listed looks the same to callers as an empty one.
std::vector<os::FolderEntry> CurrentListing() {
    auto entries = os::ListFolder(".");
    return entries ? std::move(*entries) : std::vector<os::FolderEntry>{};
}

void Print(const std::string& line) {
    CoreData* core = Module().core;
    if (core && core->printText) core->printText(line.c_str(), 1);
}

// The pointer leads into the search's own vector and dies with the next CloseSearch. The index
// stays in range because FindNextEntry advances only while another entry follows.
const os::FolderEntry* CurrentEntry() {
    const Search& s = Module().search;
    if (!s.open || s.entries.empty()) return nullptr;
    return &s.entries[s.current];
}

}  // namespace

// ---- Entry points ------------------------------------------------------------------------------

void Constructor(void*) {
    FileModule& m = Module();
    for (FileSlot& s : m.slots) CloseSlot(s);
    m.writersOpen = 0;
    CloseSearch();
    m.search.result = -1;
}

void Destructor() {
    FileModule& m = Module();
    CloseSearch();
    for (FileSlot& s : m.slots) CloseSlot(s);
    m.writersOpen = 0;
    // The shared-memory blocks this program used: a block no other program holds goes.
    os::ReleaseSharedMemory();
}

void SetErrorHandler(int32_t* record) {
    // Registering is skipped for null and for the record already in use.
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    FileModule& m = Module();
    m.core = core;
    // Without core data the allocator is null, which makes ReturnString fall back to
    // AllocateBlock.
    m.allocate = core ? core->allocateBlock : nullptr;
    m.remakeMemblock = memblock::RemakeMemblock;
    m.freeMemblock = memblock::FreeMemblock;
    m.queryMemblockSize = memblock::QueryMemblockSize;
    m.storeMemblockSize = memblock::StoreMemblockSize;
    m.queryMemblockPointer = memblock::QueryMemblockPointer;
}

void FillLinks(ModuleLinkTable& table) {
    BasicLinks& b = table.files;
    b.Constructor = Constructor;
    b.Destructor = Destructor;
    b.SetErrorHandler = SetErrorHandler;
    b.PassCoreData = PassCoreData;
    b.Update = nullptr;
}

// ---- Folders and listings ----------------------------------------------------------------------

void SetCurrentFolder(const char* path) {
    FlushAllWriters();
    if (!path || !os::ChangeWorkingFolder(os::ResolvePath(path))) RecordRuntimeError(ErrFolder);
}

void SetCurrentFolderTwin(const char* path) { SetCurrentFolder(path); }

char* GetCurrentFolder(char* previous) { return ReturnString(os::WorkingFolder(), previous); }

void PrintFolderListing() {
    FlushAllWriters();
    // A listing ends a running search: FindNextEntry then does nothing and the entry queries come
    // back empty or -1.
    CloseSearch();
    Print(os::WorkingFolder() + ":");
    for (const os::FolderEntry& e : CurrentListing()) Print(e.folder ? "<dir>" + e.name : e.name);
}

void PrintDriveList() { Print("C:"); }

void ListFilesToChecklist() {
    FlushAllWriters();
    CloseSearch();
    CoreData* core = GetCoreData();
    core->checklistPerformed = core->checklistHasValues = core->checklistHasStrings = 1;
    const std::vector<os::FolderEntry> entries = CurrentListing();
    size_t longest = 0;
    // Every row is requested at the size of the longest name plus its NUL: "a.txt" and "readme.md"
    // give 10.
    for (const os::FolderEntry& e : entries) longest = std::max(longest, e.name.size() + 1);
    core->checklistCount = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        ChecklistEntry* row = EnsureChecklistEntry(int32_t(i), int32_t(longest));
        if (!row) break;
        SetChecklistText(int32_t(i), entries[i].name.c_str());
        core->checklistEntries[i].values[0] = entries[i].folder ? 1 : 0;
        // Raised only once the row is filled, so stopping early leaves a count that covers
        // complete rows only.
        core->checklistCount = int32_t(i + 1);
    }
}

void ListDrivesToChecklist() {
    CoreData* core = GetCoreData();
    const char* roots[] = {"a:\\", "c:\\"};
    core->checklistPerformed = 1;
    core->checklistHasStrings = 1;
    core->checklistHasValues = 0;
    core->checklistCount = 0;
    for (int i = 0; i < 2; ++i) {
        if (!EnsureChecklistEntry(i, 255)) break;
        SetChecklistText(i, roots[i]);
        core->checklistCount = i + 1;
    }
}

// Takes a snapshot of the current folder, so files made or removed later do not alter the running
// search. `result` is 0 while the search stands on an entry and -1 when there is none or the end
// was passed.
void FindFirstEntry() {
    FlushAllWriters();
    Search& s = Module().search;
    CloseSearch();
    s.entries = CurrentListing();
    if (s.entries.empty()) {
        s.result = -1;
        return IgnoreRuntimeWarning(WarnNoMatch);
    }
    s.open = true;
    s.current = 0;
    s.result = 0;
}

// With two entries, the first call moves to index 1, the second sets `result` to -1 and the third
// records ErrSearchEnded. After the end GetEntryType gives -1, while the name and dates still come
// from the last entry.
void FindNextEntry() {
    Search& s = Module().search;
    if (!s.open) return;
    if (s.result == -1) return RecordRuntimeError(ErrSearchEnded);
    if (s.current + 1 < s.entries.size())
        ++s.current;
    else
        s.result = -1;  // the last entry stays the current one
}

char* GetEntryName(char* previous) {
    const os::FolderEntry* e = CurrentEntry();
    return ReturnString(e ? e->name : std::string(), previous);
}

// Gives 1 for a folder, 0 for any other entry and -1 when no entry is current or the search has
// ended.
int GetEntryType() {
    const os::FolderEntry* e = CurrentEntry();
    if (!e || Module().search.result == -1) return -1;
    return e->folder ? 1 : 0;
}

char* GetEntryWriteDate(char* previous) {
    const os::FolderEntry* e = CurrentEntry();
    return ReturnString(e ? os::CtimeText(e->writeTime) : std::string(), previous);
}

char* GetEntryCreationDate(char* previous) {
    const os::FolderEntry* e = CurrentEntry();
    return ReturnString(e ? os::CtimeText(e->creationTime) : std::string(), previous);
}

char* GetProgramFileName(char* previous) { return ReturnString(os::ProgramFile(), previous); }

char* GetWindowsFolder(char* previous) { return ReturnString(os::DriveRoot(), previous); }

// ---- Files and folders by name -----------------------------------------------------------------

int CheckFileExists(const char* name) {
    if (!name) return 0;
    FlushAllWriters();
    return os::FileExists(LookupPath(name)) ? 1 : 0;
}

int FileSizeOf(const char* name) {
    if (!name) return 0;
    FlushAllWriters();
    const std::string path = LookupPath(name);
    if (!os::FileExists(path)) return 0;
    const int64_t size = os::FileSize(path);
    // The low 32 bits come back as a signed int, so a file of 3000000000 bytes is reported as
    // -1294967296.
    return size > 0 ? static_cast<int>(static_cast<uint32_t>(size)) : 0;
}

int PathExists(const char* path) {
    if (!path) return 0;
    FlushAllWriters();
    return os::PathExists(PathOf(path)) ? 1 : 0;
}

void MakeFile(const char* name) {
    FlushAllWriters();
    const std::string path = PathOf(name);
    if (path.empty() || !os::WriteWholeFile(path, nullptr, 0)) IgnoreRuntimeWarning(WarnMakeFile);
}

void RemoveFile(const char* name) {
    FlushAllWriters();
    const std::string path = PathOf(name);
    // A missing path gives a notice; one that exists but fails the file check below is left in
    // place without a report.
    if (!os::PathExists(path)) return IgnoreRuntimeNotice(NoticeRemoveFile);
    if (CheckFileExists(name)) os::DeleteFile(path);
}

void CopyFileTo(const char* source, const char* destination) {
    FlushAllWriters();
    if (!source || !destination) return IgnoreRuntimeWarning(WarnNotFound);
    const bool hooked = std::strlen(source) < MediaNameSize;
    // Declared outside the branch so that it lasts until the copy is done; the path it supplies is
    // read until then.
    std::unique_ptr<MediaFileAccess> media;
    std::string from;
    if (hooked) {
        media = std::make_unique<MediaFileAccess>(Module().core, source);
        from = media->Path();
    } else {
        from = os::ResolvePath(source);
    }
    if (!os::FileExists(from)) return IgnoreRuntimeWarning(WarnNotFound);  // enciphered again on leaving
    // An existing destination is kept. Any result other than Done is reported as WarnExists,
    // whatever the cause.
    if (os::CopyFileNoReplace(from, PathOf(destination)) != os::PlaceResult::Done)
        IgnoreRuntimeWarning(WarnExists);
}

namespace {

// Shared by moving and renaming, which differ only in the warning for failures other than an
// existing destination.
void Move(const char* from, const char* to, int32_t failure) {
    FlushAllWriters();
    switch (os::MoveNoReplace(PathOf(from), PathOf(to))) {
        case os::PlaceResult::Done:
            break;
        case os::PlaceResult::Exists:
            IgnoreRuntimeWarning(WarnExists);
            break;
        default:
            IgnoreRuntimeWarning(failure);
            break;
    }
}

}  // namespace

void MoveFileTo(const char* from, const char* to) { Move(from, to, WarnMove); }
void RenameFileTo(const char* from, const char* to) { Move(from, to, WarnRename); }

// Changes one byte by reading the whole file, patching it in memory and writing it all back.
// Positions count from 0 and the file never grows: a 3-byte file accepts 0 to 2.
void WriteByteToFile(const char* name, int position, int value) {
    if (!CheckFileExists(name)) return IgnoreRuntimeWarning(WarnNotFound);
    const std::string path = PathOf(name);
    auto data = os::ReadWholeFile(path);
    if (!data || position < 0 || size_t(position) >= data->size()) return;  // outside: the file stays
    (*data)[size_t(position)] = static_cast<uint8_t>(value);
    os::WriteWholeFile(path, data->data(), data->size());
}

int ReadByteFromFile(const char* name, int position) {
    if (!CheckFileExists(name)) return IgnoreRuntimeWarning(WarnNotFound), 0;
    auto data = os::ReadWholeFile(PathOf(name));
    if (!data || position < 0 || size_t(position) >= data->size()) return 0;
    // The byte is sign-extended, so 200 comes back as -56, whereas ReadFileByte on a slot gives
    // 200. A 0 may be a real byte or a failed read.
    return static_cast<int8_t>((*data)[size_t(position)]);
}

void MakeFolder(const char* name) {
    FlushAllWriters();
    const std::string path = PathOf(name);
    if (path.empty() || !os::MakeFolder(path)) IgnoreRuntimeWarning(WarnMakeFolder);
}

void RemoveFolder(const char* name) {
    FlushAllWriters();
    // Null stops here too, so RemoveTree is not given the empty path that PathOf makes of it.
    if (!PathExists(name)) return IgnoreRuntimeWarning(WarnRemoveFolder);
    os::RemoveTree(PathOf(name));
}

// ---- Slots ---------------------------------------------------------------------------------------

void OpenToRead(int file, const char* name) {
    if (file < 1 || file > MaxFile) return RecordRuntimeError(ErrFileNumber);
    FileSlot& s = Module().slots[file];
    if (s.handle) return RecordRuntimeError(ErrSlotOpen);
    // This also rejects a null name, which strlen below relies on, and flushes the writers before
    // the file is opened.
    if (!CheckFileExists(name)) return RecordRuntimeError(WarnNotFound);
    std::unique_ptr<MediaFileAccess> media;
    std::string path;
    if (std::strlen(name) < MediaNameSize) {
        media = std::make_unique<MediaFileAccess>(Module().core, name);
        path = media->Path();
    } else {
        path = os::ResolvePath(name);
    }
    s.handle = os::BufferedFile::OpenForReading(path);
    if (!s.handle) return IgnoreRuntimeNotice(NoticeOpenRead);  // enciphered again on leaving
    // The slot takes over the media access only after the open succeeded and keeps it until
    // CloseSlot, so the file stays readable for as long as the handle is used.
    s.media = std::move(media);
    s.endOfFile = 0;
}

// Opens a slot on a new file only: an existing one is left as it is and gives WarnExists.
void OpenToWrite(int file, const char* name) {
    if (file < 1 || file > MaxFile) return RecordRuntimeError(ErrFileNumber);
    FileSlot& s = Module().slots[file];
    if (s.handle) return IgnoreRuntimeWarning(ErrSlotOpen);
    FlushAllWriters();
    bool exists = false;
    s.handle = os::BufferedFile::CreateNew(PathOf(name), &exists);
    if (!s.handle) return exists ? IgnoreRuntimeWarning(WarnExists) : IgnoreRuntimeNotice(NoticeOpenWrite);
    // Counted only once the handle exists, to match the decrement in CloseSlot.
    ++Module().writersOpen;
    s.endOfFile = 0;
}

void CloseFile(int file) {
    if (file < 1 || file > MaxFile) return IgnoreRuntimeWarning(ErrFileNumber);
    FileSlot& s = Module().slots[file];
    if (!s.handle) return IgnoreRuntimeWarning(ErrSlotClosed);
    CloseSlot(s);
}

int FileIsOpen(int file) {
    if (file < 1 || file > MaxFile) return IgnoreRuntimeWarning(ErrFileNumber), 0;
    return Module().slots[file].handle ? 1 : 0;
}

// The flag is set when a read runs short of data, not when the last byte is delivered: after one
// ReadFileLong on a 4-byte file this is still 0, and the next read makes it 1. Closing the slot
// clears it.
int FileAtEnd(int file) {
    if (file < 1 || file > MaxFile) return IgnoreRuntimeWarning(ErrFileNumber), 0;
    return Module().slots[file].endOfFile == 1 ? 1 : 0;
}

}  // namespace korvo::file
