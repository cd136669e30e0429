/*
 * Builds the outgoing MIDI stream and reacts to incoming channel messages. Output collects in
 * ui.midiOut, where the running status in SystemArea lets a repeated status byte be left out and
 * the controller cache lets an unchanged value be skipped. Incoming notes feed the activity
 * counters, are forwarded to the selected tracks with key range and transposition applied, and are
 * remembered as held so that releaseHeldNotes can end them later. Incoming program changes select
 * a preset, a sound or a mode, depending on the MIDI mode and the sound mode.
 */
#include "ui/MidiModel.h"

#include <algorithm>
#include <memory>

#include "ui/PresetSelection.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

// System settings used here by number only.
constexpr int kSetupControllerSetting = 2; // a controller every set-up sends as 0
constexpr int kPresetProgramSetting = 5;   // program changes select presets
constexpr int kReleaseOnAllNotesOff = 9;   // controller 123 releases the held notes

bool isChannelStatus(std::uint8_t status) noexcept { return status >= 0x80 && status <= 0xEF; }

// Bytes of a complete channel message with this status.
int channelMessageLength(std::uint8_t status) noexcept
{
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

// A shortened message or one whose data bytes carry a status bit is not a message: it comes from
// events that ran into each other and is ignored.
bool isWholeChannelMessage(const unsigned char* m, int size) noexcept
{
    if (m == nullptr || size < 1 || !isChannelStatus(m[0]))
        return false;
    const int length = channelMessageLength(m[0]);
    if (size < length)
        return false;
    for (int i = 1; i < length; ++i)
        if ((m[i] & 0x80) != 0)
            return false;
    return true;
}

// Appends one channel message whole, or nothing when it would not fit.
bool appendChannelMessage(Ui& ui, std::uint8_t status, const std::uint8_t* data, int count)
{
    if (!isChannelStatus(status) || count != channelMessageLength(status) - 1)
        return false;
    SystemArea& area = systemArea(ui);
    // Room is checked for the whole message, status byte included when it will be written, before
    // anything is queued. The check in sendRunningStatus therefore cannot fail from here and leave
    // data bytes without their status.
    const std::size_t needed = static_cast<std::size_t>(count) + (status != area.runningStatus ? 1u : 0u);
    if (ui.midiOut.size() + needed > kMidiOutLimit)
        return false;
    sendRunningStatus(ui, status);
    for (int i = 0; i < count; ++i)
        ui.midiOut.push_back(midiDataByte(data[i]));
    return true;
}

int clampedCurrentTrack(const UiMemory& m) noexcept { return std::clamp(m.currentTrack, 1, 8); }

// The first of the panel's tracks whose channel byte is ch, or 0.
int trackOnChannel(const UiMemory& m, std::uint8_t ch) noexcept
{
    // The channel byte is compared unmasked, and the lowest track number wins when several tracks
    // share a channel.
    for (int t = 1; t <= 8; ++t)
        if (m.tracks[static_cast<std::size_t>(t)].blockA.channel == ch)
            return t;
    return 0;
}

// The sound a program change chose (number at most 99).
const SoundRecord& chosenSound(const UiMemory& m, int bank, int number)
{
    // From 80 on the bank does not matter: 80..99 map to entries 0..19 of the extra factory
    // sounds.
    if (number >= 80)
        return m.moreFactorySounds[static_cast<std::size_t>((number - 80) % 20)];
    if (bank == 1)
        return m.factorySounds[static_cast<std::size_t>(number)];
    return m.internalSounds[static_cast<std::size_t>(number)];
}

void followSelection(Ui& ui)
{
    if (ui.lastMainMode == kSelectSoundMode || ui.lastMainMode == kEditTrackMode)
        selectOnlyCurrentTrack(ui);
    else
        refreshTrackFlags(ui);
}

void announceSoundChange(Ui& ui)
{
    if (ui.overlays.empty())
        currentMode(ui).soundChanged(ui);
}

// MIDI modes 2 and 4: a program change on a track's own channel changes that track.
void programChangeForTrack(Ui& ui, int t, int p)
{
    UiMemory& m = ui.memory;
    TrackEntry& e = m.tracks[static_cast<std::size_t>(t)];
    if (p == 122)
        return;
    // 123 only arms a request; the next program change that picks a sound for this track here
    // consumes it below.
    if (p == 123)
    {
        e.takeSoundEffect = 1;
        return;
    }
    int number = p;
    int bank = e.programBank;
    if (p >= 124)
    {
        // 124..127 store banks 0..3 and reapply the track's present number in the new bank. A
        // number above 79 does not depend on the bank, so the sound is then left alone and an
        // armed effect request stays armed.
        e.programBank = static_cast<std::uint8_t>(p - 124);
        bank = e.programBank;
        number = e.blockB.number;
        if (number > 79)
            return;
    }
    // Banks 2 and 3 stay recorded in programBank but choose sounds from bank 0: 126 stores 2 and
    // selects from bank 0.
    bank = bank == 0 || bank == 1 ? bank : 0;

    const std::uint8_t takeEffect = e.takeSoundEffect;
    e.takeSoundEffect = 0;
    e.blockB.bank = static_cast<std::uint8_t>(bank);
    e.blockB.number = static_cast<std::uint8_t>(number);
    e.usesEditBuffer = 0;
    e.blockA.bank = static_cast<std::uint8_t>(bank);
    e.blockA.number = static_cast<std::uint8_t>(number);
    for (int i = 2; i <= 8; ++i)
        e.blockA[i] = e.blockB[i];
    m.presetModified = 1;
    // Status 0 and 1 play internally, while sendTrackSetup accepts 0 and 2 for MIDI, so a track
    // with status 0 does both.
    e.playsInternally = e.blockA.midiStatus < 2 ? 1 : 0;

    if (takeEffect == 1)
    {
        e.blockA.bus = 4;
        e.blockB.bus = 4;
        m.takeEffectOf(chosenSound(m, bank, number));
        if (m.editBufferModified == 1)
        {
            // The effect type shares its byte with three other bits, which are kept: 0xA3 with
            // type 5 becomes 0xA5.
            m.editBuffer[203] = static_cast<std::uint8_t>((m.editBuffer[203] & 0xE0) | (m.effectType & 0x1F));
            std::copy(m.effectParams.begin(), m.effectParams.end(), m.editBuffer.begin() + 193);
        }
        if (ui.soundMode == 0)
        {
            m.editPreset.effectType = m.effectType;
            m.editPreset.effectParams = m.effectParams;
        }
    }

    followSelection(ui);
    if (t == m.currentTrack)
        announceSoundChange(ui);
}

} // namespace

