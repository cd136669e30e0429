#pragma once
// Replaces the global allocation functions of the test binary that includes this header (include it
// in exactly one source file of the binary) and counts the allocations made on a thread while that
// thread counts: other threads of the process (an engine thread, JUCE's) are not counted.
#include <atomic>
#include <cstdlib>
#include <new>

namespace vek::test::alloc {

inline thread_local bool counting = false;
inline std::atomic<long> allocations{0};

inline void* allocate(std::size_t n)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

inline void* allocateAligned(std::size_t n, std::align_val_t a)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

} // namespace vek::test::alloc

void* operator new(std::size_t n) { return vek::test::alloc::allocate(n); }
void* operator new[](std::size_t n) { return vek::test::alloc::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return vek::test::alloc::allocate(n);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return vek::test::alloc::allocate(n);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return vek::test::alloc::allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return vek::test::alloc::allocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
