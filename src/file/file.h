// The file module: the current folder, folder listings and a one-entry-at-a-time search, files and
// folders by name, 64 numbered file slots with typed reads and writes and the block containers
// (Fileblock, Dirblock, memblocks), named shared memory, and starting and watching programs.
// Names are Windows-style or Linux paths and go through the engine's path resolver. Failures go
// to the error record (errors) or the silent warning and notice sinks, as each command says.
// Every returned string is a new block from the core record's allocator, owned by the caller,
// who may hand it back as `previous` to have it freed.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::file {

constexpr int MaxFile = 64;             // file numbers 1 to 64
constexpr int SharedMemorySize = 1024;  // bytes of one named shared-memory object
constexpr int MaxSharedText = 1000;     // characters a shared text may hold

// ---- Folders and listings ------------------------------------------------------------------
void SetCurrentFolder(const char* path);           // 8003 when null or it cannot be entered
void SetCurrentFolderTwin(const char* path);       // the same
char* GetCurrentFolder(char* previous = nullptr);  // taken back unchanged by every command
void PrintFolderListing();     // the folder and then "<dir>name" / "name" lines on the console
void PrintDriveList();         // "C:", the one drive
void ListFilesToChecklist();   // rows: name, value 0 = 1 for a folder
void ListDrivesToChecklist();  // rows "a:\" and "c:\"
// Listings and the search give ".", "..", then the names sorted ignoring case.
void FindFirstEntry();  // warning 8001 when nothing matches
void FindNextEntry();   // 8002 once the search has ended
char* GetEntryName(char* previous = nullptr);
int GetEntryType();                                    // 1 folder, 0 file, -1 no search or ended
char* GetEntryWriteDate(char* previous = nullptr);     // as "Wed Jan  2 02:03:55 1980"
char* GetEntryCreationDate(char* previous = nullptr);  // birth time, else last-write time
char* GetProgramFileName(char* previous = nullptr);    // the executable's full path
char* GetWindowsFolder(char* previous = nullptr);      // the drive root

// ---- Files and folders by name -------------------------------------------------------------
int CheckFileExists(const char* name);  // through the media hooks; 0 for a null name
int FileSizeOf(const char* name);       // low 32 bits; 0 when it does not open
int PathExists(const char* path);       // a file or a folder
void MakeFile(const char* name);        // created or emptied; warning 8021
void RemoveFile(const char* name);      // notice 8022 when not found
// Copies, moves and renames never replace a file, not even one appearing meanwhile.
void CopyFileTo(const char* source, const char* destination);     // warnings 105, 106
void MoveFileTo(const char* from, const char* to);                // warnings 106, 8024
void RenameFileTo(const char* from, const char* to);              // warnings 106, 8025
void WriteByteToFile(const char* name, int position, int value);  // warning 105
int ReadByteFromFile(const char* name, int position);             // -128..127; warning 105
void MakeFolder(const char* name);                                // one level; warning 8101
void RemoveFolder(const char* name);  // the whole tree, links removed, never followed; 8102

// ---- File slots ----------------------------------------------------------------------------
// Slots are buffered; another slot, a command by name or a started program sees what a slot
// wrote before it is closed.
void OpenToRead(int file, const char* name);   // errors 8213, 8203, 105; notice 8201
void OpenToWrite(int file, const char* name);  // 8213 error; warnings 8203, 106; notice 8202
void CloseFile(int file);                      // silent warnings 8213, 8204: nothing recorded
int FileIsOpen(int file);
int FileAtEnd(int file);  // 1 once a read of the slot found nothing left to read, until it closes

// ---- Typed reads and writes (warnings 8213, 8204; 8211 read, 8212 write) ------------------
int ReadFileByte(int file);  // 0..255
int ReadFileWord(int file);  // 0..65535
int ReadFileLong(int file);  // signed 32 bits
float ReadFileFloat(int file);
// The same, also stored at the address of the caller's variable (a byte, word, int32, float).
int ReadFileByteTo(int file, intptr_t variable);
int ReadFileWordTo(int file, intptr_t variable);
int ReadFileLongTo(int file, intptr_t variable);
int ReadFileLongToTwin(int file, intptr_t variable);  // the same
float ReadFileFloatTo(int file, intptr_t variable);
// One line of any length, ended by LF, CR (which takes the next byte with it), NUL, another
// control character or the end of the file; TAB is kept.
char* ReadFileString(int file, char* previous = nullptr);
char* ReadFileStringTwin(int file, char* previous = nullptr);  // the same
void SkipFileBytes(int file, int count);                       // end-of-file flag when fewer arrive
void WriteFileByte(int file, int value);
void WriteFileWord(int file, int value);
void WriteFileLong(int file, int value);
void WriteFileLongTwin(int file, int value);  // the same
void WriteFileFloat(int file, float value);
void WriteFileString(int file, const char* text);  // the text, then CR LF