SystemArea& systemArea(Ui& ui)
{
    // Created on first use, so callers never meet a null area. The reference is good only while
    // this area exists; releaseHeldNotes, which calls out to listeners, holds a shared_ptr of its
    // own.
    if (!ui.systemAreaPtr)
        ui.systemAreaPtr = std::make_shared<SystemArea>();
    return *ui.systemAreaPtr;
}

void sendRunningStatus(Ui& ui, std::uint8_t status)
{
    SystemArea& area = systemArea(ui);
    if (status == area.runningStatus)
        return;
    if (ui.midiOut.size() + 1 > kMidiOutLimit)
        return;
    ui.midiOut.push_back(status);
    area.runningStatus = status;
}

void sendShortMessage(Ui& ui, std::uint8_t status, std::uint8_t data)
{
    if (!appendChannelMessage(ui, status, &data, 1))
        return;
    if ((status & 0xF0) == 0xC0)
        systemArea(ui).programCache[status & 15] = midiDataByte(data);
}

void sendMessage(Ui& ui, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const std::uint8_t data[2] = {data1, data2};
    appendChannelMessage(ui, status, data, 2);
}

void sendSysexBytes(Ui& ui, const std::uint8_t* begin, const std::uint8_t* end)
{
    SystemArea& area = systemArea(ui);
    if (begin != nullptr && end != nullptr && end > begin)
    {
        const auto count = static_cast<std::size_t>(end - begin);
        if (count > kMidiOutLimit - std::min(ui.midiOut.size(), kMidiOutLimit))
            return;
        ui.midiOut.insert(ui.midiOut.end(), begin, end);
    }
    // System exclusive data ends running status in MIDI, so the next channel message must carry
    // its status byte again. An empty or null range does only this reset; a range dropped for lack
    // of room does not reach it, since nothing was queued.
    area.runningStatus = 0;
}

