// Storing with the Write key: the playing preset into one of the 80 preset locations, or the edit
// buffer into one of the 80 internal sound locations. Each goes through a name screen (the name
// edited with the value and arrow keys) and a location screen (the destination chosen and, while
// browsing, heard). Write pressed within a short time after the name screen opened stores at once
// at the current location.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/Arith.h"
#include "ui/FirmwareText.h"
#include "ui/MidiModel.h"
#include "ui/Overlays.h"
#include "ui/PresetSelection.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

// Addresses in the firmware image, resolved there by readRomText or readItem when a screen is
// drawn.
constexpr std::int32_t kPresetQuestion = 0xC055DC;
constexpr std::int32_t kSoundQuestion = 0xC055CA;
constexpr std::int32_t kPresetNameTitle = 0xC05696;
constexpr std::int32_t kSoundNameTitle = 0xC0566D;
constexpr std::int32_t kLocationTitle = 0xC05672;
constexpr std::int32_t kPresetLocationItem = 0xC0703A;
constexpr std::int32_t kBankNamesItem = 0xC07052;
constexpr std::int32_t kStoredText = 0xC05664;
constexpr std::int32_t kRefusedText = 0xC05733;

constexpr int kNameLength = 16;
constexpr int kLowestChar = 32;
constexpr int kHighestChar = 127;
// 'P' is code 80, the middle of the allowed range: 32 + (127 - 32 + 1) / 2 = 80.
constexpr int kMiddleChar = 'P';

void hideCursor(Ui& ui)
{
    ui.display.cursorVisible = 0;
    addTraffic(ui, 2);
}

// Keeps a loaded state's preset number inside the 80 locations, because the result is used as an
// array index.
int shownPreset(const UiMemory& m) noexcept { return std::clamp(m.currentPreset, 0, 79); }
// Unlike currentEntry below, which also admits entries 0 and 9..16, this stays on the panel's
// eight tracks.
int panelTrack(const UiMemory& m) noexcept { return std::clamp(m.currentTrack, 1, 8); }
// The current track entry (a loaded state may hold any track number).
TrackEntry& currentEntry(UiMemory& m) noexcept
{
    return m.tracks[static_cast<std::size_t>(std::clamp(m.currentTrack, 0, 16))];
}

void putName(PanelDisplay& d, const std::string& name)
{
    // A shorter name leaves the remaining cells as they were, so both callers blank the display
    // first.
    for (std::size_t i = 0; i < name.size() && i < static_cast<std::size_t>(kNameLength); ++i)
        d.put(name[i]);
}

// The LED of the Preset key while a preset location is chosen.
void presetKeyLed(Ui& ui, bool edited)
{
    // The edited state wins over the mode: 2 when edited, otherwise 1 in PresetMode and 0
    // elsewhere.
    ui.display.leds[3] = edited ? 2 : ui.lastMainMode == kPresetMode ? 1 : 0;
    addTraffic(ui, 2);
}

// The character under the cursor, 0 where the name is shorter.
int charAt(const std::string& name, int index) noexcept
{
    // The cast to unsigned char keeps codes above 127 from turning negative where char is signed.
    return index < static_cast<int>(name.size()) ? static_cast<unsigned char>(name[static_cast<std::size_t>(index)])
                                                 : 0;
}

