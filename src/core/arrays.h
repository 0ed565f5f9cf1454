// The language runtime's dynamic arrays: up to nine dimensions in one heap block, list operations
// on one-dimensional arrays, and array files. Blocks come from the core heap (AllocateBlock);
// errors go to the runtime-error record (52, 54, 55, 104, 105).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo {

// A program holds an array as a pointer to its element table: element i lives at array[i]. The
// header sits just before the table. Every operation takes the pointer and returns the (possibly
// new) pointer.
using ArrayPtr = void**;

// The 14 32-bit words in front of the element table.
struct ArrayHeader {
    uint32_t dimProducts[9];  // word k: product of the sizes of dimensions 0..k (unused counts 0)
    uint32_t spare;           // no meaning of its own; copied along when the array grows
    uint32_t count;           // number of elements
    uint32_t elementSize;     // bytes per element
    uint32_t elementType;     // 0..8; ArrayTypeString marks a string array
    int32_t currentIndex;     // the list index of the walking operations
};
static_assert(sizeof(ArrayHeader) == 56);

constexpr uint32_t ArrayTypeString = 2;
constexpr uint32_t ArrayMaxFileType = 8;
constexpr uint32_t ArrayMaxElementSize = 1024000;
constexpr int ArrayDimensions = 9;

// Error numbers the array operations record.
constexpr int32_t ErrArrayIndexRange = 52;
constexpr int32_t ErrArrayFileType = 54;
constexpr int32_t ErrArrayNotList = 55;
constexpr int32_t ErrArrayFileCreate = 104;
constexpr int32_t ErrArrayFileOpen = 105;

// The header of an array (null for a null array).
ArrayHeader* GetArrayHeader(ArrayPtr array);
// The number of elements (0 for a null array).
uint32_t ArrayCount(ArrayPtr array);

// ---- Creation and release -------------------------------------------------------------------
// Lays out a new zeroed block of `count` elements; pointer i points to data slot i. String
// elements hold a text pointer and take a pointer-sized slot whatever size is asked for. Null
// when the block does not fit in 32 bits or cannot be allocated.
ArrayPtr CreateArrayBlock(uint32_t count, uint32_t elementSize, uint32_t elementType);
// typeCode = elementSize * 10 + elementType. Dimension 0 counts d0 + 1 elements; each further
// dimension counts d + 1 when d is non-zero and is skipped when d is 0. Null when the element
// count needs more than 32 bits.
ArrayPtr CreateArray(int ignored, int32_t typeCode, int32_t d0, int32_t d1 = 0, int32_t d2 = 0,
                     int32_t d3 = 0, int32_t d4 = 0, int32_t d5 = 0, int32_t d6 = 0, int32_t d7 = 0,
                     int32_t d8 = 0);
// A new array with the new dimensions holding every element that lies inside both the old and
// the new dimensions; the old block is freed. Returns the array unchanged when typeCode differs
// from its element size and type; null when the element size exceeds 1024000 or the new array
// cannot be made (the old one is then left as it was).
ArrayPtr ResizeArray(ArrayPtr array, int32_t typeCode, int32_t d0, int32_t d1 = 0, int32_t d2 = 0,
                     int32_t d3 = 0, int32_t d4 = 0, int32_t d5 = 0, int32_t d6 = 0, int32_t d7 = 0,
                     int32_t d8 = 0);
// ResizeArray for an existing array, CreateArray otherwise (or when the resize was refused).
ArrayPtr DimArray(ArrayPtr array, int32_t typeCode, int32_t d0, int32_t d1 = 0, int32_t d2 = 0,
                  int32_t d3 = 0, int32_t d4 = 0, int32_t d5 = 0, int32_t d6 = 0, int32_t d7 = 0,
                  int32_t d8 = 0);
// Frees the block (and the texts of a string array).
void FreeArray(ArrayPtr array);
// Frees the array and returns null.
ArrayPtr UndimArray(ArrayPtr array);
// Zeroes data slots first .. first + n - 1 (clipped to the array; texts are freed).
void ClearArrayElements(ArrayPtr array, int32_t first, int32_t n);
// Zeroes table, flags and data and sets count and currentIndex to 0; the block keeps its size.
void EmptyArray(ArrayPtr array);

// ---- Index walking (a null array does nothing; each returns the array) ------------------------
ArrayPtr ArrayIndexToLast(ArrayPtr array);    // currentIndex = count - 1
ArrayPtr ArrayIndexToFirst(ArrayPtr array);   // currentIndex = 0
ArrayPtr NextArrayIndex(ArrayPtr array);      // + 1, not beyond count
ArrayPtr PreviousArrayIndex(ArrayPtr array);  // - 1; -1 from 0
bool ArrayIndexValid(ArrayPtr array);         // currentIndex < count, unsigned (-1 is not valid)
int32_t ArrayLastIndex(ArrayPtr array);       // count - 1, or 0 for a null array

// ---- List operations (one-dimensional arrays only, else error 55) ----------------------------
// A new block with `extra` more elements; the old pointers keep their order. Returns the array
// unchanged when the grown block cannot be made.
ArrayPtr GrowArray(ArrayPtr array, int32_t extra);
ArrayPtr AddArrayElement(ArrayPtr array);                      // currentIndex = new last index
ArrayPtr AddArrayElements(ArrayPtr array, int32_t n);          // currentIndex = first new one
ArrayPtr InsertFirstArrayElement(ArrayPtr array);              // currentIndex = 0
ArrayPtr InsertFirstArrayElements(ArrayPtr array, int32_t n);  // currentIndex = 0
ArrayPtr InsertArrayElementAt(ArrayPtr array, int32_t index);  // 0 <= index < count, else 52
ArrayPtr DeleteArrayElementAt(ArrayPtr array, int32_t index);  // in place; 52 out of range
ArrayPtr DeleteCurrentArrayElement(ArrayPtr array);
ArrayPtr PushArrayElement(ArrayPtr array);
ArrayPtr EnqueueArrayElement(ArrayPtr array);
ArrayPtr PopArrayElement(ArrayPtr array);
ArrayPtr DequeueArrayElement(ArrayPtr array);

// ---- Array files ------------------------------------------------------------------------------
// String arrays as text, one element per CR LF line; other arrays binary: 32-bit type, 32-bit
// count, then per element its 32-bit index and its bytes, ended by index -1 (little-endian).
void SaveArray(const char* file, ArrayPtr array);
// Loads into an array of the same type and count. A damaged file (an index outside the array,
// a record cut short) records an error and leaves the array as it was.
void LoadArray(const char* file, ArrayPtr array);
// LoadArray wrapped in the media-file hooks.
void LoadArrayFile(const char* file, ArrayPtr array);

// The loader's work on file contents already in memory (LoadArray reads the whole file first).
void LoadArrayFromBytes(ArrayPtr array, const uint8_t* data, size_t size);

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | an index outside the array                 | 52; the array back unchanged                 |
// |   (InsertArrayElementAt,                   |                                              |
// |   DeleteArrayElementAt)                    |                                              |
// | a list operation on an array of more than  | 55; the array back unchanged                 |
// |   one dimension                            |                                              |
// | a null array                               | nothing, null or 0 back                      |
// | an array file not there, or cut short; an  | 105; 52; 104; the array as it was            |
// |   index in it outside the array; a file    |                                              |
// |   that cannot be written                   |                                              |
// | an array file of an element type above 8   | 54                                           |
// | ClearArrayElements outside the array       | the part inside cleared                      |

}  // namespace korvo
