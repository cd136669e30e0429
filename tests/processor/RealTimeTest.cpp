// processBlock on the audio thread must neither allocate nor take a lock once warmed up. This test
// binary replaces the global allocation functions and interposes the pthread mutex lock so that
// both are counted while a block is processed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

#include "engine/SynthEngine.h"
#include "processor/VEKAudioProcessor.h"
#include "tests/processor/ProcessorFixtures.h"
#include "tests/support/CountingAllocator.h"

namespace {
std::atomic<long> mutexLocks{0};
} // namespace

using vek::test::alloc::allocations;
using vek::test::alloc::counting;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer interposes the lock itself to see every lock taken: the count passes each call
// on to the next definition in load order, ThreadSanitizer's, instead of going round it to glibc.
// (The allocation functions forward to malloc, which ThreadSanitizer intercepts as well.)
namespace {
using MutexLock = int (*)(pthread_mutex_t*);
std::atomic<MutexLock> nextMutexLock{nullptr};
} // namespace
extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    MutexLock next = nextMutexLock.load(std::memory_order_acquire);
    if (next == nullptr)
    {
        next = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        nextMutexLock.store(next, std::memory_order_release);
    }
    if (counting)
        mutexLocks.fetch_add(1);
    return next(m);
}
#else
// glibc exports the same function under its internal name; bind to that version explicitly.
extern "C" int vekRealMutexLock(pthread_mutex_t* m);
__asm__(".symver vekRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    if (counting)
        mutexLocks.fetch_add(1);
    return vekRealMutexLock(m);
}
#endif

void runBlocks(bool realEngine);

TEST(ProcessBlockRealTime, NoAllocationOrLockAfterWarmUp)
{
    // The counters themselves must see what they are meant to see.
    counting = true;
    auto* probe = new int(3);
    delete probe;
    {
        std::mutex m;
        std::lock_guard<std::mutex> lock(m);
    }
    counting = false;
    ASSERT_GE(allocations.exchange(0), 1);
    ASSERT_GE(mutexLocks.exchange(0), 1);

    // Once with the recording engine (the processor's own work alone), once with the sound engine.
    for (bool realEngine : {false, true})
    {
        SCOPED_TRACE(realEngine ? "sound engine" : "recording engine");
        runBlocks(realEngine);
    }
}

void runBlocks(bool realEngine)
{
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    // The test queues sounds and settings itself, so no engine thread may produce them too.
    VEKAudioProcessor p(roms.folder(), {.startThread = false, .clock = {}});
    ASSERT_TRUE(p.areRomsLoaded());
    ASSERT_NE(p.synthEngineForTesting(), nullptr);
    if (!realEngine)
        p.installEngineForTesting(std::make_unique<vek::test::FakeEngine>());
    p.prepareToPlay(44100.0, 512);

    std::vector<std::uint8_t> sysex(300, 0x21);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    std::vector<juce::MidiBuffer> blocks(24);
    for (std::size_t b = 0; b < blocks.size(); ++b)
    {
        const auto key = static_cast<std::uint8_t>(40 + b);
        const std::uint8_t on[3] = {0x90, key, 100}, off[3] = {0x80, key, 0}, bend[3] = {0xE0, 0, 0x50};
        blocks[b].addEvent(on, 3, 3);
        blocks[b].addEvent(bend, 3, 3);
        blocks[b].addEvent(sysex.data(), static_cast<int>(sysex.size()), 200);
        blocks[b].addEvent(off, 3, 511);
        blocks[b].addEvent(on, 3, 9999);
    }
    juce::AudioBuffer<float> buffer(2, 512);
    vek::SoundUpdate sound{};
    const auto record = vek::readRomSoundRecord(p.firmwareImage(), 0);
    std::memcpy(&sound.sound, record.data(), record.size());
    const vek::GlobalsUpdate globals = vek::test::playableSettings();

    auto block = [&](std::size_t b) {
        sound.track = static_cast<int>(b % 16) + 1;
        sound.programId = static_cast<int>(b % 5) + 1;
        p.soundFifo.tryPush(sound);
        p.soundFifo.tryPush(sound);
        p.globalsFifo.tryPush(globals);
        p.panicCount.store(static_cast<int>(b / 3));
        p.voiceCount.store(b < 10 ? 32 : 200);
        p.gain.store(b % 2 == 0 ? 0.7f : 1.0f);
        counting = true;
        p.processBlock(buffer, blocks[b]);
        counting = false;
        p.midiByteFifo.discardAll();
    };
    for (std::size_t b = 0; b < 4; ++b)
        block(b);
    allocations = 0;
    mutexLocks = 0;
    for (std::size_t b = 4; b < blocks.size(); ++b)
        block(b);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(mutexLocks.load(), 0);
    EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.0f) << "the blocks were played, not skipped";
}
