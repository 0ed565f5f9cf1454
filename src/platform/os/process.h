// Other programs: the Windows rules that split a parameters text into arguments, starting a
// program with posix_spawn from an argument vector (never through a shell), and watching, waiting
// for and signalling the children started so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvo::os {

// Splits a command-line text the way Windows programs split theirs: blanks (space, tab) between
// arguments; double quotes group blanks into one argument and are removed; 2n backslashes before
// a quote give n backslashes and the quote groups, 2n + 1 give n backslashes and a literal quote;
// other backslashes stand as they are; within quotes "" gives one literal quote.
std::vector<std::string> SplitCommandLine(std::string_view text);

struct SpawnRequest {
    std::string program;                 // a path with a '/' as it stands, else looked up on PATH
    std::vector<std::string> arguments;  // after the program's own name
    std::string workingFolder;           // empty: the caller's working folder
    int niceness = 0;                    // applied where allowed (negative needs the right to)
};
// Starts the program with descriptors 0 to 2 only, default signal handling and an empty signal
// mask, in the caller's environment. Returns the process id, or -1 (errno set).
int SpawnProcess(const SpawnRequest& request);

// True when `path` is a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

enum class ChildState { Running, Ended, Unknown };
// Whether a child of this process still runs; an ended child is reaped here. Unknown for an id
// that is not (or no longer) a child of this process.
ChildState PollChild(int pid);
// Waits up to `milliseconds` for the child to end, sleeping rather than spinning; true once it
// has ended (and is reaped) or is no longer a child.
bool WaitForChild(int pid, int milliseconds);
// Sends the signal to the process; false when it cannot.
bool SignalProcess(int pid, int signal);

}  // namespace korvo::os
