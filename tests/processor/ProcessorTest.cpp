/*
 * Runs the processor's audio callback block by block and checks what reaches the engine, the
 * queues and the output. Most tests build a Rig, which installs a recording engine and prepares
 * the processor; they then fill a MIDI buffer, a queue or an atomic setting, run a block, and read
 * the engine's call log and frame counter. The log notes how many frames had been rendered before
 * each call, which ties events to sample positions. The last tests load a synthetic ROM set and
 * drive the real sound engine, with its producer thread off so that runs can be compared.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "engine/SynthEngine.h"
#include "processor/VEKAudioProcessor.h"
#include "tests/processor/ProcessorFixtures.h"

using vek::test::FakeEngine;

namespace {

constexpr double kInternalRate = vek::kInternalRate;

// A processor ready to play on a recording engine. The ROM path must be declared before the
// processor, whose initialiser uses it; the path names a file that does not exist, so the
// romsLoaded argument alone decides whether the processor counts as loaded.
struct Rig
{
    juce::TemporaryFile noRoms;
    std::unique_ptr<VEKAudioProcessor> processor = std::make_unique<VEKAudioProcessor>(noRoms.getFile());
    // Not owned: the processor holds the engine, so this pointer is good for as long as the
    // processor is.
    FakeEngine* engine = nullptr;

    explicit Rig(double rate = 44100.0, bool romsLoaded = true)
    {
        auto e = std::make_unique<FakeEngine>();
        engine = e.get();
        processor->installEngineForTesting(std::move(e), romsLoaded);
        processor->prepareToPlay(rate, 512);
    }

    // The MIDI buffer is taken by reference so that a test can check afterwards what the block
    // left in it.
    juce::AudioBuffer<float> run(juce::MidiBuffer& midi, int samples = 512, int channels = 2)
    {
        juce::AudioBuffer<float> buffer(channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.75f, samples); // must be cleared
        processor->processBlock(buffer, midi);
        return buffer;
    }

    // Empties the queue, so a second call returns just what was added since. Each piece handed
    // over is appended, whether the bytes come in one piece or several.
    std::vector<std::uint8_t> queuedBytes()
    {
        std::vector<std::uint8_t> out;
        processor->midiByteFifo.consumeAll([&](const std::uint8_t* b, int n) { out.insert(out.end(), b, b + n); });
        return out;
    }
};

// Events given the same position stay in the order listed, because MidiBuffer adds a new event
// behind those already there.
juce::MidiBuffer midiOf(std::initializer_list<std::pair<std::vector<std::uint8_t>, int>> events)
{
    juce::MidiBuffer m;
    for (const auto& [bytes, position] : events)
        m.addEvent(bytes.data(), static_cast<int>(bytes.size()), position);
    return m;
}

// Returns n for a silent channel, so silence fails an upper bound: 512 is not within 102.
int firstNonZero(const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f)
            return i;
    return n;
}

} // namespace

TEST(ProcessBlock, WithoutRomsItIsSilentAndQueuesNothing)
{
    // A processor that never loaded ROMs, and one that holds an engine while the ROM flag is
    // still false: neither touches the engine or the byte queue.
    for (bool withEngine : {false, true})
    {
        juce::TemporaryFile noRoms;
        VEKAudioProcessor p(noRoms.getFile());
        FakeEngine* fake = nullptr;
        if (withEngine)
        {
            auto e = std::make_unique<FakeEngine>();
            fake = e.get();
            p.installEngineForTesting(std::move(e), false);
        }
        p.prepareToPlay(44100.0, 512);
        vek::SoundUpdate u{};
        u.track = 1;
        // A waiting sound and a raised panic count are work that a block with a live engine would
        // act on. Here both must be left alone, along with the notes.
        p.soundFifo.tryPush(u);
        p.panicCount.store(3);
        auto midi = midiOf({{{0x90, 60, 100}, 0}, {{0x90, 64, 100}, 200}});
        juce::AudioBuffer<float> buffer(2, 512);
        // A new AudioBuffer holds unset memory, so it is zeroed first. Channel 0 then gets a known
        // non-zero level, which the block has to clear.
        buffer.applyGain(0.0f);
        juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 0.5f, 512);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(buffer.getMagnitude(c, 0, 512), 0.0f);
        EXPECT_EQ(p.midiByteFifo.getNumReady(), 0);
        EXPECT_EQ(p.soundFifo.getNumReady(), 1) << "the queues wait for the engine";
        if (fake != nullptr)
        {
            EXPECT_EQ(fake->callCount, 0);
        }
    }
}

TEST(ProcessBlock, NotesStartAtTheirSamplePosition)
{
    for (double rate : {44100.0, 48000.0, kInternalRate})
    {
        Rig rig(rate);
        auto midi = midiOf({{{0x90, 60, 100}, 100}});
        const auto out = rig.run(midi);
        ASSERT_EQ(rig.engine->at(0).kind, FakeEngine::Midi);
        // The engine had rendered exactly what the first 100 samples needed when the note came.
        Rig silent(rate);
        // The second rig measures how many internal frames 100 output samples take, so the test
        // needs no knowledge of the rate converter's arithmetic. The note must have arrived at
        // just that count.
        juce::MidiBuffer none;
        silent.run(none, 100);
        EXPECT_EQ(rig.engine->at(0).framesBefore, silent.engine->framesRendered) << rate;
        for (int c = 0; c < 2; ++c)
        {
            const int first = firstNonZero(out.getReadPointer(c), 512);
            // The recording engine gives zeros until a note is held, so sound before sample 100
            // would mean the note was applied early. The two samples above 100 leave room for the
            // conversion between rates.
            EXPECT_GE(first, 100) << rate;
            EXPECT_LE(first, 102) << rate;
        }
    }
}

TEST(ProcessBlock, EventsAtOnePositionAndPastTheEndKeepBufferOrder)
{
    Rig rig;
    auto midi = midiOf(
        {{{0x90, 60, 1}, 50}, {{0x90, 61, 2}, 50}, {{0x80, 60, 0}, 50}, {{0x90, 62, 3}, 700}, {{0x90, 63, 4}, 5000}});
    rig.run(midi);
    const auto& e = *rig.engine;
    ASSERT_EQ(e.callCount, 5);
    // The third entry is the note-off for key 60, so it must come after both note-ons at the same
    // position.
    const std::uint8_t keys[5] = {60, 61, 60, 62, 63};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(e.at(i).kind, FakeEngine::Midi);
        EXPECT_EQ(e.at(i).bytes[1], keys[i]) << i;
    }
    // The frame counter does not go backwards, so if the first and third events agree, the second
    // one between them does too.
    EXPECT_EQ(e.at(0).framesBefore, e.at(2).framesBefore) << "nothing rendered between same-position events";
    EXPECT_EQ(e.at(3).framesBefore, e.framesRendered) << "a position past the block counts as its end";
    EXPECT_EQ(e.at(4).framesBefore, e.framesRendered);
}

// The engine gets complete channel messages, with status 0x80 to 0xEF and all their data bytes,
// while the byte queue gets the host's events as they are. System messages and cut-off ones
// therefore show up in the queue alone.
TEST(ProcessBlock, OnlyCompleteChannelMessagesReachTheEngineButEveryEventIsQueued)
{
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        bool applied;
    };
    // Program change (0xC5) and channel pressure (0xD0) are complete with one data byte; 0x90 and
    // 0xB0 need two. 0xEF is the highest channel status, just below the system messages.
    const std::vector<Case> cases = {
        {{0x90, 0x3C, 0x64}, true},
        {{0x90, 0x3C}, false},
        {{0xC5, 0x10}, true},
        {{0xD0, 0x40}, true},
        {{0xE0, 0x00, 0x40}, true},
        {{0xB0, 0x07}, false},
        {{0xF8}, false},
        {{0xF0, 0x0F, 0x06, 0x00, 0xF7}, false},
        {{0xF2, 0x01, 0x02}, false},
        {{0xEF, 0x01, 0x02}, true},
    };
    Rig rig;
    juce::MidiBuffer midi;
    std::vector<std::uint8_t> all;
    int position = 0;
    for (const auto& c : cases)
    {
        // Positions 10, 20 and so on up to 100 keep the cases in table order within the block.
        midi.addEvent(c.bytes.data(), static_cast<int>(c.bytes.size()), position += 10);
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    }
    const juce::MidiBuffer before = midi;
    rig.run(midi);

    // Walks the engine's log beside the table. A case that should not be applied uses up no log
    // entry, so a message let through by mistake puts the following comparisons out of step.
    std::size_t next = 0;
    for (const auto& c : cases)
    {
        if (!c.applied)
            continue;
        ASSERT_LT(next, static_cast<std::size_t>(rig.engine->callCount));
        const auto& call = rig.engine->at(next++);
        // The mask joins the two short kinds: 0xC5 and 0xD0 both give 0xC0, so two bytes. 0xE0
        // stays 0xE0, so three.
        const int length = (c.bytes[0] & 0xE0) == 0xC0 ? 2 : 3;
        EXPECT_EQ(call.byteCount, length);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.begin() + length, call.bytes.begin())) << int(c.bytes[0]);
    }
    // Catches extra calls after the last expected one, which the loop would not reach.
    EXPECT_EQ(next, static_cast<std::size_t>(rig.engine->callCount));
    EXPECT_EQ(rig.queuedBytes(), all);

    // The host's MIDI buffer leaves as it came.
    ASSERT_EQ(midi.getNumEvents(), before.getNumEvents());
    auto a = midi.cbegin();
    for (auto b = before.cbegin(); b != before.cend(); ++a, ++b)
    {
        EXPECT_EQ((*a).samplePosition, (*b).samplePosition);
        EXPECT_EQ(juce::MidiMessage((*a).data, (*a).numBytes).getRawDataSize(), (*b).numBytes);
        EXPECT_EQ(std::memcmp((*a).data, (*b).data, (size_t)(*b).numBytes), 0);
    }
}

TEST(ProcessBlock, AnEventTooBigForTheByteQueueIsDroppedWhole)
{
    Rig rig;
    // Leave 100 bytes of room.
    std::vector<std::uint8_t> filler(0x40000 - 1 - 100, 0xFE);
    ASSERT_TRUE(rig.processor->midiByteFifo.tryPushAll(filler.data(), static_cast<int>(filler.size())));
    std::vector<std::uint8_t> sysex(200, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    std::vector<std::uint8_t> exact(97, 0x22);
    exact.front() = 0xF0;
    exact.back() = 0xF7;
    // With 100 bytes free, the 200-byte message is refused and takes no room. The note leaves 97,
    // the 97-byte message fits exactly and leaves 0, and the final 3-byte note is refused.
    auto midi = midiOf({{sysex, 10}, {{0x90, 0x40, 0x7F}, 20}, {exact, 30}, {{0x80, 0x40, 0x00}, 40}});
    rig.run(midi);
    EXPECT_EQ(rig.engine->callCount, 2) << "both notes are applied whatever the queue";
    auto queued = rig.queuedBytes();
    ASSERT_EQ(queued.size(), filler.size() + 100);
    // Cuts off the filler so that just the bytes from this block are compared.
    std::vector<std::uint8_t> tail(queued.begin() + static_cast<long>(filler.size()), queued.end());
    std::vector<std::uint8_t> expected = {0x90, 0x40, 0x7F};
    expected.insert(expected.end(), exact.begin(), exact.end());
    EXPECT_EQ(tail, expected) << "the last note no longer fits and is dropped too";
}

TEST(ProcessBlock, VoiceCountIsClampedAndAppliedOnlyWhenItChanges)
{
    struct Case
    {
        int wanted, runs;
    };
    // The recording engine starts with 32 voices, so asking for 32 should cause no call at all; -1
    // marks that case.
    const Case cases[] = {{200, 128}, {0, 1}, {-7, 1}, {64, 64}, {128, 128}, {1, 1}, {32, -1}};
    for (const auto& c : cases)
    {
        Rig rig;
        rig.processor->voiceCount.store(c.wanted);
        juce::MidiBuffer none;
        rig.run(none);
        // The second block must not repeat the call. With 200 wanted the engine stands at 128, so
        // comparing the unclamped number would set it again in every block.
        rig.run(none);
        int sets = 0;
        for (int i = 0; i < rig.engine->callCount; ++i)
            if (rig.engine->at(i).kind == FakeEngine::SetVoices)
            {
                ++sets;
                EXPECT_EQ(rig.engine->at(i).value, c.runs) << c.wanted;
            }
        EXPECT_EQ(sets, c.runs < 0 ? 0 : 1) << c.wanted;
        EXPECT_EQ(rig.engine->voices, c.runs < 0 ? 32 : c.runs) << c.wanted;
    }
}

TEST(ProcessBlock, PanicChangesReleaseOnceAndQueuesAreApplied)
{
    Rig rig;
    vek::SoundUpdate u{};
    // Tracks 0 to 16 are valid. 17 and -1 lie just outside and must be taken from the queue
    // without being installed.
    for (int track : {1, 17, 16, -1, 0})
    {
        u.track = track;
        rig.processor->soundFifo.tryPush(u);
    }
    vek::GlobalsUpdate g{};
    for (int i = 0; i < 3; ++i)
    {
        // Every byte of a record holds its number, 1 to 3, so the midiMode that the engine logs
        // tells which record arrived.
        std::memset(static_cast<void*>(&g), i + 1, sizeof g);
        rig.processor->globalsFifo.tryPush(g);
    }
    rig.processor->panicCount.store(1);
    // Two raises before one block still give one release: the block looks at whether the count has
    // changed, not by how much.
    rig.processor->panicCount.store(2);
    juce::MidiBuffer none;
    rig.run(none);
    rig.run(none);

    std::vector<int> installed;
    int globals = 0, releases = 0;
    for (int i = 0; i < rig.engine->callCount; ++i)
    {
        const auto& call = rig.engine->at(i);
        if (call.kind == FakeEngine::Sound)
            installed.push_back(call.value);
        if (call.kind == FakeEngine::Globals)
        {
            ++globals;
            EXPECT_EQ(call.value, 3) << "only the newest settings record";
        }
        if (call.kind == FakeEngine::Release)
            ++releases;
    }
    // The valid tracks arrive in the order they were queued, and each sound is installed, unlike
    // the settings, where older records are passed over.
    EXPECT_EQ(installed, (std::vector<int>{1, 16, 0}));
    EXPECT_EQ(globals, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(rig.processor->soundFifo.getNumReady(), 0);
    EXPECT_EQ(rig.processor->globalsFifo.getNumReady(), 0);
}

TEST(ProcessBlock, GainIsSquaredAndMonoIsTheLeftChannel)
{
    // Builds the same events afresh for each rig, so that every run starts from equal input.
    auto midi = [] { return midiOf({{{0x90, 60, 100}, 37}, {{0x90, 67, 90}, 300}, {{0x80, 60, 0}, 301}}); };
    Rig full;
    auto m1 = midi();
    const auto reference = full.run(m1);
    // Without sound in the reference, the comparisons below would be zero against zero and prove
    // nothing.
    ASSERT_GT(reference.getMagnitude(0, 0, 512), 0.0f);

    Rig half;
    half.processor->gain.store(0.5f);
    auto m2 = midi();
    const auto quieter = half.run(m2);

    Rig mono;
    auto m3 = midi();
    const auto single = mono.run(m3, 512, 1);
    for (int i = 0; i < 512; ++i)
    {
        // Gain 0.5 squared is 0.25. Scaling a float by a power of two does not round here, so
        // exact equality can be asked for.
        ASSERT_EQ(quieter.getSample(0, i), reference.getSample(0, i) * 0.25f) << i;
        ASSERT_EQ(quieter.getSample(1, i), reference.getSample(1, i) * 0.25f) << i;
        // The recording engine's right channel is -0.5 times the left, so a mix of both would
        // show: their average would be 0.25 times the left.
        ASSERT_EQ(single.getSample(0, i), reference.getSample(0, i)) << i;
    }
    EXPECT_EQ(mono.engine->framesRendered, full.engine->framesRendered);

    // A gain outside 0..1 (from a damaged state record, say) never blasts: one that is not a
    // number mutes, the others act as the nearest end of the range.
    struct Bad
    {
        float gain;
        float factor; // times the gain-1 output
    };
    // Both infinities mute, as does the value that is not a number, while the finite 1e30 plays as
    // gain 1.
    const Bad bad[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
        {1e30f, 1.0f},
        {4.0f, 1.0f},
        {-0.5f, 0.0f},
    };
    for (const auto& b : bad)
    {
        Rig broken;
        broken.processor->gain.store(b.gain);
        auto m = midi();
        const auto out = broken.run(m);
        // Negative samples times 0 give -0, which compares equal to 0, so the muted cases need no
        // special handling.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(out.getSample(c, i), reference.getSample(c, i) * b.factor) << b.gain << " sample " << i;
    }
}

TEST(ProcessBlock, ABufferWithoutChannelsTakesTheMidiButRendersNothing)
{
    Rig rig;
    auto midi = midiOf({{{0x90, 60, 100}, 10}, {{0xF0, 0x01, 0xF7}, 20}});
    juce::AudioBuffer<float> empty(0, 512);
    rig.processor->processBlock(empty, midi);
    EXPECT_EQ(rig.engine->framesRendered, 0);
    // One call, for the note; the system exclusive message goes to the byte queue alone.
    EXPECT_EQ(rig.engine->callCount, 1);
    EXPECT_EQ(rig.queuedBytes(), (std::vector<std::uint8_t>{0x90, 60, 100, 0xF0, 0x01, 0xF7}));

    // The other empty shape, with channels but no samples, must not make the engine render either.
    juce::AudioBuffer<float> noSamples(2, 0);
    juce::MidiBuffer none;
    rig.processor->processBlock(noSamples, none);
    EXPECT_EQ(rig.engine->framesRendered, 0);
}

TEST(ProcessBlock, AFailedDesignIsSilentButStillTakesMidi)
{
    Rig rig;
    juce::MidiBuffer none;
    rig.run(none);
    // Taken as the base, since the engine's counter runs on from the block before. After the
    // failed prepare it has to stand still.
    const auto before = rig.engine->framesRendered;
    // At 1000 Hz the processor gets no usable rate converter, so it has nothing to render through.
    rig.processor->prepareToPlay(1000.0, 512);
    auto midi = midiOf({{{0x90, 60, 100}, 10}});
    const auto out = rig.run(midi);
    EXPECT_EQ(out.getMagnitude(0, 512), 0.0f);
    EXPECT_EQ(rig.engine->framesRendered, before);
    EXPECT_EQ(rig.engine->at(rig.engine->callCount - 1).kind, FakeEngine::Midi);
    EXPECT_EQ(rig.queuedBytes().size(), 3u);

    // Preparing again at a usable rate brings the sound back, with no new engine needed.
    rig.processor->prepareToPlay(48000.0, 512);
    auto again = midiOf({{{0x90, 64, 100}, 0}});
    EXPECT_GT(rig.run(again).getMagnitude(0, 512), 0.0f);
}

TEST(ProcessorTeardown, TheEngineGoesBeforeTheFirmwareImage)
{
    const vek::test::SyntheticRomFolder roms;
    // These start at 0, so a callback that did not run fails the size check below.
    std::size_t imageSizeSeen = 0;
    std::uint8_t firstByteSeen = 0;
    {
        VEKAudioProcessor p(roms.folder());
        ASSERT_TRUE(p.areRomsLoaded());
        ASSERT_EQ(p.firmwareImage().size(), vek::kFirmwareImageSize);
        auto e = std::make_unique<FakeEngine>();
        // Points into the processor itself. The engine's destructor reads through it, which works
        // only while the image is still intact.
        e->image = &p.firmwareImage();
        // Captures the locals outside the inner scope by reference; they outlive the processor,
        // whose end triggers this call.
        e->onDestroy = [&](const vek::FirmwareImage& image) {
            imageSizeSeen = image.size();
            firstByteSeen = image.empty() ? 0 : image[0];
        };
        p.installEngineForTesting(std::move(e));
    }
    EXPECT_EQ(imageSizeSeen, vek::kFirmwareImageSize);
    EXPECT_EQ(firstByteSeen, roms.firstImageByte());
}

TEST(ProcessorWithEngine, LoadedRomsBringTheSoundEngineThatTakesSoundsAndVoiceCounts)
{
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    // The test queues a sound itself, so no engine thread may produce sounds too.
    VEKAudioProcessor p(roms.folder(), {.startThread = false, .clock = {}});
    ASSERT_TRUE(p.areRomsLoaded());
    auto* engine = p.synthEngineForTesting();
    ASSERT_NE(engine, nullptr);
    p.prepareToPlay(44100.0, 512);

    vek::SoundUpdate u{};
    u.track = 3;
    // The pool slot is found again by this id at the end of the test.
    u.programId = 101;
    // A real sound record from the synthetic image, copied as raw bytes, so the engine is given
    // data in its own layout.
    const auto record = vek::readRomSoundRecord(p.firmwareImage(), 0);
    std::memcpy(&u.sound, record.data(), record.size());
    ASSERT_TRUE(p.soundFifo.tryPush(u));

    juce::MidiBuffer none;
    juce::AudioBuffer<float> buffer(2, 512);
    // One processor goes through all the cases, and each differs from the count before it: 128, 1,
    // 64, 1. The queued sound is taken in the first of these blocks.
    const int cases[][2] = {{200, 128}, {0, 1}, {64, 64}, {-3, 1}};
    for (const auto& c : cases)
    {
        p.voiceCount.store(c[0]);
        p.processBlock(buffer, none);
        EXPECT_EQ(engine->voices->voiceCount, c[1]) << c[0];
    }
    bool installed = false;
    // Compares addresses, not contents: the track must point at the pool slot itself, and an equal
    // copy elsewhere would not count.
    for (const auto& slot : engine->soundPool)
        installed = installed || (slot.programId == 101 && &slot.sound == engine->voices->tracks[3].sound);
    EXPECT_TRUE(installed) << "track 3 plays the pool slot of the sound it was sent";
}

TEST(ProcessorWithEngine, ANoteAtSample100IsHeardFrom100AtTheDeviceRate)
{
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    for (double rate : {44100.0, 48000.0})
    {
        // Identical runs at gain 1 and 0.5, stereo and mono.
        struct Run
        {
            float gain;
            int channels;
        };
        // Kept in the order run: 0 is full gain in stereo, 1 is half gain in stereo, 2 is full
        // gain in mono.
        std::vector<juce::AudioBuffer<float>> outs;
        for (const Run run : {Run{1.0f, 2}, Run{0.5f, 2}, Run{1.0f, 1}})
        {
            // No engine thread: its first sounds and settings would reach some runs and not others.
            VEKAudioProcessor p(roms.folder(), {.startThread = false, .clock = {}});
            ASSERT_NE(p.synthEngineForTesting(), nullptr);
            p.prepareToPlay(rate, 512);
            p.gain.store(run.gain);
            juce::AudioBuffer<float> buffer(run.channels, 512);
            const std::uint8_t on[3] = {0x90, 60, 100};
            juce::MidiBuffer midi;
            midi.addEvent(on, 3, 100);
            p.processBlock(buffer, midi);
            // Stores a copy of the samples, so they remain after this run's processor has gone.
            outs.push_back(buffer);
        }
        const auto& full = outs[0];
        const int first = firstNonZero(full.getReadPointer(0), 512);
        EXPECT_GE(first, 100) << rate;
        // Within one control tick (1 ms) and the filter's few samples of delay.
        EXPECT_LE(first, 100 + static_cast<int>(rate / 1000.0) + 12) << rate;
        EXPECT_GT(full.getMagnitude(0, first, 512 - first), 1e-3f) << rate;
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ(outs[1].getSample(0, i), full.getSample(0, i) * 0.25f) << rate << " " << i;
            ASSERT_EQ(outs[1].getSample(1, i), full.getSample(1, i) * 0.25f) << rate << " " << i;
            ASSERT_EQ(outs[2].getSample(0, i), full.getSample(0, i)) << rate << " " << i;
        }
    }
}

TEST(ProcessorWithEngine, BlockSizesDoNotChangeWhatIsHeard)
{
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    // A note on at 700 and off at 1500 (absolute samples), played in differently cut blocks.
    auto play = [&](const std::vector<int>& blocks, std::int64_t& ticks) {
        // No engine thread: its first sounds and settings would reach some runs and not others.
        VEKAudioProcessor p(roms.folder(), {.startThread = false, .clock = {}});
        // The largest block is announced as 4096 for every cut, so block length is the one thing
        // that differs between runs.
        p.prepareToPlay(48000.0, 4096);
        std::vector<float> out;
        int start = 0;
        for (int n : blocks)
        {
            juce::AudioBuffer<float> buffer(2, n);
            juce::MidiBuffer midi;
            const std::uint8_t on[3] = {0x90, 64, 110}, off[3] = {0x80, 64, 0};
            // The range includes the block's start but not its end, so each event falls into
            // exactly one block. With eight blocks of 512, the note-on at 700 is at offset 188 of
            // the second block and the note-off at 1500 is at offset 476 of the third.
            if (700 >= start && 700 < start + n)
                midi.addEvent(on, 3, 700 - start);
            if (1500 >= start && 1500 < start + n)
                midi.addEvent(off, 3, 1500 - start);
            p.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
            start += n;
        }
        ticks = static_cast<std::int64_t>(p.synthEngineForTesting()->tickCount);
        return out;
    };
    std::int64_t ticksWhole = 0, ticksCut = 0, ticksOdd = 0;
    const auto whole = play({4096}, ticksWhole);
    const auto cut = play({512, 512, 512, 512, 512, 512, 512, 512}, ticksCut);
    // Single-sample blocks put the cuts where they matter: the block starting at 700 is one sample
    // long and holds the note-on at offset 0. The note-off comes at offset 799 of the next. The
    // lengths add up to 4096 like the other two.
    const auto odd = play({1, 699, 1, 1300, 2095}, ticksOdd);
    ASSERT_GT(*std::max_element(whole.begin(), whole.end()), 1e-3f);
    // Equal tick counts show that the engine's control clock did not depend on where the blocks
    // were cut.
    EXPECT_EQ(ticksWhole, ticksCut);
    EXPECT_EQ(ticksWhole, ticksOdd);
    for (std::size_t i = 0; i < whole.size(); ++i)
    {
        // The small tolerance leaves room for float rounding, which may differ when the same span
        // is rendered in other pieces.
        ASSERT_NEAR(cut[i], whole[i], 1e-6) << i;
        ASSERT_NEAR(odd[i], whole[i], 1e-6) << i;
    }
}
