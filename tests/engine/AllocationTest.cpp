// Nothing on the audio path allocates: this binary's global operator new counts the allocations
// made while a second of audio at 128 voices is rendered with notes, controllers, sound installs
// and settings records arriving between the blocks.
#include <gtest/gtest.h>

#include "EngineRig.h"
#include "engine/EffectsUnit.h"
#include "tests/support/CountingAllocator.h"

using vek::test::alloc::allocations;
using vek::test::alloc::counting;

using namespace vek;
using namespace vek::test;
namespace tr = vek::testrom;

// Only the stretch between the two writes to counting is measured. The peak voice count checked at
// the end shows that the run really was under full load; without it, zero allocations could come
// from a nearly idle engine.
TEST(Allocation, TheAudioPathAllocatesNothing)
{
    EngineRig rig;
    rig.vm().setVoiceCount(128);

    // Everything that arrives from the engine thread is prepared before counting starts.
    tr::SoundDescription s = tr::threeBlockSound();
    for (auto& b : s.voice)
    {
        b.lfoDepth = 40;
        b.lfoRate = 20;
        b.lfoPitchDepth = 10;
        b.filterACutoff = 90;
        b.filterModSource = 0;
        b.filterModDepth = 30;
        b.envelope[2].time = {5, 10, 10, 30};
    }
    SoundUpdate updates[2];
    for (int i = 0; i < 2; ++i)
    {
        updates[i].track = 1 + i;
        updates[i].programId = i == 0 ? 0 : 321;
        const auto bytes = tr::encodeSound(s);
        std::copy(bytes.begin(), bytes.end(), updates[i].sound.begin());
    }
    // The first record keeps the defaults; the second selects two layers, on tracks 1 and 2, and
    // effect type 3.
    GlobalsUpdate settings[2] = {defaultSettings(), defaultSettings()};
    settings[1].firstSelectedTrack = 1;
    settings[1].layerCount = 2;
    settings[1].layerTracks[1] = 2;
    settings[1].effectType = 3;
    installTrackSound(*rig.engine, updates[0]);

    constexpr int kBlock = 256;
    std::vector<float> left(kBlock), right(kBlock);
    // Rendered before counting starts, so work done only on the first block is not measured.
    renderInternalFrames(*rig.engine, left.data(), right.data(), kBlock); // warm-up

    counting = true;
    int key = 21;
    int sounding = 0;
    // 29762 frames are rounded up to whole blocks: 117 blocks, 29952 frames.
    for (int block = 0; block * kBlock < 29762; ++block)
    {
        for (int n = 0; n < 6; ++n)
        {
            const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(key), 100};
            handleMidiEvent(*rig.engine, on, 3);
            // Releases the key 29 steps back in the cycle of 88 keys from 21 to 108: key 50
            // releases 21, key 49 releases 108. Offs are sent in one block out of three, so notes
            // pile up towards the voice limit.
            const std::uint8_t off[3] = {0x80, static_cast<std::uint8_t>(key >= 50 ? key - 29 : key + 59), 0};
            if (block % 3 == 0)
                handleMidiEvent(*rig.engine, off, 3);
            key = key >= 108 ? 21 : key + 1;
        }
        // Controller 64, the sustain pedal, is down for four blocks and up for the next four, so
        // releases arrive in both states.
        const std::uint8_t controllers[][3] = {{0xB0, 1, static_cast<std::uint8_t>(block & 127)},
                                               {0xB0, 7, 100},
                                               {0xB0, 64, static_cast<std::uint8_t>(block % 8 < 4 ? 127 : 0)},
                                               {0xE0, 0, static_cast<std::uint8_t>(block & 127)},
                                               {0xD0, 40, 0},
                                               {0xB0, 101, 0},
                                               {0xB0, 6, 2}};
        for (const auto& m : controllers)
            handleMidiEvent(*rig.engine, m, 3);
        // Blocks 0, 20, 40 install the first update and blocks 10, 30, 50 the second.
        if (block % 10 == 0)
            installTrackSound(*rig.engine, updates[block % 20 == 0 ? 0 : 1]);
        if (block % 15 == 0)
            applyGlobals(*rig.engine, settings[(block / 15) % 2]);
        renderInternalFrames(*rig.engine, left.data(), right.data(), kBlock);
        // Keeps the peak, because the count may have dropped again by the last block.
        sounding = std::max(sounding, rig.voicesSounding());
    }
    // Counting stops before the checks, since the test framework may allocate by itself.
    counting = false;

    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(sounding, 128) << "the scenario reaches the full voice count";
}

// The reverb-network algorithms, run directly on the effects unit through selection, parameter
// loads and a second of noise.
TEST(Allocation, TheNetworkAlgorithmsAllocateNothing)
{
    // The unit is created before counting, so its own allocation is left out.
    auto unit = std::make_unique<EffectsUnit>();
    EffectBlock block{};
    block.fill(0x200000);
    std::uint32_t seed = 1;
    // The counter is shared by the whole binary, so counts from an earlier test must be cleared.
    allocations = 0;
    counting = true;
    for (int alg : {1, 5, 6, 8, 9})
    {
        setEffectAlgorithm(*unit, alg);
        loadEffectParameters(*unit, block);
        for (int n = 0; n < 29762; ++n)
        {
            std::int16_t in[8];
            for (auto& x : in)
            {
                // The sample is taken from the upper 16 bits, as the low bits of such a generator
                // repeat after short periods.
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<std::int16_t>(seed >> 16);
            }
            std::int16_t out[2];
            runEffect(*unit, in, out);
        }
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}
