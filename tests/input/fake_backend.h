// A platform-input backend for tests: scripted controllers whose effect calls are logged, a fake
// window client area, pointer, cursor counter and clipboard.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/input.h"

namespace korvo::test {

// Simulates the platform input layer in memory, so that tests can script devices and read back
// what was done to them. A FakeInput creates one FakeWorld and installs a FakeBackend over it; the
// backend, the controllers it opens and the effects those create all share that world. Tests set
// the world's fields before a call and read its logs afterwards. An open device looks its
// controller up by name on each access and keeps no pointer, so the controller list may change
// while devices are open.
struct FakeController {
    // This is the lookup key, so of two controllers with the same name only the first is ever
    // found.
    std::string name;
    bool forceFeedback = false;
    devinput::RawControllerState state;
    // When false, Acquire, Poll and GetState fail on an open device. When openable is false the
    // controller is still enumerated, but opening it returns null.
    bool readable = true;
    bool openable = true;
    // EffectTypes passes this on unchanged, so a test can tell a missing list (nullopt) from an
    // empty one.
    std::optional<std::vector<devinput::EffectType>> effectTypes = std::vector<devinput::EffectType>{
        devinput::EffectType::ConstantForce, devinput::EffectType::Sine, devinput::EffectType::Damper};
};

// One logged call on an effect or controller.
struct EffectCall {
    std::string what;  // "create", "update", "start", "stop", "release", "autocenter"
    int effect = 0;    // the effect's serial number (0 for controller calls)
    devinput::EffectParameters params;
    // Also carries the iteration count of a "start" call, and 1 or 0 for "autocenter" on or off.
    uint32_t flags = 0;
    // Filled only for "create" and "autocenter"; calls on an existing effect are told apart by
    // their serial number.
    std::string controller;
};

// Held through shared_ptr by everything that logs into it, so an effect destroyed late can still
// record its release.
struct FakeWorld {
    std::vector<FakeController> controllers;
    bool enumerationFails = false;
    bool keyboardFails = false, mouseFails = false;
    // With the width left at 0, ClientSize fails until a test sets a size.
    int clientWidth = 0, clientHeight = 0;
    std::vector<std::pair<int, int>> warps;
    int showCount = 0;
    std::vector<bool> showCalls;
    std::optional<std::string> clipboard;
    std::vector<bool> captureCalls;
    bool captureWorks = true;
    std::vector<EffectCall> calls;
    // Results handed out by the next create / update calls (then 0).
    std::vector<int> createResults, updateResults;
    // Starts at 1 because 0 marks controller calls in the log.
    int nextEffect = 1;
    std::vector<std::string> opened;  // "name#index" of the controllers opened, in order

    // Hands out scripted results from the front and removes each one. With {7, 0} the first call
    // gets 7, the second 0, and later calls EffectOk from the empty list.
    int TakeResult(std::vector<int>& results) {
        if (results.empty()) return devinput::EffectOk;
        int r = results.front();
        results.erase(results.begin());
        return r;
    }
    // The pointer leads into the vector, so it must not be kept across a change to the controller
    // list.
    FakeController* Find(const std::string& name) {
        for (auto& c : controllers)
            if (c.name == name) return &c;
        return nullptr;
    }
};

class FakeEffect final : public devinput::Effect {
  public:
    FakeEffect(std::shared_ptr<FakeWorld> w, int serial) : world(std::move(w)), id(serial) {}
    // Logging here makes the moment visible at which the owner lets go of the effect.
    ~FakeEffect() override { world->calls.push_back({"release", id, {}, 0, {}}); }
    int SetParameters(const devinput::EffectParameters& p, uint32_t flags) override {
        // Logged before the result is taken, so an update that is scripted to fail still shows up
        // in the calls.
        world->calls.push_back({"update", id, p, flags, {}});
        return world->TakeResult(world->updateResults);
    }
    int Start(uint32_t iterations, uint32_t flags) override {
        world->calls.push_back({"start", id, {}, iterations, {}});
        return devinput::EffectOk;
    }
    int Stop() override {
        world->calls.push_back({"stop", id, {}, 0, {}});
        return devinput::EffectOk;
    }

