// Helpers shared by the array tests: an error-record fixture, typed element access and a check
// that a block's element table, flags and data area are laid out consistently.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/core_data.h"
#include "core/errors.h"

namespace korvo::test {

class ArrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
    }
    void TearDown() override {
        for (ArrayPtr a : owned) FreeArray(a);
        RecordRuntimeError(0);
    }
    // Frees the array at the end of the test; returns it.
    ArrayPtr Keep(ArrayPtr a) {
        owned.push_back(a);
        return a;
    }
    // Replaces a kept array with its new pointer after an operation.
    ArrayPtr Update(ArrayPtr before, ArrayPtr after) {
        for (ArrayPtr& a : owned)
            if (a == before) a = after;
        return after;
    }
    int32_t Error() const { return LastRuntimeError(); }
    std::vector<ArrayPtr> owned;
};

inline int32_t IntAt(ArrayPtr a, uint32_t i) {
    int32_t v;
    std::memcpy(&v, a[i], sizeof v);
    return v;
}
inline void SetInt(ArrayPtr a, uint32_t i, int32_t v) { std::memcpy(a[i], &v, sizeof v); }

inline std::vector<int32_t> Ints(ArrayPtr a) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < ArrayCount(a); ++i) out.push_back(IntAt(a, i));
    return out;
}

inline const char* TextAt(ArrayPtr a, uint32_t i) {
    const char* t;
    std::memcpy(&t, a[i], sizeof t);
    return t;
}
inline void SetText(ArrayPtr a, uint32_t i, const char* text) {
    char* copy = AllocateString(text);
    std::memcpy(a[i], &copy, sizeof copy);
}
inline std::vector<std::string> Texts(ArrayPtr a) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < ArrayCount(a); ++i) {
        const char* t = TextAt(a, i);
        out.push_back(t ? t : "<null>");
    }
    return out;
}

// Every element pointer points at its own slot of the data area (which follows the flags), and
// every used flag is 1.
inline void ExpectConsistentLayout(ArrayPtr a) {
    ArrayHeader* h = GetArrayHeader(a);
    ASSERT_NE(h, nullptr);
    const uint8_t* flags = reinterpret_cast<const uint8_t*>(a + h->count);
    for (uint32_t i = 0; i < h->count; ++i) EXPECT_EQ(flags[i], 1) << "flag " << i;
    uintptr_t data = (reinterpret_cast<uintptr_t>(flags + h->count) + 7) & ~uintptr_t{7};
    std::set<uintptr_t> seen;
    for (uint32_t i = 0; i < h->count; ++i) {
        auto p = reinterpret_cast<uintptr_t>(a[i]);
        ASSERT_GE(p, data) << "element " << i;
        ASSERT_LE(p + h->elementSize, data + uint64_t{h->count} * h->elementSize) << "element " << i;
        if (h->elementSize) {
            EXPECT_EQ((p - data) % h->elementSize, 0u) << "element " << i;
            EXPECT_TRUE(seen.insert(p).second) << "element " << i << " shares a slot";
        }
    }
}

}  // namespace korvo::test
