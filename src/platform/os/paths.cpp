// The Windows-path resolver: backslashes, drive-root names and case-insensitive lookup.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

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
    std::string name(windowsName);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty()) return name;

    // Already a path of ours: keep it as it is.
    const std::string& root = DriveRoot();
    if (HasPrefixFolder(name, root)) return name;
    const std::string& temp = PrivateTempFolder();
    if (HasPrefixFolder(name, temp)) return name;

    std::string base;  // folder the components are looked up in; empty means the working folder
    size_t pos = 0;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        pos = 2;  // "C:" - the drive letter names the one drive we have
        base = root;
    }
    if (pos < name.size() && name[pos] == '/') {
        base = root;
        while (pos < name.size() && name[pos] == '/') ++pos;
    }

    std::string out = base;
    bool lookup = true;  // stop matching case once a component is missing
    while (pos <= name.size()) {
        size_t next = name.find('/', pos);
        if (next == std::string::npos) next = name.size();
        std::string comp = name.substr(pos, next - pos);
        pos = next + 1;
        if (comp.empty()) {
            if (next == name.size()) break;
            continue;
        }
        std::string candidate = out.empty() ? comp : (out == "/" ? "/" + comp : out + "/" + comp);
        if (lookup && comp != "." && comp != ".." && !Exists(candidate)) {
            std::string match = FindIgnoringCase(out, comp);
            if (!match.empty())
                candidate = out.empty() ? match : out + "/" + match;
            else
                lookup = false;
        }
        out = candidate;
        if (next == name.size()) break;
    }
    if (!name.empty() && name.back() == '/' && !out.empty() && out.back() != '/') out += '/';
    return out;
}

}  // namespace korvo::os
