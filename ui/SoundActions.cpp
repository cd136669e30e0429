// The sound editor's Write key: storing the edited sound, or one of the firmware's action items of
// the sound pages: the envelope defaults (a screen of its own that copies a default envelope into
// the addressed voices), the change between voice and zone sound, the default zone sound and the
// reset of the zone ranges. Each action makes the edit buffer current, works on the sound the
// track then plays and ends with a confirmation.
#include <algorithm>
#include <memory>

#include "common/Arith.h"
#include "ui/SoundLayout.h"
#include "ui/FirmwareText.h"
#include "ui/Overlays.h"
#include "ui/PagedMode.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

using namespace soundlayout;

constexpr std::int32_t kEnvelopeDefaultsItem = 0xC07404;
constexpr std::int32_t kChangeKindItem = 0xC0740C;
constexpr std::int32_t kDefaultZoneSoundItem = 0xC07414;
constexpr std::int32_t kResetZoneRangesItem = 0xC0741C;
constexpr std::int32_t kEnvelopeItem = 0xC06EEA;
constexpr std::int32_t kActionDoneMessage = 0xC0569B;
constexpr int kEnvelopeDefaultsPage = 31;

// Image offsets of the firmware's default data.
constexpr std::uint32_t kDefaultEnvelopes = 0x1BBFA;
constexpr std::uint32_t kDefaultZones = 0x1BD9A;
constexpr std::uint32_t kDefaultZoneTail = 0x1BD44;

constexpr int kEnvelopeSize = 10;
constexpr std::size_t kZonesSize = 170;
constexpr std::size_t kTailStart = 177;

std::uint8_t& state(Ui& ui, std::size_t k) { return ui.memory.editSoundState[k]; }

SoundRecord& currentSound(Ui& ui) { return editableCurrentSound(ui); }

bool isZoneSound(const SoundRecord& s) { return s[kKindByte] < 0x20; }

// The firmware's default zone sound; bytes 170..176 of the sound stay, and the name ends "00".
void installDefaultZoneSound(Ui& ui, SoundRecord& s)
{
    const FirmwareImage& image = *ui.image;
    for (std::size_t k = 0; k < kZonesSize; ++k)
        s[k] = byteAtOffset(image, kDefaultZones + static_cast<std::uint32_t>(k));
    for (std::size_t k = kTailStart; k < kSoundRecordSize; ++k)
        s[k] = byteAtOffset(image, kDefaultZoneTail + static_cast<std::uint32_t>(k - kTailStart));
    s[189] = static_cast<std::uint8_t>((s[189] & 0xC0) | 0x18);
    s[190] = 0x30;
}

// The envelope (0..2) the page group shown edits.
int envelopeOfPage(Ui& ui)
{
    const int i = state(ui, kPageIndexByte);
    return i == 5 ? 1 : i == 6 ? 2 : 0;
}

class EnvelopeDefaults : public PagedMode
{
public:
    void enter(Ui& ui) override
    {
        ui.lastDrawnPage = -1;
        draw(ui);
    }

    bool key(Ui& ui, Key key, bool pressed) override
    {
        if (key == Key::Left || key == Key::Page || key == Key::Right)
            return true;
        const int target = modeKeyTarget(key);
        if (pressed && target >= 0)
        {
            // Removes this overlay too; nothing of it is touched afterwards.
            ui.enterMode(target);
            return true;
        }
        return PagedMode::key(ui, key, pressed);
    }

    int currentPage(Ui&) override { return kEnvelopeDefaultsPage; }

    std::uint8_t* valuePointer(Ui& ui, const Item& item) override
    {
        // Follows the page group on every call: a step of the envelope item does not last.
        envelope = static_cast<std::uint8_t>(envelopeOfPage(ui));
        return item.descriptorAddress == kEnvelopeItem ? &envelope : &choice;
    }

