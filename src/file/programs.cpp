// Named shared memory and other programs: opening files, starting programs from an argument
// vector, waiting for them and watching and stopping the children this module started.
#include <signal.h>

#include <cstring>

#include "core/errors.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "platform/os/os.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"

namespace korvo::file {
namespace {

constexpr int HighPriorityNiceness = -5;
constexpr int WaitSliceMilliseconds = 20;

// Forgets children that have ended (and reaps them).
void ReapChildren() {
    std::set<int>& children = Module().children;
    for (auto it = children.begin(); it != children.end();) {
        if (os::PollChild(*it) != os::ChildState::Running)
            it = children.erase(it);
        else
            ++it;
    }
}

// The working folder for a child: none for an empty text, else the folder as the resolver finds
// it; nullopt when it is not a folder.
std::optional<std::string> WorkingFolderFor(const char* folder) {
    if (!folder || !*folder) return std::string();
    std::string path = os::ResolvePath(folder);
    if (path.empty() || !os::ListFolder(path)) return std::nullopt;
    return path;
}

// What to start for a program text: a name with a folder in it as the resolver finds it, a bare
// name found in the current folder as that file, any other bare name from PATH.
// The path is made absolute: the child enters its working folder before the program starts.
std::string ProgramTarget(const std::string& text) {
    const bool named = text.find_first_of("\\/:") != std::string::npos;
    std::string path = os::ResolvePath(text);
    if (!named && (path.empty() || !os::FileExists(path))) return text;
    if (!path.empty() && path[0] != '/') path = os::WorkingFolder() + "/" + path;
    return path;
}

int Start(os::SpawnRequest request) {
    FlushAllWriters();
    const int pid = os::SpawnProcess(request);
    if (pid <= 0) return IgnoreRuntimeWarning(WarnExecute), 0;
    Module().children.insert(pid);
    return pid;
}

// Opens a file the way the desktop does: a program runs with the parameters, anything else goes
// to the desktop's opener. The process id, or 0 (warning 8103).
int Open(const char* file, const char* parameters, const char* folder) {
    FileModule& m = Module();
    m.remembered = 0;
    ReapChildren();
    const auto workingFolder = WorkingFolderFor(folder);
    if (!file || !*file || !workingFolder) return IgnoreRuntimeWarning(WarnExecute), 0;
    os::SpawnRequest request;
    request.workingFolder = *workingFolder;
    const std::string target = ProgramTarget(file);
    const bool named = target.find('/') != std::string::npos;
    if (named && !os::PathExists(target)) return IgnoreRuntimeWarning(WarnExecute), 0;
    if (!named || os::IsExecutableFile(target)) {
        request.program = target;
        request.arguments = os::SplitCommandLine(parameters ? parameters : "");
    } else {
        request.program = "xdg-open";
        request.arguments = {target};
    }
    return Start(std::move(request));
}

int Execute(const char* program, const char* parameters, const char* folder, int niceness) {
    ReapChildren();
    const auto workingFolder = WorkingFolderFor(folder);
    if (!program || !*program || !workingFolder) return IgnoreRuntimeWarning(WarnExecute), 0;
    os::SpawnRequest request;
    request.program = ProgramTarget(program);
    request.arguments = os::SplitCommandLine(parameters ? parameters : "");
    request.workingFolder = *workingFolder;
    request.niceness = niceness;
    return Start(std::move(request));
}

}  // namespace

// ---- Shared memory -------------------------------------------------------------------------------

void WriteSharedInteger(const char* name, int value) {
    if (!name) return;
    os::SharedMemory m = os::SharedMemory::Open(name, SharedMemorySize);
    if (m.writable() && m.size() >= 4) std::memcpy(m.data(), &value, 4);
}

void WriteSharedString(const char* name, const char* text) {
    if (!name || !text) return;
    const size_t length = std::strlen(text);
    if (length > size_t(MaxSharedText)) return;
    os::SharedMemory m = os::SharedMemory::Open(name, SharedMemorySize);
    if (!m.writable() || m.size() < 8 + length + 1) return;
    const int32_t n = int32_t(length);
    std::memcpy(m.data() + 4, &n, 4);
    std::memcpy(m.data() + 8, text, length + 1);
}

int ReadSharedInteger(const char* name) {
    if (!name) return 0;
    os::SharedMemory m = os::SharedMemory::Open(name, SharedMemorySize);
    int32_t v = 0;
    if (m.valid() && m.size() >= 4) std::memcpy(&v, m.data(), 4);
    return v;
}

char* ReadSharedStringTwin(char* previous, const char* name) {
    std::string text;
    if (name) {
        os::SharedMemory m = os::SharedMemory::Open(name, SharedMemorySize);
        if (m.valid() && m.size() > 8) {
            // Up to the NUL, and never past the object.
            const char* start = reinterpret_cast<const char*>(m.data() + 8);
            text.assign(start, strnlen(start, m.size() - 8));
        }
    }
    return ReturnString(text, previous);
}

char* ReadSharedString(const char* name) { return ReadSharedStringTwin(nullptr, name); }

// ---- Programs ------------------------------------------------------------------------------------

int ExecuteFile(const char* file, const char* parameters, const char* folder) {
    return Open(file, parameters, folder) > 0 ? 1 : 0;
}

int ExecuteFileAndWait(const char* file, const char* parameters, const char* folder, int wait) {
    FileModule& m = Module();
    const int pid = Open(file, parameters, folder);
    if (pid <= 0) return 0;
    m.remembered = pid;
    while (wait == 1 && m.remembered) {
        if (os::WaitForChild(m.remembered, WaitSliceMilliseconds)) {
            m.children.erase(m.remembered);
            m.remembered = 0;
        }
        CoreData* core = m.core;
        if (core && core->pumpMessages && core->pumpMessages() == 1) m.remembered = 0;
    }
    return 1;
}

int ExecuteProgram(const char* program, const char* parameters, const char* folder) {
    return Execute(program, parameters, folder, 0);
}

int ExecuteProgramWithPriority(const char* program, const char* parameters, const char* folder, int high) {
    return Execute(program, parameters, folder, high == 1 ? HighPriorityNiceness : 0);
}

void StopProgram(int processId) {
    if (processId == 0) return;
    ReapChildren();
    if (Module().children.count(processId)) os::SignalProcess(processId, SIGTERM);
}

int ProgramRunning(int processId) {
    if (processId == 0) return 0;
    ReapChildren();
    return Module().children.count(processId) ? 1 : 0;
}

}  // namespace korvo::file
