// Shared set-up of the level tests: a device of the test's own handed to the module through the
// link table, the core's error record, and empty zip cache, registry and level before and after.
#pragma once

#include <gtest/gtest.h>

#include "core/errors.h"
#include "level/level.h"
#include "level/level_internal.h"
#include "levelgen/levelgen.h"
#include "support/device_fixture.h"
#include "support/support.h"

namespace korvo::level::test {

class LevelFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(offscreen.Make({}));
        korvo::test::LinkDevice(offscreen.device);
        *CoreErrorRecord() = 0;
        RegisterErrorRecord(CoreErrorRecord());
        Reset();
    }
    void TearDown() override {
        Reset();
        korvo::test::LinkDevice(nullptr);
        State().device = nullptr;
    }
    static void Reset() {
        FreeWorldLevel();
        State().worldType = 0;
        ClearZipCache();
        ClearLevelArchives();
    }
    std::string WriteArchive(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir.File(name);
        EXPECT_TRUE(levelgen::WriteFile(path, bytes));
        return path;
    }
    korvo::test::OffscreenDevice offscreen;
    korvo::test::ScratchFolder dir;
};

}  // namespace korvo::level::test
