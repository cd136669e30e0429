/*
 * Runs the front-panel model: builds the base modes and their wiring, keeps the overlay stack, and
 * turns key events and 1 ms steps into calls on the screen on top. A press goes through keyEvent
 * to dispatchKey, and a held key comes back through advance once armRepeat has armed it. Both
 * paths zero the traffic count and extraDelay before a dispatch and read them after it to lengthen
 * the wait for the next repeat. Removed overlays are parked in retiredOverlays until activeDepth
 * is back at zero, so a screen can remove itself from its own operation.
 */
#include "ui/Ui.h"

#include <algorithm>
#include <utility>

#include "common/Arith.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

// The panel's time for a press's display work (first repeat) or a repeat's own (later ones):
// nothing extra below 33 units of work, else a base plus 36 ms for every further full 43 units.
std::int32_t workDelay(std::int32_t traffic, std::int32_t light, std::int32_t heavy) noexcept
{
    if (traffic < 33)
        return light;
    // Traffic 120 with heavy 40 gives (120 - 33) / 43 = 2 full steps, so 2 * 36 + 40 = 112 ms.
    return saturate32(std::int64_t{(traffic - 33) / 43} * 36 + heavy);
}

int clampedBaseMode(const Ui& ui) noexcept { return std::clamp(ui.currentBaseMode, 0, kBaseModeCount - 1); }

} // namespace

Ui::Ui(const FirmwareImage& firmware)
    : image(&firmware), memory(firmware), tables{&firmware, &firmware, &firmware, &firmware}
{
    baseModes[kSelectSoundMode] = makeSelectSound();
    baseModes[kEditSoundMode] = makeEditSound();
    baseModes[kEditTrackMode] = makeEditTrack();
    baseModes[kPresetMode] = makePresetMode();
    baseModes[kSystemMode] = makeSystemMode();
    baseModes[kEffectsMode] = makeEffectsMode();
    connectEffects(*this);
    // powerOn must be the load callback before connectSystem wraps it.
    loadCallback = powerOn;
    midiListeners.emplace_back(countTrackNotes);
    connectSystem(*this);
    midiListeners.emplace_back(forwardToTracks);
    midiListeners.emplace_back(receive);
    connectSysex(*this);
    startSaveHook = startSave;
    midiListeners.emplace_back(receiveProgramChange);
    lcdView = LcdView{};
}

Ui::~Ui()
{
    // Reverse order of declaration, with the stacks and lists taken down from their last element.
    oneShot = nullptr;
    swallowedKeys.clear();
    pressedKeys.clear();
    while (!retiredOverlays.empty())
        retiredOverlays.pop_back();
    while (!overlays.empty())
        overlays.pop_back();
    for (int n = kBaseModeCount - 1; n >= 0; --n)
        baseModes[static_cast<std::size_t>(n)].reset();
    while (!loadListeners.empty())
        loadListeners.pop_back();
    processorValueReader = nullptr;
    systemAreaPtr.reset();
    midiOut.clear();
    storeScreensHook = nullptr;
    startSaveHook = nullptr;
    loadCallback = nullptr;
    shortcuts.clear();
    while (!midiListeners.empty())
        midiListeners.pop_back();
}

void Ui::enterMode(int n)
{
    if (n < 0 || n >= kBaseModeCount)
        return;
    clearOverlays();
    display.cursorVisible = 0;
    display.traffic = wrapAdd32(display.traffic, 2);
    Mode& mode = *baseModes[static_cast<std::size_t>(n)];
    // Passing through a transient screen such as SystemMode leaves lastMainMode alone; its Write
    // key relies on that to choose what to store.
    if (!mode.isTransient())
        lastMainMode = n;
    previousSoundMode = soundMode;
    if (n == kSelectSoundMode)
        soundMode = 1;
    else if (n == kPresetMode)
        soundMode = 0;
    // Set before enter, because updateModeLeds, called while a screen is entered, looks up the
    // current mode through this index.
    currentBaseMode = n;
    mode.enter(*this);
}

void Ui::push(std::unique_ptr<Mode> mode)
{
    if (!mode)
        return;
    // Taken before the move empties the pointer. The overlay is already on the stack when its
    // enter runs, so topMode finds it there.
    Mode& entered = *mode;
    overlays.push_back(std::move(mode));
    entered.enter(*this);
}

void Ui::removeTopOverlay()
{
    if (overlays.empty())
        return;
    retiredOverlays.push_back(std::move(overlays.back()));
    overlays.pop_back();
}