void sendController(Ui& ui, int channel, int controller, int value)
{
    // The controller number can come from a stored setting: only real controllers index the cache.
    if (channel < 0 || channel > 15 || controller < 0 || controller > 127)
        return;
    const std::int16_t v = midiDataByte(value);
    std::int16_t& cached =
        systemArea(ui).controllerCache[static_cast<std::size_t>(channel)][static_cast<std::size_t>(controller)];
    // A value equal to the last one sent this way is left out. The cache changes only after a
    // successful append, so a controller dropped by a full queue is tried again at the next call.
    if (cached == v)
        return;
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(v)};
    if (appendChannelMessage(ui, static_cast<std::uint8_t>(0xB0 | channel), data, 2))
        cached = v;
}

void sendTrackSetup(Ui& ui, int track)
{
    if (track < 1 || track > 8)
        return;
    UiMemory& m = ui.memory;
    const TrackEntry& e = m.tracks[static_cast<std::size_t>(track)];
    const TrackBlock& a = e.blockA;
    const TrackBlock& b = e.blockB;
    // Masking with 0xFD ignores bit 1, so status 0 and 2 pass, the same pair forwardToTracks
    // accepts.
    if ((a.midiStatus & 0xFD) != 0)
        return; // the track does not send MIDI
    const int c = a.channel & 15;
    const bool controllers = m.controllersEnabled() == 1;

    if (controllers)
    {
        // Bank select must come before the program change, because a receiver applies the bank
        // with the next program change.
        sendController(ui, c, 0, 0);
        sendController(ui, c, 32, b.bankSelect);
    }
    if (m.programChangeEnabled() == 1)
        sendShortMessage(ui, static_cast<std::uint8_t>(0xC0 | c), b.program);
    if (!controllers)
        return;

    // With bit 7 set the low seven bits go out directly as controller 18, past the cache.
    // Otherwise the release is an offset around the centre: 0 goes out as 64.
    if ((b.release & 0x80) != 0)
        sendMessage(ui, static_cast<std::uint8_t>(0xB0 | c), 18, static_cast<std::uint8_t>(b.release & 0x7F));
    else
        sendController(ui, c, 72, b.release + 64);
    sendController(ui, c, 71, b.timbre);
    sendController(ui, c, 66, 0);
    if (b.sustainEnabled == 1)
        sendController(ui, c, 64, 0);
    sendController(ui, c, 7, b.volume);
    sendController(ui, c, 4, 0);
    sendController(ui, c, m.systemSettings[kSetupControllerSetting], 0);
    sendController(ui, c, 1, 0);
}

void sendActiveTrackSetups(Ui& ui)
{
    const auto& list = ui.memory.selectedTracks;
    // Walking the track numbers instead of the list sends the set-ups in track order, each once
    // even if the list repeats a track, and passes over entries outside 1..8.
    for (int t = 1; t <= 8; ++t)
        if (std::find(list.begin(), list.end(), static_cast<std::uint8_t>(t)) != list.end())
            sendTrackSetup(ui, t);
}

void releaseHeldNotes(Ui& ui)
{
    const UiActivity activity(ui);
    // Kept alive and emptied before the listeners run: they may come back here or reset the area.
    systemArea(ui);
    const std::shared_ptr<SystemArea> area = ui.systemAreaPtr;
    std::vector<HeldNote> notes = std::move(area->heldNotes);
    area->heldNotes.clear();

    // Newest note first. The MIDI output gets the note-off on the channel of track 0, while the
    // listeners get it on the channel the note arrived on.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
    {
        const auto key = static_cast<std::uint8_t>(it->key & 0x7F);
        const auto channel0 = static_cast<std::uint8_t>(ui.memory.tracks[0].blockA.channel & 15);
        sendMessage(ui, static_cast<std::uint8_t>(0x80 | channel0), key, 64);
        const unsigned char off[3] = {static_cast<unsigned char>(0x80 | (it->channel & 15)), key, 0x40};
        for (std::size_t i = 0; i < ui.midiListeners.size(); ++i)
        {
            // A copy: a listener may change the list it is called from.
            const auto listener = ui.midiListeners[i];
            if (listener)
                listener(ui, off, 3);
        }
    }
}

