/*
 * Tests the byte record through which the processor saves and restores its state: a four-byte
 * magic, the gain, a length-prefixed chunk, the voice count, the editor width and height, and a
 * closing 1. Helpers build records, whole or cut short, push them in through setState, and decode
 * what getState returns. Without ROMs no engine runs, so the chunk waits in pendingUiState and is
 * saved from there. With ROMs a restored chunk restarts the engine thread, so those tests wait for
 * engineRunning and take engineMutex around the model's memory.
 */
#include <gtest/gtest.h>

#include "tests/support/Eventually.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "ui/Ui.h"
#include "ui/UiState.h"
#include "tests/processor/ProcessorFixtures.h"

#include "processor/VEKAudioProcessor.h"

using namespace std::chrono_literals;
using vek::test::eventually;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Writes the low byte first, whatever the host's byte order: 100 becomes 64 00 00 00. The shift
// works on an unsigned copy, so a negative value gives its two's complement bytes, -1 being FF FF
// FF FF.
void putInt(Bytes& b, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void putFloat(Bytes& b, float f)
{
    // Copies the bits instead of converting the value, so NaN and the infinities reach the record
    // too. 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    putInt(b, static_cast<std::int32_t>(u));
}

// The first 8 bytes of a record. The truncated cases start from this and add only as much as they
// need.
Bytes head(float gain)
{
    Bytes b{'2', 'K', 'E', 'V'};
    putFloat(b, gain);
    return b;
}

// A complete record as the processor writes it.
Bytes record(float gain, const Bytes& chunk, std::int32_t voices, std::int32_t width, std::int32_t height)
{
    Bytes b = head(gain);
    putInt(b, static_cast<std::int32_t>(chunk.size()));
    b.insert(b.end(), chunk.begin(), chunk.end());
    putInt(b, voices);
    putInt(b, width);
    putInt(b, height);
    // The closing field, which parse also expects to be 1. Seven four-byte fields plus the chunk
    // give the 28 + N bytes that parse checks.
    putInt(b, 1);
    return b;
}

Bytes getState(VEKAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    const auto* d = static_cast<const std::uint8_t*>(block.getData());
    return Bytes(d, d + block.getSize());
}

void setState(VEKAudioProcessor& p, const Bytes& b) { p.setStateInformation(b.data(), static_cast<int>(b.size())); }

struct Observed
{
    float gain;
    int voices, width, height;
    Bytes chunk;
};

// Reads a record the processor wrote; a malformed one fails the test.
Observed parse(const Bytes& b)
{
    // Zeroed first, because the early returns below hand this back after a failed check.
    Observed o{};
    // ASSERT_GE cannot be used in a function that returns a value, so the failure is recorded here
    // and the explicit return keeps intAt from reading past the end.
    EXPECT_GE(b.size(), 28u);
    if (b.size() < 28)
        return o;
    // The reverse of putInt. It does no bounds check, so the size must be established before each
    // call.
    auto intAt = [&](std::size_t at) {
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<std::uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
        return static_cast<std::int32_t>(u);
    };
    EXPECT_EQ(0, std::memcmp(b.data(), "2KEV", 4));
    const std::uint32_t g = static_cast<std::uint32_t>(intAt(4));
    std::memcpy(&o.gain, &g, 4);
    // A negative length cannot pass the size check: as size_t, -1 plus 28 wraps to 27, below the
    // minimum already required, and lengths under -28 become huge.
    const auto n = static_cast<std::size_t>(intAt(8));
    EXPECT_EQ(b.size(), 28 + n) << "a record is 28 + N bytes";
    if (b.size() != 28 + n)
        return o;
    // The fields after the chunk shift by N. With a 3-byte chunk, voices are at 15, width at 19,
    // height at 23 and the closing 1 at 27, in 31 bytes.
    o.chunk.assign(b.begin() + 12, b.begin() + 12 + static_cast<std::ptrdiff_t>(n));
    o.voices = intAt(12 + n);
    o.width = intAt(16 + n);
    o.height = intAt(20 + n);
    EXPECT_EQ(intAt(24 + n), 1);
    return o;
}

} // namespace

