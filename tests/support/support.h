// Test helpers: capture message boxes, make scratch folders and work in them, fake the millisecond
// clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace korvo::test {

// Records every message box while alive; nothing is shown and nothing blocks.
class MessageBoxCapture {
  public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    std::vector<os::MessageBoxRequest> boxes;
};

// A fresh folder under the private temporary folder, removed with its contents at the end.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return dir; }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;

  private:
    std::string dir;
};

// Makes a folder the working folder and the engine's drive root (os::SetDriveRoot) until Leave or
// the end, where the working folder before it and an empty drive root are put back.
class WorkingFolder {
  public:
    WorkingFolder() = default;
    ~WorkingFolder() { Leave(); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    // ASSERT_TRUE(working.Enter(dir.path())).
    ::testing::AssertionResult Enter(const std::string& folder);
    // Puts back an empty drive root and the old working folder (a failure when it cannot be
    // entered again).
    void Leave();
    // The working folder before Enter.
    const std::string& previous() const { return before; }

  private:
    std::string before;
    bool entered = false;
};

// Makes the engine's millisecond clock read `now`, advanced by hand; restores it at the end.
class FakeClock {
  public:
    explicit FakeClock(uint32_t start = 1000);
    ~FakeClock();
    void Advance(uint32_t ms) { now += ms; }
    void Set(uint32_t t) { now = t; }
    uint32_t now;
};

// The names in a folder, without those starting with a dot; none when it cannot be read.
std::set<std::string> FolderEntries(const std::string& folder);

// Path of a file under tests/fixtures.
std::string FixturePath(const std::string& name);

}  // namespace korvo::test
