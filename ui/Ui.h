#pragma once
// The whole front-panel model: the instrument's memory, the display, the screen machine (six base
// modes under a stack of overlays) and the panel's key logic with its display-paced auto-repeat.
// Runs on the engine thread in 1 ms steps, always under the engine mutex.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common/Arith.h"
#include "common/FirmwareImage.h"
#include "ui/PanelDisplay.h"
#include "ui/UiMemory.h"

namespace vek::ui {

// The panel's keys; the raw values are what the editor and remote-key commands send.
enum class Key : std::uint8_t
{
    Down = 0,
    Left = 1,
    Page = 2,
    Up = 3,
    Write = 4,
    TrackUp = 8,
    Track = 9,
    TrackDown = 10,
    Preset = 11,
    Edit = 12,
    Sound = 16,
    Right = 17,
    System = 18,
    Effects = 19,
};

// The 14 valid codes as a bit mask over 0..19.
inline constexpr std::uint32_t kValidKeyMask = 0xF1F1F;

constexpr bool isValidKeyCode(int code) noexcept
{
    return code >= 0 && code <= 19 && ((kValidKeyMask >> code) & 1u) != 0;
}

// The base mode a mode key selects, or -1 for the other keys.
constexpr int modeKeyTarget(Key key) noexcept
{
    switch (key)
    {
    case Key::Track: return 2;
    case Key::Preset: return 3;
    case Key::Edit: return 1;
    case Key::Sound: return 0;
    case Key::System: return 4;
    case Key::Effects: return 5;
    case Key::Down:
    case Key::Left:
    case Key::Page:
    case Key::Up:
    case Key::Write:
    case Key::TrackUp:
    case Key::TrackDown:
    case Key::Right: return -1;
    }
    return -1; // a raw value that is none of the 14 keys
}

// Where a value change jumps to instead of stepping.
enum class Jump : std::uint8_t
{
    Middle = 0, // min + (max - min + 1) / 2
    Maximum = 1,
    Minimum = 2,
};

// The base modes' slots in Ui::baseModes.
inline constexpr int kSelectSoundMode = 0;
inline constexpr int kEditSoundMode = 1;
inline constexpr int kEditTrackMode = 2;
inline constexpr int kPresetMode = 3;
inline constexpr int kSystemMode = 4;
inline constexpr int kEffectsMode = 5;
inline constexpr int kBaseModeCount = 6;

class Ui;
class SystemArea;

// One screen: a base mode or an overlay. The virtual operations keep this order.
class Mode
{
public:
    virtual ~Mode() = default;
    // Draws the screen anew and sets it up.
    virtual void enter(Ui& ui) = 0;
    // The screen's own mode key pressed again.
    virtual void reselect(Ui&) {}
    // Returns whether the key was handled.
    virtual bool key(Ui& ui, Key key, bool pressed) = 0;
    // Redraw after the data below changed or an overlay was removed.
    virtual void refresh(Ui& ui) { enter(ui); }
    // The current sound was changed from outside (MIDI, dumps).
    virtual void soundChanged(Ui& ui) { refresh(ui); }
    // Called with 1 on the top screen every millisecond.
    virtual void tick(Ui&, int) {}
    // Mode LED 0..3 to light, -1 none.
    virtual int modeLed() const { return -1; }
    // A transient mode is never remembered as the last main mode.
    virtual bool isTransient() const { return false; }
    // Asked of the current base mode while a message is shown.
    virtual bool keepsOverlay(Key) const { return false; }
    // Refuses this press (the key is then ignored until its release).
    virtual bool blocksKey(Ui&, Key) { return false; }
};

class Ui
{
public:
    explicit Ui(const FirmwareImage& image);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // Switches to base mode n (0..5; anything else is ignored).
    void enterMode(int n);
    // Pushes an overlay and enters it.
    void push(std::unique_ptr<Mode> mode);

    // Overlays remove themselves from inside their own operations, so a removed overlay is only
    // retired here and destroyed once the outermost key event or millisecond step has returned.
    void removeTopOverlay();
    // Removes every overlay, topmost first.
    void clearOverlays();
    // Destroys the retired overlays now, unless a key event or step is still running.
    void releaseRetiredOverlays();