void Ui::clearOverlays()
{
    while (!overlays.empty())
        removeTopOverlay();
}

void Ui::releaseRetiredOverlays()
{
    if (activeDepth > 0 || retiredOverlays.empty())
        return;
    // Retired first to last, which is topmost first for every removal.
    auto retired = std::move(retiredOverlays);
    // The list is emptied before the destructors run, so an overlay retired by one of them would
    // land in the member and not in the list being walked.
    retiredOverlays.clear();
    for (auto& m : retired)
        m.reset();
}

Mode& currentMode(Ui& ui) { return *ui.baseModes[static_cast<std::size_t>(clampedBaseMode(ui))]; }

Mode& topMode(Ui& ui)
{
    if (!ui.overlays.empty())
        return *ui.overlays.back();
    return currentMode(ui);
}

void advance(Ui& ui, int ms)
{
    for (int step = 0; step < ms; ++step)
    {
        // One scope per step: overlays retired in this millisecond are destroyed at its end,
        // unless an outer activity is still open.
        const UiActivity activity(ui);
        ui.msClock += 1;

        if (ui.repeatActive == 1)
        {
            ui.repeatCountdown = wrapSub32(ui.repeatCountdown, 1);
            if (ui.repeatCountdown <= 0)
            {
                // Each accelerated repeat shortens the interval to 13/16, down to 40 ms: 400, 325,
                // 264, 214 and so on.
                if (ui.repeatAccelerate == 1)
                    ui.repeatInterval = std::max(ui.repeatInterval * 13 / 16, 40);
                ui.display.traffic = 0;
                ui.extraDelay = 0;
                // Goes straight to dispatchKey, so a repeat neither renews the press time in
                // pressedKeys nor asks blocksKey again.
                dispatchKey(ui, static_cast<Key>(ui.repeatKey), true);
                ui.repeatCountdown =
                    saturate32(std::int64_t{workDelay(ui.display.traffic, 1, 37)} + ui.repeatInterval + ui.extraDelay);
            }
        }

        // The delay reaches 0 just once per start, which is why a one-shot started with 0 is never
        // run.
        if (ui.oneShotDelay > 0)
        {
            ui.oneShotDelay -= 1;
            if (ui.oneShotDelay == 0 && ui.oneShot)
            {
                // Moved out first: the function may set the next one-shot.
                auto f = std::move(ui.oneShot);
                ui.oneShot = nullptr;
                f(ui);
            }
        }

        // Looked up only now, since the repeat or the one-shot may have changed the top screen.
        topMode(ui).tick(ui, 1);
    }
}

void keyEvent(Ui& ui, int code, bool pressed)
{
    // Checked before the cast: narrowed to 8 bits, code 259 would turn into 3, a valid key.
    if (!isValidKeyCode(code))
        return;
    keyEvent(ui, static_cast<Key>(code), pressed);
}

void keyEvent(Ui& ui, Key key, bool pressed)
{
    if (!isValidKeyCode(static_cast<int>(key)))
        return;
    const UiActivity activity(ui);
    Mode& top = topMode(ui);
    if (pressed)
    {
        // A refused press never enters pressedKeys, so armRepeat ignores it, and its release is
        // swallowed below as well.
        if (top.blocksKey(ui, key))
        {
            ui.swallowedKeys.insert(key);
            return;
        }
        ui.pressedKeys[key] = ui.msClock;
        if (ui.repeatActive == 1 && ui.repeatKey != static_cast<std::uint8_t>(key))
            ui.repeatActive = 0;
    }
    else
    {
        ui.pressedKeys.erase(key);
        if (ui.swallowedKeys.erase(key) != 0)
            return;
        if (ui.repeatKey == static_cast<std::uint8_t>(key))
            ui.repeatActive = 0;
    }

    ui.display.traffic = 0;
    ui.extraDelay = 0;
    // Only an armRepeat made during this dispatch may extend the countdown. With little display
    // work the first repeat then comes after 400 + 4 ms, plus extraDelay.
    ui.repeatArmed = 0;
    dispatchKey(ui, key, pressed);
    if (ui.repeatArmed == 1)
        ui.repeatCountdown =
            saturate32(std::int64_t{ui.repeatCountdown} + workDelay(ui.display.traffic, 4, 40) + ui.extraDelay);
}

