/*
 * Drives a Ui through keyEvent and advance and compares what it did with expected lists of
 * strings, clock times and field values. Most tests use a fixture that swaps the six base modes of
 * a fresh Ui for recording screens, which append one line per call to a shared log. Tests that
 * loop over a table rebuild the Ui for each row, so no row sees state left by the one before. The
 * tests at the end build their own Ui, because they check its real modes, its construction and
 * teardown, or the track functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "testrom/UiData.h"
#include "ui/Ui.h"
#include "ui/UiWiring.h"

using namespace vek::ui;

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// Gives the numeric key code as text, so log lines show codes: Up appears as 3, Edit as 12.
std::string code(Key k) { return std::to_string(static_cast<int>(k)); }

// A screen that records what the Ui asks of it; its behaviour is set per test.
class Probe : public Mode
{
public:
    // The defaults describe an overlay: no mode LED (-1) and not transient. The fixture passes
    // both values for the base modes.
    Probe(std::string name, Log log, int led = -1, bool transient = false)
        : name(std::move(name)), log(std::move(log)), led(led), transient(transient)
    {}
    // Logging from the destructor makes lifetime visible: the place of "O~" in the log shows when
    // an overlay was really freed, not just removed from the stack.
    ~Probe() override { log->push_back(name + "~"); }

    void enter(Ui& ui) override
    {
        log->push_back(name + ".enter");
        if (onEnter)
            onEnter(ui);
    }
    void reselect(Ui&) override { log->push_back(name + ".reselect"); }
    bool key(Ui& ui, Key k, bool pressed) override
    {
        // Logged before the callback runs, so anything the callback causes, such as another
        // screen's enter, comes later in the log.
        log->push_back(name + (pressed ? ":+" : ":-") + code(k));
        // Without a callback the key counts as unhandled, which is what lets a base mode's key
        // press go on to switch modes.
        return onKey ? onKey(ui, k, pressed) : false;
    }
    void tick(Ui& ui, int ms) override
    {
        ticks += ms;
        // Off by default, since otherwise a call such as advance(1000) would flood the log and
        // hide the key lines.
        if (logTicks)
            log->push_back(name + ".tick@" + std::to_string(ui.msClock));
        if (onTick)
            onTick(ui);
    }
    int modeLed() const override { return led; }
    bool isTransient() const override { return transient; }
    // Not logged, so a refused press leaves no trace, and a test can tell refusal from delivery by
    // the missing line.
    bool blocksKey(Ui& ui, Key k) override { return onBlocks ? onBlocks(ui, k) : false; }

    std::string name;
    Log log;
    int led;
    bool transient;
    bool logTicks = false;
    int ticks = 0;
    std::function<void(Ui&)> onEnter;
    std::function<bool(Ui&, Key, bool)> onKey;
    std::function<void(Ui&)> onTick;
    std::function<bool(Ui&, Key)> onBlocks;
};

// The paged screens' rule: while a value key is held only the value and parameter keys pass.
bool heldValueKeyRule(Ui& ui, Key k)
{
    // Reads the Ui's own record of held keys, so the answer changes as soon as a value key goes
    // down or up. With Up held, Edit is refused and Right passes.
    const bool held = ui.pressedKeys.contains(Key::Up) || ui.pressedKeys.contains(Key::Down);
    return held && k != Key::Down && k != Key::Left && k != Key::Up && k != Key::Right;
}

// Owns the Ui and keeps plain pointers to its base modes. Tests that loop also call SetUp
// themselves, and must set callbacks on base[n] after that call, because it replaces the probes.
class UiCore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
        const char* names[kBaseModeCount] = {"S", "E", "T", "P", "Y", "X"};
        const int leds[kBaseModeCount] = {1, 2, 0, 3, -1, -1};
        for (int n = 0; n < kBaseModeCount; ++n)
        {
            // Y and X, the last two, are marked transient, matching what the construction test
            // expects of the real modes.
            auto p = std::make_unique<Probe>(names[n], log, leds[n], n >= kSystemMode);
            // The pointer is taken before ownership moves into the Ui. It is valid only until the
            // Ui or that mode is replaced.
            base[n] = p.get();
            ui->baseModes[static_cast<std::size_t>(n)] = std::move(p);
        }
        // On a repeated SetUp the old Ui's probes write their "~" lines while it is being
        // replaced. Clearing last drops them, so each case starts with an empty log.
        log->clear();
    }

    // The overlay belongs to the Ui, so the reference dies with it. Pushing also logs the
    // overlay's enter, which callers discard with takeLog when it doesn't matter.
    Probe& pushProbe(const std::string& name)
    {
        auto p = std::make_unique<Probe>(name, log);
        Probe& r = *p;
        ui->push(std::move(p));
        return r;
    }

    std::vector<std::string> takeLog()
    {
        // Moves the contents out but keeps the vector object itself, because the probes share it
        // and go on writing to it. The clear that follows is needed because a moved-from vector
        // isn't guaranteed to be empty.
        auto out = std::move(*log);
        log->clear();
        return out;
    }

    Log log = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<Ui> ui;
    Probe* base[kBaseModeCount] = {};
};

using Strings = std::vector<std::string>;

} // namespace

TEST(UiKeys, ValidCodesAreExactlyTheFourteenPanelKeys)
{
    std::vector<int> valid;
    // The range starts below zero and runs past 255, so a check that first cut the code down to a
    // byte would let extra values through and fail here.
    for (int c = -2; c < 300; ++c)
        if (isValidKeyCode(c))
            valid.push_back(c);
    EXPECT_EQ(valid, (std::vector<int>{0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 16, 17, 18, 19}));
}

TEST_F(UiCore, KeyPathFiltersSwallowsAndTracksHeldKeys)
{
    struct Event
    {
        int code;
        bool pressed;
    };
    // A row gives the raw events, the log they must produce and the keys still held at the end.
    // The held keys are listed in ascending code order, the order in which the map yields them.
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        Strings dispatched;
        std::vector<Key> held;
    };
    const std::vector<Case> cases = {
        {"invalid codes are dropped at the entry",
         {{5, true},
          {6, true},
          {7, true},
          {13, true},
          {14, true},
          {15, true},
          {20, true},
          {255, true},
          {-1, true},
          {1000, true},
          {5, false}},
         {},
         {}},
        {"a refused press is swallowed with its release",
         {{3, true}, {12, true}, {12, false}, {3, false}},
         {"S:+3", "S:-3"},
         {}},
        {"a swallowed key stays swallowed after the value key is let go",
         {{3, true}, {12, true}, {3, false}, {12, false}, {12, true}},
         {"S:+3", "S:-3", "S:+12", "E.enter"},
         {Key::Edit}},
        {"parameter keys pass while a value key is held",
         {{3, true}, {17, true}, {3, false}},
         {"S:+3", "S:+17", "S:-3"},
         {Key::Right}},
        {"a release of a key never pressed is still delivered", {{1, false}}, {"S:-1"}, {}},
    };
    for (const Case& c : cases)
    {
        SetUp();
        // Without this rule the probe refuses nothing, and the swallowing rows would have nothing
        // to swallow.
        base[0]->onBlocks = heldValueKeyRule;
        for (const Event& e : c.events)
            keyEvent(*ui, e.code, e.pressed);
        EXPECT_EQ(takeLog(), c.dispatched) << c.what;
        std::vector<Key> held;
        for (const auto& [k, t] : ui->pressedKeys)
            held.push_back(k);
        EXPECT_EQ(held, c.held) << c.what;
        // Each refused press in the table is followed by its release, so an entry left here would
        // mean that the release didn't clear it. A stale entry could swallow a later release of an
        // accepted press.
        EXPECT_TRUE(ui->swallowedKeys.empty()) << c.what;
    }
}

// Up is pressed at 0 and again at 9, after steps of 5 and 4 ms, and Right at 5. The map must hold
// 9 for Up: one entry per key, with the newest time.
TEST_F(UiCore, PressedKeysRememberTheClockOfTheirLatestPress)
{
    keyEvent(*ui, Key::Up, true);
    advance(*ui, 5);
    keyEvent(*ui, Key::Right, true);
    advance(*ui, 4);
    keyEvent(*ui, Key::Up, true); // a second press (a remote key) overwrites the time
    EXPECT_EQ(ui->pressedKeys, (std::map<Key, std::int64_t>{{Key::Up, 9}, {Key::Right, 5}}));
}

// The accelerating row works out as 0 + 400 + 4 = 404, then 400 x 13/16 = 325, plus 1, gives 730,
// then 264 (fraction dropped) plus 1 gives 995. Near the end 47 x 13/16 would be 38, so the floor
// of 40 holds and repeats settle 41 ms apart.
TEST_F(UiCore, AutoRepeatTimingFollowsTheIntervalAndTheDisplayWork)
{
    struct Case
    {
        const char* what;
        int traffic; // display work of every press and repeat
        int extra;   // extraDelay added by every press and repeat
        bool accelerate;
        std::vector<std::int64_t> times; // msClock of each press or repeat of Up
    };
    // Heavy work adds up in parts. With 119 units the first gap is 400 + 40 + 2 x 36 = 512, and
    // the next is 325 + 37 + 72 = 434, giving 946.
    const std::vector<Case> cases = {
        {"light work, accelerating: 400 + 4, then x13/16 down to 40, plus 1",
         10,
         0,
         true,
         {0, 404, 730, 995, 1210, 1384, 1525, 1639, 1731, 1805, 1865, 1913, 1954, 1995, 2036, 2077}},
        {"32 units is still light", 32, 0, true, {0, 404, 730, 995}},
        {"33 units: 40 ms after the press, 37 after a repeat", 33, 0, false, {0, 440, 877, 1314}},
        {"75 units: no further full 43", 75, 0, false, {0, 440, 877}},
        {"76 units: one further 43 adds 36 ms", 76, 0, false, {0, 476, 949, 1422}},
        {"119 units: two further 43, accelerating", 119, 0, true, {0, 512, 946, 1319}},
        {"extra delay of the dispatch is added each time", 10, 3, true, {0, 407, 736, 1004}},
    };
    for (const Case& c : cases)
    {
        SetUp();
        std::vector<std::int64_t> times;
        base[0]->onKey = [&](Ui& u, Key k, bool pressed) {
            if (k == Key::Up && pressed)
            {
                times.push_back(u.msClock);
                // The work counts per dispatch, not as a running total: three dispatches of 32
                // units make 96, yet the spacing stays that of light work. The extra delay behaves
                // the same way.
                u.display.traffic += c.traffic;
                u.extraDelay += c.extra;
                // Called on repeats as well as on the first press, since a repeat arrives here as
                // an ordinary press.
                armRepeat(u, k, c.accelerate);
            }
            return true;
        };
        keyEvent(*ui, Key::Up, true);
        // Stops exactly on the last expected time, so a repeat that came 1 ms late would be
        // missing from the list.
        advance(*ui, static_cast<int>(c.times.back()));
        EXPECT_EQ(times, c.times) << c.what;
        EXPECT_EQ(takeLog().back(), "S:+3") << c.what << ": a repeat is delivered as a press";
        keyEvent(*ui, Key::Up, false);
        // Much longer than the longest gap in the table (512 ms), so a repeat that survived the
        // release would show up.
        advance(*ui, 1000);
        EXPECT_EQ(times.size(), c.times.size()) << c.what << ": releasing the key ends the repeat";
    }
}

// An untouched repeat with no display work fires at 400 + 4 = 404. The clock is stopped at 405, so
// a live repeat shows exactly once and a stopped one not at all.
TEST_F(UiCore, AutoRepeatStopsOnAnotherPressButNotOnAnotherRelease)
{
    struct Case
    {
        const char* what;
        // Lets Right be held before Up starts repeating, so that its release can come in the
        // middle of the repeat without a new press.
        std::vector<std::pair<int, bool>> before; // at t = 0, before Up is pressed
        std::vector<std::pair<int, bool>> during; // at t = 100
        std::vector<std::int64_t> repeats;
    };
    const std::vector<Case> cases = {
        {"another accepted press stops it", {}, {{17, true}}, {}},
        {"the repeated key's release stops it", {}, {{3, false}}, {}},
        {"another key's release does not", {{17, true}}, {{17, false}}, {404}},
        {"a refused press does not", {}, {{12, true}}, {404}},
        {"an invalid code does not", {}, {{7, true}}, {404}},
        {"a second press of the same key is delivered but neither stops nor restarts it", {}, {{3, true}}, {100, 404}},
    };
    for (const Case& c : cases)
    {
        SetUp();
        base[0]->onBlocks = heldValueKeyRule;
        std::vector<std::int64_t> repeats;
        base[0]->onKey = [&](Ui& u, Key k, bool pressed) {
            if (k == Key::Up && pressed)
            {
                // Leaves out the initial press at time 0, so that the list holds just what came
                // after it.
                if (u.msClock > 0)
                    repeats.push_back(u.msClock);
                // Also runs for the second press at 100, yet the next repeat still comes at 404:
                // arming a key that is already repeating leaves its countdown alone.
                armRepeat(u, k, true);
            }
            return true;
        };
        for (auto [k, p] : c.before)
            keyEvent(*ui, k, p);
        keyEvent(*ui, Key::Up, true);
        advance(*ui, 100);
        for (auto [k, p] : c.during)
            keyEvent(*ui, k, p);
        advance(*ui, 305);
        EXPECT_EQ(repeats, c.repeats) << c.what;
    }
}

TEST_F(UiCore, ArmRepeatNeedsTheKeyHeld)
{
    // Up isn't in the pressed keys, so the call must do nothing. A repeat started this way would
    // have no release to end it.
    armRepeat(*ui, Key::Up, true);
    EXPECT_EQ(ui->repeatActive, 0);

    keyEvent(*ui, Key::Down, true);
    armRepeat(*ui, Key::Down, false);
    EXPECT_EQ(ui->repeatActive, 1);
    EXPECT_EQ(ui->repeatKey, static_cast<int>(Key::Down));
    EXPECT_EQ(ui->repeatCountdown, 400);
    EXPECT_EQ(ui->repeatInterval, 400);
    EXPECT_EQ(ui->repeatAccelerate, 0);
    // Armed outside a key event, so nothing adds the display work to the first delay.
    EXPECT_EQ(ui->repeatArmed, 1);
}

TEST_F(UiCore, OneShotRunsOnceBeforeThatStepsTick)
{
    // Tick lines carry the clock, so the log shows the order inside one millisecond: the clock
    // moves, the one-shot runs, then the screen ticks.
    base[0]->logTicks = true;
    startOneShot(*ui, 3, [this](Ui& u) {
        log->push_back("shot@" + std::to_string(u.msClock));
        // The slot has to be empty during the call: the callback arms a new one-shot here, and
        // clearing the slot afterwards would wipe that out.
        EXPECT_FALSE(u.oneShot) << "moved out before the call";
        // Armed at 3 with a delay of 2, it runs at 5, so the step in which it was armed doesn't
        // count.
        startOneShot(u, 2, [this](Ui& v) { log->push_back("next@" + std::to_string(v.msClock)); });
    });
    advance(*ui, 6);
    EXPECT_EQ(takeLog(),
              (Strings{"S.tick@1", "S.tick@2", "shot@3", "S.tick@3", "S.tick@4", "next@5", "S.tick@5", "S.tick@6"}));
    EXPECT_FALSE(ui->oneShot);
}

TEST_F(UiCore, OneShotReplacementAndZeroDelay)
{
    std::vector<std::string> ran;
    startOneShot(*ui, 5, [&](Ui&) { ran.push_back("first"); });
    advance(*ui, 2);
    // There is a single slot. This call at 2 discards the first one-shot, which was due at 5, and
    // restarts the count, so the second runs at 2 + 5 = 7.
    startOneShot(*ui, 5, [&](Ui& u) { ran.push_back("second@" + std::to_string(u.msClock)); });
    advance(*ui, 20);
    EXPECT_EQ(ran, (Strings{"second@7"}));

    ran.clear();
    // A delay of 0 means never, not at once or on the next step.
    startOneShot(*ui, 0, [&](Ui&) { ran.push_back("never"); });
    advance(*ui, 100);
    EXPECT_TRUE(ran.empty());

    const auto clock = ui->msClock;
    base[0]->ticks = 0;
    // Zero and negative times are ignored as a whole: the clock doesn't move back and no tick
    // reaches the screen.
    advance(*ui, 0);
    advance(*ui, -5);
    EXPECT_EQ(ui->msClock, clock);
    EXPECT_EQ(base[0]->ticks, 0);
}

// A key for another mode enters it, while the key of the current mode calls reselect, without a
// second enter.
TEST_F(UiCore, UnhandledModeKeyPressesSwitchBaseModes)
{
    struct Case
    {
        int from;
        Key key;
        int to;
        const char* last;
    };
    const std::vector<Case> cases = {
        {0, Key::Track, 2, "T.enter"},      {0, Key::Preset, 3, "P.enter"},   {0, Key::Edit, 1, "E.enter"},
        {0, Key::System, 4, "Y.enter"},     {0, Key::Effects, 5, "X.enter"},  {2, Key::Sound, 0, "S.enter"},
        {0, Key::Sound, 0, "S.reselect"},   {2, Key::Track, 2, "T.reselect"}, {4, Key::System, 4, "Y.reselect"},
        {5, Key::Effects, 5, "X.reselect"},
    };
    for (const Case& c : cases)
    {
        SetUp();
        // Set directly rather than through enterMode, so the starting mode adds no enter line to
        // the log.
        ui->currentBaseMode = c.from;
        keyEvent(*ui, c.key, true);
        EXPECT_EQ(ui->currentBaseMode, c.to) << code(c.key);
        // Only the last line is compared, since the key press delivered to the old mode is logged
        // before it.
        EXPECT_EQ(takeLog().back(), c.last) << code(c.key);
    }
}

// Four ways for a mode key's path to end without a switch. In the overlay row the probe returns
// false, as an unhandled key would, yet the base mode neither sees the key nor changes.
TEST_F(UiCore, ModeKeysDoNotSwitchWhenHandledReleasedOrShownAnOverlay)
{
    struct Case
    {
        const char* what;
        bool handled;
        bool pressed;
        bool overlay;
        Key key;
        Strings log;
    };
    const std::vector<Case> cases = {
        {"handled by the mode", true, true, false, Key::Edit, {"S:+12"}},
        {"a release", false, false, false, Key::Edit, {"S:-12"}},
        {"an overlay does not pass it on", false, true, true, Key::Edit, {"O:+12"}},
        {"not a mode key", false, true, false, Key::Write, {"S:+4"}},
    };
    for (const Case& c : cases)
    {
        SetUp();
        base[0]->onKey = [&](Ui&, Key, bool) { return c.handled; };
        if (c.overlay)
            pushProbe("O");
        takeLog();
        keyEvent(*ui, c.key, c.pressed);
        EXPECT_EQ(takeLog(), c.log) << c.what;
        EXPECT_EQ(ui->currentBaseMode, 0) << c.what;
    }
}

// Modes 0 to 3 become the last main mode, while 4 and 5 leave it at 1. The old sound mode is kept
// as the previous one. Entering 0 sets the sound mode to 1, entering 3 turns a 1 into 0, and
// entering 1 keeps either value.
TEST_F(UiCore, EnterModeClearsOverlaysHidesTheCursorAndKeepsTheSoundMode)
{
    struct Seen
    {
        std::size_t overlays;
        int cursorVisible, traffic, lastMainMode, previousSoundMode, soundMode, currentBaseMode;
    };
    struct Case
    {
        int startSoundMode;
        int n;
        int lastMainMode, previousSoundMode, soundMode;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 1}, {0, 1, 1, 0, 0}, {1, 1, 1, 1, 1}, {1, 3, 3, 1, 0},
        {0, 2, 2, 0, 0}, {1, 4, 1, 1, 1}, {0, 5, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SetUp();
        // Mode 2 is current, so the row that enters 2 shows that enterMode itself doesn't turn
        // into a reselect. That choice belongs to the key path.
        ui->currentBaseMode = 2;
        ui->lastMainMode = 1;
        ui->soundMode = static_cast<std::uint8_t>(c.startSoundMode);
        // No row expects 7, so an update that was left out can't pass by chance.
        ui->previousSoundMode = 7;
        pushProbe("O1");
        pushProbe("O2");
        ui->display.cursorVisible = 1;
        ui->display.traffic = 5;
        Seen seen{};
        // Takes the values from inside enter, which shows that the overlays, cursor and mode
        // fields are settled before the new screen runs. Traffic goes from 5 to 7, so hiding the
        // cursor costs 2 units.
        base[c.n]->onEnter = [&](Ui& u) {
            seen = {u.overlays.size(), u.display.cursorVisible, u.display.traffic, u.lastMainMode, u.previousSoundMode,
                    u.soundMode,       u.currentBaseMode};
        };
        takeLog();
        {
            // Removed overlays stay alive while this object exists. The log holds just the enter
            // line inside the block, and the destructor lines appear once it closes.
            const UiActivity activity(*ui);
            ui->enterMode(c.n);
            EXPECT_EQ(takeLog(), (Strings{std::string("SETPYX").substr(static_cast<std::size_t>(c.n), 1) + ".enter"}))
                << "the current mode is entered too, never reselected (n = " << c.n << ")";
        }
        EXPECT_EQ(takeLog(), (Strings{"O2~", "O1~"})) << "the overlays go, topmost first";
        EXPECT_EQ(seen.overlays, 0u);
        EXPECT_EQ(seen.cursorVisible, 0);
        EXPECT_EQ(seen.traffic, 7);
        EXPECT_EQ(seen.lastMainMode, c.lastMainMode) << c.n;
        EXPECT_EQ(seen.previousSoundMode, c.startSoundMode) << c.n;
        EXPECT_EQ(seen.soundMode, c.soundMode) << c.n;
        EXPECT_EQ(seen.currentBaseMode, c.n);
    }

    // One below and one above the valid range. The call must return before touching the log, the
    // current mode or the display.
    for (int n : {-1, 6})
    {
        SetUp();
        ui->enterMode(n);
        EXPECT_TRUE(log->empty());
        EXPECT_EQ(ui->currentBaseMode, 0);
        EXPECT_EQ(ui->display.traffic, 0);
    }
}

TEST_F(UiCore, OverlaysTakeKeysTicksAndRefusalsFromTheBaseMode)
{
    ui->display.traffic = 3;
    Probe& o = pushProbe("O");
    EXPECT_EQ(takeLog(), (Strings{"O.enter"}));
    // Pushing adds no display work of its own and leaves the base mode number as it was.
    EXPECT_EQ(ui->display.traffic, 3);
    EXPECT_EQ(ui->currentBaseMode, 0);
    EXPECT_EQ(&topMode(*ui), &o);

    // The overlay's own refusal rule applies: the press of Right is dropped together with its
    // release, and Left gets through as code 1.
    o.onBlocks = [](Ui&, Key k) { return k == Key::Right; };
    keyEvent(*ui, Key::Right, true);
    keyEvent(*ui, Key::Right, false);
    keyEvent(*ui, Key::Left, true);
    advance(*ui, 3);
    EXPECT_EQ(takeLog(), (Strings{"O:+1"}));
    EXPECT_EQ(o.ticks, 3);
    EXPECT_EQ(base[0]->ticks, 0);
}

TEST_F(UiCore, AnOverlayThatRemovesItselfLivesUntilItsEventEnds)
{
    // Each overlay goes away in the middle of its own operation and then still uses its members.
    struct Leaving : Probe
    {
        using Probe::Probe;
        bool key(Ui& ui, Key k, bool pressed) override
        {
            // Clears both overlays while B's key method is still running. The next line uses B's
            // name and log, so B must not be freed until the event has ended.
            ui.enterMode(kEditSoundMode);
            log->push_back(name + " still here");
            return true;
        }
        void tick(Ui& ui, int) override
        {
            ui.removeTopOverlay();
            log->push_back(name + " still ticking");
        }
    };
    ui->push(std::make_unique<Leaving>("A", log));
    ui->push(std::make_unique<Leaving>("B", log));
    takeLog();
    keyEvent(*ui, Key::Up, true);
    EXPECT_EQ(takeLog(), (Strings{"E.enter", "B still here", "B~", "A~"}));

    ui->push(std::make_unique<Leaving>("C", log));
    takeLog();
    // C removes itself in the first millisecond, so the second no longer reaches it and only one
    // line is logged.
    advance(*ui, 2);
    EXPECT_EQ(takeLog(), (Strings{"C still ticking", "C~"}));
    EXPECT_TRUE(ui->overlays.empty());
}

// Modes 0, 1, 2 and 3 light LEDs 1, 2, 0 and 3 with the value 1. A modified edit buffer puts 2 on
// LED 2, except in mode 3, where it stays 0 and the work is 8 units instead of 10. Mode 4 lights
// no mode LED, and mode 5 leaves the LEDs and traffic alone.
TEST(UiModeLeds, FollowTheBaseModeAndTheEditedSound)
{
    struct Case
    {
        int mode;
        int modified;
        std::array<int, 4> leds;
        int traffic;
    };
    // LEDs start at 2 so that untouched ones show.
    const std::vector<Case> cases = {
        {0, 0, {0, 1, 0, 0}, 10}, {0, 1, {0, 1, 2, 0}, 10}, {1, 0, {0, 0, 1, 0}, 10}, {1, 1, {0, 0, 2, 0}, 10},
        {2, 0, {1, 0, 0, 0}, 10}, {2, 1, {1, 0, 2, 0}, 10}, {3, 0, {0, 0, 0, 1}, 8},  {3, 1, {0, 0, 0, 1}, 8},
        {4, 0, {0, 0, 0, 0}, 10}, {4, 1, {0, 0, 2, 0}, 10}, {5, 1, {2, 2, 2, 2}, 0},
    };
    for (const Case& c : cases)
    {
        Ui ui(vek::testrom::uiFirmware());
        ui.display.leds.fill(2);
        ui.currentBaseMode = c.mode;
        ui.memory.editBufferModified = static_cast<std::uint8_t>(c.modified);
        updateModeLeds(ui);
        EXPECT_EQ((std::array<int, 4>{ui.display.leds[0], ui.display.leds[1], ui.display.leds[2], ui.display.leds[3]}),
                  c.leds)
            << "mode " << c.mode << ", modified " << c.modified;
        EXPECT_EQ(ui.display.traffic, c.traffic) << "mode " << c.mode;
        EXPECT_EQ(ui.display.leds[4], 2) << "only the four mode LEDs";
    }
}

TEST(UiConstruction, WiresTheModesHooksAndListenersInOrder)
{
    const auto& image = vek::testrom::uiFirmware();
    Ui ui(image);
    EXPECT_EQ(ui.image, &image);
    EXPECT_EQ(ui.memory.image, &image);
    for (const auto* t : ui.tables)
        EXPECT_EQ(t, &image);
    // Asserts rather than expects, because the loop below dereferences these pointers.
    for (const auto& m : ui.baseModes)
        ASSERT_TRUE(m);
    std::vector<bool> transient;
    for (const auto& m : ui.baseModes)
        transient.push_back(m->isTransient());
    EXPECT_EQ(transient, (std::vector<bool>{false, false, false, false, true, true}));

    using Listener = void (*)(Ui&, const unsigned char*, int);
    std::vector<Listener> listeners;
    for (const auto& l : ui.midiListeners)
    {
        // target returns null unless the stored callable has exactly this function pointer type. A
        // listener wrapped in a lambda would therefore fail the comparison, even if it called the
        // right function.
        const auto* f = l.target<Listener>();
        listeners.push_back(f ? *f : nullptr);
    }
    EXPECT_EQ(listeners, (std::vector<Listener>{countTrackNotes, forwardToTracks, receive, receiveProgramChange}));
    EXPECT_TRUE(ui.loadCallback);
    EXPECT_TRUE(ui.startSaveHook);

    EXPECT_EQ(ui.soundMode, 1);
    EXPECT_EQ(ui.previousSoundMode, 1);
    EXPECT_EQ(ui.lastDrawnPage, -1);
    EXPECT_EQ(ui.currentBaseMode, 0);
    EXPECT_TRUE(ui.overlays.empty());
    EXPECT_EQ(ui.msClock, 0);
    EXPECT_EQ(ui.lcdView.cursor, -1);
    EXPECT_EQ(ui.display.traffic, 0) << "nothing is shown before a state is loaded";

    // The load callback ends in SelectSound with the track's effect.
    ui.memory.effectType = 0x55;
    ui.loadCallback(ui, true);
    advance(ui, 7000); // the power-on sequence
    EXPECT_TRUE(ui.overlays.empty());
    EXPECT_EQ(ui.currentBaseMode, 0);
    EXPECT_EQ(ui.memory.effectType, trackSound(ui.memory, ui.memory.currentTrack)[203] & 0x1F);
}

// Expected order: overlays from the top, base modes from last to first, then the load listeners
// and the MIDI listeners, each from the back.
TEST(UiConstruction, DestructionTakesDownOverlaysModesAndListsFromTheTop)
{
    auto log = std::make_shared<std::vector<std::string>>();
    // Held through a shared_ptr in each listener, because std::function copies its target. Copies
    // share one Tracer, which logs when the last of them goes.
    struct Tracer
    {
        Log log;
        std::string name;
        ~Tracer() { log->push_back(name + "~"); }
    };
    {
        Ui ui(vek::testrom::uiFirmware());
        const char* names[kBaseModeCount] = {"S", "E", "T", "P", "Y", "X"};
        for (int n = 0; n < kBaseModeCount; ++n)
            ui.baseModes[static_cast<std::size_t>(n)] = std::make_unique<Probe>(names[n], log);
        ui.push(std::make_unique<Probe>("O1", log));
        ui.push(std::make_unique<Probe>("O2", log));
        for (const char* n : {"L1", "L2"})
            ui.loadListeners.emplace_back([t = std::make_shared<Tracer>(Tracer{log, n})](Ui&) {});
        // Named for their places: construction has already added four MIDI listeners, so these are
        // the fifth and sixth.
        for (const char* n : {"M5", "M6"})
            ui.midiListeners.emplace_back(
                [t = std::make_shared<Tracer>(Tracer{log, n})](Ui&, const unsigned char*, int) {});
        // Drops the overlays' enter lines and the "~" lines of the temporary Tracers that were
        // copied into the shared ones. What remains comes from the Ui's destruction at the closing
        // brace.
        log->clear();
    }
    EXPECT_EQ(*log, (Strings{"O2~", "O1~", "X~", "Y~", "P~", "T~", "E~", "S~", "L2~", "L1~", "M6~", "M5~"}));
}

TEST(UiTracks, AssignSoundGivesTheCurrentTrackDefaultsAndTheSoundsEffect)
{
    Ui ui(vek::testrom::uiFirmware());
    UiMemory& m = ui.memory;
    struct Case
    {
        int track, bank, number;
        const SoundRecord* sound;
    };
    // Bank 0 reads the internal sounds. Bank 1 spans two arrays: number 30 is entry 30 of the
    // first, and number 85 is entry 5 of the second, an offset of 80.
    const std::vector<Case> cases = {
        {4, 0, 12, &m.internalSounds[12]},
        {2, 1, 30, &m.factorySounds[30]},
        {8, 1, 85, &m.moreFactorySounds[5]},
    };
    for (const Case& c : cases)
    {
        m.currentTrack = c.track;
        TrackEntry& e = m.tracks[static_cast<std::size_t>(c.track)];
        // The blocks get different bank selects because these must survive. The 5 and 6 return as
        // the third byte of each block, while seeded values such as the high key 60 are replaced
        // by defaults.
        e.blockA.bankSelect = 5;
        e.blockB.bankSelect = 6;
        e.blockA.program = 9;
        e.blockB.program = 7;
        e.blockA.volume = 1;
        e.blockB.highKey = 60;
        e.usesEditBuffer = 1;
        e.playsInternally = 0;
        m.editBufferModified = 1;
        m.presetModified = 0;
        m.effectType = 0x1F;
        // Starts at 1 and must end at 4, which shows that the call adds 3 to a pending delay
        // instead of overwriting it.
        ui.extraDelay = 1;

        assignSoundToTrack(ui, c.bank, c.number);

        const auto b = static_cast<std::uint8_t>(c.bank);
        const auto n = static_cast<std::uint8_t>(c.number);
        // The track number indexes the track table directly, but the channel byte counts from
        // zero: track 4 gets 3.
        const auto ch = static_cast<std::uint8_t>(c.track - 1);
        using Bytes = std::array<std::uint8_t, 16>;
        EXPECT_EQ(e.blockA.bytes(), (Bytes{b, n, 5, 0x7F, 0x80, 0, 0, 1, 0, 4, 1, 1, ch, 21, 108, 0}));
        EXPECT_EQ(e.blockB.bytes(), (Bytes{b, n, 6, 0x7F, 0x80, 0, 0, 1, 7, 4, 1, 1, ch, 21, 108, 0}));
        EXPECT_EQ(e.usesEditBuffer, 0);
        EXPECT_EQ(e.playsInternally, 1);
        EXPECT_EQ(m.editBufferModified, 0);
        EXPECT_EQ(m.presetModified, 1);
        EXPECT_EQ(ui.extraDelay, 4);
        // Compares addresses: with the edit buffer flag cleared, the track must resolve to the
        // stored record itself, not to a copy with equal bytes.
        EXPECT_EQ(&trackSound(m, c.track), c.sound);
        EXPECT_EQ(m.effectType, (*c.sound)[203] & 0x1F);
        // The effect parameters are a run of bytes starting at offset 193 of the sound record. The
        // type comes from the low five bits of byte 203.
        EXPECT_TRUE(std::equal(m.effectParams.begin(), m.effectParams.end(), c.sound->begin() + 193));
    }
}

TEST(UiTracks, SelectOnlyCurrentTrackRebuildsTheInternalPlayFlags)
{
    Ui ui(vek::testrom::uiFirmware());
    UiMemory& m = ui.memory;
    m.currentTrack = 5;
    m.selectedTracks = {1, 2, 3};
    // With this status the current track must end with its internal play flag off, although it is
    // the one selected.
    m.tracks[5].blockA.midiStatus = 2;
    // Seeded with 0 to show that the flags are rebuilt beyond the current track: track 3 drops out
    // of the selection, yet its flag returns to 1.
    m.tracks[3].playsInternally = 0;
    selectOnlyCurrentTrack(ui);
    EXPECT_EQ(m.selectedTracks, (std::vector<std::uint8_t>{5}));
    EXPECT_EQ(m.tracks[5].playsInternally, 0);
    EXPECT_EQ(m.tracks[3].playsInternally, 1);
}
