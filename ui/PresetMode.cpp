// The preset screen: the stored preset's number and name with its eight tracks, the value keys
// stepping through the 80 presets (the parameter keys by tens), the track keys moving the current
// track (both together: the track joins or leaves the preset), the Preset key comparing the edited
// preset with the stored one. Edits of the playing preset wait in the compare copy (the compare
// preset and track entries 9..16) whenever another version takes its place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/FirmwareText.h"
#include "ui/MidiModel.h"
#include "ui/PresetSelection.h"
#include "ui/UiWiring.h"

#include "common/Arith.h"

namespace vek::ui {

namespace {

constexpr std::int32_t kTitleItem = 0xC07042;
constexpr std::int32_t kEditedText = 0xC06038;
constexpr std::uint8_t kStatusOff = 3; // the track's MIDI status while switched off
constexpr char kActivityGlyph = 9;

int shownTrack(const UiMemory& m) noexcept { return std::clamp(m.currentTrack, 1, 8); }
int shownPreset(const UiMemory& m) noexcept { return std::clamp(m.currentPreset, 0, 79); }

bool perTrackStatus(const UiMemory& m) noexcept { return m.midiMode() == 2 || m.midiMode() == 4; }

bool listed(const std::vector<std::uint8_t>& list, int t)
{
    return std::find(list.begin(), list.end(), static_cast<std::uint8_t>(t)) != list.end();
}

// Bytes 0..32 of a track entry: both blocks and whether it plays the edit buffer.
void copyTrackSetting(const TrackEntry& from, TrackEntry& to) noexcept
{
    to.blockA = from.blockA;
    to.blockB = from.blockB;
    to.usesEditBuffer = from.usesEditBuffer;
}

char trackMark(const UiMemory& m, int k)
{
    const int mode = m.midiMode();
    const bool selected = perTrackStatus(m) ? m.tracks[static_cast<std::size_t>(k)].blockA.midiStatus != kStatusOff
                                            : listed(m.selectedTracks, k);
    const std::size_t counter = mode == 0 || mode == 1 || mode == 3 ? 0 : static_cast<std::size_t>(k);
    if (m.noteActivity[counter] != 0)
        return selected || perTrackStatus(m) ? kActivityGlyph : '-';
    return selected ? static_cast<char>('0' + k) : '-';
}

class PresetMode : public Mode
{
public:
    void enter(Ui& ui) override
    {
        UiMemory& m = ui.memory;
        refreshTrackFlags(ui);
        // Entered with Sound held: the preset takes the effect that plays now.
        if (ui.pressedKeys.contains(Key::Sound))
        {
            m.editPreset.effectType = m.effectType;
            m.editPreset.effectParams = m.effectParams;
            m.presetModified = 1;
        }
        m.effectType = m.editPreset.effectType;
        m.effectParams = m.editPreset.effectParams;
        updateModeLeds(ui);
        drawPresetMode(ui);
    }

    void reselect(Ui& ui) override
    {
        togglePresetCompare(ui);
        drawPresetMode(ui);
    }

    bool key(Ui& ui, Key key, bool pressed) override
    {
        UiMemory& m = ui.memory;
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
            changePreset(ui, (shownPreset(m) + (key == Key::Up ? 1 : 79)) % 80);
            drawPresetMode(ui);
            armRepeat(ui, key, true);
            return true;
        case Key::Left:
        case Key::Right:
        {
            const int p = shownPreset(m);
            const int tens = (p / 10 + (key == Key::Right ? 1 : 7)) % 8;
            changePreset(ui, 10 * tens + p % 10);
            drawPresetMode(ui);
            return true;
        }
        case Key::Page: return true;
        case Key::Write:
            if (ui.startSaveHook)
                ui.startSaveHook(ui, true);
            return true;
        default: return false; // the mode keys switch modes
        }
    }

    void refresh(Ui& ui) override { drawPresetMode(ui); }
    int modeLed() const override { return 3; }
    bool keepsOverlay(Key key) const override
    {
        return key == Key::Page || key == Key::TrackUp || key == Key::TrackDown;
    }

