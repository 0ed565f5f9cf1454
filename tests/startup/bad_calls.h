// The bad-call tables: each module's commands called as a program calls them, on the whole engine
// started headless, with a number that names nothing (missing, or freed) or lies outside the
// module's range, and what each gives (the number recorded, the result, a "Runtime Error" box)
// compared with the table in the module's header: the module's rule, and the commands it names
// as giving something else.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "core/core_data.h"
#include "core/engine_window.h"
#include "core/errors.h"
#include "core/sync.h"
#include "platform/window/window.h"
#include "startup/module_wiring.h"
#include "support/support.h"

namespace korvo::test {

// What a call gives: the number it recorded (0 for none), its result (0 for a command that returns
// nothing or a vector or matrix; 1 for a pointer it handed out, 0 for null) and whether it showed a
// "Runtime Error" box.
struct Gives {
    int32_t code = 0;
    double result = 0;
    bool box = false;
    bool operator==(const Gives&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Gives& g) {
    return out << "{" << g.code << ", " << g.result << (g.box ? ", box" : "") << "}";
}

// A command's result as a number; a string it hands out is freed.
template <class F>
double Returned(F&& f) {
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        f();
        return 0;
    } else if constexpr (std::is_same_v<R, char*>) {
        char* s = f();
        if (!s) return 0;
        AllocateBlock(reinterpret_cast<void**>(&s), 0);
        return 1;
    } else if constexpr (std::is_pointer_v<R>) {
        return f() ? 1 : 0;
    } else if constexpr (std::is_class_v<R>) {
        f();  // a vector or matrix: only what it records is compared
        return 0;
    } else {
        return double(f());
    }
}

// A value of its own for each type a command writes through a pointer.
template <class T>
T* Scratch() {
    static T value{};
    return &value;
}

// One command of a table, called with the number under test as its resource.
struct BadCall {
    const char* command;
    std::function<double(int)> call;
};
#define KORVO_BAD_CALL(command, ...)                                                                  \
    ::korvo::test::BadCall {                                                                          \
#command, [](int n) { return ::korvo::test::Returned([&] { return command(__VA_ARGS__); }); } \
    }

// The commands of a table that give something other than the rule, by name.
using Exceptions = std::map<std::string, Gives>;

// `base` with each of `names` giving `g`.
inline Exceptions Each(std::initializer_list<const char*> names, Gives g, Exceptions base = {}) {
    for (const char* name : names) base[name] = g;
    return base;
}

// Calls each command with `number` (the error record cleared first) and expects the rule, or
// the exception its name has. `untouched`, when given, must hold after each call (nothing made
// under the number, for instance).
inline void ExpectGives(const char* kind, std::span<const BadCall> calls, int number, Gives rule,
                        const Exceptions& exceptions = {}, const std::function<bool()>& untouched = nullptr) {
    for (const BadCall& c : calls) {
        MessageBoxCapture boxes;
        RecordRuntimeError(0);
        Gives got;
        got.result = c.call(number);
        got.code = LastRuntimeError();
        got.box = !boxes.boxes.empty();
        if (std::getenv("KORVO_BAD_CALLS_LIST"))
            std::printf("GIVES %s %s %d %d %g %d\n", kind, c.command, number, got.code, got.result,
                        int(got.box));
        auto it = exceptions.find(c.command);
        const Gives want = it == exceptions.end() ? rule : it->second;
        EXPECT_EQ(got, want) << kind << ": " << c.command << "(" << number << ")";
        if (untouched) {
            EXPECT_TRUE(untouched()) << kind << ": " << c.command << "(" << number << ") changed something";
        }
    }
}

// A call with what it must give, for the cases where the same command gives different numbers.
struct Expected {
    BadCall call;
    Gives gives;
};
inline void ExpectEach(const char* kind, std::span<const Expected> cases, int number) {
    for (const Expected& e : cases) ExpectGives(kind, std::span<const BadCall>(&e.call, 1), number, e.gives);
}

// The engine up once for a test program, in a scratch working folder (any file a call writes lands
// there and goes with it).
class BadCalls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new ScratchFolder;
        working = new WorkingFolder;
        ASSERT_TRUE(working->Enter(folder->path()));
        ASSERT_TRUE(StartEngine());
    }
    static void TearDownTestSuite() {
        // As a program that ends: the next start in this process begins afresh.
        ShutdownEngine();
        ResetSyncState();
        WindowState() = EngineWindowState{};
        window::ClearMessageQueue();
        delete working;
        delete folder;
    }
    void SetUp() override { RecordRuntimeError(0); }

    static inline ScratchFolder* folder = nullptr;
    static inline WorkingFolder* working = nullptr;
};

}  // namespace korvo::test
