// The instrument's first mode: the current track's sound (bank, number, name), its track with the
// note-activity mark and its MIDI status. The value keys step through the 100 sounds of a bank
// and on into the other bank, the parameter keys step the tens digit, Sound and Page flip the
// bank, the track keys change tracks (or, both together, the track's MIDI status). Every change
// gives the current track the chosen sound with default track settings.
#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/FirmwareText.h"
#include "ui/Items.h"
#include "ui/MidiModel.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

constexpr std::int32_t kBankNamesItem = 0xC07052;
constexpr std::int32_t kMidiStatusItem = 0xC0701A;
constexpr std::int32_t kChannelPrefixText = 0xC05FCE;
constexpr int kTrackNamesSetting = 16; // 0: a MIDI-only track shows its channel, not a name
constexpr std::uint8_t kStatusMidiOnly = 2;
constexpr std::uint8_t kStatusToggled = 3;
constexpr char kActivityGlyph = 9;

int shownTrack(const UiMemory& m) noexcept { return std::clamp(m.currentTrack, 1, 8); }

TrackEntry& currentEntry(UiMemory& m) noexcept { return m.tracks[static_cast<std::size_t>(shownTrack(m))]; }

// Bank 0 and 1 swap; any other bank goes back to 0.
int otherBank(int bank) noexcept { return bank == 0 ? 1 : 0; }

void putAt(PanelDisplay& d, int cell, const std::string& s)
{
    d.cursor = cell;
    for (char c : s)
        d.put(c);
}

// The counter whose notes the track's mark shows.
std::uint8_t activityOf(const UiMemory& m, int t) noexcept
{
    const int mode = m.midiMode();
    const int counter = mode == 2 || mode == 4 ? t : 0;
    return m.noteActivity[static_cast<std::size_t>(counter)];
}

void drawSelectSound(Ui& ui)
{
    UiMemory& m = ui.memory;
    PanelDisplay& d = ui.display;
    const FirmwareImage& img = *ui.image;
    const int t = shownTrack(m);
    const TrackEntry& e = currentEntry(m);
    const int bank = e.blockB.bank;
    const int number = e.blockB.number;

    const Item banks = readItem(img, kBankNamesItem);
    const Item statuses = readItem(img, kMidiStatusItem);
    d.clear();

    putAt(d, 0, optionText(img, banks, number < 80 ? bank : 4));
    putAt(d, 5, twoDigitNumber(number));
    putAt(d, 8, "Trk");
    putAt(d, 11, std::string(1, activityOf(m, t) != 0 ? kActivityGlyph : static_cast<char>('0' + t)));
    putAt(d, 13, optionText(img, statuses, e.blockA.midiStatus == kStatusToggled ? 0 : 1));

    if (e.blockA.midiStatus == kStatusMidiOnly && m.systemSettings[kTrackNamesSetting] == 0)
        putAt(d, 16, readRomText(img, kChannelPrefixText) + std::to_string(e.blockA.channel + 1));
    else
        putAt(d, 16, soundName(trackSound(m, t)));

    ui.lastDrawnPage = -1;
}

// The track's sound and its set-ups after the current track changed.
void followTrack(Ui& ui)
{
    UiMemory& m = ui.memory;
    selectOnlyCurrentTrack(ui);
    sendTrackSetup(ui, m.currentTrack);
    sendActiveTrackSetups(ui);
    m.takeEffectOf(trackSound(m, shownTrack(m)));
}

class SelectSound : public Mode
{
public:
    void enter(Ui& ui) override
    {
        UiMemory& m = ui.memory;
        for (std::size_t n = 0; n <= 8; ++n)
            m.tracks[n].usesEditBuffer = 0;
        m.editBufferModified = 0;
        if (ui.previousSoundMode == 0)
            m.takeEffectOf(trackSound(m, shownTrack(m)));
        selectOnlyCurrentTrack(ui);
        sendTrackSetup(ui, m.currentTrack);
        sendActiveTrackSetups(ui);

        updateModeLeds(ui);
        soundPressed_ = 0;
        trackChord_ = 0;
        drawSelectSound(ui);
    }