// What the value and arrow keys do to a name: the new code for the character under the cursor
// (-1 none), with the cursor moved for a plain arrow key. Returns whether the key was one of them.
bool nameEditKey(Ui& ui, Key key, int current, std::int32_t& charIndex, int& code)
{
    const bool upHeld = ui.pressedKeys.contains(Key::Up);
    const bool downHeld = ui.pressedKeys.contains(Key::Down);
    code = -1;
    switch (key)
    {
    case Key::Down:
    case Key::Up:
        // A value key pressed while its opposite is held jumps to the middle character and arms no
        // repeat.
        if (ui.pressedKeys.contains(key == Key::Up ? Key::Down : Key::Up))
            code = kMiddleChar;
        else
        {
            // A missing character arrives as 0, so either key turns it into a space: both 1 and -1
            // are clamped up to 32.
            code = std::clamp(current + (key == Key::Up ? 1 : -1), kLowestChar, kHighestChar);
            armRepeat(ui, key, true);
        }
        return true;
    case Key::Left:
    case Key::Right:
        // With a value key held, the arrows set the highest or lowest character and leave the
        // cursor alone. Without one, Right wraps from 15 to 0 while Left stops at 0.
        if (upHeld)
            code = kHighestChar;
        else if (downHeld)
            code = kLowestChar;
        else if (key == Key::Right)
            charIndex = (charIndex + 1) % kNameLength;
        else
            charIndex = std::max(charIndex - 1, 0);
        return true;
    default: return false;
    }
}

// Both name screens: title from cell 0, the name from cell 16, the cursor on the edited character.
void drawNameScreen(Ui& ui, std::int32_t title, const std::string& name, std::int32_t charIndex)
{
    PanelDisplay& d = ui.display;
    d.clear();
    d.write(readRomText(*ui.image, title));
    d.cursor = 16;
    addTraffic(ui, 2);
    putName(d, name);
    // Flipping bit 4 moves index 0..15 to cells 16..31, where the name stands: index 3 gives 3 ^
    // 16 = 19.
    d.cursor = (charIndex & 31) ^ 16;
    d.cursorVisible = 1;
    addTraffic(ui, 4);
    ui.lastDrawnPage = -1;
}

// The common start of both location screens: a blank display with the title.
void startLocationScreen(Ui& ui)
{
    PanelDisplay& d = ui.display;
    addTraffic(ui, 3);
    d.text.fill(' ');
    d.blink.fill(0);
    d.cursor = 0;
    d.attribute = 0;
    d.cursorVisible = 0;
    d.write(readRomText(*ui.image, kLocationTitle));
}

// Leaves the storing screens for the base mode of a mode key; the sound screens' variant also
// makes the sound editor compare when it is the target.
void selectModeForKey(Ui& ui, Key key, bool soundVariant)
{
    // A key that belongs to no mode gives a negative target, which falls back to mode 0.
    const int target = std::max(modeKeyTarget(key), 0);
    hideCursor(ui);
    // The mode change also takes down the storing screen that called this, so callers return at
    // once without touching their members.
    ui.enterMode(target);
    if (soundVariant && target == kEditSoundMode)
        currentMode(ui).reselect(ui);
}

// Replaces the top overlay by another, the screen below redrawn in between.
void replaceTopOverlay(Ui& ui, std::unique_ptr<Mode> next)
{
    // The replacement is already built when this runs, so it holds its own copies of what it needs
    // from the screen removed here.
    ui.removeTopOverlay();
    ui.lastDrawnPage = -1;
    topMode(ui).refresh(ui);
    ui.push(std::move(next));
}

// ---- presets ----------------------------------------------------------------------------------

class PresetSaveName : public Mode
{
public:
    explicit PresetSaveName(std::int32_t window) : quickStoreWindow(window) {}

    void enter(Ui& ui) override
    {
        // enteredAt is negative only before the first call. key() calls enter again for each
        // redraw, and those calls must not restart the quick-store window.
        const bool first = enteredAt < 0;
        if (first)
            enteredAt = ui.msClock;
        drawNameScreen(ui, kPresetNameTitle, ui.memory.editPreset.name, charIndex);
        if (first)
            ui.memory.editPreset.name = ui.memory.presets[static_cast<std::size_t>(shownPreset(ui.memory))].name;
    }