void countTrackNotes(Ui& ui, const unsigned char* m, int size)
{
    if (size < 3 || !isWholeChannelMessage(m, size))
        return;
    const int kind = m[0] & 0xF0;
    if ((kind != 0x80 && kind != 0x90) || ui.booting != 0)
        return;
    UiMemory& mem = ui.memory;
    const auto ch = static_cast<std::uint8_t>(m[0] & 15);
    const int base = mem.baseChannel();

    int index = -1;
    switch (mem.midiMode())
    {
    case 0: index = 0; break;
    case 1: index = ch == base ? 0 : -1; break;
    // Eight channels in a row from the base, wrapping past 15: with base 14, channel 2 gives (2 -
    // 14) & 15 = 4 and counts, channel 13 gives 15 and does not.
    case 3: index = ((ch - base) & 15) < 8 ? 0 : -1; break;
    case 2:
    case 4:
    {
        const int t = trackOnChannel(mem, ch);
        index = t != 0 ? t : -1;
        break;
    }
    default: break; // no such mode: nothing is counted
    }
    if (index < 0)
        return;

    std::uint8_t& counter = mem.noteActivity[static_cast<std::size_t>(index)];
    if (kind == 0x90 && m[2] != 0)
    {
        if (counter != 255)
            ++counter;
    }
    else if (counter != 0)
    {
        --counter;
    }

    const int shown = ui.currentBaseMode;
    if (ui.overlays.empty() && (shown == kSelectSoundMode || shown == kEditTrackMode || shown == kPresetMode))
        currentMode(ui).refresh(ui);
}

void forwardToTracks(Ui& ui, const unsigned char* m, int size)
{
    // Shortened notes would have no velocity; shortened controllers and bends are not forwarded
    // either, so nothing shorter than its kind reaches below.
    if (size < 2 || !isWholeChannelMessage(m, size))
        return;
    UiMemory& mem = ui.memory;
    SystemArea& area = systemArea(ui);
    const int kind = m[0] & 0xF0;
    const auto ch = static_cast<std::uint8_t>(m[0] & 15);
    const std::uint8_t d1 = m[1];
    const std::uint8_t d2 = channelMessageLength(m[0]) == 3 ? m[2] : 0;
    const bool isNote = kind == 0x80 || kind == 0x90;
    // Looked up before the list is updated further down: a note-off would otherwise no longer find
    // its own note and would not be forwarded.
    const bool held = std::find(area.heldNotes.begin(), area.heldNotes.end(), HeldNote{ch, d1}) != area.heldNotes.end();
    const bool forwardingChannel = mem.midiMode() == 0 || ch == mem.baseChannel();

    if (mem.forwardingEnabled() != 0 && forwardingChannel)
    {
        const bool controllers = mem.controllersEnabled() != 0;
        for (std::size_t i = 0; i < mem.selectedTracks.size(); ++i)
        {
            const int t = mem.selectedTracks[i];
            if (t < 1 || t > 8)
                continue; // a list from a stored state may name anything
            const TrackEntry& e = mem.tracks[static_cast<std::size_t>(t)];
            const TrackBlock& a = e.blockA;
            const TrackBlock& b = e.blockB;
            if (a.midiStatus != 0 && a.midiStatus != 2)
                continue;
            const auto c = static_cast<std::uint8_t>(a.channel & 15);
            switch (kind)
            {
            case 0x80:
            case 0x90:
            {
                // The range is inclusive and is tested on the key as received, before transposing.
                if (d1 < a.lowKey || d1 > a.highKey)
                    break;
                const bool on = kind == 0x90 && d2 != 0;
                if (!held && !on)
                    break;
                // The transpose byte is signed: 0xF4 is -12, so key 60 goes out as 48 and key 5 is
                // held at 0.
                const auto key =
                    static_cast<std::uint8_t>(std::clamp(d1 + static_cast<std::int8_t>(a.transpose), 0, 127));
                if (on)
                    sendMessage(ui, static_cast<std::uint8_t>(0x90 | c), key, d2);
                else
                    sendMessage(ui, static_cast<std::uint8_t>(0x80 | c), key, kind == 0x80 ? d2 : 64);
                break;
            }
            case 0xB0:
            {
                if (!controllers)
                    break;
                const auto status = static_cast<std::uint8_t>(0xB0 | c);
                // The value is capped at 63 and bit 6 is set: 10 goes out as 74, anything from 63
                // up as 127.
                if (d1 == 72)
                    sendMessage(ui, status, 18, static_cast<std::uint8_t>(std::min<int>(d2, 63) | 0x40));
                else if (d1 == 64)
                {
                    if (b.sustainEnabled != 0)
                        sendMessage(ui, status, 64, d2);
                }
                else if (d1 == 7)
                {
                    // Scales the incoming volume by the track's own. 16641 / 2^21 is just above
                    // 1/127, so the truncating shift still lets 127 with a track volume of 64 give
                    // 64, and 127 with 127 give 127.
                    const std::uint32_t v = std::uint32_t{d2} * b.volume * 16641u >> 21;
                    sendMessage(ui, status, 7, static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 127)));
                }
                else
                    sendMessage(ui, status, d1, d2);
                break;
            }
            case 0xC0:
                if (mem.programChangeEnabled() == 1)
                    sendShortMessage(ui, static_cast<std::uint8_t>(0xC0 | c), d1);
                break;
            case 0xD0:
                if (a.pressureMode == 2)
                    sendShortMessage(ui, static_cast<std::uint8_t>(0xD0 | c), d1);
                break;
            case 0xE0:
                if (controllers)
                    sendMessage(ui, static_cast<std::uint8_t>(0xE0 | c), d1, d2);
                break;
            default: // polyphonic pressure is not forwarded
                break;
            }
        }
    }

    // From here on the held list is kept up to date even when forwarding is off or no track took
    // the note.
    if (channelMessageLength(m[0]) == 2 || !forwardingChannel)
        return;
    if (isNote)
    {
        auto& notes = area.heldNotes;
        // Erasing first keeps one entry per channel and key, and a retriggered note becomes the
        // newest, the first that releaseHeldNotes ends.
        notes.erase(std::remove(notes.begin(), notes.end(), HeldNote{ch, d1}), notes.end());
        if (kind == 0x90 && d2 != 0)
            notes.push_back(HeldNote{ch, d1});
    }
    else if (kind == 0xB0 && d1 == 123 && mem.midiMode() != 0 && mem.systemSettings[kReleaseOnAllNotesOff] != 0)
    {
        releaseHeldNotes(ui);
    }
}