    bool key(Ui& ui, Key key, bool pressed) override
    {
        UiMemory& m = ui.memory;
        const TrackEntry& e = currentEntry(m);
        const int bank = e.blockB.bank;
        const int number = e.blockB.number;

        if (pressed && key != Key::Sound && ui.pressedKeys.contains(Key::Sound))
        {
            soundPressed_ = 0;
            switch (key)
            {
            case Key::TrackUp:
            case Key::TrackDown:
                assignAndDraw(ui, 0, number);
                trackChord_ = 1;
                return true;
            case Key::System: assignAndDraw(ui, 0, number); return true;
            case Key::Effects: assignAndDraw(ui, 1, number); return true;
            default: return valueKey(ui, key, bank, number);
            }
        }

        switch (key)
        {
        case Key::TrackUp:
        case Key::TrackDown: trackKey(ui, key, pressed); return true;
        case Key::Sound:
            if (pressed)
            {
                soundPressed_ = 1;
            }
            else if (soundPressed_ == 1)
            {
                soundPressed_ = 0;
                if (number <= 79)
                    assignSoundToTrack(ui, otherBank(bank), number);
                drawSelectSound(ui);
            }
            return true;
        default: break;
        }
        if (!pressed)
            return false;
        return valueKey(ui, key, bank, number);
    }

    void refresh(Ui& ui) override { drawSelectSound(ui); }
    int modeLed() const override { return 1; }
    bool keepsOverlay(Key key) const override
    {
        return key == Key::TrackUp || key == Key::TrackDown || key == Key::Sound;
    }

private:
    void assignAndDraw(Ui& ui, int bank, int number)
    {
        assignSoundToTrack(ui, bank, number);
        drawSelectSound(ui);
    }

    void trackKey(Ui& ui, Key key, bool pressed)
    {
        UiMemory& m = ui.memory;
        const Key other = key == Key::TrackUp ? Key::TrackDown : Key::TrackUp;
        const bool otherHeld = ui.pressedKeys.contains(other);
        if (pressed)
        {
            if (!otherHeld)
                return; // the track changes on release
            trackChord_ = 1;
            m.presetModified = 1;
            if (m.midiMode() == 2)
            {
                TrackEntry& e = currentEntry(m);
                const std::uint8_t status = e.blockA.midiStatus == kStatusToggled ? 1 : kStatusToggled;
                e.blockA.midiStatus = status;
                e.blockB.midiStatus = status;
                drawSelectSound(ui);
            }
            return;
        }
        if (trackChord_ == 1)
        {
            if (!otherHeld)
                trackChord_ = 0;
            return;
        }
        const int t = shownTrack(m);
        m.currentTrack = (t + (key == Key::TrackUp ? 2 : 0) + 6) % 8 + 1;
        followTrack(ui);
        drawSelectSound(ui);
    }

    // The keys that act on presses only.
    bool valueKey(Ui& ui, Key key, int bank, int number)
    {
        switch (key)
        {
        case Key::Down:
        case Key::Up:
        {
            int n = number + (key == Key::Up ? 1 : -1);
            if (n < 0 || n > 99)
            {
                bank = otherBank(bank);
                n = n < 0 ? 99 : 0;
            }
            assignAndDraw(ui, bank, n);
            armRepeat(ui, key, true); // nothing when this key already repeats
            return true;
        }
        case Key::Left:
        case Key::Right:
        {
            const int tens = (number / 10 + (key == Key::Right ? 2 : 0) + 9) % 10;
            assignAndDraw(ui, bank, number % 10 + tens * 10);
            return true;
        }
        case Key::Page:
            if (number <= 79)
                assignSoundToTrack(ui, otherBank(bank), number);
            drawSelectSound(ui);
            return true;
        case Key::Write: startSaveSound(ui, true); return true;
        default: return false;
        }
    }

    std::uint8_t soundPressed_ = 0; // Sound went down here and no other key was used while held
    std::uint8_t trackChord_ = 0;   // a track key was used in a chord: its release changes nothing
};

} // namespace

std::unique_ptr<Mode> makeSelectSound() { return std::make_unique<SelectSound>(); }

} // namespace vek::ui