  private:
    std::shared_ptr<FakeWorld> world;
    int id;
};

class FakeDevice final : public devinput::Controller {
  public:
    FakeDevice(std::shared_ptr<FakeWorld> w, std::string n) : world(std::move(w)), name(std::move(n)) {}
    // A controller removed from the world makes this false, which is how a test unplugs an open
    // device.
    bool Acquire() override { return Live() && Live()->readable; }
    void Unacquire() override {}
    bool Poll() override { return Live() && Live()->readable; }
    bool GetState(devinput::RawControllerState* state) override {
        if (!Live() || !Live()->readable) return false;
        *state = Live()->state;
        return true;
    }
    bool SetAutoCenter(bool on) override {
        world->calls.push_back({"autocenter", 0, {}, on ? 1u : 0u, name});
        return true;
    }
    std::optional<std::vector<devinput::EffectType>> EffectTypes() override {
        return Live() ? Live()->effectTypes : std::nullopt;
    }
    int CreateEffect(const devinput::EffectParameters& p,
                     std::unique_ptr<devinput::Effect>* effect) override {
        // The number is used up even if the creation fails: when the second of three attempts
        // fails, the surviving effects are 1 and 3.
        int serial = world->nextEffect++;
        world->calls.push_back({"create", serial, p, 0, name});
        int r = world->TakeResult(world->createResults);
        // EffectNoChange counts as success and still delivers an effect. Any other result clears
        // the caller's pointer, so no earlier effect is left in it.
        if (r == devinput::EffectOk || r == devinput::EffectNoChange)
            *effect = std::make_unique<FakeEffect>(world, serial);
        else
            effect->reset();
        return r;
    }

  private:
    FakeController* Live() { return world->Find(name); }
    std::shared_ptr<FakeWorld> world;
    std::string name;
};

class FakeBackend final : public devinput::Backend {
  public:
    explicit FakeBackend(std::shared_ptr<FakeWorld> w) : world(std::move(w)) {}
    bool OpenKeyboard() override { return !world->keyboardFails; }
    bool OpenMouse() override { return !world->mouseFails; }
    std::optional<std::vector<devinput::ControllerInfo>> EnumerateControllers(bool ffOnly) override {
        if (world->enumerationFails) return std::nullopt;
        std::vector<devinput::ControllerInfo> list;
        int i = 0;
        for (const auto& c : world->controllers) {
            // The index counts skipped controllers too. With a plain controller first and a
            // force-feedback one second, an ffOnly listing has one entry, with index 1.
            if (!ffOnly || c.forceFeedback) list.push_back({c.name, c.forceFeedback, i});
            ++i;
        }
        return list;
    }
    std::unique_ptr<devinput::Controller> OpenController(const devinput::ControllerInfo& info) override {
        // The lookup goes by name; the index from the caller's info is only written to the log.
        FakeController* c = world->Find(info.productName);
        if (!c || !c->openable) return nullptr;
        world->opened.push_back(info.productName + "#" + std::to_string(info.deviceIndex));
        return std::make_unique<FakeDevice>(world, info.productName);
    }
    bool ClientSize(int* w, int* h) override {
        // Only the width decides, and on failure the outputs are left untouched.
        if (world->clientWidth <= 0) return false;
        *w = world->clientWidth;
        *h = world->clientHeight;
        return true;
    }
    void WarpPointer(int x, int y) override { world->warps.emplace_back(x, y); }
    int ShowPointer(bool show) override {
        world->showCalls.push_back(show);
        // Works as a counter and not as a flag: two hides from 0 give -2, and two shows are needed
        // to get back to 0.
        return world->showCount += show ? 1 : -1;
    }
    bool SetClipboardText(const std::string& text) override {
        world->clipboard = text;
        return true;
    }
    // Holds nullopt until the first write, which stands for a clipboard without text.
    std::optional<std::string> ClipboardText() override { return world->clipboard; }
    bool CaptureSystemKeys(bool capture) override {
        // The request is logged even when captureWorks makes it fail.
        world->captureCalls.push_back(capture);
        return world->captureWorks;
    }

  private:
    std::shared_ptr<FakeWorld> world;
};

// Installs a fake backend over a fresh world for the lifetime of the object.
struct FakeInput {
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    FakeInput() { devinput::SetBackend(std::make_unique<FakeBackend>(world)); }
    // The backend is installed globally, so it has to be taken out again or it would stay in place
    // for the next test.
    ~FakeInput() { devinput::SetBackend(nullptr); }
};

}  // namespace korvo::test
