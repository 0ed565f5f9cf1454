// Operating-system services for the engine: Windows-style paths, the private temporary folder,
// clocks, the engine-wide random generator, message boxes and whole-file helpers.
// Backed by POSIX; nothing here knows about the engine's modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::os {

// ---- Paths ---------------------------------------------------------------------------------
// The folder a name beginning with '\' (the root of the current drive) resolves under: the
// working folder at first use, or $KORVO_ROOT when set.
const std::string& DriveRoot();
// Replaces the drive root (tests, embedding). An empty text goes back to the default.
void SetDriveRoot(std::string_view folder);
// Turns a Windows-style name into a Linux path: '\' becomes '/', a leading '\' or '/' or a drive
// letter ("C:\") means the drive root, and each component is matched case-insensitively when the
// exact name is absent. Paths already inside the drive root or the private temporary folder
// stay there. "." is dropped and ".." steps back a folder, but as at the root of a Windows drive,
// ".." at the drive root stays there: no name resolves above the drive-root folder (a relative
// name climbs from the working folder no higher than the drive root, or than the working folder
// when that lies outside it). Never resolves into the real '/' by accident. A name holding a NUL
// byte is refused: the result is empty. The working folder (when it lies outside the drive root)
// and the program's own file, which the engine hands out as they are, are taken back unchanged.
std::string ResolvePath(std::string_view windowsName);

// ---- Temporary files -----------------------------------------------------------------------
// A private folder for this process (mode 0700, made with mkdtemp on first use, removed with its
// files when the process that made it exits; a forked child leaves it alone).
const std::string& PrivateTempFolder();
// Opens a file without following a symbolic link at its last component; returns the descriptor
// or -1. flags are open(2) flags; O_NOFOLLOW and O_CLOEXEC are added.
int OpenNoFollow(const std::string& path, int flags, int mode = 0600);

// ---- Clocks --------------------------------------------------------------------------------
// The millisecond clock: 32 bits, wraps; compare readings by unsigned difference.
uint32_t Milliseconds();
// The high-resolution counter and its ticks per second.
int64_t HighResCounter();
int64_t HighResFrequency();
// Tests replace the millisecond clock; an empty function restores the real one.
void SetMillisecondSource(std::function<uint32_t()> source);
// Sleeps the calling thread.
void SleepMilliseconds(uint32_t ms);

// ---- Random numbers ------------------------------------------------------------------------
// The engine-wide generator: state = state * 214013 + 2531011, result = (state >> 16) & 0x7FFF.
constexpr int RandomMax = 32767;
void SeedRandom(uint32_t seed);
int Random();
uint32_t RandomState();

// ---- Message boxes -------------------------------------------------------------------------
// Style bits as the box callers pass them.
enum MessageBoxStyle : uint32_t {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbYesNo = 0x4,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconWarning = 0x30,
    MbIconInformation = 0x40,
    MbSystemModal = 0x1000,
    MbTopmost = 0x40000,
};
constexpr int IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7;

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    uint32_t style = 0;
};
using MessageBoxSink = std::function<int(const MessageBoxRequest&)>;

// Shows a box through the current sink and returns its result (IdOk when nothing can be shown).
int ShowMessageBox(std::string_view text, std::string_view caption, uint32_t style);
// Installs the sink (the window layer installs a real box; tests install a recorder). An empty
// function goes back to the default, which writes to standard error and never blocks.
void SetMessageBoxSink(MessageBoxSink sink);
// True when no interactive box can be shown: KORVO_HEADLESS=1 or no display.
bool IsHeadless();

// ---- Files ---------------------------------------------------------------------------------
bool FileExists(const std::string& path);
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);
// Replaces the file with the given bytes: they are written to a new file beside it, which takes
// the old file's mode and is then renamed over it, so the old file stays whole until the new one
// is. False when it cannot be written (the old file is left as it was). Through a symbolic link
// it writes the file the link names (beside that file, renamed there; the link stays); a file
// with several names (hard links) is rewritten in place, so that every name sees the new bytes.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);
// Creates the file only when it does not exist yet; false otherwise. The bytes are written beside
// it first and the file appears whole or not at all (a failed write leaves no partial file).
bool CreateFileExclusive(const std::string& path, const void* data, size_t size);
// Size of a file in bytes, or -1.
int64_t FileSize(const std::string& path);

}  // namespace korvo::os
