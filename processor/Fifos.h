#pragma once
// Lock-free single-producer / single-consumer ring queues between the engine thread and the audio
// thread. One slot always stays free, so a ring of capacity C holds at most C - 1 entries. Only the
// producer moves the write index and only the consumer the read index; an entry becomes visible to
// the consumer only after it is complete.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vek {

template <typename T, int Capacity>
class SpscRing
{
    static_assert(Capacity >= 2, "one slot always stays free");
    static_assert(std::is_trivially_copyable_v<T>, "entries are copied as plain records");

public:
    static constexpr int capacity = Capacity;

    SpscRing() = default;
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Either side: entries ready to read (a snapshot; the other side may change it).
    int getNumReady() const noexcept
    {
        const int w = writeIndex.load(std::memory_order_acquire);
        const int r = readIndex.load(std::memory_order_acquire);
        return w >= r ? w - r : Capacity - r + w;
    }

    // Producer: room for this many entries.
    int getFreeSpace() const noexcept { return Capacity - 1 - getNumReady(); }

    // Producer: appends one entry; false (nothing written) when the ring is full.
    bool tryPush(const T& item) noexcept { return tryPushAll(&item, 1); }

    // Producer: appends all `count` entries, or none of them when they do not all fit.
    bool tryPushAll(const T* items, int count) noexcept
    {
        if (count < 0)
            return false;
        const int w = writeIndex.load(std::memory_order_relaxed);
        const int r = readIndex.load(std::memory_order_acquire);
        const int ready = w >= r ? w - r : Capacity - r + w;
        if (count > Capacity - 1 - ready)
            return false;
        const int first = std::min(count, Capacity - w);
        std::memcpy(slots.data() + w, items, sizeof(T) * static_cast<std::size_t>(first));
        std::memcpy(slots.data(), items + first, sizeof(T) * static_cast<std::size_t>(count - first));
        writeIndex.store((w + count) % Capacity, std::memory_order_release);
        return true;
    }

    // Consumer: calls fn(const T*, int) for the ready entries (at most two contiguous pieces,
    // oldest first), then releases them all at once. Returns how many were taken.
    template <typename Fn>
    int consumeAll(Fn&& fn)
    {
        const int r = readIndex.load(std::memory_order_relaxed);
        const int w = writeIndex.load(std::memory_order_acquire);
        if (w == r)
            return 0;
        int n;
        if (w > r)
        {
            n = w - r;
            fn(slots.data() + r, n);
        }
        else
        {
            n = Capacity - r + w;
            fn(slots.data() + r, Capacity - r);
            if (w > 0)
                fn(slots.data(), w);
        }
        readIndex.store(w, std::memory_order_release);
        return n;
    }

    // Consumer: calls fn(const T&) with the newest ready entry only, then releases every ready
    // entry. Returns how many were released.
    template <typename Fn>
    int consumeNewest(Fn&& fn)
    {
        const int r = readIndex.load(std::memory_order_relaxed);
        const int w = writeIndex.load(std::memory_order_acquire);
        if (w == r)
            return 0;
        const int newest = (w + Capacity - 1) % Capacity;
        fn(slots[static_cast<std::size_t>(newest)]);
        readIndex.store(w, std::memory_order_release);
        return w > r ? w - r : Capacity - r + w;
    }

    // Consumer: drops everything ready (the read index moves up to the write index). The
    // producer's index is never written, so this is safe while the producer runs.
    int discardAll() noexcept
    {
        const int r = readIndex.load(std::memory_order_relaxed);
        const int w = writeIndex.load(std::memory_order_acquire);
        readIndex.store(w, std::memory_order_release);
        return w >= r ? w - r : Capacity - r + w;
    }

private:
    std::array<T, static_cast<std::size_t>(Capacity)> slots{};
    alignas(64) std::atomic<int> writeIndex{0};
    alignas(64) std::atomic<int> readIndex{0};
};

// Raw MIDI bytes from the audio thread to the engine thread; events go in whole or not at all.
using MidiByteFifo = SpscRing<std::uint8_t, 0x40000>;

} // namespace vek

#include "common/Records.h"

namespace vek {
// Changed sounds and the newest settings, from the engine thread to the audio thread.
using SoundFifo = SpscRing<SoundUpdate, 64>;
using GlobalsFifo = SpscRing<GlobalsUpdate, 16>;
} // namespace vek
