// The vector module's store and state: one entry per number (its kind and its floats) kept in a
// hash index, the common check order of every command (kind checks, then lookups, then the
// operation), and loads and stores of entry data as the maths types. Internal to src/vectors (and
// its tests).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <unordered_map>

#include "core/core_data.h"
#include "vectors/vectors.h"

namespace korvo::gfx {
class Device;
}

namespace korvo::vectors {

constexpr int32_t ErrVector = 7801;
constexpr int32_t ErrMatrix = 7802;

// One entry: its kind and room for the largest kind (a matrix), row-major for matrices.
struct VectorEntry {
    VectorKind kind = KindVector2;
    float data[16] = {};
};

// The store, indexed by number instead of walked; an entry exists exactly when its number is in
// the index. Node addresses stay put while other entries come and go.
class VectorStore {
  public:
    VectorEntry* Find(int32_t number) {
        auto it = entries.find(number);
        return it == entries.end() ? nullptr : &it->second;
    }
    // A zeroed entry of the kind under the number (replacing whatever was there); null when no
    // memory could be had.
    VectorEntry* Make(int32_t number, VectorKind kind);
    void Remove(int32_t number) { entries.erase(number); }
    size_t Count() const { return entries.size(); }
    void Clear() { entries.clear(); }

  private:
    std::unordered_map<int32_t, VectorEntry> entries;
};

struct VectorModule {
    VectorStore store;
    gfx::Device* (*deviceGetter)() = nullptr;
    gfx::Device* device = nullptr;
    CoreData* core = nullptr;
    bool errorsEnabled = false;  // false until the core record arrives
    CameraMatricesService registeredCameraMatrices = nullptr;
    CameraMatricesService getCameraMatrices = nullptr;  // bound by PassCoreData
};

VectorModule& Module();

// One numbered argument of a command: its number, the kind it must have and its role in the
// missing-entry message ("vector a", "source matrix", ...).
struct EntryArg {
    int32_t number;
    VectorKind kind;
    const char* role;
};

// Which table a command belongs to: a missing matrix records 7802 only in matrix commands.
enum class CommandFamily { Vector, Matrix };

// The common check order: the kind of every argument in turn (another kind records 7801, no
// message), then every lookup in turn (a missing entry records its code while errors are enabled
// and shows "<command> - <role> does not exist"). On success out[i] is the data of args[i].
bool Resolve(const char* command, CommandFamily family, std::initializer_list<EntryArg> args, float** out);

// Entry data as the maths types (copied, so results may alias operands).
template <typename T>
T Load(const float* data) {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(static_cast<void*>(&v), data, sizeof v);
    return v;
}
template <typename T>
void Store(float* data, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(data, static_cast<const void*>(&v), sizeof v);
}

}  // namespace korvo::vectors
