/*
 * Drives the engine by hand, one pass at a time, and checks what each pass puts into the sound
 * queue, the settings queue and the panel snapshot. A test edits the model in ui(), calls pass(),
 * then drains a queue with takeSounds() or takeGlobals() and compares the result with the model.
 * The order matters: a queue that is not drained keeps its entries for the next check, and the two
 * tests about full queues rely on that. Nothing here consumes the queues in the background, so the
 * counts are exact.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "processor/Published.h"
#include "tests/processor/EngineFixtures.h"

using vek::test::ManualEngine;
using namespace std::chrono_literals;

namespace {

// Every track entry 1..16 on its own internal sound (t - 1), none on the edit buffer.
void ownInternalSounds(vek::ui::UiMemory& m)
{
    // Entry 0 is left as it is. Numbering starts at 0, so entry 1 plays sound 0 and entry 16 plays
    // sound 15.
    for (int t = 1; t <= 16; ++t)
    {
        auto& e = m.tracks[static_cast<std::size_t>(t)];
        e.usesEditBuffer = 0;
        e.blockB.bank = 0;
        e.blockB.number = static_cast<std::uint8_t>(t - 1);
        // The sixteen first bytes become 1 to 16, so no two of these sounds hold the same bytes.
        m.internalSounds[static_cast<std::size_t>(t - 1)][0] = static_cast<std::uint8_t>(t);
    }
}

// Puts the engine in a settled state: the model has been published once and both queues are empty.
// Whatever a test then finds in a queue was caused by its own edits.
struct Started : ManualEngine
{
    Started()
    {
        start();
        ownInternalSounds(ui().memory);
        // This pass must follow the memory setup and come before the two drains, otherwise the
        // updates for the new sound assignments would show up in the first check of a test.
        pass();
        takeSounds();
        takeGlobals();
    }
};

} // namespace

TEST(Publish, AnUnchangedModelSendsNothing)
{
    Started e;
    // The steps run from no time at all to a quarter of a second, so neither a repeated pass nor
    // elapsed time may cause a resend.
    for (auto step : {0ms, 3ms, 250ms})
    {
        e.pass(step);
        EXPECT_TRUE(e.takeSounds().empty());
        EXPECT_TRUE(e.takeGlobals().empty());
    }
}

TEST(Publish, AnEditOfTheEditBufferGoesToEveryTrackOnItOnce)
{
    Started e;
    auto& m = e.ui().memory;
    m.tracks[2].usesEditBuffer = 1;
    m.tracks[6].usesEditBuffer = 1;
    e.pass();
    // Setting the flag changes the program id of tracks 2 and 6 from 2 and 6 to 0, which makes
    // both due before any byte is edited. Taking them here keeps them out of the next count.
    EXPECT_EQ(e.takeSounds().size(), 2u) << "the two tracks now play the edit buffer";

    // XOR with a non-zero mask changes the byte whatever it held before.
    m.editBuffer[40] ^= 0x55;
    e.pass();
    const auto sent = e.takeSounds();
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(sent[i].track, i == 0 ? 2 : 6);
        EXPECT_EQ(sent[i].programId, 0);
        EXPECT_EQ(sent[i].sound, m.editBuffer);
    }
    e.pass();
    EXPECT_TRUE(e.takeSounds().empty()) << "the same bytes are not sent again";
}

TEST(Publish, EachTrackGetsItsOwnUpdateAndFurtherFactorySoundsByNumber)
{
    Started e;
    auto& m = e.ui().memory;
    // Tracks 4 and 5 move from ids 4 and 5 to 9 + 1 = 10. They share one sound, yet each must get
    // its own update.
    for (int t : {4, 5})
        m.tracks[static_cast<std::size_t>(t)].blockB.number = 9; // the same internal sound
    m.tracks[3].blockB.bank = 2;
    // Numbers from 80 up select the further factory sounds: 85 - 80 = 5, and the id is 2 * 100 +
    // 85 + 1 = 286.
    m.tracks[3].blockB.number = 85;
    e.pass();
    const auto sent = e.takeSounds();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].track, 3);
    EXPECT_EQ(sent[0].programId, 286);
    EXPECT_EQ(sent[0].sound, m.moreFactorySounds[5]);
    for (std::size_t i : {1u, 2u})
    {
        // Updates come in track order, so index 1 is track 4 and index 2 is track 5.
        EXPECT_EQ(sent[i].track, static_cast<int>(i) + 3);
        EXPECT_EQ(sent[i].programId, 10);
        EXPECT_EQ(sent[i].sound, m.internalSounds[9]);
    }

    // A new id alone makes a track due: bank 2 plays the internal bank too.
    m.tracks[4].blockB.bank = 2;
    e.pass();
    const auto again = e.takeSounds();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].track, 4);
    // 2 * 100 + 9 + 1 = 210, where the id was 10 before. Track 5 still has id 10 and is not sent.
    EXPECT_EQ(again[0].programId, 210);
}

TEST(Publish, AFullSoundQueueDelaysChangesLowestTrackFirstAndLosesNone)
{
    Started e;
    auto& m = e.ui().memory;
    // Each of the sixteen sounds belongs to one track, so a round with a new value makes exactly
    // sixteen tracks due.
    auto changeAll = [&](int round) {
        for (std::size_t s = 0; s < 16; ++s)
            m.internalSounds[s][1] = static_cast<std::uint8_t>(round);
    };
    // No audio thread: four rounds of 16 changes fill the 63 free slots.
    for (int round = 1; round <= 4; ++round)
    {
        changeAll(round);
        e.pass();
    }
    EXPECT_EQ(e.p().soundFifo.getNumReady(), 63);
    // The fifth round arrives while the queue is full and track 16 still waits with its fourth
    // change. The two passes that follow may neither add nor drop an entry.
    changeAll(5);
    e.pass(10ms);
    e.pass(10ms);
    EXPECT_EQ(e.p().soundFifo.getNumReady(), 63) << "retried, never blocking";

    const auto queued = e.takeSounds();
    ASSERT_EQ(queued.size(), 63u);
    // 63 = 3 * 16 + 15, so the fourth round got as far as track 15.
    EXPECT_EQ(queued.back().track, 15) << "track 16's fourth change did not fit";

    e.pass();
    const auto rest = e.takeSounds();
    // Sixteen and not seventeen: track 16's missed fourth change is replaced by its fifth, because
    // a retry sends the model's present bytes and not a stored backlog.
    ASSERT_EQ(rest.size(), 16u);
    for (int t = 1; t <= 16; ++t)
    {
        const auto& u = rest[static_cast<std::size_t>(t - 1)];
        EXPECT_EQ(u.track, t) << "lowest track first";
        EXPECT_EQ(u.sound, m.internalSounds[static_cast<std::size_t>(t - 1)]) << "the newest bytes";
        EXPECT_EQ(u.sound[1], 5);
    }
    e.pass();
    EXPECT_TRUE(e.takeSounds().empty());
}

TEST(Publish, SettingsGoOutWhenTheyChangeAndWaitForRoomWhenFull)
{
    Started e;
    auto& m = e.ui().memory;
    // Flipping the lowest bit guarantees a different value, so the record differs from the last
    // one sent.
    m.midiMode() = static_cast<std::uint8_t>(m.midiMode() ^ 1);
    e.pass();
    auto sent = e.takeGlobals();
    ASSERT_EQ(sent.size(), 1u);
    // The remembered record must equal the queued one byte for byte, since later passes decide by
    // it whether anything has changed.
    EXPECT_EQ(std::memcmp(&sent[0], &e.p().lastSentGlobals, sizeof sent[0]), 0);
    const auto expected = vek::makeGlobalsUpdate(m);
    EXPECT_EQ(std::memcmp(&sent[0], &expected, sizeof expected), 0);

    // 15 changes fill the queue; the 16th is offered again until there is room.
    for (int i = 1; i <= 16; ++i)
    {
        m.effectParams[0] = static_cast<std::uint8_t>(i);
        e.pass();
    }
    EXPECT_EQ(e.p().globalsFifo.getNumReady(), 15);
    sent = e.takeGlobals();
    // The newest queued value is 15. Value 16 exists only in the model at this point.
    EXPECT_EQ(sent.back().effectParams[0], 15);
    // No edit precedes this pass. It sends 16 only if the refused push did not count as sent.
    e.pass();
    sent = e.takeGlobals();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].effectParams[0], 16);
}

TEST(Publish, SnapshotGlyphCounterCursorAndValidity)
{
    // Uses the bare ManualEngine because the snapshot is also checked before start().
    ManualEngine e;
    EXPECT_EQ(e.p().copySnapshot().valid, 0);
    EXPECT_EQ(e.p().copySnapshot().cursor, -1);
    e.start();
    auto& d = e.ui().display;
    const auto first = e.p().copySnapshot();
    EXPECT_EQ(first.valid, 1);
    EXPECT_EQ(first.glyphs, d.glyphs);
    // Later checks are relative to this count, so they don't depend on how many changes start()
    // itself counted.
    const int count = first.glyphChangeCount;

    e.pass();
    EXPECT_EQ(e.p().copySnapshot().glyphChangeCount, count) << "republishing the same characters";
    d.glyphs[13] ^= 0x04;
    e.pass();
    EXPECT_EQ(e.p().copySnapshot().glyphChangeCount, count + 1);
    EXPECT_EQ(e.p().copySnapshot().glyphs[13], d.glyphs[13]);
    e.pass();
    EXPECT_EQ(e.p().copySnapshot().glyphChangeCount, count + 1);

    // The final 0 shows that a cursor once published goes back to -1 when hidden, although
    // d.cursor stays at 20.
    for (int visible : {0, 1, 0})
    {
        d.cursor = 20;
        d.cursorVisible = static_cast<std::uint8_t>(visible);
        d.text[20] = 'k';
        d.leds[3] = 2;
        e.pass();
        const auto s = e.p().copySnapshot();
        EXPECT_EQ(s.cursor, visible ? 20 : -1);
        EXPECT_EQ(s.text[20], 'k');
        EXPECT_EQ(s.leds[3], 2);
        EXPECT_EQ(s.valid, 1);
    }
}