TEST(StateRecord, AFreshProcessorWithoutRomsSavesTheDefaultRecordOverWhateverTheBlockHeld)
{
    // TemporaryFile picks an unused name without creating anything, so the processor is given a
    // ROM folder that does not exist.
    juce::TemporaryFile noRoms;
    VEKAudioProcessor p(noRoms.getFile());
    ASSERT_FALSE(p.areRomsLoaded());

    juce::MemoryBlock block(1 << 20, true); // a large block comes back the record's size
    p.getStateInformation(block);
    // Magic, gain 1.0, chunk length 0, 32 voices, width 0, height 0, closing 1.
    const Bytes expected{0x32, 0x4B, 0x45, 0x56, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    const auto* d = static_cast<const std::uint8_t*>(block.getData());
    EXPECT_EQ(Bytes(d, d + block.getSize()), expected);
}

TEST(StateRecord, RestoringWithoutRomsFollowsTheRecordAsFarAsItGoes)
{
    // Before each case: gain 0.5, 64 voices, 1024 x 96, pending "P0".
    const Bytes p0{'P', '0'};
    const Bytes before = record(0.5f, p0, 64, 1024, 96);
    const Bytes full = record(0.75f, {'a', 'b', 'c'}, 100, 2048, 192);
    auto withTrailing = full;
    withTrailing.insert(withTrailing.end(), {9, 9, 9, 9, 9});
    // Announces 10 chunk bytes but holds 9.
    auto cutInChunk = head(0.25f);
    putInt(cutInChunk, 10);
    cutInChunk.insert(cutInChunk.end(), 9, 'x');
    // The 20 bytes that follow would suffice for an empty chunk and its trailing fields, so it is
    // the sign of the length that ends the reading.
    auto negativeN = head(0.25f);
    putInt(negativeN, -1);
    negativeN.insert(negativeN.end(), 20, 0);
    // The voice count is complete here and says 1, but the width has only three bytes. The case
    // expects 32 voices and size 0 x 0, so the complete count is not applied on its own.
    auto cutAfterChunk = head(0.25f);
    putInt(cutAfterChunk, 3);
    cutAfterChunk.insert(cutAfterChunk.end(), {'a', 'b', 'c', 1, 0, 0, 0, 2, 0, 0});
    Bytes shortGain{'2', 'K', 'E', 'V', 0x00, 0x80};

    // Expected results by how far the record goes. A wrong magic changes nothing. After a good
    // magic, a missing gain reads as 0, and a record that ends before the length resets voices to
    // 32 and the size to 0 x 0 but keeps the pending chunk. A bad length or short chunk changes
    // the gain alone. An empty chunk leaves "P0" pending. Voices are limited to 1 to 128, so -7
    // gives 1 and 500 gives 128.
    const struct
    {
        const char* what;
        Bytes input;
        float gain;
        int voices, width, height;
        Bytes pending;
    } cases[] = {
        {"empty", {}, 0.5f, 64, 1024, 96, p0},
        {"three bytes", {'2', 'K', 'E'}, 0.5f, 64, 1024, 96, p0},
        {"another magic", {'V', 'E', 'K', '2', 0, 0, 0x80, 0x3F, 0, 0, 0, 0}, 0.5f, 64, 1024, 96, p0},
        {"magic in the wrong case", {'2', 'k', 'e', 'v', 0, 0, 0x80, 0x3F, 0, 0, 0, 0}, 0.5f, 64, 1024, 96, p0},
        {"magic alone", {'2', 'K', 'E', 'V'}, 0.0f, 32, 0, 0, p0},
        {"magic and part of the gain", shortGain, 0.0f, 32, 0, 0, p0},
        {"magic and gain", head(0.25f), 0.25f, 32, 0, 0, p0},
        {"negative length", negativeN, 0.25f, 64, 1024, 96, p0},
        {"cut inside the chunk", cutInChunk, 0.25f, 64, 1024, 96, p0},
        {"cut after the chunk", cutAfterChunk, 0.25f, 32, 0, 0, {'a', 'b', 'c'}},
        {"complete", full, 0.75f, 100, 2048, 192, {'a', 'b', 'c'}},
        {"trailing bytes", withTrailing, 0.75f, 100, 2048, 192, {'a', 'b', 'c'}},
        {"no chunk", record(0.75f, {}, 100, 2048, 192), 0.75f, 100, 2048, 192, p0},
        {"voices 0", record(0.75f, {}, 0, 2048, 192), 0.75f, 1, 2048, 192, p0},
        {"voices -7", record(0.75f, {}, -7, 2048, 192), 0.75f, 1, 2048, 192, p0},
        {"voices 500", record(0.75f, {}, 500, 2048, 192), 0.75f, 128, 2048, 192, p0},
        {"voices INT_MIN", record(0.75f, {}, INT_MIN, 2048, 192), 0.75f, 1, 2048, 192, p0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::TemporaryFile noRoms;
        VEKAudioProcessor p(noRoms.getFile());
        // Sets values that differ from the defaults, so a field left alone can be told from one
        // that was reset.
        setState(p, before);
        setState(p, c.input);
        const Observed o = parse(getState(p));
        EXPECT_EQ(o.gain, c.gain);
        EXPECT_EQ(o.voices, c.voices);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.chunk, c.pending);
        EXPECT_EQ(p.pendingUiState, c.pending);
    }

    // A null pointer or a negative count is no record at all.
    juce::TemporaryFile noRoms;
    VEKAudioProcessor p(noRoms.getFile());
    setState(p, before);
    p.setStateInformation(nullptr, 1000);
    p.setStateInformation(before.data(), -5);
    EXPECT_EQ(getState(p), before);
}

// A gain that is not finite becomes 0, others are limited to 0 to 1. Width and height are treated
// separately: positive values are limited to 512 to 4096 and 48 to 384, 0 stays 0, and a negative
// becomes 0, so -3 x 200 gives 0 x 200.
TEST(StateRecord, GainAndEditorSizeFromARecordStayWithinTheirRanges)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float gain;
        int width, height;
        float gainAfter;
        int widthAfter, heightAfter;
    } cases[] = {
        {std::nanf(""), 1024, 96, 0.0f, 1024, 96},
        {inf, 100000, 100000, 0.0f, 4096, 384},
        {-inf, 1, 1, 0.0f, 512, 48},
        {-0.5f, -3, 200, 0.0f, 0, 200},
        {1e30f, 0, 0, 1.0f, 0, 0},
        {0.3f, 4096, 384, 0.3f, 4096, 384},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.gain << " " << c.width << "x" << c.height);
        juce::TemporaryFile noRoms;
        VEKAudioProcessor p(noRoms.getFile());
        setState(p, record(c.gain, {}, 32, c.width, c.height));
        EXPECT_EQ(p.gain.load(), c.gainAfter);
        EXPECT_EQ(p.editorWidth.load(), c.widthAfter);
        EXPECT_EQ(p.editorHeight.load(), c.heightAfter);
    }
}