    void write(Ui& ui, const Item*) override
    {
        makeEditBufferCurrent(ui);
        SoundRecord& s = currentSound(ui);
        // Zone sounds have no envelopes: their zones stay as they are.
        if (!isZoneSound(s))
        {
            const int e = kEnvelopeSize * envelopeOfPage(ui);
            const std::uint32_t from = kDefaultEnvelopes + static_cast<std::uint32_t>(kEnvelopeSize * choice);
            const int enables = s[kKindByte] >> 5;
            const int selected = state(ui, kVoiceByte);
            for (int v = 0; v < 3; ++v)
            {
                const bool addressed = selected == 3 ? (enables & (1 << v)) != 0 : v == firstVoice(selected, enables);
                if (!addressed)
                    continue;
                for (int k = 0; k < kEnvelopeSize; ++k)
                    s[static_cast<std::size_t>(kVoiceBlockSize * v + e + k)] =
                        byteAtOffset(*ui.image, from + static_cast<std::uint32_t>(k));
            }
        }
        Ui& u = ui;
        u.removeTopOverlay();
        u.lastDrawnPage = -1;
        topMode(u).refresh(u);
        showMessage(u, kActionDoneMessage);
    }

    std::uint8_t envelope = 0;
    std::uint8_t choice = 0;

private:
    // The selected voice; a saved state's byte above 3 means the first enabled voice.
    static int firstVoice(int selected, int enables)
    {
        if (selected <= 2)
            return selected;
        for (int k = 0; k < 3; ++k)
            if (enables & (1 << k))
                return k;
        return 0;
    }
};

} // namespace

TrackEntry& currentEntry(Ui& ui)
{
    return ui.memory.tracks[static_cast<std::size_t>(std::clamp(ui.memory.currentTrack, 0, 16))];
}

SoundRecord& editableCurrentSound(Ui& ui)
{
    UiMemory& m = ui.memory;
    const TrackEntry& e = currentEntry(ui);
    const SoundRecord& s = trackSound(m, m.currentTrack);
    if (!e.usesEditBuffer && (e.blockB.number >= 80 || e.blockB.bank == 1))
    {
        ui.discardedEdit = s;
        return ui.discardedEdit;
    }
    return const_cast<SoundRecord&>(s); // the edit buffer or an internal sound: the Ui's own memory
}

void makeEditBufferCurrent(Ui& ui)
{
    UiMemory& m = ui.memory;
    if (m.editBufferModified != 0)
        return;
    const SoundRecord s = currentSound(ui); // a copy first: the sound may be the edit buffer itself
    m.editBuffer = s;
    currentEntry(ui).usesEditBuffer = 1;
    m.editBufferModified = 1;
    if (ui.currentBaseMode != kPresetMode)
    {
        ui.display.leds[2] = 2;
        addTraffic(ui, 2);
    }
}

void resetAfterSoundChange(Ui& ui)
{
    ui.memory.takeEffectOf(currentSound(ui));
    state(ui, kSoloByte) = 0;
    if (auto* editor = dynamic_cast<PagedMode*>(ui.baseModes[kEditSoundMode].get()))
        if (std::uint8_t* slot = pageMemoryEntry(ui, editor->currentPage(ui)))
            *slot = 0;
    showMessage(ui, kActionDoneMessage);
}

void soundEditorWrite(Ui& ui, const Item* current, std::uint8_t& voiceRefresh)
{
    if (current == nullptr || !current->labelOnly)
    {
        startSaveSound(ui, false);
        return;
    }
    switch (current->descriptorAddress)
    {
    case kEnvelopeDefaultsItem: ui.push(std::make_unique<EnvelopeDefaults>()); return;
    case kChangeKindItem:
    {
        const bool wasZone = isZoneSound(currentSound(ui));
        makeEditBufferCurrent(ui);
        if (wasZone)
            currentSound(ui) = initSound(*ui.image);
        else
            installDefaultZoneSound(ui, currentSound(ui));
        voiceRefresh = wasZone ? 1 : 0;
        resetAfterSoundChange(ui);
        return;
    }
    case kDefaultZoneSoundItem:
        makeEditBufferCurrent(ui);
        installDefaultZoneSound(ui, currentSound(ui));
        resetAfterSoundChange(ui);
        return;
    case kResetZoneRangesItem:
    {
        makeEditBufferCurrent(ui);
        SoundRecord& s = currentSound(ui);
        // A voice sound has no zones: its voice blocks stay as they are.
        if (isZoneSound(s))
        {
            for (int z = 0; z < kZoneCount; ++z)
            {
                s[static_cast<std::size_t>(kZoneSize * z + 5)] = 21;
                s[static_cast<std::size_t>(kZoneSize * z + 6)] = 21;
            }
        }
        state(ui, kZoneByte) = 1;
        resetAfterSoundChange(ui);
        return;
    }
    default: return;
    }
}

} // namespace vek::ui
