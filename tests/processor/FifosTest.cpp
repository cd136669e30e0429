/*
 * Checks the ring buffer that carries sounds, globals and MIDI bytes between one producer thread
 * and one consumer thread. The single-threaded tests cover capacity, order across the wrap,
 * refused pushes and the calls that empty the ring. The last test runs a real producer against a
 * real consumer and looks for lost, reordered or torn records.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "processor/Fifos.h"

namespace {

// Appends instead of assigning, so the result is complete and in order even if wrapped contents
// are handed over as more than one contiguous run.
template <typename T, int C>
std::vector<T> drain(vek::SpscRing<T, C>& ring)
{
    std::vector<T> out;
    ring.consumeAll([&](const T* items, int n) { out.insert(out.end(), items, items + n); });
    return out;
}

} // namespace

TEST(SpscRing, CapacitiesLeaveOneSlotFree)
{
    EXPECT_EQ(vek::SoundFifo::capacity, 64);
    EXPECT_EQ(vek::GlobalsFifo::capacity, 16);
    EXPECT_EQ(vek::MidiByteFifo::capacity, 0x40000);
    static_assert(sizeof(vek::SoundUpdate) == 212);
    static_assert(sizeof(vek::GlobalsUpdate) == 209);

    auto sounds = std::make_unique<vek::SoundFifo>();
    vek::SoundUpdate u{};
    for (int i = 0; i < 63; ++i)
    {
        u.track = i;
        ASSERT_TRUE(sounds->tryPush(u)) << i;
    }
    // With 64 slots the ring is full at 63 entries, so this 64th push is refused and the count
    // stays at 63.
    EXPECT_FALSE(sounds->tryPush(u));
    EXPECT_EQ(sounds->getNumReady(), 63);
    EXPECT_EQ(sounds->getFreeSpace(), 0);

    auto bytes = std::make_unique<vek::MidiByteFifo>();
    std::vector<std::uint8_t> big(0x40000 - 1, 0x42);
    EXPECT_FALSE(bytes->tryPushAll(big.data(), 0x40000)) << "the whole capacity never fits";
    EXPECT_EQ(bytes->getNumReady(), 0);
    // 0x3FFFF bytes, one less than the capacity, fill the ring exactly.
    EXPECT_TRUE(bytes->tryPushAll(big.data(), static_cast<int>(big.size())));
    EXPECT_EQ(bytes->getFreeSpace(), 0);
}

TEST(SpscRing, WrapsAroundInOrderAndPushesAllOrNothing)
{
    vek::SpscRing<int, 8> ring;
    std::vector<int> expected;
    int next = 0;
    // Walk the indices around the ring several times with pushes of varying sizes.
    for (int round = 0; round < 20; ++round)
    {
        // Sizes cycle through 1 to 5 while the ring holds 7 and is drained every third round.
        // Rounds 0 to 2 push 1 + 2 + 3 = 6; round 3 pushes 4, so round 4 finds 3 free slots and
        // its 5 items are refused whole. Numbers of a refused push are used again, since next
        // moves only on success.
        const int n = 1 + round % 5;
        std::vector<int> items(static_cast<std::size_t>(n));
        std::iota(items.begin(), items.end(), next);
        const bool fits = n <= ring.getFreeSpace();
        EXPECT_EQ(ring.tryPushAll(items.data(), n), fits) << round;
        if (fits)
        {
            expected.insert(expected.end(), items.begin(), items.end());
            next += n;
        }
        if (round % 3 == 2)
        {
            EXPECT_EQ(drain(ring), expected) << round;
            expected.clear();
        }
    }
    EXPECT_EQ(drain(ring), expected);

    // A push that does not fit leaves what was there untouched.
    const int four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(ring.tryPushAll(four, 4));
    EXPECT_FALSE(ring.tryPushAll(four, 4));
    EXPECT_EQ(drain(ring), (std::vector<int>{1, 2, 3, 4}));
}

TEST(SpscRing, NewestAndDiscardReleaseEverything)
{
    vek::SpscRing<int, 4> ring;
    for (int i = 0; i < 5; ++i) // move the indices off zero so the newest entry sits across the wrap
    {
        ring.tryPush(i);
        ring.discardAll();
    }
    ring.tryPush(10);
    ring.tryPush(11);
    ring.tryPush(12);
    int seen = -1;
    // The return value counts all entries released, while the callback sees just the last one. On
    // an empty ring the result is 0 and the callback is not run, so seen keeps 12.
    EXPECT_EQ(ring.consumeNewest([&](const int& v) { seen = v; }), 3);
    EXPECT_EQ(seen, 12);
    EXPECT_EQ(ring.getNumReady(), 0);
    EXPECT_EQ(ring.consumeNewest([&](const int&) { seen = -2; }), 0);
    EXPECT_EQ(seen, 12);

    ring.tryPush(20);
    ring.tryPush(21);
    EXPECT_EQ(ring.discardAll(), 2);
    EXPECT_TRUE(ring.tryPush(22)) << "the producer carries on after a discard";
    EXPECT_EQ(drain(ring), std::vector<int>{22});
}

TEST(SpscRing, TwoThreadsSeeEveryRecordWholeAndInOrder)
{
    struct Record
    {
        std::uint32_t sequence;
        std::uint32_t payload[13];
        // Holds the sequence number XORed with all 13 payload words, so a record mixed from two
        // writes would almost surely fail the comparison.
        std::uint32_t check;
    };
    auto ring = std::make_unique<vek::SpscRing<Record, 64>>();
    constexpr std::uint32_t total = 100000;
    std::thread producer([&] {
        for (std::uint32_t s = 0; s < total;)
        {
            Record r{};
            r.sequence = s;
            r.check = s;
            for (std::uint32_t k = 0; k < 13; ++k)
            {
                r.payload[k] = s * 31u + k;
                r.check ^= r.payload[k];
            }
            // A full ring refuses the push; s then stays put and the same record is built and
            // tried again.
            if (ring->tryPush(r))
                ++s;
            else
                std::this_thread::yield();
        }
    });
    std::uint32_t expected = 0;
    bool intact = true;
    while (expected < total)
    {
        ring->consumeAll([&](const Record* items, int n) {
            for (int i = 0; i < n; ++i)
            {
                std::uint32_t check = items[i].sequence;
                for (auto p : items[i].payload)
                    check ^= p;
                // Collects the result in one flag, so a failure gives a single message instead of
                // up to 100000.
                intact = intact && items[i].sequence == expected && check == items[i].check;
                ++expected;
            }
        });
    }
    producer.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(ring->getNumReady(), 0);
}
