// Byte vectors whose growth leaves the new bytes as the allocator gives them instead of clearing
// them: for memory that is written whole before anything reads it (unpacked archive members,
// decoded pictures, the CPU copies of texture levels), so that it is written once. A value given
// to resize or assign is still written, and a copy is a copy. Header-only.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace korvo::os {

template <class T>
struct UnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    // Default construction is default initialisation: a byte keeps what the memory held.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using UnclearedBytes = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;

}  // namespace korvo::os
