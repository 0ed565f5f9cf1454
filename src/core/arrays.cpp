// Dynamic arrays of the language runtime: block layout, creation and resizing, list operations
// and array files. A block is the header, the element table (one pointer per element), the used
// flags (one byte per element) and the data area, allocated through the core heap.
#include "core/arrays.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/media_hooks.h"
#include "platform/os/os.h"

namespace korvo {
namespace {

constexpr uint64_t HeaderBytes = sizeof(ArrayHeader);
constexpr uint64_t PointerBytes = sizeof(void*);

// Offsets inside a block of `count` elements. The data area starts on a pointer boundary so that
// string slots (and doubles) are aligned.
uint64_t FlagsOffset(uint64_t count) { return HeaderBytes + count * PointerBytes; }
uint64_t DataOffset(uint64_t count) {
    uint64_t end = FlagsOffset(count) + count;
    return (end + PointerBytes - 1) & ~(PointerBytes - 1);
}
uint64_t BlockBytes(uint64_t count, uint64_t elementSize) { return DataOffset(count) + count * elementSize; }

uint8_t* BlockOf(ArrayPtr array) { return reinterpret_cast<uint8_t*>(array) - HeaderBytes; }
ArrayHeader* HeaderOf(ArrayPtr array) { return reinterpret_cast<ArrayHeader*>(BlockOf(array)); }
uint8_t* DataOf(ArrayPtr array) { return BlockOf(array) + DataOffset(HeaderOf(array)->count); }

bool IsStringArray(ArrayPtr array) { return HeaderOf(array)->elementType == ArrayTypeString; }

uint32_t SlotSize(uint32_t elementSize, uint32_t elementType) {
    return elementType == ArrayTypeString ? static_cast<uint32_t>(sizeof(char*)) : elementSize;
}

// A string element's slot holds the text pointer.
char* TextIn(const void* slot) {
    char* text;
    std::memcpy(&text, slot, sizeof text);
    return text;
}
void SetTextIn(void* slot, char* text) { std::memcpy(slot, &text, sizeof text); }
void FreeTextIn(void* slot) {
    void* text = TextIn(slot);
    if (text) AllocateBlock(&text, 0);
    SetTextIn(slot, nullptr);
}

void FreeBlockOnly(ArrayPtr array) {
    void* block = BlockOf(array);
    AllocateBlock(&block, 0);
}

void FreeAllTexts(ArrayPtr array) {
    if (!IsStringArray(array)) return;
    uint32_t count = HeaderOf(array)->count;
    for (uint32_t i = 0; i < count; ++i)
        if (array[i]) FreeTextIn(array[i]);
}

// Splits a type code into element size and type; false for a negative code.
bool SplitTypeCode(int32_t typeCode, uint32_t& size, uint32_t& type) {
    if (typeCode < 0) return false;
    size = static_cast<uint32_t>(typeCode / 10);
    type = static_cast<uint32_t>(typeCode % 10);
    return true;
}

// The dimensions a creating call asks for: the sizes of the used dimensions in order, the
// element count and the nine header products. False when a size is negative or a count or
// product needs more than 32 bits.
struct Dimensions {
    std::vector<uint32_t> sizes;
    uint32_t count = 0;
    uint32_t products[ArrayDimensions] = {};
};

bool MeasureDimensions(const int32_t (&d)[ArrayDimensions], Dimensions& out) {
    int64_t sizes[ArrayDimensions];
    bool anyZero = false;
    for (int k = 0; k < ArrayDimensions; ++k) {
        bool used = k == 0 || d[k] != 0;
        sizes[k] = used ? int64_t{d[k]} + 1 : 0;
        if (sizes[k] < 0) return false;
        if (used) {
            out.sizes.push_back(static_cast<uint32_t>(sizes[k]));
            if (sizes[k] == 0) anyZero = true;
        }
    }
    uint64_t count = 1;
    if (anyZero) {
        count = 0;
    } else {
        for (uint32_t s : out.sizes) {
            count *= s;
            if (count > UINT32_MAX) return false;
        }
    }
    out.count = static_cast<uint32_t>(count);
    // Word k multiplies the sizes of dimensions 0..k with an unused one counting 0.
    uint64_t product = 1;
    for (int k = 0; k < ArrayDimensions; ++k) {
        if (product != 0) product *= static_cast<uint64_t>(sizes[k]);
        if (product > UINT32_MAX) return false;
        out.products[k] = static_cast<uint32_t>(product);
    }
    return true;
}

ArrayPtr CreateWithDimensions(const Dimensions& dims, uint32_t elementSize, uint32_t elementType) {
    ArrayPtr array = CreateArrayBlock(dims.count, elementSize, elementType);
    if (array) std::memcpy(HeaderOf(array)->dimProducts, dims.products, sizeof dims.products);
    return array;
}

// The sizes of an existing array's dimensions read back from its header products; empty when
// they do not describe its elements (a grown list, a skipped middle dimension), in which case
// the elements are taken as one linear run.
std::vector<uint32_t> StoredDimensions(const ArrayHeader* h) {
    std::vector<uint32_t> sizes;
    if (h->dimProducts[0] == 0) return sizes;
    sizes.push_back(h->dimProducts[0]);
    uint64_t product = h->dimProducts[0];
    for (int k = 1; k < ArrayDimensions; ++k) {
        uint32_t p = h->dimProducts[k];
        if (p == 0) break;
        if (p % h->dimProducts[k - 1] != 0) return {};
        sizes.push_back(p / h->dimProducts[k - 1]);
        product = p;
    }
    if (product != h->count) return {};
    return sizes;
}

bool IsListArray(ArrayPtr array) {
    const ArrayHeader* h = HeaderOf(array);
    return h->dimProducts[1] == 0 && h->elementSize <= ArrayMaxElementSize;
}

// Makes the grown block; the old block is freed only on success.
ArrayPtr Grow(ArrayPtr array, uint32_t extra, bool& grown) {
    grown = false;
    ArrayHeader* old = HeaderOf(array);
    uint64_t newCount = uint64_t{old->count} + extra;
    if (newCount > UINT32_MAX) return array;
    ArrayPtr grownArray =
        CreateArrayBlock(static_cast<uint32_t>(newCount), old->elementSize, old->elementType);
    if (!grownArray) return array;
    ArrayHeader* h = HeaderOf(grownArray);
    std::memcpy(h->dimProducts, old->dimProducts, sizeof old->dimProducts);
    h->spare = old->spare;
    h->currentIndex = old->currentIndex;
    uint8_t* oldData = DataOf(array);
    uint8_t* newData = DataOf(grownArray);
    if (old->count && old->elementSize)
        std::memcpy(newData, oldData, uint64_t{old->count} * old->elementSize);
    // The old pointers keep their order and point at the same data in the new area.
    for (uint32_t i = 0; i < old->count; ++i)
        grownArray[i] = newData + (static_cast<uint8_t*>(array[i]) - oldData);
    FreeBlockOnly(array);
    grown = true;
    return grownArray;
}

// Grows a list array by n; false (with 55 recorded when it is not a list) when it did not grow.
bool GrowList(ArrayPtr& array, int32_t n) {
    if (!IsListArray(array)) {
        RecordRuntimeError(ErrArrayNotList);
        return false;
    }
    bool grown = false;
    array = Grow(array, static_cast<uint32_t>(std::max(n, 1)), grown);
    return grown;
}

// Removes the element at `index` in place: its pointer leaves the table, its data slot leaves the
// data area, and the table, flags and data are packed together again.
void RemoveElement(ArrayPtr array, uint32_t index) {
    ArrayHeader* h = HeaderOf(array);
    const uint64_t n = h->count;
    const uint64_t size = h->elementSize;
    uint8_t* block = BlockOf(array);
    uint8_t* oldData = block + DataOffset(n);
    uint8_t* newData = block + DataOffset(n - 1);
    if (IsStringArray(array) && array[index]) FreeTextIn(array[index]);

    // The removed element's data slot; later slots move down by one.
    const uint64_t removed = size ? (static_cast<uint8_t*>(array[index]) - oldData) / size : 0;
    std::memmove(array + index, array + index + 1, (n - 1 - index) * sizeof(void*));

    // Every area moves down (or stays) and the table ends before the new flags, so moving in
    // ascending order never overwrites a source still needed. The table keeps the old addresses
    // until the end; they are only compared, never read through.
    if (size) {
        std::memmove(newData, oldData, removed * size);
        std::memmove(newData + removed * size, oldData + (removed + 1) * size, (n - 1 - removed) * size);
    }
    uint8_t* flags = block + FlagsOffset(n - 1);
    std::memset(flags, 1, n - 1);
    std::memset(flags + (n - 1), 0, newData - (flags + (n - 1)));
    uint8_t* newEnd = newData + (n - 1) * size;
    uint8_t* oldEnd = oldData + n * size;
    if (oldEnd > newEnd) std::memset(newEnd, 0, oldEnd - newEnd);

    for (uint64_t i = 0; i + 1 < n; ++i) {
        uint64_t slot = size ? (static_cast<uint8_t*>(array[i]) - oldData) / size : 0;
        if (slot > removed) --slot;
        array[i] = newData + slot * size;
    }
    h->count = static_cast<uint32_t>(n - 1);
    int32_t last = static_cast<int32_t>(h->count) - 1;
    if (h->currentIndex > last) h->currentIndex = last;
}

// Deletes from a list array; false when nothing was deleted.
bool DeleteFromList(ArrayPtr array, int32_t index) {
    if (!IsListArray(array)) {
        RecordRuntimeError(ErrArrayNotList);
        return false;
    }
    ArrayHeader* h = HeaderOf(array);
    if (h->count == 0) return false;
    if (index < 0 || static_cast<uint32_t>(index) >= h->count) {
        RecordRuntimeError(ErrArrayIndexRange);
        return false;
    }
    RemoveElement(array, static_cast<uint32_t>(index));
    return true;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// String arrays: each line (ending at CR LF or a zero byte) replaces the next element's text. The
// end of the data acts as a zero byte, so data ending with CR LF also sets the following element
// to an empty text.
void LoadTextLines(ArrayPtr array, const uint8_t* data, size_t size) {
    uint32_t count = HeaderOf(array)->count;
    size_t pos = 0;
    for (uint32_t filled = 0; filled < count && pos <= size; ++filled) {
        size_t end = pos;
        while (end < size && data[end] != 0 &&
               !(data[end] == '\r' && end + 1 < size && data[end + 1] == '\n'))
            ++end;
        size_t length = end - pos;
        bool crlf = end < size && data[end] == '\r';
        if (array[filled] && length < UINT32_MAX) {
            FreeTextIn(array[filled]);
            void* text = nullptr;
            AllocateBlock(&text, static_cast<uint32_t>(length + 1));
            if (text) {
                if (length) std::memcpy(text, data + pos, length);
                static_cast<char*>(text)[length] = '\0';
            }
            SetTextIn(array[filled], static_cast<char*>(text));
        }
        pos = end + (crlf ? 2 : 1);
    }
}

// Binary arrays. The file is checked whole before anything changes, so a damaged file leaves the
// array as it was: an index outside the array records 52, a record cut short records 105. A file
// that ends cleanly after a record without the closing -1 is taken as complete.
void LoadBinaryRecords(ArrayPtr array, const uint8_t* data, size_t size) {
    ArrayHeader* h = HeaderOf(array);
    if (size < 8) return;
    if (GetU32(data) != h->elementType || GetU32(data + 4) != h->count) return;
    const size_t elementSize = h->elementSize;

    auto walk = [&](bool apply) -> int32_t {
        size_t pos = 8;
        for (;;) {
            if (pos == size) return 0;
            if (size - pos < 4) return ErrArrayFileOpen;
            int32_t index = static_cast<int32_t>(GetU32(data + pos));
            pos += 4;
            if (index == -1) return 0;
            if (index < 0 || static_cast<uint32_t>(index) >= h->count) return ErrArrayIndexRange;
            if (size - pos < elementSize) return ErrArrayFileOpen;
            if (apply && elementSize) std::memcpy(array[index], data + pos, elementSize);
            pos += elementSize;
        }
    };
    if (int32_t error = walk(false)) {
        RecordRuntimeError(error);
        return;
    }
    if (h->count && elementSize) std::memset(DataOf(array), 0, uint64_t{h->count} * elementSize);
    walk(true);
}

}  // namespace

ArrayHeader* GetArrayHeader(ArrayPtr array) { return array ? HeaderOf(array) : nullptr; }
uint32_t ArrayCount(ArrayPtr array) { return array ? HeaderOf(array)->count : 0; }

// ---- Creation and release -------------------------------------------------------------------

ArrayPtr CreateArrayBlock(uint32_t count, uint32_t elementSize, uint32_t elementType) {
    elementSize = SlotSize(elementSize, elementType);
    uint64_t bytes = BlockBytes(count, elementSize);
    if (bytes > UINT32_MAX) return nullptr;
    void* block = nullptr;
    AllocateBlock(&block, static_cast<uint32_t>(bytes));
    if (!block) return nullptr;
    auto* base = static_cast<uint8_t*>(block);
    auto* h = reinterpret_cast<ArrayHeader*>(base);
    h->count = count;
    h->elementSize = elementSize;
    h->elementType = elementType;
    h->currentIndex = 0;
    auto array = reinterpret_cast<ArrayPtr>(base + HeaderBytes);
    uint8_t* data = base + DataOffset(count);
    for (uint64_t i = 0; i < count; ++i) array[i] = data + i * elementSize;
    std::memset(base + FlagsOffset(count), 1, count);
    return array;
}

ArrayPtr CreateArray(int, int32_t typeCode, int32_t d0, int32_t d1, int32_t d2, int32_t d3, int32_t d4,
                     int32_t d5, int32_t d6, int32_t d7, int32_t d8) {
    uint32_t size, type;
    if (!SplitTypeCode(typeCode, size, type)) return nullptr;
    Dimensions dims;
    if (!MeasureDimensions({d0, d1, d2, d3, d4, d5, d6, d7, d8}, dims)) return nullptr;
    return CreateWithDimensions(dims, size, type);
}

ArrayPtr ResizeArray(ArrayPtr array, int32_t typeCode, int32_t d0, int32_t d1, int32_t d2, int32_t d3,
                     int32_t d4, int32_t d5, int32_t d6, int32_t d7, int32_t d8) {
    if (!array) return nullptr;
    uint32_t size, type;
    if (!SplitTypeCode(typeCode, size, type)) return array;
    if (size > ArrayMaxElementSize) return nullptr;
    ArrayHeader* old = HeaderOf(array);
    if (SlotSize(size, type) != old->elementSize || type != old->elementType) return array;
    Dimensions dims;
    if (!MeasureDimensions({d0, d1, d2, d3, d4, d5, d6, d7, d8}, dims)) return nullptr;
    ArrayPtr resized = CreateWithDimensions(dims, size, type);
    if (!resized) return nullptr;

    // Copy each element whose position lies inside both the old and the new dimensions.
    std::vector<uint32_t> oldSizes = StoredDimensions(old);
    const std::vector<uint32_t>& newSizes = dims.sizes;
    const bool strings = type == ArrayTypeString;
    for (uint32_t i = 0; i < old->count; ++i) {
        int64_t target = -1;
        if (oldSizes.empty()) {
            if (i < dims.count) target = i;
        } else {
            uint64_t rest = i, index = 0, stride = 1;
            bool inside = true;
            for (size_t k = 0; k < std::max(oldSizes.size(), newSizes.size()); ++k) {
                uint64_t coord = 0;
                if (k < oldSizes.size()) {
                    coord = rest % oldSizes[k];
                    rest /= oldSizes[k];
                }
                uint64_t limit = k < newSizes.size() ? newSizes[k] : 1;
                if (coord >= limit) {
                    inside = false;
                    break;
                }
                index += coord * stride;
                stride *= limit;
            }
            if (inside) target = static_cast<int64_t>(index);
        }
        if (target >= 0) {
            if (old->elementSize) std::memcpy(resized[target], array[i], old->elementSize);
        } else if (strings && array[i]) {
            FreeTextIn(array[i]);  // not carried over: its text goes with the old block
        }
    }
    FreeBlockOnly(array);
    return resized;
}

ArrayPtr DimArray(ArrayPtr array, int32_t typeCode, int32_t d0, int32_t d1, int32_t d2, int32_t d3,
                  int32_t d4, int32_t d5, int32_t d6, int32_t d7, int32_t d8) {
    if (array) {
        if (ArrayPtr resized = ResizeArray(array, typeCode, d0, d1, d2, d3, d4, d5, d6, d7, d8))
            return resized;
        // The caller replaces its array with the new one: free the old rather than lose it.
        FreeArray(array);
    }
    return CreateArray(0, typeCode, d0, d1, d2, d3, d4, d5, d6, d7, d8);
}

void FreeArray(ArrayPtr array) {
    if (!array) return;
    FreeAllTexts(array);
    FreeBlockOnly(array);
}

ArrayPtr UndimArray(ArrayPtr array) {
    FreeArray(array);
    return nullptr;
}

void ClearArrayElements(ArrayPtr array, int32_t first, int32_t n) {
    if (!array) return;
    ArrayHeader* h = HeaderOf(array);
    int64_t from = std::max<int64_t>(first, 0);
    int64_t to = std::min<int64_t>(int64_t{first} + n, h->count);
    if (from >= to) return;
    uint8_t* data = DataOf(array);
    if (IsStringArray(array))
        for (int64_t i = from; i < to; ++i) FreeTextIn(data + i * h->elementSize);
    std::memset(data + from * h->elementSize, 0, (to - from) * h->elementSize);
}

void EmptyArray(ArrayPtr array) {
    if (!array) return;
    ArrayHeader* h = HeaderOf(array);
    if (h->count == 0) return;
    FreeAllTexts(array);
    std::memset(array, 0, BlockBytes(h->count, h->elementSize) - HeaderBytes);
    h->count = 0;
    h->currentIndex = 0;
}

// ---- Index walking ----------------------------------------------------------------------------

ArrayPtr ArrayIndexToLast(ArrayPtr array) {
    if (array) HeaderOf(array)->currentIndex = static_cast<int32_t>(HeaderOf(array)->count) - 1;
    return array;
}

ArrayPtr ArrayIndexToFirst(ArrayPtr array) {
    if (array) HeaderOf(array)->currentIndex = 0;
    return array;
}

ArrayPtr NextArrayIndex(ArrayPtr array) {
    if (!array) return array;
    ArrayHeader* h = HeaderOf(array);
    h->currentIndex = static_cast<int32_t>(std::min<int64_t>(int64_t{h->currentIndex} + 1, h->count));
    return array;
}

ArrayPtr PreviousArrayIndex(ArrayPtr array) {
    if (!array) return array;
    ArrayHeader* h = HeaderOf(array);
    if (h->currentIndex > INT32_MIN) --h->currentIndex;
    return array;
}

bool ArrayIndexValid(ArrayPtr array) {
    return array && static_cast<uint32_t>(HeaderOf(array)->currentIndex) < HeaderOf(array)->count;
}

int32_t ArrayLastIndex(ArrayPtr array) {
    return array ? static_cast<int32_t>(HeaderOf(array)->count) - 1 : 0;
}

// ---- List operations --------------------------------------------------------------------------

ArrayPtr GrowArray(ArrayPtr array, int32_t extra) {
    if (!array) return nullptr;
    if (!IsListArray(array)) {
        RecordRuntimeError(ErrArrayNotList);
        return array;
    }
    if (extra < 0) return array;
    bool grown;
    return Grow(array, static_cast<uint32_t>(extra), grown);
}

ArrayPtr AddArrayElement(ArrayPtr array) {
    if (!array) return nullptr;
    if (GrowList(array, 1)) ArrayIndexToLast(array);
    return array;
}

ArrayPtr AddArrayElements(ArrayPtr array, int32_t n) {
    if (!array) return nullptr;
    n = std::max(n, 1);
    uint32_t first = HeaderOf(array)->count;
    if (GrowList(array, n)) HeaderOf(array)->currentIndex = static_cast<int32_t>(first);
    return array;
}

ArrayPtr InsertFirstArrayElement(ArrayPtr array) { return InsertFirstArrayElements(array, 1); }

ArrayPtr InsertFirstArrayElements(ArrayPtr array, int32_t n) {
    if (!array) return nullptr;
    n = std::max(n, 1);
    uint32_t oldCount = HeaderOf(array)->count;
    if (!GrowList(array, n)) return array;
    std::rotate(array, array + oldCount, array + HeaderOf(array)->count);
    HeaderOf(array)->currentIndex = 0;
    return array;
}

ArrayPtr InsertArrayElementAt(ArrayPtr array, int32_t index) {
    if (!array) return nullptr;
    if (!IsListArray(array)) {
        RecordRuntimeError(ErrArrayNotList);
        return array;
    }
    uint32_t oldCount = HeaderOf(array)->count;
    if (index < 0 || static_cast<uint32_t>(index) >= oldCount) {
        RecordRuntimeError(ErrArrayIndexRange);
        return array;
    }
    if (!GrowList(array, 1)) return array;
    std::rotate(array + index, array + oldCount, array + oldCount + 1);
    HeaderOf(array)->currentIndex = index;
    return array;
}

ArrayPtr DeleteArrayElementAt(ArrayPtr array, int32_t index) {
    if (!array) return nullptr;
    DeleteFromList(array, index);
    return array;
}

ArrayPtr DeleteCurrentArrayElement(ArrayPtr array) {
    if (!array) return nullptr;
    if (HeaderOf(array)->count == 0) return array;
    DeleteFromList(array, HeaderOf(array)->currentIndex);
    return array;
}

ArrayPtr PushArrayElement(ArrayPtr array) { return AddArrayElement(array); }
ArrayPtr EnqueueArrayElement(ArrayPtr array) { return AddArrayElement(array); }

ArrayPtr PopArrayElement(ArrayPtr array) {
    if (!array) return nullptr;
    if (!IsListArray(array)) {
        RecordRuntimeError(ErrArrayNotList);
        return array;
    }
    DeleteFromList(array, static_cast<int32_t>(HeaderOf(array)->count) - 1);
    ArrayIndexToLast(array);
    return array;
}

ArrayPtr DequeueArrayElement(ArrayPtr array) {
    if (!array) return nullptr;
    if (!IsListArray(array)) {
        RecordRuntimeError(ErrArrayNotList);
        return array;
    }
    DeleteFromList(array, 0);
    HeaderOf(array)->currentIndex = 0;
    return array;
}

// ---- Array files ------------------------------------------------------------------------------

void SaveArray(const char* file, ArrayPtr array) {
    if (!array) return;
    ArrayHeader* h = HeaderOf(array);
    if (h->elementType > ArrayMaxFileType) {
        RecordRuntimeError(ErrArrayFileType);
        return;
    }
    std::vector<uint8_t> out;
    if (h->elementType == ArrayTypeString) {
        for (uint32_t i = 0; i < h->count; ++i) {
            if (!array[i]) continue;
            if (const char* text = TextIn(array[i])) out.insert(out.end(), text, text + std::strlen(text));
            out.push_back('\r');
            out.push_back('\n');
        }
    } else {
        PutU32(out, h->elementType);
        PutU32(out, h->count);
        for (uint32_t i = 0; i < h->count; ++i) {
            if (!array[i]) continue;
            PutU32(out, i);
            auto* bytes = static_cast<const uint8_t*>(array[i]);
            out.insert(out.end(), bytes, bytes + h->elementSize);
        }
        PutU32(out, UINT32_MAX);
    }
    std::string path = file ? os::ResolvePath(file) : std::string();
    if (path.empty() || !os::WriteWholeFile(path, out.data(), out.size()))
        RecordRuntimeError(ErrArrayFileCreate);
}

void LoadArrayFromBytes(ArrayPtr array, const uint8_t* data, size_t size) {
    if (!array) return;
    ArrayHeader* h = HeaderOf(array);
    if (h->elementType > ArrayMaxFileType) {
        RecordRuntimeError(ErrArrayFileType);
        return;
    }
    if (!data) size = 0;
    if (h->elementType == ArrayTypeString)
        LoadTextLines(array, data, size);
    else
        LoadBinaryRecords(array, data, size);
}

void LoadArray(const char* file, ArrayPtr array) {
    if (!array) return;
    if (HeaderOf(array)->elementType > ArrayMaxFileType) {
        RecordRuntimeError(ErrArrayFileType);
        return;
    }
    std::string path = file ? os::ResolvePath(file) : std::string();
    auto contents = path.empty() ? std::nullopt : os::ReadWholeFile(path);
    if (!contents) {
        RecordRuntimeError(ErrArrayFileOpen);
        return;
    }
    LoadArrayFromBytes(array, contents->data(), contents->size());
}

void LoadArrayFile(const char* file, ArrayPtr array) {
    char name[MediaNameSize] = {};
    if (file) std::strncpy(name, file, MediaNameSize - 1);
    CoreData* cd = GetCoreData();
    if (cd->resolveMediaPath)
        cd->resolveMediaPath(name);
    else
        ResolveMediaPath(name);
    if (cd->decryptMediaFile)
        cd->decryptMediaFile(name);
    else
        DecryptMediaFile(name);
    LoadArray(name, array);
    if (cd->encryptMediaFile)
        cd->encryptMediaFile(name);
    else
        EncryptMediaFile(name);
}

}  // namespace korvo
