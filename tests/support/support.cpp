// Test helpers shared by the suites.
#include "support/support.h"

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace korvo::test {
namespace {
// These helpers change state shared by the whole process and put it back when they end: the
// message box sink and clock source return to null, the scratch folder is deleted, and Leave
// restores the working folder. The sink and clock lambdas hold `this`, so those objects must stay
// in place while installed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
}  // namespace

MessageBoxCapture::MessageBoxCapture() {
    os::SetMessageBoxSink([this](const os::MessageBoxRequest& box) {
        boxes.push_back(box);
        return os::IdOk;
    });
}
MessageBoxCapture::~MessageBoxCapture() { os::SetMessageBoxSink(nullptr); }

ScratchFolder::ScratchFolder() {
    std::string pattern = os::PrivateTempFolder() + "/scratch-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp fills in the X's in place, so it needs a writable, terminated copy. If it fails,
    // `dir` stays empty and the destructor removes nothing.
    buf.push_back('\0');
    if (mkdtemp(buf.data())) dir = buf.data();
}
ScratchFolder::~ScratchFolder() {
    // FTW_DEPTH visits contents before their folder, since remove fails on a folder that is not
    // empty; FTW_PHYS keeps the walk from following links out of it.
    if (!dir.empty()) nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
void ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
    os::WriteWholeFile(File(name), bytes.data(), bytes.size());
}

::testing::AssertionResult WorkingFolder::Enter(const std::string& folder) {
    char cwd[4096];
    before = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (chdir(folder.c_str()) != 0) return ::testing::AssertionFailure() << "cannot enter " << folder;
    // Set only after chdir succeeds, so Leave does nothing after a failed Enter.
    entered = true;
    os::SetDriveRoot(folder);
    return ::testing::AssertionSuccess();
}
void WorkingFolder::Leave() {
    if (!entered) return;
    entered = false;
    os::SetDriveRoot("");
    if (chdir(before.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << before;
}

FakeClock::FakeClock(uint32_t start) : now(start) {
    os::SetMillisecondSource([this] { return now; });
}
FakeClock::~FakeClock() { os::SetMillisecondSource(nullptr); }

std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        // Skips names that start with a dot: "." and "..", and hidden files too.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string FixturePath(const std::string& name) {
    return std::string(KORVO_SOURCE_DIR) + "/tests/fixtures/" + name;
}

}  // namespace korvo::test