void dispatchKey(Ui& ui, Key key, bool pressed)
{
    // An overlay gets the key whatever it returns, so mode keys switch screens only if the overlay
    // does that itself.
    if (!ui.overlays.empty())
    {
        ui.overlays.back()->key(ui, key, pressed);
        return;
    }
    const bool handled = currentMode(ui).key(ui, key, pressed);
    // Only a press the base mode left unhandled can change modes. SystemMode, for one, returns
    // true on a double press to stay put.
    if (!pressed || handled)
        return;
    const int target = modeKeyTarget(key);
    if (target < 0)
        return;
    if (target == ui.currentBaseMode)
        currentMode(ui).reselect(ui);
    else
        ui.enterMode(target);
}

void armRepeat(Ui& ui, Key key, bool accelerate)
{
    // A screen calls this again on every repeated press; returning early for the key already
    // repeating keeps its shortened interval from going back to 400.
    if ((ui.repeatActive == 1 && ui.repeatKey == static_cast<std::uint8_t>(key)) || !ui.pressedKeys.contains(key))
        return;
    ui.repeatKey = static_cast<std::uint8_t>(key);
    ui.repeatActive = 1;
    ui.repeatCountdown = 400;
    ui.repeatInterval = 400;
    ui.repeatAccelerate = accelerate ? 1 : 0;
    ui.repeatArmed = 1;
}

void updateModeLeds(Ui& ui)
{
    const int base = ui.currentBaseMode;
    if (base == kEffectsMode)
        return;
    const int m = currentMode(ui).modeLed();
    // A modeLed of -1 matches no index and turns all four off.
    for (int i = 0; i < 4; ++i)
        ui.display.leds[static_cast<std::size_t>(i)] = i == m ? 1 : 0;
    ui.display.traffic = wrapAdd32(ui.display.traffic, 8);
    if (base == kPresetMode)
        return;
    // Outside preset mode this overrides the loop's value for LED 2: a modified edit buffer wins
    // over the edit screen's own 1.
    ui.display.leds[2] = ui.memory.editBufferModified == 1 ? 2 : base == kEditSoundMode ? 1 : 0;
    ui.display.traffic = wrapAdd32(ui.display.traffic, 2);
}

void startOneShot(Ui& ui, int delayMs, std::function<void(Ui&)> f)
{
    ui.oneShotDelay = delayMs;
    ui.oneShot = std::move(f);
}

void refreshLcdView(Ui& ui) { refreshLcdView(ui.display, ui.lcdView); }

void assignSoundToTrack(Ui& ui, int bank, int number)
{
    UiMemory& m = ui.memory;
    const int t = std::clamp(m.currentTrack, 1, 8);
    // Track 1 gets channel 0 and track 8 channel 7.
    const auto channel = static_cast<std::uint8_t>((t - 1) & 15);
    TrackEntry& e = m.tracks[static_cast<std::size_t>(t)];
    const auto b = static_cast<std::uint8_t>(bank);
    const auto n = static_cast<std::uint8_t>(number);

    // Both blocks start from defaults but are filled before e is overwritten, because they carry
    // over the old bankSelect values and block B's program.
    TrackBlock a = defaultTrackBlock(n, channel);
    a.bank = b;
    a.bankSelect = e.blockA.bankSelect;
    a.program = 0;
    TrackBlock bb = defaultTrackBlock(n, channel);
    bb.bank = b;
    bb.bankSelect = e.blockB.bankSelect;
    bb.program = e.blockB.program;
    e.blockA = a;
    e.blockB = bb;
    e.usesEditBuffer = 0;

    m.editBufferModified = 0;
    m.presetModified = 1;
    ui.extraDelay = wrapAdd32(ui.extraDelay, 3);
    e.playsInternally = 1;
    // Comes last so that the effect is taken from the newly assigned sound.
    m.takeEffectOf(trackSound(m, t));
}

void selectOnlyCurrentTrack(Ui& ui)
{
    ui.memory.selectedTracks = {static_cast<std::uint8_t>(ui.memory.currentTrack)};
    updatePlaysInternally(ui.memory);
}

namespace {
const FirmwareImage& emptyImage()
{
    // Static, so the returned reference stays valid after the call.
    static const FirmwareImage none;
    return none;
}
} // namespace

const FirmwareImage& firmware(const Ui& ui) { return ui.image ? *ui.image : emptyImage(); }

const FirmwareImage& itemTables(const Ui& ui)
{
    const FirmwareImage* t = ui.tables[0] ? ui.tables[0] : ui.image;
    return t ? *t : emptyImage();
}

const FirmwareImage& pageTables(const Ui& ui)
{
    const FirmwareImage* t = ui.tables[3] ? ui.tables[3] : ui.image;
    return t ? *t : emptyImage();
}

} // namespace vek::ui