    bool key(Ui& ui, Key key, bool pressed) override
    {
        if (!pressed)
            return true;
        UiMemory& m = ui.memory;
        // Inside the window only Write acts and other presses are swallowed. The end counts as
        // inside: opened at clock 1000 with a window of 195, Write at 1195 stores at once, and at
        // 1196 it is handled further down.
        if (ui.msClock - enteredAt <= quickStoreWindow)
        {
            if (key == Key::Write)
            {
                hideCursor(ui);
                storePresetHere(ui);
            }
            return true;
        }

        std::string& name = m.editPreset.name;
        int code = -1;
        if (nameEditKey(ui, key, charAt(name, charIndex), charIndex, code))
        {
            untouched = 0;
            if (code >= 0)
            {
                // Padding to 16 characters makes the index valid when the cursor stands beyond the
                // end: with "AB" and cursor 5, cells 2..4 become spaces.
                name.resize(kNameLength, ' ');
                name[static_cast<std::size_t>(charIndex & 15)] = static_cast<char>(code);
            }
            enter(ui);
            return true;
        }

        switch (key)
        {
        case Key::Write:
            // An untouched name needs no new stash, since the copy made by openPresetName still
            // holds what is to be stored. After an edit the copy must be renewed, or
            // storePresetHere would bring back the old name.
            if (untouched == 1)
                openPresetLocation(ui, false);
            else if (m.presetModified == 1)
                openPresetLocation(ui, true);
            else
                ask(ui, kPresetQuestion, [](Ui& u, bool yes) {
                    // The preset counts as unedited here, for instance after the Preset key
                    // switched to the stored version. No brings the compare copy back first; yes
                    // goes on with what is playing now. Either way the result is stashed again for
                    // the location screen.
                    if (!yes)
                        revertPresetEdits(u);
                    u.memory.presetModified = 1;
                    openPresetLocation(u, true);
                });
            return true;
        case Key::Track:
            // Already in this mode, the Track key only returns the cursor to the first character
            // instead of leaving.
            if (ui.lastMainMode == kEditTrackMode)
            {
                charIndex = 0;
                enter(ui);
            }
            else
                leaveFor(ui, kEditTrackMode);
            return true;
        case Key::Preset:
            if (ui.lastMainMode == kPresetMode)
            {
                // In PresetMode the key compares rather than leaves, so the name is drawn again
                // from whichever version is now in the edit preset.
                togglePresetCompare(ui);
                enter(ui);
            }
            else
                leaveFor(ui, kPresetMode);
            return true;
        case Key::Edit:
        case Key::Sound:
        case Key::System:
        case Key::Effects: leaveFor(ui, modeKeyTarget(key)); return true;
        default: return true;
        }
    }

    std::int32_t charIndex = 0;
    std::int64_t enteredAt = -1;
    std::int32_t quickStoreWindow = 0;
    // Cleared by any value or arrow key, even one that only moves the cursor; Write reads it to
    // decide whether the compare copy must be renewed.
    std::uint8_t untouched = 1;

private:
    // The name's cursor would otherwise stay on in the next screen.
    static void leaveFor(Ui& ui, int mode)
    {
        hideCursor(ui);
        ui.enterMode(mode);
    }
};

// Chooses the preset's destination. The edits to be stored wait in the compare copy while browsing
// loads stored presets over the edit preset and track entries 1..8; storePresetHere fetches the
// copy back before it writes.
class PresetSaveLocation : public Mode
{
public:
    void enter(Ui& ui) override
    {
        UiMemory& m = ui.memory;
        PanelDisplay& d = ui.display;
        // The destination is the memory's current preset itself, moved by browse through
        // selectPreset, so this screen keeps no number of its own and storePresetHere needs no
        // argument.
        const int n = shownPreset(m);
        startLocationScreen(ui);
        d.cursor = 8;
        addTraffic(ui, 2);
        d.write(readItem(*ui.image, kPresetLocationItem).label);
        d.put(static_cast<char>('0' + (n / 10) % 10));
        d.put(static_cast<char>('0' + n % 10));
        d.put(showsEdit ? '*' : ' ');
        d.cursor = 16;
        addTraffic(ui, 3);
        putName(d, showsEdit ? m.editPreset.name : m.presets[static_cast<std::size_t>(n)].name);
        ui.lastDrawnPage = -1;
    }

