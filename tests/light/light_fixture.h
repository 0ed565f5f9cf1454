// Set-up for the light suites: a hidden window with a gfx device handed out through the link
// table, the real vector module, and a fresh light module per test constructed as the core does
// it, with readers of the device's lights and render states.
#pragma once

#include <gtest/gtest.h>

#include <bit>

#include "core/errors.h"
#include "core/link_table.h"
#include "light/light.h"
#include "light/light_internal.h"
#include "platform/gfx/gfx.h"
#include "support/device_fixture.h"
#include "vectors/vectors.h"

namespace korvo::light::test {

class LightTest : public ::testing::Test {
  public:
    static constexpr int ScreenW = 128, ScreenH = 128;

    void SetUp() override {
        ASSERT_TRUE(offscreen.Make({.title = "light test", .width = ScreenW, .height = ScreenH}));
        device = offscreen.device;
        Links() = ModuleLinkTable{};
        korvo::test::LinkDevice(device);
        core = CoreData{};
        RegisterErrorRecord(&errorRecord);
        vectors::Constructor();
        vectors::PassCoreData(&core);
        Start();
        errorRecord = 0;
    }

    void TearDown() override {
        Destructor();
        Module() = LightModule{};
        korvo::test::LinkDevice(nullptr);
        Links() = ModuleLinkTable{};
        RegisterErrorRecord(CoreErrorRecord());
        EXPECT_EQ(offscreen.Release(), 0u);
    }

    // The module as the core starts it.
    void Start() {
        Module() = LightModule{};
        Constructor();
        SetErrorHandler(&errorRecord);
        PassCoreData(&core);
    }

    uint32_t State(gfx::RenderState s) {
        uint32_t v = 0;
        device->GetRenderState(s, &v);
        return v;
    }
    float FloatState(gfx::RenderState s) { return std::bit_cast<float>(State(s)); }
    gfx::Light DeviceLight(int n) {
        gfx::Light l{};
        EXPECT_EQ(device->GetLight(uint32_t(n), &l), gfx::Ok) << "device light " << n;
        return l;
    }
    int DeviceLightEnabled(int n) {
        int32_t on = -1;
        device->GetLightEnable(uint32_t(n), &on);
        return on;
    }

    korvo::test::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;
    CoreData core{};
    int32_t errorRecord = 0;
};

}  // namespace korvo::light::test