TEST(StateRecord, WithoutRomsARecordComesBackByteForByte)
{
    // The factor 31 is odd, so the pattern runs through all 256 byte values before repeating, and
    // a lost or shifted byte shows up in the comparison.
    Bytes big(20000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 31u + 7u);
    // These values lie within the accepted ranges, some right at the limits, because a limited
    // value would not come back unchanged.
    const Bytes records[] = {
        record(0.25f, {'a', 'b', 'c'}, 100, 2048, 192),
        record(1.0f, big, 1, 0, 0),
        record(0.0f, {'V', 'E', 'K', 'U', 'I', 2, 0xFF}, 128, 512, 48),
    };
    for (const Bytes& r : records)
    {
        juce::TemporaryFile noRoms;
        VEKAudioProcessor p(noRoms.getFile());
        setState(p, r);
        EXPECT_EQ(getState(p), r);
        // and again, through a second processor, as a settings file would carry it
        juce::TemporaryFile noRoms2;
        VEKAudioProcessor q(noRoms2.getFile());
        setState(q, getState(p));
        EXPECT_EQ(getState(q), r);
    }
}

TEST(StateRecord, WithRomsAChunkRestartsTheEngineAndIsSavedAtOnce)
{
    // Declared before the processor, so the folder object is destroyed after it.
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    VEKAudioProcessor p(roms.folder());
    ASSERT_TRUE(p.areRomsLoaded());
    EXPECT_TRUE(p.startedChunk().empty()) << "construction starts from an empty chunk";
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));

    // A restore restarts the thread with the saved chunk; a save before the new thread is running
    // still carries that chunk, not an empty one.
    const Bytes saved{'V', 'E', 'K', 'U', 'I', 2, 1, 2, 3};
    setState(p, record(0.5f, saved, 40, 1024, 96));
    EXPECT_EQ(p.startedChunk(), saved);
    EXPECT_TRUE(p.pendingUiState.empty());
    // The new thread may already be running, and then the save comes from the model instead. The
    // next test forces the waiting state.
    if (!p.engineRunning.load())
    {
        EXPECT_EQ(parse(getState(p)).chunk, saved);
    }
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));

    // No chunk: the settings change, the running thread stays.
    setState(p, record(0.125f, {}, 16, 2048, 192));
    EXPECT_TRUE(p.engineRunning.load()) << "a restart clears the running flag at once";
    EXPECT_EQ(p.startedChunk(), saved);
    const Observed o = parse(getState(p));
    EXPECT_EQ(o.gain, 0.125f);
    EXPECT_EQ(o.voices, 16);
    EXPECT_EQ(o.width, 2048);
    EXPECT_EQ(o.height, 192);
}