    const FirmwareImage* image = nullptr;
    UiMemory memory;
    PanelDisplay display;
    std::array<const FirmwareImage*, 4> tables{};
    std::uint8_t soundMode = 1; // 1 = single sounds, 0 = presets
    std::uint8_t previousSoundMode = 1;
    std::vector<std::function<void(Ui&, const unsigned char*, int)>> midiListeners;
    std::map<Key, std::function<void(Ui&)>> shortcuts;
    std::function<void(Ui&, bool wasReset)> loadCallback;
    // Starts storing the preset (ask: with the question first); used by several screens.
    std::function<void(Ui&, bool ask)> startSaveHook;
    // Opens the store screens from a label-only item of the system pages (its descriptor address).
    std::function<void(Ui&, std::int32_t descriptorAddress)> storeScreensHook;
    std::uint8_t booting = 0;
    std::vector<std::uint8_t> midiOut;
    std::int32_t panicCount = 0;
    std::shared_ptr<SystemArea> systemAreaPtr;
    std::function<int(int)> processorValueReader;
    std::vector<std::function<void(Ui&)>> loadListeners;
    std::int32_t lastDrawnPage = -1;
    // Where edits aimed at a factory sound go (see editableCurrentSound): firmware no edit changes.
    SoundRecord discardedEdit{};
    std::array<std::unique_ptr<Mode>, kBaseModeCount> baseModes;
    std::vector<std::unique_ptr<Mode>> overlays; // last = top
    std::vector<std::unique_ptr<Mode>> retiredOverlays;
    std::int32_t currentBaseMode = 0;
    std::int32_t lastMainMode = 0;
    std::map<Key, std::int64_t> pressedKeys; // with the msClock of their press
    std::set<Key> swallowedKeys;
    std::uint8_t repeatKey = 0;
    std::uint8_t repeatActive = 0;
    std::int32_t repeatCountdown = 0;
    std::int32_t repeatInterval = 0;
    std::uint8_t repeatAccelerate = 0;
    std::uint8_t repeatArmed = 0;
    std::int32_t extraDelay = 0;
    std::int32_t oneShotDelay = 0;
    std::function<void(Ui&)> oneShot;
    std::int64_t msClock = 0;
    LcdView lcdView;

    // Depth of running key events, steps and UiActivity scopes; retired overlays wait while it is
    // above 0.
    std::int32_t activeDepth = 0;
};

// Held while model code runs outside keyEvent and advance (a load, MIDI listeners) so that an
// overlay removed meanwhile is destroyed only when the outermost activity ends.
class UiActivity
{
public:
    explicit UiActivity(Ui& ui) : ui_(ui) { ++ui_.activeDepth; }
    ~UiActivity()
    {
        --ui_.activeDepth;
        ui_.releaseRetiredOverlays();
    }
    UiActivity(const UiActivity&) = delete;
    UiActivity& operator=(const UiActivity&) = delete;

private:
    Ui& ui_;
};

// Runs the model for ms milliseconds (nothing for ms <= 0).
// The firmware as the item reader (tables[0]) and the page readers (tables[3]) see it, falling back
// to the image; an empty image when there is none.
const FirmwareImage& firmware(const Ui& ui);
const FirmwareImage& itemTables(const Ui& ui);
const FirmwareImage& pageTables(const Ui& ui);

// Adds display work to the traffic count that paces the key repeat.
inline void addTraffic(Ui& ui, std::int32_t n) { ui.display.traffic = wrapAdd32(ui.display.traffic, n); }

void advance(Ui& ui, int ms);
// A raw key event from the panel or a remote-key command; invalid codes are ignored.
void keyEvent(Ui& ui, int code, bool pressed);
void keyEvent(Ui& ui, Key key, bool pressed);
// Delivers a key to the top screen (screens also use it to re-deliver a key).
void dispatchKey(Ui& ui, Key key, bool pressed);
// The top overlay, or the current base mode.
Mode& topMode(Ui& ui);
// The current base mode.
Mode& currentMode(Ui& ui);
// Called by screens while they handle a press.
void armRepeat(Ui& ui, Key key, bool accelerate);
// Called by base screens when they are entered.
void updateModeLeds(Ui& ui);
// Runs f after delayMs steps, in place of any pending one; a delay of 0 never runs.
void startOneShot(Ui& ui, int delayMs, std::function<void(Ui&)> f);
// The view the snapshot is built from.
void refreshLcdView(Ui& ui);

// Gives the current track (bank, number) with default track settings.
void assignSoundToTrack(Ui& ui, int bank, int number);
// Makes the current track the only selected track.
void selectOnlyCurrentTrack(Ui& ui);

} // namespace vek::ui
