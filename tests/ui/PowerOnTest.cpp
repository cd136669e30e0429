/*
 * Steps the power-on sequence through PanelRig and compares the moment each character appears with
 * the schedule in Timing, for warm and cold loads. A load pushes the sequence as an overlay and
 * sets booting; stepping the clock types the greeting, animates the second row and at last opens
 * SelectSound. The later tests act while it runs: keys are dropped or queued, notes go uncounted,
 * and a mode change or a second load cuts it short.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/ui/PanelRig.h"
#include "ui/UiWiring.h"

using namespace vek::ui;
using vek::ui::test::PanelRig;

namespace {

// What the canonical firmware data shows.
const std::string kGreeting = "FIXTURE FIRMWARE";
const std::string kFinalRow = "....NUV READY...";
// The characters a cell shows on its first three visits, in this order; the fourth visit shows its
// character from kFinalRow.
const std::string kAnimation = "*+o";

// t[0] is the first millisecond at which keys are queued, and t[1] to t[4] are when the first four
// characters appear. Later ones follow every 50 ms. For a warm load the fifth comes at 1005 + 50 =
// 1055 and the last at 1605, and the sequence ends at 1605 + 55 + 2016 + 1392 = 5068. A cold one
// ends at 6530.
struct Timing
{
    bool cold;
    std::array<int, 5> t;
    // The sequence of a 16-character greeting ends t4 + 50 x 12 + 55 + 63 x 32 + 1392 ms after the
    // load.
    int end() const { return t[4] + 600 + 55 + 63 * 32 + 1392; }
    int typedAt(int k) const { return k <= 3 ? t[static_cast<std::size_t>(k + 1)] : t[4] + 50 * (k - 3); }
};

constexpr Timing kWarm{false, {538, 547, 905, 955, 1005}};
constexpr Timing kCold{true, {809, 817, 2011, 2392, 2467}};

// Takes any overlay for the sequence, so it only tells the truth while a test opens no other.
bool onPowerOn(const Ui& ui) { return !ui.overlays.empty(); }

} // namespace

TEST(PowerOn, TheGreetingIsTypedAtTheTablesTimesOnABlankPanel)
{
    for (const Timing& timing : {kWarm, kCold})
    {
        PanelRig r;
        r.load(timing.cold);
        EXPECT_EQ(r.ui->booting, 1);
        EXPECT_EQ(r.row(0), std::string(16, ' ')) << "nothing is drawn when the screen is pushed";
        EXPECT_EQ(r.ui->lastDrawnPage, -1);
        r.ui->display.text.fill('_'); // to see the greeting's space typed too

        // -1 marks a cell not yet typed. Stepping 1 ms at a time makes the first change seen the
        // exact time of typing.
        std::vector<int> typedAt(16, -1);
        for (int ms = 1; ms <= timing.typedAt(15); ++ms)
        {
            r.step(1);
            for (int c = 0; c < 16; ++c)
                if (typedAt[static_cast<std::size_t>(c)] < 0 && r.ui->display.text[static_cast<std::size_t>(c)] != '_')
                    typedAt[static_cast<std::size_t>(c)] = ms;
        }
        std::vector<int> expected;
        for (int k = 0; k < 16; ++k)
            expected.push_back(timing.typedAt(k));
        EXPECT_EQ(typedAt, expected) << (timing.cold ? "cold" : "warm");
        EXPECT_EQ(r.row(0), kGreeting);
        EXPECT_EQ(r.row(1), std::string(16, '_')) << "the fill waits 55 ms after the last character";
    }
}

TEST(PowerOn, EveryCellOfTheSecondRowAnimatesThenShowsItsFinalCharacterAndSelectSoundFollows)
{
    for (const Timing& timing : {kWarm, kCold})
    {
        const char* what = timing.cold ? "cold" : "warm";
        PanelRig r;
        r.load(timing.cold);
        const int fillStart = timing.typedAt(15) + 55;
        // Stops 1 ms short, so the first step in the loop below is the first visit. Visit n then
        // falls at fillStart + (n - 1) * 32.
        r.step(fillStart - 1);
        EXPECT_EQ(r.row(1), std::string(16, ' ')) << what;

        // The characters each cell shows in turn (blanks between visits left out).
        std::array<std::string, 16> shown;
        std::array<char, 16> last{};
        last.fill(' ');
        int lastChange = 0;
        for (int ms = fillStart; ms < timing.end(); ++ms)
        {
            r.step(1);
            // A cell is blanked five steps after its first and second visits; third visits stay.
            if (ms == fillStart + 15 * 32)
            {
                EXPECT_EQ(r.row(1), "   * *    * **  ") << what << ": after step 16";
            }
            if (ms == fillStart + 39 * 32)
            {
                EXPECT_EQ(r.row(1), "oo  o oo o o   o") << what << ": after step 40";
            }
            for (std::size_t c = 0; c < 16; ++c)
            {
                const char now = r.ui->display.text[16 + c];
                // A blank updates last without being recorded, so the next visit counts as a
                // change again.
                if (now != last[c])
                {
                    if (now != ' ')
                        shown[c] += now;
                    last[c] = now;
                    lastChange = ms;
                }
            }
        }
        for (std::size_t c = 0; c < 16; ++c)
        {
            // Cell 7 ends as a space, which is never recorded, so it must show "*+o" alone; cell 0
            // must show "*+o.".
            const std::string want = kAnimation + (kFinalRow[c] != ' ' ? std::string(1, kFinalRow[c]) : "");
            EXPECT_EQ(shown[c], want) << what << " cell " << c;
        }
        // Sixteen cells with four visits each make 64 steps, so the last comes 63 intervals after
        // the first.
        EXPECT_EQ(lastChange, fillStart + 63 * 32) << what << ": 64 steps 32 ms apart";
        EXPECT_EQ(r.row(0), kGreeting) << what;
        EXPECT_EQ(r.row(1), kFinalRow) << what;
        EXPECT_TRUE(onPowerOn(*r.ui)) << what << ": 1392 ms pass after the last step";

        // The loop ended at end() - 1, so this single millisecond must close the overlay and open
        // SelectSound.
        r.step(1);
        EXPECT_FALSE(onPowerOn(*r.ui)) << what;
        EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode) << what;
        EXPECT_EQ(r.ui->booting, 0) << what;
        EXPECT_EQ(r.row(0), "INT  00 Trk1 INT") << what;
    }
}

TEST(PowerOn, AFillOrderOfOneCellOnlyUsesItsLowBitsAndStillEndsOnTime)
{
    // Every order byte names cell 0 (the high bits are not part of the order).
    static const vek::FirmwareImage image = [] {
        vek::FirmwareImage img = vek::testrom::uiFirmware();
        // 0xF0 has its low four bits clear, so all sixteen entries pick cell 0 while their high
        // bits are set.
        for (std::size_t k = 0; k < 16; ++k)
            img[0xAD9E + k] = 0xF0;
        return img;
    }();
    // The rig takes the image by reference; being static, the image outlives it.
    PanelRig r(image);
    r.load(false);
    std::string shown;
    char last = ' ';
    for (int ms = 1; ms < kWarm.end(); ++ms)
    {
        r.step(1);
        const char now = r.ui->display.text[16];
        if (now != last && now != ' ')
            shown += now;
        last = now;
    }
    // All 64 visits land on this cell. The first three animate it, and the rest write the same
    // '.', which the loop records once.
    EXPECT_EQ(shown, "*+o.") << "visits after the fourth keep the final character";
    EXPECT_EQ(r.row(1), "." + std::string(15, ' '));
    EXPECT_TRUE(onPowerOn(*r.ui));
    r.step(1);
    EXPECT_FALSE(onPowerOn(*r.ui));
    EXPECT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
}

TEST(PowerOn, KeysBeforeTheFirstTimeAreDroppedAndLaterOnesReplayedAfterSelectSound)
{
    struct Case
    {
        const Timing& timing;
        int at;
        bool replayed;
    };
    // The pairs 537 and 538, and 808 and 809, sit on both sides of t[0].
    const Case cases[] = {{kWarm, 500, false}, {kWarm, 537, false}, {kWarm, 538, true},
                          {kWarm, 600, true},  {kCold, 808, false}, {kCold, 809, true}};
    for (const Case& c : cases)
    {
        PanelRig r;
        r.load(c.timing.cold);
        r.step(c.at);
        r.tap(Key::Up);
        EXPECT_TRUE(onPowerOn(*r.ui));
        EXPECT_EQ(r.current().blockB.number, 0) << "no key reaches the modes during the sequence";
        r.step(c.timing.end() - c.at);
        ASSERT_EQ(r.ui->currentBaseMode, kSelectSoundMode);
        // The queue is played 50 ms after the sequence ends: nothing has changed after 49 ms, and
        // one more brings the Up.
        r.step(49);
        EXPECT_EQ(r.current().blockB.number, 0) << c.at;
        r.step(1);
        EXPECT_EQ(r.current().blockB.number, c.replayed ? 1 : 0) << c.at;
    }
}

TEST(PowerOn, QueuedKeysReplayInOrderAndTheQueueIsBounded)
{
    {
        PanelRig r;
        r.load(false);
        r.step(600);
        // The press and its release are queued 100 ms apart. From track 1 the step down wraps to
        // 8, and the Up that follows must act on that track, which shows that the order was kept.
        r.press(Key::TrackDown);
        r.step(100);
        r.release(Key::TrackDown);
        r.tap(Key::Up);
        r.step(kWarm.end() - 700 + 50);
        EXPECT_EQ(r.ui->memory.currentTrack, 8);
        EXPECT_EQ(r.track(8).blockB.number, 8) << "track 8's sound 7, one up";
        EXPECT_TRUE(r.ui->pressedKeys.empty());
    }
    {
        // A flood of remote keys: only the first 256 events (128 taps) are kept.
        PanelRig r;
        r.load(false);
        r.step(1000);
        // 300 taps are 600 events, of which 256 are kept. The 128 taps left make 99 + 1 + 28 steps
        // from sound 0, the single one crossing into bank 1.
        for (int i = 0; i < 300; ++i)
            r.tap(Key::Up);
        r.step(kWarm.end() - 1000 + 50);
        EXPECT_EQ(r.current().blockB.bank, 1);
        EXPECT_EQ(r.current().blockB.number, 28) << "99 steps up, factory 0, then 28 more";
    }
}

TEST(PowerOn, NotesDuringTheSequenceAreNotCounted)
{
    PanelRig r;
    r.ui->memory.systemSettings[1] = 0;
    // Filled with a value other than zero, so the check after the load proves that it cleared the
    // counters.
    r.ui->memory.noteActivity.fill(5);
    r.load(false);
    EXPECT_EQ(r.ui->memory.noteActivity, (std::array<std::uint8_t, 9>{}));
    r.step(1000);
    r.midi({0x90, 60, 100});
    EXPECT_EQ(r.ui->memory.noteActivity[0], 0);
    r.step(kWarm.end() - 1000);
    ASSERT_FALSE(onPowerOn(*r.ui));
    r.midi({0x90, 62, 100});
    EXPECT_EQ(r.ui->memory.noteActivity[0], 1);
    // Cell 11 holds the track digit in "INT  00 Trk1 INT", and the mark takes its place once a
    // note is counted.
    EXPECT_EQ(r.row(0)[11], 9) << "the activity mark";
}

TEST(PowerOn, ColdLoadsResetTheEffectUntilTheTracksSoundTakesOver)
{
    for (bool cold : {false, true})
    {
        PanelRig r;
        UiMemory& m = r.ui->memory;
        // Values that differ from the defaults, so a reset by the load can be told from no reset.
        m.effectType = 5;
        m.effectParams.fill(9);
        r.load(cold);
        // Both sequences are still running at 1000 ms, so no sound has yet set the effect again.
        r.step(1000);
        if (cold)
        {
            EXPECT_EQ(m.effectType, 0);
            for (int k = 0; k < 10; ++k)
                EXPECT_EQ(m.effectParams[static_cast<std::size_t>(k)], vek::testrom::canonical::effectDefault(0, k))
                    << k;
        }
        else
        {
            EXPECT_EQ(m.effectType, 5);
            EXPECT_EQ(m.effectParams[0], 9);
        }
        r.step(7000);
        const SoundRecord& sound = trackSound(m, m.currentTrack);
        // After SelectSound opens, warm and cold agree: the type is the low five bits of byte 203
        // of the track's sound, and the first parameter is byte 193.
        EXPECT_EQ(m.effectType, sound[203] & 0x1F) << cold;
        EXPECT_EQ(m.effectParams[0], sound[193]) << cold;
    }
}

TEST(PowerOn, ASequenceEndedByAModeChangeStopsHoldingBackNotes)
{
    PanelRig r;
    UiMemory& m = r.ui->memory;
    m.systemSettings[1] = 0;
    m.programChangeEnabled() = 1;
    r.load(false);
    r.step(1000);
    r.midi({0xC0, 122}); // program 122 opens the presets
    EXPECT_FALSE(onPowerOn(*r.ui));
    EXPECT_EQ(r.ui->currentBaseMode, kPresetMode);
    EXPECT_EQ(r.ui->booting, 0);
    // Notes must count again at once, although the sequence never reached its own end.
    r.midi({0x90, 60, 100});
    EXPECT_EQ(m.noteActivity[0], 1);
}

TEST(PowerOn, ALoadDuringTheSequenceStartsItAgain)
{
    PanelRig r;
    r.load(false);
    r.step(2000);
    r.load(false);
    EXPECT_EQ(r.ui->overlays.size(), 1u);
    EXPECT_EQ(r.ui->booting, 1) << "the replaced sequence does not end the new one's hold on notes";
    // The time runs from the second load, so the 2000 ms already played don't count.
    r.step(kWarm.end() - 1);
    EXPECT_TRUE(onPowerOn(*r.ui));
    EXPECT_EQ(r.ui->booting, 1);
    r.step(1);
    EXPECT_FALSE(onPowerOn(*r.ui));
    EXPECT_EQ(r.ui->booting, 0);
}