    bool key(Ui& ui, Key key, bool pressed) override
    {
        UiMemory& m = ui.memory;
        // Track keys are handled before the test for presses because they act on release.
        if (key == Key::TrackUp || key == Key::TrackDown)
        {
            trackKey(ui, key, pressed);
            return true;
        }
        if (!pressed)
            return true;
        switch (key)
        {
        case Key::Down:
        case Key::Up:
            // Adding 79 modulo 80 is a step down without a negative value: 0 goes to 79, and Up
            // takes 79 to 0.
            browse(ui, (shownPreset(m) + (key == Key::Up ? 1 : 79)) % 80);
            armRepeat(ui, key, true);
            return true;
        case Key::Left:
        case Key::Right:
        {
            const int p = shownPreset(m);
            // Steps the tens digit through 0..7 and keeps the units: Right takes 73 to 3, and Left
            // takes 5 to 75.
            browse(ui, 10 * ((p / 10 + (key == Key::Right ? 1 : 7)) % 8) + p % 10);
            return true;
        }
        case Key::Write: storePresetHere(ui); return true;
        case Key::Preset:
            togglePresetCompare(ui);
            // Read after the toggle, so the mark, the name and the LED all follow the version that
            // now plays.
            showsEdit = m.presetModified;
            presetKeyLed(ui, m.presetModified != 0);
            enter(ui);
            return true;
        case Key::Track:
            if (ui.lastMainMode != kEditTrackMode)
                selectModeForKey(ui, key, false);
            return true;
        case Key::Edit:
        case Key::Sound:
        case Key::System:
        case Key::Effects: selectModeForKey(ui, key, false); return true;
        default: return true;
        }
    }

    bool keepsOverlay(Key key) const override { return key == Key::TrackUp || key == Key::TrackDown; }

    // As in the preset screen: while a value key is held no other key is taken.
    bool blocksKey(Ui& ui, Key key) override
    {
        return (ui.pressedKeys.contains(Key::Up) && key != Key::Up)
               || (ui.pressedKeys.contains(Key::Down) && key != Key::Down);
    }

    std::uint8_t showsEdit = 1;
    std::uint8_t browsed = 0;
    std::uint8_t bothTrackKeys = 0;

private:
    // The stored preset at location n plays; the edits wait in the compare copy.
    void browse(Ui& ui, int n)
    {
        // selectPreset leaves this flag to its caller; a freshly loaded stored preset counts as
        // unedited.
        ui.memory.presetModified = 0;
        showsEdit = 0;
        browsed = 1;
        selectPreset(ui, n);
        enter(ui);
    }

    void trackKey(Ui& ui, Key key, bool pressed)
    {
        const Key other = key == Key::TrackUp ? Key::TrackDown : Key::TrackUp;
        const bool otherHeld = ui.pressedKeys.contains(other);
        if (pressed)
        {
            // A press only notes a chord. With both keys down the flag is set, the first release
            // keeps it because the other key is still held, and the second clears it; neither
            // release changes the track.
            if (otherHeld)
                bothTrackKeys = 1;
            return;
        }
        if (bothTrackKeys == 1)
        {
            if (!otherHeld)
                bothTrackKeys = 0;
            return;
        }
        // Until a stored preset has been browsed to, the track keys change nothing.
        if (browsed != 1)
            return;
        UiMemory& m = ui.memory;
        const int d = key == Key::TrackUp ? 1 : -1;
        // The result stays in 1..8 and wraps: from 8 up, (8 + 1 + 7) % 8 + 1 = 1; from 1 down, (1
        // - 1 + 7) % 8 + 1 = 8.
        m.currentTrack = (panelTrack(m) + d + 7) % 8 + 1;
        // In these two modes only the current track plays, so the selection has to follow it;
        // elsewhere the preset's list stands.
        if (ui.lastMainMode == kSelectSoundMode || ui.lastMainMode == kEditTrackMode)
            selectOnlyCurrentTrack(ui);
    }
};

