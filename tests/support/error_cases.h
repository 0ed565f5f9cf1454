// Tables of error cases for the command suites: each command run with the runtime-error record
// cleared first, then the code it left compared with the table's. Header-only; for test programs
// that link the core.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>

#include "core/errors.h"

namespace korvo::test {

struct ErrorCase {
    const char* what;
    std::function<void()> run;
    int32_t code;  // the runtime error the command leaves; 0 for none
};

inline void ExpectErrorCodes(std::span<const ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        RecordRuntimeError(0);
        c.run();
        EXPECT_EQ(LastRuntimeError(), c.code) << c.what;
    }
}

}  // namespace korvo::test