TEST(StateRecord, ASaveStraightAfterARestoreCarriesTheRestoredChunk)
{
    // The window between the restart and the new thread's running flag, made certain: the test
    // holds the engine mutex, so the new thread waits at the start of its start phase.
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    VEKAudioProcessor p(roms.folder());
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
    const Bytes saved{'V', 'E', 'K', 'U', 'I', 2, 9};
    {
        std::unique_lock<std::mutex> hold(p.engineMutex, std::defer_lock);
        // The old thread must be stopped before the mutex is taken, or it could not finish.
        p.stopEngineThread();
        hold.lock();
        // The restore and the save below run while this thread holds the mutex. A std::mutex is
        // not recursive, so neither may lock it on this path or the test would hang.
        setState(p, record(0.5f, saved, 40, 1024, 96));
        EXPECT_FALSE(p.engineRunning.load());
        const Observed o = parse(getState(p));
        EXPECT_EQ(o.chunk, saved);
        EXPECT_EQ(o.voices, 40);
    }
    // The lock ended with the scope above, which lets the waiting thread finish its start.
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
}

TEST(StateRecord, APendingChunkIsSavedUntilAnEngineThreadTakesIt)
{
    // ROMs loaded without the ROM request (no engine thread started yet): the chunk that waits is
    // still the state.
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    juce::TemporaryFile noRoms;
    VEKAudioProcessor p(noRoms.getFile());
    const Bytes pending{'V', 'E', 'K', 'U', 'I', 2, 5};
    setState(p, record(0.5f, pending, 40, 1024, 96));
    ASSERT_TRUE(p.loadRoms(roms.folder()));
    // Loaded ROMs alone do not make the engine the source of the saved chunk. No thread has taken
    // this one, so it must still come from pendingUiState.
    EXPECT_FALSE(p.engineThread.joinable());
    EXPECT_EQ(parse(getState(p)).chunk, pending);
}

TEST(StateRecord, WithRomsARoundTripKeepsMemoryGainVoicesAndSize)
{
    const vek::test::SyntheticRomFolder roms(vek::test::SyntheticRomFolder::Canonical);
    VEKAudioProcessor p(roms.folder());
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
    p.gain.store(0.625f);
    p.voiceCount.store(77);
    p.editorWidth.store(1536);
    p.editorHeight.store(144);
    {
        // The running engine thread shares this memory, so the edit needs the mutex. The scope
        // releases it before the save.
        const std::lock_guard<std::mutex> lock(p.engineMutex);
        // Padded with spaces to 16 characters.
        p.ui->memory.presets[3].name = "ROUND TRIP      ";
    }

    const Bytes first = getState(p);
    const Observed o1 = parse(first);
    EXPECT_FALSE(o1.chunk.empty()) << "the model's chunk, not a pending one";
    {
        const std::lock_guard<std::mutex> lock(p.engineMutex);
        EXPECT_EQ(o1.chunk, vek::ui::writeUiState(p.ui->memory));
    }

    setState(p, first);
    // Without this wait the save could return the restored chunk as it came in, and the comparison
    // would say nothing about loading it into the model.
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
    const Bytes second = getState(p);
    setState(p, second);
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
    const Bytes third = getState(p);

    const Observed o2 = parse(second);
    EXPECT_EQ(o2.gain, 0.625f);
    EXPECT_EQ(o2.voices, 77);
    EXPECT_EQ(o2.width, 1536);
    EXPECT_EQ(o2.height, 144);
    {
        const std::lock_guard<std::mutex> lock(p.engineMutex);
        EXPECT_EQ(p.ui->memory.presets[3].name, "ROUND TRIP      ");
    }
    // Loading normalises a few fields, so the stable comparison is after one pass.
    EXPECT_EQ(second, third);
}