// ---- sounds -----------------------------------------------------------------------------------

class SoundSaveLocation : public Mode
{
public:
    // The caller passes a starting location already mapped away from factory bank 1; browsing may
    // still reach places that saveAt refuses.
    SoundSaveLocation(std::uint8_t g, std::int32_t n) : group(g), number(n) {}

    void enter(Ui& ui) override
    {
        UiMemory& m = ui.memory;
        PanelDisplay& d = ui.display;
        // Done on the first call only. Later calls are redraws, and repeating this would overwrite
        // block A, which apply leaves alone.
        if (entered == 0)
        {
            entered = 1;
            m.selectedTracks = m.editPreset.selectedTracks;
            TrackEntry& e = currentEntry(m);
            e.blockA.bank = e.blockB.bank = group;
            e.blockA.number = e.blockB.number = static_cast<std::uint8_t>(number);
        }
        startLocationScreen(ui);
        d.cursor = 8;
        addTraffic(ui, 2);
        // Numbers from 80 up take option 4 as their bank name whatever the group, matching
        // storedSound, which ignores the group there too.
        d.write(optionText(*ui.image, readItem(*ui.image, kBankNamesItem), number > 79 ? 4 : group));
        d.cursor = 14;
        addTraffic(ui, 2);
        d.put(static_cast<char>('0' + (number / 10) % 10));
        d.put(static_cast<char>('0' + number % 10));
        d.cursor = 16;
        addTraffic(ui, 2);
        // Before browsing the name is that of the sound about to be stored; afterwards it is that
        // of the sound the location holds now.
        putName(d, soundName(browsed == 1 ? storedSound(m) : m.editBuffer));
        ui.lastDrawnPage = -1;
    }

    bool key(Ui& ui, Key key, bool pressed) override
    {
        UiMemory& m = ui.memory;
        // Sound acts on release, and only if its press was seen here, so letting go of a key held
        // since before this screen does nothing.
        if (key == Key::Sound)
        {
            if (pressed)
                soundKeyHeld = 1;
            else if (soundKeyHeld == 1)
            {
                soundKeyHeld = 0;
                leaveFactoryBank();
                browsed = 1;
                apply(ui);
            }
            return true;
        }
        if (!pressed)
            return true;
        switch (key)
        {
        case Key::Down:
        case Key::Up:
            number += key == Key::Up ? 1 : -1;
            // Stepping past either end changes the bank as well: 99 up becomes 0 and 0 down
            // becomes 99. Group 0 becomes 1, and any other group becomes 0.
            if (number < 0 || number > 99)
            {
                number = number < 0 ? 99 : 0;
                group = group == 0 ? 1 : 0;
            }
            browsed = 1;
            armRepeat(ui, key, true);
            apply(ui);
            return true;
        case Key::Left:
        case Key::Right:
        {
            const bool right = key == Key::Right;
            int d = (number / 10 + (right ? 1 : 9)) % 10;
            if (d >= 8)
                d = right ? (d + 2) % 8 : (d - 2) % 8;
            number = 10 * d + number % 10;
            browsed = 1;
            apply(ui);
            return true;
        }
        case Key::Page:
            leaveFactoryBank();
            browsed = 1;
            apply(ui);
            return true;
        // The edit buffer is what gets stored, even while a stored sound is heard, because
        // browsing never writes to it. If saveAt refuses the place, this screen stays for another
        // choice.
        case Key::Write: saveAt(ui, static_cast<SoundGroup>(group), number); return true;
        case Key::Edit:
        {
            // Switches what is heard and named between the edit buffer and the sound at the
            // location. The entry's flag, the modified mark and the LED change together, so the
            // display agrees with what plays.
            browsed = browsed == 1 ? 0 : 1;
            TrackEntry& e = currentEntry(m);
            if (browsed == 0)
            {
                e.usesEditBuffer = 1;
                m.editBufferModified = 1;
                ui.display.leds[2] = 2;
                m.takeEffectOf(m.editBuffer);
            }
            else
            {
                e.usesEditBuffer = 0;
                e.blockB.bank = group;
                e.blockB.number = static_cast<std::uint8_t>(number);
                m.editBufferModified = 0;
                ui.display.leds[2] = 1;
                // Looked up only after the entry points at the location, so the effect comes from
                // the stored sound and not from the edit buffer.
                m.takeEffectOf(trackSound(m, std::clamp(m.currentTrack, 0, 16)));
            }
            addTraffic(ui, 4);
            enter(ui);
            return true;
        }
        case Key::Track:
        case Key::Preset:
        case Key::System:
        case Key::Effects: selectModeForKey(ui, key, true); return true;
        default: return true;
        }
    }