    // While a value key is held (and may repeat) no other key is taken, not even the other one.
    bool blocksKey(Ui& ui, Key key) override
    {
        return (ui.pressedKeys.contains(Key::Up) && key != Key::Up)
               || (ui.pressedKeys.contains(Key::Down) && key != Key::Down);
    }

private:
    void trackKey(Ui& ui, Key key, bool pressed)
    {
        UiMemory& m = ui.memory;
        const Key other = key == Key::TrackUp ? Key::TrackDown : Key::TrackUp;
        const bool otherHeld = ui.pressedKeys.contains(other);
        if (pressed)
        {
            if (!otherHeld)
                return; // the track moves on release
            bothTrackKeys_ = 1;
            toggleTrackInPreset(ui);
            drawPresetMode(ui);
            return;
        }
        if (bothTrackKeys_ == 1)
        {
            if (!otherHeld)
                bothTrackKeys_ = 0;
            return;
        }
        const int t = shownTrack(m);
        m.currentTrack = key == Key::TrackUp ? t % 8 + 1 : (t + 6) % 8 + 1;
        refreshTrackFlags(ui);
        drawPresetMode(ui);
    }

    std::uint8_t bothTrackKeys_ = 0; // both track keys went down together: the releases do not step
};

} // namespace

void stashPresetEdits(Ui& ui)
{
    UiMemory& m = ui.memory;
    m.comparePreset.name = m.editPreset.name;
    m.comparePreset.selectedTracks = m.selectedTracks;
    m.comparePreset.effectType = m.editPreset.effectType;
    m.comparePreset.effectParams = m.editPreset.effectParams;
    for (std::size_t e = 1; e <= 8; ++e)
        copyTrackSetting(m.tracks[e], m.tracks[e + 8]);
}

void revertPresetEdits(Ui& ui)
{
    UiMemory& m = ui.memory;
    m.editPreset.name = m.comparePreset.name;
    m.editPreset.effectType = m.comparePreset.effectType;
    m.editPreset.effectParams = m.comparePreset.effectParams;
    for (std::size_t e = 1; e <= 8; ++e)
        copyTrackSetting(m.tracks[e + 8], m.tracks[e]);
    m.effectType = m.comparePreset.effectType;
    m.effectParams = m.comparePreset.effectParams;
    m.editBufferModified = m.tracks[static_cast<std::size_t>(shownTrack(m))].usesEditBuffer;
    // A compare copy that was never stashed (the factory one, or one reset by an all-data dump)
    // names no track: track 1 plays, as for any list left empty.
    std::vector<std::uint8_t> list = m.comparePreset.selectedTracks;
    if (list.empty())
        list = {1};
    if (presetStyleSelection(ui))
        m.editPreset.selectedTracks = list;
    m.selectedTracks = std::move(list);
    updatePlaysInternally(m);
}

void changePreset(Ui& ui, int n)
{
    UiMemory& m = ui.memory;
    if (m.presetModified == 1)
        stashPresetEdits(ui);
    m.presetModified = 0;
    selectPreset(ui, n);
}

void togglePresetCompare(Ui& ui)
{
    UiMemory& m = ui.memory;
    const bool edited = m.presetModified == 1;
    m.presetModified = edited ? 0 : 1;
    if (edited)
    {
        // The stored version plays; the edits wait in the compare copy.
        stashPresetEdits(ui);
        selectPreset(ui, m.currentPreset);
    }
    else
    {
        revertPresetEdits(ui);
        sendActiveTrackSetups(ui);
    }
}

void drawPresetMode(Ui& ui)
{
    UiMemory& m = ui.memory;
    PanelDisplay& d = ui.display;
    const FirmwareImage& img = *ui.image;
    const int n = shownPreset(m);

    d.clear();
    d.write(readItem(img, kTitleItem).label);
    d.put(static_cast<char>('0' + (n / 10) % 10));
    d.put(static_cast<char>('0' + n % 10));

    d.cursor = 8;
    d.traffic = wrapAdd32(d.traffic, 2);
    const int current = shownTrack(m);
    for (int k = 1; k <= 8; ++k)
    {
        const char c = trackMark(m, k);
        if (k != current)
        {
            d.put(c);
            continue;
        }
        // Only the current track's cell blinks.
        d.traffic = wrapAdd32(d.traffic, 1);
        d.blink.fill(0);
        d.attribute = 1;
        d.put(c);
        d.attribute = 0;
        d.traffic = wrapAdd32(d.traffic, 2);
    }

    d.cursor = 16;
    d.traffic = wrapAdd32(d.traffic, 4);
    if (m.presetModified == 1)
    {
        d.write(readRomText(img, kEditedText));
    }
    else
    {
        const std::string& name = m.presets[static_cast<std::size_t>(n)].name;
        for (std::size_t i = 0; i < name.size() && i < 16; ++i)
            d.put(name[i]);
    }
    ui.lastDrawnPage = -1;
}

std::unique_ptr<Mode> makePresetMode() { return std::make_unique<PresetMode>(); }

} // namespace vek::ui
