// What a piece of code asks of the heap: while an AllocationCount lives, every request on its
// thread adds the bytes it asks for, so a test can bound what a reader takes for a small input.
// Include it in exactly one file of a test program. In a plain build it replaces the program's
// malloc family (forwarding to the C library's own), so the requests of C libraries such as libpng,
// zlib and libsndfile count as well as operator new's; under the sanitizers, which keep malloc for
// themselves, it replaces operator new and counts the C++ requests only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KORVO_COUNT_OPERATOR_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVO_COUNT_OPERATOR_NEW 1
#endif
#endif

namespace korvo::test {

class AllocationCount;
namespace allocation_detail {
inline thread_local AllocationCount* active = nullptr;
}

// Counts the requests on this thread from construction to destruction (nested counts each count).
class AllocationCount {
  public:
    AllocationCount() : outer(allocation_detail::active) { allocation_detail::active = this; }
    ~AllocationCount() { allocation_detail::active = outer; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    size_t total() const { return total_; }      // bytes asked for in all
    size_t largest() const { return largest_; }  // the largest single request

    void Add(size_t size) {
        total_ += size;
        if (size > largest_) largest_ = size;
        if (outer) outer->Add(size);
    }

  private:
    AllocationCount* outer;
    size_t total_ = 0, largest_ = 0;
};

namespace allocation_detail {
inline void Note(size_t size) {
    if (AllocationCount* c = active) c->Add(size);
}
}  // namespace allocation_detail

}  // namespace korvo::test

#ifdef KORVO_COUNT_OPERATOR_NEW

namespace korvo::test::allocation_detail {
inline void* Counted(size_t size) {
    Note(size);
    return std::malloc(size ? size : 1);
}
// Not inlined, so that the compiler does not take the free for a mismatch with the new it sees.
[[gnu::noinline]] inline void Release(void* p) noexcept { std::free(p); }
}  // namespace korvo::test::allocation_detail

void* operator new(size_t size) {
    if (void* p = korvo::test::allocation_detail::Counted(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return korvo::test::allocation_detail::Counted(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return korvo::test::allocation_detail::Counted(size);
}
void operator delete(void* p) noexcept { korvo::test::allocation_detail::Release(p); }
void operator delete[](void* p) noexcept { korvo::test::allocation_detail::Release(p); }
void operator delete(void* p, size_t) noexcept { korvo::test::allocation_detail::Release(p); }
void operator delete[](void* p, size_t) noexcept { korvo::test::allocation_detail::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { korvo::test::allocation_detail::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    korvo::test::allocation_detail::Release(p);
}

#else

// The C library's allocator under its own names; every other allocation function of the C library
// (aligned ones included) uses the same heap, so the two mix freely.
extern "C" {
void* __libc_malloc(size_t) noexcept;
void* __libc_calloc(size_t, size_t) noexcept;
void* __libc_realloc(void*, size_t) noexcept;
void __libc_free(void*) noexcept;

void* malloc(size_t size) noexcept {
    korvo::test::allocation_detail::Note(size);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    korvo::test::allocation_detail::Note(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
    korvo::test::allocation_detail::Note(size);
    return __libc_realloc(p, size);
}
void free(void* p) noexcept { __libc_free(p); }
}

#endif