    std::uint8_t group = 0;
    std::int32_t number = 0;
    // 1 while the sound stored at the location is heard and named, 0 while the edit buffer is.
    std::uint8_t browsed = 0;
    std::uint8_t entered = 0;
    std::uint8_t soundKeyHeld = 0;

private:
    void leaveFactoryBank()
    {
        // Goes one way only: bank 1 becomes 0, but bank 0 stays. Bank 1 is reached by stepping
        // past either end of the numbers.
        if (group == 1)
            group = 0;
    }

    const SoundRecord& storedSound(const UiMemory& m) const
    {
        // Numbers 80..99 map to indices 0..19 in any group. This test comes first, so the arrays
        // below are indexed with 0..79 only.
        if (number >= 80)
            return m.moreFactorySounds[static_cast<std::size_t>((number - 80) % 20)];
        if (group == 1)
            return m.factorySounds[static_cast<std::size_t>(number)];
        return m.internalSounds[static_cast<std::size_t>(number)];
    }

    // The track plays the sound stored at the chosen location (block A keeps the old one).
    void apply(Ui& ui)
    {
        UiMemory& m = ui.memory;
        TrackEntry& e = currentEntry(m);
        // The entry has to be complete before trackSound is asked for the effect further down. The
        // edit buffer's contents stay, ready for Write or for the Edit key to bring back.
        e.usesEditBuffer = 0;
        e.blockB.bank = group;
        e.blockB.number = static_cast<std::uint8_t>(number);
        m.editBufferModified = 0;
        ui.display.leds[2] = 1;
        addTraffic(ui, 2);
        m.takeEffectOf(trackSound(m, std::clamp(m.currentTrack, 0, 16)));
        enter(ui);
    }
};

// Edits the name inside the edit buffer itself, so a changed character is part of the sound from
// then on, and the location screen has nothing to take over but the destination.
class SoundSaveName : public Mode
{
public:
    explicit SoundSaveName(std::int32_t window) : quickStoreWindow(window) {}

    void enter(Ui& ui) override
    {
        // The start time is taken once; a later redraw does not restart the window.
        if (!entered_)
        {
            entered_ = true;
            enteredAt = ui.msClock;
        }
        drawNameScreen(ui, kSoundNameTitle, soundName(ui.memory.editBuffer), charIndex);
    }