// ---- Containers --------------------------------------------------------------------------
// Fileblock: size (uint32) then the bytes. Dirblock: file count, then per file the path length
// with its NUL (int32), the path relative to the folder ('\' between components), its Fileblock.
void WriteFileblock(int file, const char* source);
void ReadFileblock(int file, const char* target);  // 8211 for a size past the file's end
void WriteDirblock(int file, const char* folder);
// Unpacks below the folder only: entries with an absolute or drive path, an empty, "." or ".."
// component, no NUL or a link on the way are read past, and so is one deeper than seven folders
// (warning 8211), each alone; a block cut short stops.
void ReadDirblock(int file, const char* folder);
// Errors: 8213, 8204, 5101 (memblock outside 1..255), 8211, 5104 (size 0 or below, no memory).
void ReadFileMemblock(int file, int memblock);
void MakeMemblockFromFile(int memblock, int file);  // as large as the whole file
void WriteFileMemblock(int file, int memblock);     // size, then bytes; 5103, 8212
void WriteMemblockBytes(int file, int memblock);    // the bytes alone

// ---- Shared memory (1024-byte named objects: value at 0, text length at 4, text at 8) ------
// A block lives while any program of the engine that used its name still runs (or has not ended
// this module); the last to let go removes it.
void WriteSharedInteger(const char* name, int value);
void WriteSharedString(const char* name, const char* text);  // nothing above 1000 characters
int ReadSharedInteger(const char* name);                     // 0 for a new name
char* ReadSharedString(const char* name);
char* ReadSharedStringTwin(char* previous, const char* name);  // frees the previous result first

// ---- Programs (warning 8103 on failure) ----------------------------------------------------
// Opens a file: a program is started with the parameters, any other file is handed to the
// desktop's opener (xdg-open). 1 on success.
int ExecuteFile(const char* file, const char* parameters, const char* folder);
// The same; with wait 1, returns when the process ends or the engine window closes.
int ExecuteFileAndWait(const char* file, const char* parameters, const char* folder, int wait);
// Starts the program (its text one argument, never split), the parameters split by the Windows
// rules, in the folder ("" the current one). The process id, or 0.
int ExecuteProgram(const char* program, const char* parameters, const char* folder);
int ExecuteProgramWithPriority(const char* program, const char* parameters, const char* folder, int high);
// Only children this module started and has not reaped; an id of 0 does nothing.
void StopProgram(int processId);    // SIGTERM
int ProgramRunning(int processId);  // 1 while it runs, else 0

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | a slot outside 1 to 64, or not open (never | nothing recorded (warnings 8213, 8204),      |
// |   opened, or closed)                       |   result 0 or ""; the memblock commands      |
// |                                            |   record 8213, 8204                          |
// | a name that names nothing                  | nothing recorded, result 0; SetCurrentFolder |
// |                                            |   8003, OpenToRead 105                       |
// | an open of a slot open; OpenToWrite of a   | OpenToRead 8203, OpenToWrite nothing         |
// |   file there                               |   recorded; nothing recorded, the slot stays |
// |                                            |   closed                                     |
// | a read past a slot's end                   | result 0, the end-of-file flag set           |
// |                                            |   (ReadFileMemblock, MakeMemblockFromFile:   |
// |                                            |   8211)                                      |
// | FindNextEntry before FindFirstEntry; after | nothing; 8002 every time (GetEntryType -1)   |
// |   the search ended                         |                                              |
// | a memblock number outside 1 to 255         | 5101                                         |
// | a program that cannot start; an id this    | 0 (warning 8103); nothing                    |
// |   module did not start                     |                                              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* instance = nullptr);  // every slot closed, no search
void Destructor();                           // closes the search and every slot, lets go of shared memory
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record and binds the memblock services
// Stores the entry points into the table's `files` block.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::file
