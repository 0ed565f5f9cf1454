// The language runtime's array commands against the table in core/arrays.h.
#include <cstdint>
#include <fstream>

#include "core/arrays.h"
#include "startup/bad_calls.h"

namespace korvo {
namespace {

using test::BadCalls;

TEST_F(BadCalls, Arrays) {
    static ArrayPtr list = nullptr, grid = nullptr, odd = nullptr;
    list = CreateArray(0, 41, 3);     // four 32-bit integers
    grid = CreateArray(0, 41, 2, 2);  // three by three
    odd = CreateArray(0, 49, 1);      // an element type no file holds
    ASSERT_TRUE(list && grid && odd);
    // Damaged files: type 1, count 4, then element 9 of four.
    {
        std::ofstream out(folder->path() + "/damaged.arr", std::ios::binary);
        const int32_t words[] = {1, 4, 9, 0, -1};
        out.write(reinterpret_cast<const char*>(words), sizeof words);
        // And one cut short inside element 0.
        const int32_t cut[] = {1, 4, 0};
        std::ofstream(folder->path() + "/short.arr", std::ios::binary)
            .write(reinterpret_cast<const char*>(cut), sizeof cut - 2);
    }
    const test::Expected calls[] = {
        {KORVO_BAD_CALL(InsertArrayElementAt, list, 4), {52, 1}},
        {KORVO_BAD_CALL(DeleteArrayElementAt, list, -1), {52, 1}},
        {KORVO_BAD_CALL(AddArrayElement, grid), {55, 1}},
        {KORVO_BAD_CALL(PopArrayElement, grid), {55, 1}},
        {KORVO_BAD_CALL(LoadArray, "none.arr", list), {105}},
        {KORVO_BAD_CALL(LoadArray, "damaged.arr", list), {52}},
        {KORVO_BAD_CALL(LoadArray, "short.arr", list), {105}},
        {KORVO_BAD_CALL(SaveArray, "no folder/list.arr", list), {104}},
        {KORVO_BAD_CALL(SaveArray, "odd.arr", odd), {54}},
        {KORVO_BAD_CALL(LoadArray, "none.arr", odd), {54}},
        {KORVO_BAD_CALL(ArrayCount, list), {0, 4}},
        {KORVO_BAD_CALL(AddArrayElement, nullptr), {}},
        {KORVO_BAD_CALL(NextArrayIndex, nullptr), {}},
        {KORVO_BAD_CALL(ClearArrayElements, list, -5, 100), {}},
        {KORVO_BAD_CALL(ArrayLastIndex, nullptr), {}},
    };
    test::ExpectEach("arrays", calls, 0);
    for (ArrayPtr a : {list, grid, odd}) FreeArray(a);
}

}  // namespace
}  // namespace korvo