    bool key(Ui& ui, Key key, bool pressed) override
    {
        if (!pressed)
            return true;
        UiMemory& m = ui.memory;
        const TrackBlock& b = currentEntry(m).blockB;
        // Same inclusive window as on the preset's name screen: Write stores at once at the
        // track's own location, and other presses are swallowed.
        if (ui.msClock - enteredAt <= quickStoreWindow)
        {
            if (key == Key::Write)
            {
                hideCursor(ui);
                // The place is the one block B names; saveAt refuses it if it is not an internal
                // location.
                saveAt(ui, static_cast<SoundGroup>(b.bank), b.number);
            }
            return true;
        }

        int code = -1;
        const std::string name = soundName(m.editBuffer);
        if (nameEditKey(ui, key, charAt(name, charIndex), charIndex, code))
        {
            if (code >= 0)
                setNameChar(m.editBuffer, charIndex & 15, code);
            enter(ui);
            return true;
        }

        if (key == Key::Write)
        {
            // A loaded state may hold any bank or number; the screen only knows 0..3 and 0..99.
            const int bank = b.bank <= 3 ? b.bank : 0;
            // Proposes a starting location. Bank 1 number 12 becomes internal 12, and bank 0
            // number 85 becomes 5, since the internal bank has only 80 locations. The values are
            // computed before the overlay is replaced.
            const int n = std::min<int>(b.number, 99);
            const std::uint8_t group = bank == 1 ? 0 : static_cast<std::uint8_t>(bank);
            const std::int32_t number = bank == 1 ? n : n >= 80 ? n - 80 : n;
            replaceTopOverlay(ui, std::make_unique<SoundSaveLocation>(group, number));
            return true;
        }
        // Keys that lead to no mode are swallowed, so they do not reach the fallback to mode 0 in
        // selectModeForKey.
        if (modeKeyTarget(key) >= 0)
            selectModeForKey(ui, key, true);
        return true;
    }

    std::int32_t charIndex = 0;
    std::int64_t enteredAt = 0;
    std::int32_t quickStoreWindow = 0;

private:
    bool entered_ = false;
};

// Expects the edit buffer to hold the sound to be stored already. It makes the current track play
// that buffer and marks it as edited before the name screen opens.
void openSoundName(Ui& ui, std::int32_t window)
{
    UiMemory& m = ui.memory;
    currentEntry(m).usesEditBuffer = 1;
    m.editBufferModified = 1;
    ui.display.leds[0] = 0;
    ui.display.leds[1] = 0;
    ui.display.leds[2] = 2;
    ui.display.leds[3] = 0;
    addTraffic(ui, 10);
    m.takeEffectOf(m.editBuffer);
    // With this mode presetStyleSelection is true, so the preset's track list applies, as the
    // location screen sets it on first entry.
    ui.lastMainMode = kEditSoundMode;
    ui.push(std::make_unique<SoundSaveName>(window));
}

// The edit buffer := the current track's stored sound (it may be the edit buffer itself).
void loadTrackSound(UiMemory& m)
{
    // trackSound may refer to the edit buffer, so the sound is copied out before the buffer is
    // written.
    const SoundRecord sound = trackSound(m, std::clamp(m.currentTrack, 0, 16));
    m.editBuffer = sound;
}

} // namespace

void startSave(Ui& ui, bool askFirst)
{
    UiMemory& m = ui.memory;
    // The question is put only for an unedited preset; an edited one goes straight to the name
    // screen.
    if (askFirst && m.presetModified == 0)
    {
        ask(ui, kPresetQuestion, [](Ui& u, bool yes) {
            if (yes)
            {
                openPresetName(u, 225);
                return;
            }
            // No means the edits set aside in the compare copy are wanted, so they become the
            // playing preset before openPresetName stashes it again.
            revertPresetEdits(u);
            // Gives 2 for a modified edit buffer and 0 otherwise, since the flag is 0 or 1
            // wherever it is set here.
            u.display.leds[2] = static_cast<std::uint8_t>(2 * u.memory.editBufferModified);
            addTraffic(u, 2);
            openPresetName(u, 235);
        });
        return;
    }
    openPresetName(ui, 195);
}

