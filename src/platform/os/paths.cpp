// The Windows-path resolver: backslashes, drive-root names, ".." kept inside the drive root and
// case-insensitive lookup.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/os.h"

namespace korvo::os {
namespace {

std::mutex rootMutex;
std::string driveRoot;

std::string CurrentFolder() {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) return buf;
    return ".";
}

std::string StripTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Finds the entry of `dir` whose name equals `name` ignoring case; empty when none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

bool HasPrefixFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() < folder.size()) return false;
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

std::string Join(const std::string& folder, const std::string& component) {
    if (folder.empty()) return component;
    if (folder.back() == '/') return folder + component;
    return folder + "/" + component;
}

// The folders of `path` (an absolute path) from its start to its end.
std::vector<std::string> SplitFolders(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        if (next > pos) parts.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

std::string JoinAbsolute(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += "/" + parts[i];
    return out.empty() ? "/" : out;
}

// Where a relative name lands once its ".." have climbed `climbed` folders above the working
// folder: the working folder's parents, never above the drive root (nor above the working folder
// itself when that lies outside the drive root).
std::string ClimbFromWorkingFolder(size_t climbed, const std::string& root) {
    const std::string cwd = CurrentFolder();
    const std::vector<std::string> folders = SplitFolders(cwd);
    size_t floor = folders.size();
    if (root.size() > 0 && root[0] == '/' && HasPrefixFolder(cwd, root)) floor = SplitFolders(root).size();
    const size_t keep = folders.size() - std::min(climbed, folders.size() - floor);
    return JoinAbsolute(folders, keep);
}

}  // namespace

const std::string& DriveRoot() {
    std::lock_guard lock(rootMutex);
    if (driveRoot.empty()) {
        const char* env = std::getenv("KORVO_ROOT");
        driveRoot = StripTrailingSlash(env && *env ? env : CurrentFolder());
    }
    return driveRoot;
}

void SetDriveRoot(std::string_view folder) {
    std::lock_guard lock(rootMutex);
    driveRoot = StripTrailingSlash(std::string(folder));
}

std::string ResolvePath(std::string_view windowsName) {
    // A NUL inside the name would cut it short into another file's name.
    if (windowsName.find('\0') != std::string_view::npos) return {};
    std::string name(windowsName);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty()) return name;

    // Where the components start, and whether they are matched ignoring case. A path already
    // inside the drive root or the private temporary folder is ours and is not matched again.
    const std::string root = DriveRoot();
    const std::string& temp = PrivateTempFolder();
    std::string base;  // empty: the working folder
    size_t pos = 0;
    bool lookup = true;
    bool relative = false;
    if (HasPrefixFolder(name, root)) {
        base = root;
        pos = root.size();
        lookup = false;
    } else if (HasPrefixFolder(name, temp)) {
        base = temp;
        pos = temp.size();
        lookup = false;
    } else if (const std::string cwd = CurrentFolder();
               cwd != "/" && !HasPrefixFolder(cwd, root) && HasPrefixFolder(name, cwd)) {
        // The working folder, when it lies outside the drive root, is handed out as it is (the
        // current folder) and taken back the same way.
        base = cwd;
        pos = cwd.size();
        lookup = false;
    } else if (name == ProgramFile()) {
        return name;  // the program's own file, as handed out
    } else if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        base = root;  // "C:" - the drive letter names the one drive we have
        pos = 2;
    } else if (name[0] == '/') {
        base = root;
    } else {
        relative = true;
    }

    // The components with "." dropped and ".." applied. As at the root of a Windows drive, ".." at
    // the base goes nowhere; only a relative name climbs, into the working folder's parents.
    std::vector<std::string> parts;
    size_t climbed = 0;
    while (pos <= name.size()) {
        size_t next = name.find('/', pos);
        if (next == std::string::npos) next = name.size();
        std::string comp = name.substr(pos, next - pos);
        pos = next + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            if (!parts.empty())
                parts.pop_back();
            else if (relative)
                ++climbed;
            continue;
        }
        parts.push_back(std::move(comp));
    }
    if (relative && climbed > 0) base = ClimbFromWorkingFolder(climbed, root);

    std::string out = base;
    for (const std::string& comp : parts) {
        std::string candidate = Join(out, comp);
        if (lookup && !Exists(candidate)) {
            std::string match = FindIgnoringCase(out, comp);
            if (!match.empty())
                candidate = Join(out, match);
            else
                lookup = false;  // below a missing folder nothing can match
        }
        out = std::move(candidate);
    }
    if (out.empty()) return ".";
    if (name.back() == '/' && out.back() != '/') out += '/';
    return out;
}

}  // namespace korvo::os