void receiveProgramChange(Ui& ui, const unsigned char* m, int size)
{
    if (m == nullptr || size < 2 || (m[0] & 0xF0) != 0xC0 || ui.memory.programChangeEnabled() != 1)
        return;
    const int p = m[1] & 0x7F;
    if (p >= 100 && p <= 121)
        return;
    const UiActivity activity(ui);
    UiMemory& mem = ui.memory;
    const auto ch = static_cast<std::uint8_t>(m[0] & 15);
    const int mode = mem.midiMode();

    // A track on the message's channel takes it; without one, the message falls through to the
    // base-channel rules below.
    if (mode == 2 || mode == 4)
    {
        const int t = trackOnChannel(mem, ch);
        if (t != 0)
        {
            programChangeForTrack(ui, t, p);
            return;
        }
    }
    if (mode != 0 && ch != mem.baseChannel())
        return;

    if (ui.soundMode == 0)
    {
        if (p >= 124)
        {
            ui.enterMode(kSelectSoundMode);
            return;
        }
        if (mem.systemSettings[kPresetProgramSetting] == 1 && p <= 79)
        {
            selectPreset(ui, p);
            // Cleared after the selection, so the chosen preset counts as unmodified whatever
            // selectPreset did to the flag.
            mem.presetModified = 0;
        }
        announceSoundChange(ui);
        return;
    }

    if (p == 122)
    {
        ui.enterMode(kPresetMode);
        return;
    }
    if (p == 123 || p == 126 || p == 127)
        return;
    const int t = clampedCurrentTrack(mem);
    TrackEntry& e = mem.tracks[static_cast<std::size_t>(t)];
    int bank = e.blockB.bank;
    int number = p;
    // 124 and 125 switch to bank 0 or 1 and keep the track's number; a plain number keeps the
    // bank.
    if (p == 124 || p == 125)
    {
        bank = p - 124;
        number = e.blockB.number;
    }
    assignSoundToTrack(ui, bank, number);
    e.blockA.channel = 0;
    e.blockB.channel = 0;
    followSelection(ui);
    announceSoundChange(ui);
}

} // namespace vek::ui
