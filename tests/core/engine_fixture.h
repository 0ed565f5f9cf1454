// Shared set-up for the core's window, sync and console suites: a clean core record, link
// table, sync state and window state, and a trace that recording hooks write into.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "core/core_data.h"
#include "core/engine_window.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "platform/window/window.h"

namespace korvo::test {

inline std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
}
inline void Record(std::string s) { Trace().push_back(std::move(s)); }

// What the display's BeginScene entry returns, for recorders that stand in for it.
using BeginSceneResult = std::invoke_result_t<decltype(DisplayLinks::BeginScene)>;

// Puts every piece of core state back to its start-up value.
inline void ResetEngineState() {
    CoreData* core = GetCoreData();
    if (core->keyBuffer) AllocateBlock(reinterpret_cast<void**>(&core->keyBuffer), 0);
    DestroyEngineWindow();
    ResetCoreData();
    Links() = ModuleLinkTable{};
    ResetSyncState();
    WindowState() = EngineWindowState{};
    SetConstructionGroups(nullptr, nullptr);
    RegisterErrorRecord(CoreErrorRecord());
    RecordRuntimeError(0);
    window::ClearMessageQueue();
    Trace().clear();
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetEngineState(); }
    void TearDown() override { ResetEngineState(); }
};

}  // namespace korvo::test