void openPresetName(Ui& ui, int quickStoreWindow)
{
    // The stash has to come before the push: the name screen's first enter replaces the edit
    // preset's name, and the compare copy keeps the one to be stored.
    stashPresetEdits(ui);
    ui.memory.presetModified = 1;
    ui.push(std::make_unique<PresetSaveName>(quickStoreWindow));
}

// Pass stash as true when the playing preset is what should be stored, and false when the compare
// copy already holds it. Stashing must come first, since browsing on the next screen overwrites
// the playing preset.
void openPresetLocation(Ui& ui, bool stash)
{
    hideCursor(ui);
    if (stash)
        stashPresetEdits(ui);
    ui.removeTopOverlay();
    ui.lastDrawnPage = -1;
    topMode(ui).refresh(ui);
    ui.push(std::make_unique<PresetSaveLocation>());
    presetKeyLed(ui, true);
}

// Stores the compare copy, not whatever is playing, at the current preset number. Every way here
// must therefore have stashed the edits before; openPresetName does so for the quick store.
void storePresetHere(Ui& ui)
{
    UiMemory& m = ui.memory;
    const auto n = static_cast<std::size_t>(shownPreset(m));
    // Browsing may have loaded another preset over the edit preset and the tracks, so the edits
    // are fetched back before anything is read from them.
    revertPresetEdits(ui);
    Preset& p = m.presets[n];
    p.name = m.editPreset.name;
    p.selectedTracks = m.editPreset.selectedTracks;
    p.effectType = m.editPreset.effectType;
    p.effectParams = m.editPreset.effectParams;
    for (std::size_t k = 1; k <= 8; ++k)
    {
        // The first three elements are taken from block B and the rest stays block A's own, so the
        // two blocks agree on them when block A is stored. Entry 1 goes to preset track 0, the
        // reverse of selectPreset.
        TrackEntry& e = m.tracks[k];
        for (int i = 0; i < 3; ++i)
            e.blockA[i] = e.blockB[i];
        p.tracks[k - 1] = e.blockA;
    }
    m.presetModified = 0;
    for (int t = 8; t >= 1; --t)
        sendTrackSetup(ui, t);
    // The message follows the mode change, which removes the storing screens, so that it appears
    // over the preset screen.
    ui.enterMode(kPresetMode);
    showMessage(ui, kStoredText);
}

void startSaveSound(Ui& ui, bool askFirst)
{
    // When asked, yes loads the track's sound into the edit buffer, and no keeps what the buffer
    // holds from before. Without the question, the buffer is kept only if it is marked as
    // modified.
    if (askFirst)
    {
        ask(ui, kSoundQuestion, [](Ui& u, bool yes) {
            if (yes)
                loadTrackSound(u.memory);
            openSoundName(u, yes ? 300 : 350);
        });
        return;
    }
    if (ui.memory.editBufferModified != 1)
        loadTrackSound(ui.memory);
    openSoundName(ui, 270);
}

void saveAt(Ui& ui, SoundGroup group, int number)
{
    // Only internal locations 0..79 can be written. A refusal changes no memory and leaves the
    // calling screen in place, to be redrawn once the message ends.
    if (group != SoundGroup::Internal || number < 0 || number >= 80)
    {
        showMessage(ui, kRefusedText, [](Ui& u) {
            u.lastDrawnPage = -1;
            topMode(u).refresh(u);
        });
        return;
    }
    UiMemory& m = ui.memory;
    m.internalSounds[static_cast<std::size_t>(number)] = m.editBuffer;
    TrackEntry& e = currentEntry(m);
    // Both blocks now name the new internal location, and the entry stops using the edit buffer,
    // so the track plays the stored copy and nothing is left marked as edited.
    e.blockA.bank = e.blockB.bank = 0;
    e.blockA.number = e.blockB.number = static_cast<std::uint8_t>(number);
    e.usesEditBuffer = 0;
    m.editBufferModified = 0;
    ui.enterMode(kSelectSoundMode);
    showMessage(ui, kStoredText);
}

} // namespace vek::ui
