/*
 * Translates between the synth's memory and its SysEx frames, in both directions. Incoming bytes
 * enter through receive, which checks the header, joins nibble pairs into a payload and passes it
 * on by message type: commands to runCommand, replies to the waiting continuation, dumps to the
 * receive handlers. Damaged dumps go to ErrorScreen first, and are applied after a key press
 * there. Outgoing presets need a handshake: sendPresets sends a command, parks the rest of its
 * work in SystemArea::replyContinuation, and a reply or a timeout resumes it. That continuation
 * and the one-shot timer are shared with deferred steps, so code that starts the timer must also
 * settle a parked continuation.
 */
#include "ui/Sysex.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "ui/FirmwareText.h"
#include "ui/MidiModel.h"
#include "ui/Overlays.h"
#include "ui/PresetRecord.h"
#include "ui/PresetSelection.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

// Byte 2 is a placeholder: receive overwrites it with the base channel in a copy before sending.
constexpr std::array<std::uint8_t, 15> kIdentityReply{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x0F, 0x06, 0x00,
                                                      0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0xF7};
// The first byte is the command number; runCommand on a receiving unit answers 7 with status 1,
// which lets the sender go ahead.
constexpr std::array<std::uint8_t, 6> kAllPresetsCommand{0x07, 0x00, 0x00, 0x10, 0xD4, 0x50};

std::uint8_t u8(unsigned v) noexcept { return static_cast<std::uint8_t>(v & 0xFFu); }

void sendFrame(Ui& ui, const std::vector<std::uint8_t>& frame)
{
    sendSysexBytes(ui, frame.data(), frame.data() + frame.size());
}

void sendMessageOfType(Ui& ui, int type, const std::uint8_t* begin, const std::uint8_t* end)
{
    sendFrame(ui, makeSysex(ui.memory.baseChannel(), type, begin, end));
}

void sendCurrentSound(Ui& ui)
{
    const SoundRecord sound = currentSound(ui);
    sendMessageOfType(ui, 2, sound.data(), sound.data() + sound.size());
}

void sendSoundBank(Ui& ui) { sendFrame(ui, makeSoundBankDump(ui)); }

// The per-preset header of preset n as the all-data image carries it.
std::vector<std::uint8_t> presetHeader(int n)
{
    // Built once, on the first call, from default presets, so the headers do not depend on what
    // the user has stored.
    static const std::vector<std::uint8_t> image = makeAllDataImage(std::array<Preset, 80>{});
    const std::size_t at = allDataHeaderOffset(n);
    const std::size_t size = allDataHeaderSize(n);
    return {image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// Values below 96 are presses and the rest are releases of the key 96 lower: 5 presses key code 5,
// 101 releases it. A key that cannot be matched is answered with status 2.
void runRemoteKey(Ui& ui, std::uint8_t c)
{
    const bool pressed = c < 96;
    const int k = pressed ? c : c - 96;
    // Codes 16 to 19 have no entry to look up and are consumed here without a status. Of these,
    // only presses of 18 and 19 queue a byte, and a full output queue drops it.
    if (k >= 16 && k <= 19)
    {
        if (pressed && (c == 18 || c == 19) && ui.midiOut.size() < kMidiOutLimit)
            ui.midiOut.push_back(0xFC); // running status stays: a real-time byte does not end it
        return;
    }
    // This rejects 14, 15 and anything from 20 up, and also every lookup while no firmware image
    // is loaded, since the code table lives in the image.
    if (k > 13 || ui.image == nullptr)
    {
        sendStatus(ui, 2);
        return;
    }
    // The table maps key number to code, so the search runs backwards from code to key; the first
    // match wins.
    const auto codes = remoteKeyCodes(*ui.image);
    for (int f = 0; f < kRemoteKeyCount; ++f)
    {
        if (codes[static_cast<std::size_t>(f)] == k)
        {
            keyEvent(ui, f, pressed);
            return;
        }
    }
    sendStatus(ui, 2);
}

void runHandler(Ui& ui, int type, const std::vector<std::uint8_t>& payload)
{
    switch (type)
    {
    case 2: receiveSound(ui, payload); break;
    case 3: receiveAllSounds(ui, payload); break;
    case 4: receivePreset(ui, payload); break;
    case 5: receiveAllData(ui, payload); break;
    default: break;
    }
}

// A damaged dump the user has confirmed on the error screen. The stored presets go back to their
// defaults under a damaged all-data image only now, so a screen dismissed otherwise loses nothing.
void runConfirmedHandler(Ui& ui, int type, const std::vector<std::uint8_t>& payload)
{
    if (type == 5)
        initPresets(ui.memory);
    runHandler(ui, type, payload);
}

} // namespace

// Builds F0 0F 06 00, channel, type, the payload as nibbles with the high one first, then F7. A
// payload byte A5 goes out as 0A 05, so the frame is twice the payload plus 7 bytes. A null or
// empty range gives a bare 7-byte frame.
std::vector<std::uint8_t> makeSysex(int channel, int type, const std::uint8_t* begin, const std::uint8_t* end)
{
    std::vector<std::uint8_t> out{
        0xF0, 0x0F, 0x06, 0x00, u8(static_cast<unsigned>(channel) & 0x0Fu), u8(static_cast<unsigned>(type))};
    if (begin != nullptr && end > begin)
    {
        out.reserve(out.size() + 2u * static_cast<std::size_t>(end - begin) + 1u);
        for (const std::uint8_t* p = begin; p != end; ++p)
        {
            // Splitting keeps data bytes below 80, as MIDI requires between F0 and F7.
            out.push_back(u8(*p >> 4));
            out.push_back(u8(*p & 0x0Fu));
        }
    }
    out.push_back(0xF7);
    return out;
}

std::array<std::uint8_t, kRemoteKeyCount> remoteKeyCodes(const FirmwareImage& image)
{
    std::array<std::uint8_t, kRemoteKeyCount> codes{};
    for (int k = 0; k < kRemoteKeyCount; ++k)
        codes[static_cast<std::size_t>(k)] = byteAtOffset(image, kRemoteKeyCodes + static_cast<std::uint32_t>(k));
    return codes;
}

// Returns a reference into ui.memory, so it follows later changes to that record; take a copy to
// keep the sound as it is now.
const SoundRecord& currentSound(const Ui& ui)
{
    const UiMemory& m = ui.memory;
    // A modified edit buffer takes precedence over whatever sound the current track has assigned.
    if (m.editBufferModified == 1)
        return m.editBuffer;
    const auto& b = m.tracks[static_cast<std::size_t>(std::clamp(m.currentTrack, 1, 8))].blockB;
    // Numbers from 80 up are tested before the bank, so the bank has no say for them. They wrap in
    // steps of 20: 105 gives (105 - 80) % 20 = 5.
    if (b.number >= 80)
        return m.moreFactorySounds[static_cast<std::size_t>((b.number - 80) % 20)];
    if (b.bank == 1)
        return m.factorySounds[b.number];
    return m.internalSounds[b.number];
}

std::vector<std::uint8_t> makeSoundDump(const Ui& ui, std::string& nameOut)
{
    const SoundRecord& sound = currentSound(ui);
    nameOut = soundName(sound);
    return makeSysex(ui.memory.baseChannel(), 2, sound.data(), sound.data() + sound.size());
}

std::vector<std::uint8_t> makeSoundBankDump(const Ui& ui)
{
    std::vector<std::uint8_t> bank;
    bank.reserve(kSoundBankSize);
    for (const auto& s : ui.memory.internalSounds)
        bank.insert(bank.end(), s.begin(), s.end());
    return makeSysex(ui.memory.baseChannel(), 3, bank.data(), bank.data() + bank.size());
}

// Sends a one-byte type 1 reply, or nothing unless SysEx is enabled with the value 1. In receive,
// 1 counts as an acknowledgement and any other code as a refusal.
void sendStatus(Ui& ui, std::uint8_t code)
{
    if (ui.memory.sysexEnabled() != 1)
        return;
    sendMessageOfType(ui, 1, &code, &code + 1);
}

// Gives the decoded payload size a dump of this type should have. A preset has no fixed size,
// because its header length must first be announced by command 6; without that the result is
// empty.
std::optional<std::uint64_t> expectedDumpSize(const Ui& ui, int type)
{
    switch (type)
    {
    case 2: return kSoundRecordSize;
    case 3: return kSoundBankSize;
    case 4:
    {
        // Read through the pointer because ui is const here; an area that does not exist yet
        // counts as no announcement.
        const auto* area = ui.systemAreaPtr.get();
        const std::uint32_t h = area != nullptr ? area->announcedHeaderSize : 0;
        if (h == 0)
            return std::nullopt;
        // 64-bit, so that a huge announcement cannot wrap to a small size.
        return std::uint64_t{h} + kPresetRecordSize;
    }
    case 5: return kAllDataImageSize;
    default: return std::nullopt;
    }
}

void scheduleDeferred(Ui& ui, std::function<void(Ui&)> step)
{
    // The one-shot may be a preset send's reply timeout; it would be lost with it, leaving the send
    // waiting for good, so it now ends together with the deferred step.
    if (!systemArea(ui).replyContinuation)
    {
        startOneShot(ui, kSysexWaitTime, std::move(step));
        return;
    }
    // The parked continuation runs first and is told the reply was positive, just as its own
    // timeout would have told it; the deferred step follows.
    startOneShot(ui, kSysexWaitTime, [step = std::move(step)](Ui& u) {
        SystemArea& a = systemArea(u);
        if (auto continuation = std::move(a.replyContinuation); continuation)
        {
            // Cleared before the call, because a moved-from std::function has no guaranteed state
            // and the continuation may park a new one that must survive.
            a.replyContinuation = nullptr;
            continuation(u, true);
        }
        if (step)
            step(u);
    });
}

// Status 0 tells the peer that the dump was refused, before the user has decided anything. The
// continuation is what applies the dump later.
void showReceiveScreen(Ui& ui, int, std::function<void(Ui&)> continuation)
{
    sendStatus(ui, 0);
    ui.push(std::make_unique<ErrorScreen>(std::move(continuation)));
}

void ErrorScreen::enter(Ui& ui)
{
    ui.display.clear();
    if (ui.image != nullptr)
        ui.display.write(readRomText(*ui.image, kDumpErrorText));
    ui.lastDrawnPage = -1;
}

// Any key press confirms. The key is first passed to whatever lies under this screen, and the dump
// is applied after that, so its mode change has the last word. Releases are swallowed.
bool ErrorScreen::key(Ui& ui, Key key, bool pressed)
{
    if (!pressed)
        return true;
    // Removing this screen retires it; nothing of it is used afterwards.
    auto continuation = std::move(continuation_);
    continuation_ = nullptr;
    ui.removeTopOverlay();
    dispatchKey(ui, key, true);
    if (continuation)
        continuation(ui);
    return true;
}

// Entry point for one complete or cut-off SysEx message. Anything malformed, for another channel
// or of an unknown type is dropped without a reply.
void receive(Ui& ui, const unsigned char* m, int size)
{
    if (m == nullptr || size < 2 || m[0] != 0xF0)
        return;
    const UiActivity activity(ui);
    SystemArea& area = systemArea(ui);
    const std::uint8_t enabled = ui.memory.sysexEnabled();
    // With SysEx switched off a message still gets through while a send waits for its reply, since
    // sendPresets does not depend on the setting. The later tests for enabled == 1 keep such a
    // message from doing anything but answer that send.
    if (enabled == 0 && !area.replyContinuation)
        return;

    if (m[1] == 0x7E)
    {
        const std::uint8_t ch = ui.memory.baseChannel();
        // A universal identity request, accepted for the own channel or for 7F, which addresses
        // all devices.
        if (size >= 6 && (m[2] == ch || m[2] == 0x7F) && m[3] == 0x06 && m[4] == 0x01 && enabled == 1)
        {
            auto reply = kIdentityReply;
            reply[2] = ch;
            sendSysexBytes(ui, reply.data(), reply.data() + reply.size());
        }
        return;
    }
    // The size test stands before the reads of m[2] to m[5], so short messages end here without
    // reading past their end.
    if (m[1] != 0x0F || size < 6 || m[2] != 0x06 || m[3] > 1 || m[4] != ui.memory.baseChannel() || m[5] > 5)
        return;
    const int type = m[5];

    const bool endsWithF7 = m[size - 1] == 0xF7;
    // Never negative: m[5] is at most 5 by now, so a final F7 means there are at least 7 bytes.
    const int n = size - 6 - (endsWithF7 ? 1 : 0);
    // Each pair is one byte, whatever it holds: a damaged dump is not dropped unseen; an odd count
    // (a byte lost or one too many) takes it to the error screen below.
    std::vector<std::uint8_t> payload;
    payload.reserve(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; 2 * k + 1 < n; ++k)
        payload.push_back(u8(static_cast<unsigned>(m[6 + 2 * k]) << 4 | m[7 + 2 * k]));
    // With 4 bytes expected, 9 nibbles give 4 pairs plus this byte, 5 in all, and count as
    // oversized. 7 nibbles give 3 plus 1, which fits the size but is still not complete.
    if (n % 2 == 1 && endsWithF7)
        payload.push_back(0xF7);
    // Says that the framing is whole, not that the length is right. A well-framed but short dump
    // goes straight to its handler, so the handlers must cope with short payloads.
    const bool complete = endsWithF7 && n % 2 == 0;

    if (type == 1)
    {
        // A reply without a status byte counts as 0, a refusal.
        area.lastReplyStatus = payload.empty() ? 0 : payload[0];
        auto continuation = std::move(area.replyContinuation);
        area.replyContinuation = nullptr;
        if (continuation)
            continuation(ui, area.lastReplyStatus == 1);
        return;
    }
    if (enabled != 1)
        return;
    if (type == 0)
    {
        runCommand(ui, payload);
        return;
    }

    area.peerRequestedDump = false;
    const auto expected = expectedDumpSize(ui, type);
    // Without an announced header length there is no telling where the record starts, so the
    // payload is ignored and receivePreset works from what presetBuffer already holds.
    if (type == 4 && !expected)
    {
        receivePreset(ui, {});
        return;
    }
    const std::uint64_t s = expected.value_or(0);
    // Too much data is cut to the expected size and reported at once; a cut-off or odd-length dump
    // goes through the deferred path below instead.
    if (payload.size() > s)
    {
        payload.resize(static_cast<std::size_t>(s));
        showReceiveScreen(ui, type, [type, p = std::move(payload)](Ui& u) { runConfirmedHandler(u, type, p); });
    }
    else if (complete)
    {
        runHandler(ui, type, payload);
    }
    else
    {
        scheduleDeferred(ui, [type, p = std::move(payload)](Ui& u) {
            showReceiveScreen(u, type, [type, p](Ui& v) { runConfirmedHandler(v, type, p); });
        });
    }
}

void runCommand(Ui& ui, const std::vector<std::uint8_t>& payload)
{
    if (payload.empty())
        return; // a command frame without a command byte
    const std::uint8_t command = payload[0];
    // Marks that the dump about to go out was asked for by the peer; receive clears the mark when
    // a dump comes in.
    if (command >= 1 && command <= 5)
        systemArea(ui).peerRequestedDump = true;
    switch (command)
    {
    case 0:
        if (payload.size() >= 2)
            runRemoteKey(ui, payload[1]);
        break;
    case 1: sendCurrentSound(ui); break;
    case 2: sendSoundBank(ui); break;
    case 3: sendPresets(ui, false, {}); break;
    case 4: sendPresets(ui, true, {}); break;
    case 5:
        // The sound bank leaves at once, while the presets follow only after the handshake in
        // sendPresets.
        sendSoundBank(ui);
        sendPresets(ui, true, {});
        break;
    case 6:
    {
        std::uint32_t h = 0;
        // Four bytes, most significant first: 00 00 01 02 gives 258. Missing trailing bytes read
        // as zero, so a lone 01 gives 0x01000000.
        for (std::size_t i = 1; i <= 4; ++i)
            h = (h << 8) | (i < payload.size() ? payload[i] : 0u);
        systemArea(ui).announcedHeaderSize = h;
        sendStatus(ui, 1);
        break;
    }
    case 7: sendStatus(ui, 1); break;
    default: break;
    }
}

// Loads a sound into the edit buffer and makes the current track play it; no stored sound is
// overwritten. A short payload replaces the start of the buffer and leaves the rest as it was.
void receiveSound(Ui& ui, const std::vector<std::uint8_t>& payload)
{
    UiMemory& m = ui.memory;
    std::copy_n(payload.begin(), std::min(payload.size(), kSoundRecordSize), m.editBuffer.begin());
    // The low five bits must be 0 to 12. A value of 4D holds 13 there, so it becomes 40, with the
    // upper three bits kept, and the ten bytes before it are refilled from the first defaults in
    // the image, or with zeros if there is no image.
    if ((m.editBuffer[203] & 0x1F) > 12)
    {
        m.editBuffer[203] = u8(m.editBuffer[203] & 0xE0u);
        for (std::uint32_t i = 0; i < 10; ++i)
            m.editBuffer[193 + i] = ui.image != nullptr ? byteAt(*ui.image, kEffectDefaultRows + i) : 0;
    }
    ui.clearOverlays();
    ui.enterMode(kEditSoundMode);
    m.tracks[static_cast<std::size_t>(std::clamp(m.currentTrack, 1, 8))].usesEditBuffer = 1;
    // From here on currentSound returns the edit buffer rather than the track's assigned sound.
    m.editBufferModified = 1;
    m.takeEffectOf(m.editBuffer);
    updateModeLeds(ui);
    showMessage(ui, kSoundReceivedText);
}

void receiveAllSounds(Ui& ui, const std::vector<std::uint8_t>& payload)
{
    UiMemory& m = ui.memory;
    const std::size_t count = std::min(payload.size(), kSoundBankSize);
    // The payload is one run of records: the quotient picks the sound and the remainder the byte
    // in it. A short bank leaves the sounds after its end untouched.
    for (std::size_t i = 0; i < count; ++i)
        m.internalSounds[i / kSoundRecordSize][i % kSoundRecordSize] = payload[i];
    // Read before the mode change, so that the track is given back the number it had and picks up
    // the new data.
    const int n = m.tracks[static_cast<std::size_t>(std::clamp(m.currentTrack, 1, 8))].blockB.number;
    ui.clearOverlays();
    ui.enterMode(kSelectSoundMode);
    assignSoundToTrack(ui, 0, n);
    ui.lastDrawnPage = -1;
    topMode(ui).refresh(ui);
}

// Makes a received preset the current, unsaved edit: it is decoded into the working state, and the
// stored presets are not written.
void receivePreset(Ui& ui, const std::vector<std::uint8_t>& payload)
{
    SystemArea& area = systemArea(ui);
    UiMemory& m = ui.memory;
    const std::uint32_t h = area.announcedHeaderSize;
    // This test also guards the subtraction below, which would wrap for a payload shorter than its
    // header.
    if (h != 0 && payload.size() > h)
    {
        const std::size_t count = std::min(payload.size() - h, kPresetRecordSize);
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(h), count, area.presetBuffer.begin());
    }
    // An announcement is good for one dump; the next preset needs a command 6 of its own.
    area.announcedHeaderSize = 0;

    const Preset p = decodePreset(std::span<const std::uint8_t, kPresetRecordSize>(area.presetBuffer));
    std::vector<std::uint8_t> list;
    for (std::uint8_t t : p.selectedTracks)
        if (t >= 1 && t <= 8)
            list.push_back(t);
    // The list must not be empty, because its first entry becomes the current track below.
    if (list.empty())
        list.push_back(1);
    m.editPreset.selectedTracks = list;
    m.editPreset.effectType = p.effectType;
    m.editPreset.effectParams = p.effectParams;
    m.effectType = p.effectType;
    m.effectParams = p.effectParams;

    for (int t = 1; t <= 8; ++t)
    {
        TrackEntry& e = m.tracks[static_cast<std::size_t>(t)];
        // The preset has one block per track, so both halves of the entry start out equal;
        // sendPresets later merges them back into one.
        e.blockA = p.tracks[static_cast<std::size_t>(t - 1)];
        e.blockB = p.tracks[static_cast<std::size_t>(t - 1)];
        e.usesEditBuffer = 0;
    }
    m.selectedTracks = list;
    for (int t = 0; t <= 8; ++t)
    {
        TrackEntry& e = m.tracks[static_cast<std::size_t>(t)];
        e.playsInternally = e.blockA.midiStatus < 2 ? 1 : 0;
    }
    m.currentTrack = list.front();
    m.presetModified = 1;

    for (int t = 8; t >= 1; --t)
        sendTrackSetup(ui, t);
    sendActiveTrackSetups(ui);
    ui.clearOverlays();
    ui.enterMode(kPresetMode);
}

// Takes over the presets that the image locates through its table of 80 offsets. Presets it cannot
// supply keep their present contents, which after a confirmed damaged dump are the defaults.
void receiveAllData(Ui& ui, const std::vector<std::uint8_t>& payload)
{
    UiMemory& m = ui.memory;
    const std::size_t size = payload.size();
    for (std::size_t j = 0; j < 80; ++j)
    {
        const std::size_t at = kAllDataRecordBlock + kAllDataRecordOffsets + 2 * j;
        // Later table entries lie further on, so once one is cut off the rest are too.
        if (at + 1 >= size)
            break;
        // Two bytes, high one first, counted from the start of the record block: 01 20 is 288.
        const std::size_t o = std::size_t{payload[at]} << 8 | payload[at + 1];
        // Skips just this preset, because the offsets need not ascend and a later one may still
        // point inside the payload.
        if (o + kAllDataRecordBlock + kPresetRecordSize > size)
            continue;
        m.presets[j] = decodePreset(std::span<const std::uint8_t, kPresetRecordSize>(
            payload.data() + kAllDataRecordBlock + o, kPresetRecordSize));
    }
    m.comparePreset.selectedTracks.clear();
    m.comparePreset.effectType = 0;
    m.comparePreset.effectParams.fill(0);
    m.presetModified = 0;
    selectPreset(ui, m.currentPreset);
    ui.clearOverlays();
    ui.enterMode(kPresetMode);
}

// Sends the current preset, or all of them, once the peer agrees. The callback receives the sent
// frame, or null if nothing went out, and may run before this function returns.
void sendPresets(Ui& ui, bool all, std::function<void(Ui&, const std::vector<std::uint8_t>* sent)> done)
{
    SystemArea& area = systemArea(ui);
    UiMemory& m = ui.memory;

    // A send still waiting for its reply is given up first, so that its caller is not left waiting.
    if (auto stale = std::move(area.replyContinuation); stale)
    {
        area.replyContinuation = nullptr;
        stale(ui, false);
    }

    std::vector<std::uint8_t> dump;
    std::vector<std::uint8_t> command;
    if (!all)
    {
        const int n = m.currentPreset;
        if (n < 0 || n >= 80)
        {
            if (done)
                done(ui, nullptr);
            return;
        }
        sendTrackSetup(ui, m.currentTrack);
        sendActiveTrackSetups(ui);
        // The header goes in front of the record, and its length is announced in the command so
        // that the receiver can skip it.
        std::vector<std::uint8_t> message = presetHeader(n);
        const std::size_t headerSize = message.size();

        // Brings the compare copy up to date with the edit; track i goes to entry 8 + i, so 1 to 8
        // land in 9 to 16.
        if (m.presetModified == 1)
        {
            m.comparePreset.name = m.editPreset.name;
            m.comparePreset.selectedTracks = m.selectedTracks;
            m.comparePreset.effectType = m.editPreset.effectType;
            m.comparePreset.effectParams = m.editPreset.effectParams;
            for (std::size_t i = 1; i <= 8; ++i)
            {
                m.tracks[8 + i].blockA = m.tracks[i].blockA;
                m.tracks[8 + i].blockB = m.tracks[i].blockB;
                m.tracks[8 + i].usesEditBuffer = m.tracks[i].usesEditBuffer;
            }
        }
        // The tracks that play (entries 1..8): an edited preset has just been copied from them
        // into 9..16, and an unedited one plays as stored while 9..16 may still hold another
        // preset's edits, which must not go out under this preset's number and name.
        std::array<TrackBlock, 8> tracks{};
        std::array<std::uint8_t, 8> extra{};
        for (std::size_t i = 0; i < 8; ++i)
        {
            const TrackEntry& e = m.tracks[1 + i];
            // Block A supplies the base, while the sound selection is taken from block B.
            tracks[i] = e.blockA;
            tracks[i].bank = e.blockB.bank;
            tracks[i].number = e.blockB.number;
            tracks[i].bankSelect = e.blockB.bankSelect;
            // The sustain flag goes into bit 7 above the 7-bit program number: flag 1 with program
            // 25 hex gives A5.
            extra[i] = u8((e.blockB.sustainEnabled & 1u) << 7 | (e.blockB.program & 0x7Fu));
        }
        // Kept aside because selectPreset below loads the preset anew; writing it back afterwards
        // leaves the effect as it was encoded.
        const EffectSetting effect{m.editPreset.effectType, m.editPreset.effectParams};
        const auto record =
            encodePreset(n, m.editPreset.name, tracks, extra, m.editPreset.selectedTracks, effect, true);
        message.insert(message.end(), record.begin(), record.end());

        m.presetModified = 0;
        selectPreset(ui, n);
        m.editPreset.effectType = effect.type;
        m.editPreset.effectParams = effect.params;
        m.effectType = effect.type;
        m.effectParams = effect.params;

        // Fixed now, so edits made while waiting for the reply do not get into the dump.
        dump = makeSysex(m.baseChannel(), 4, message.data(), message.data() + message.size());
        // The length fills the last of the four bytes that runCommand joins, so a header must stay
        // below 256 bytes.
        command = {0x06, 0x00, 0x00, 0x00, u8(static_cast<unsigned>(headerSize)), u8(n >= 70 ? 0xFFu : 0x00u)};
    }
    else
    {
        command.assign(kAllPresetsCommand.begin(), kAllPresetsCommand.end());
    }
    sendMessageOfType(ui, 0, command.data(), command.data() + command.size());

    area.replyContinuation = [all, dump = std::move(dump), done = std::move(done)](Ui& u, bool acknowledged) {
        if (!acknowledged)
        {
            if (done)
                done(u, nullptr);
            return;
        }
        std::vector<std::uint8_t> message;
        if (all)
        {
            // Unlike the single preset, the image is built when the reply arrives and so includes
            // changes made in the meantime.
            const auto image = makeAllDataImage(u);
            message = makeSysex(u.memory.baseChannel(), 5, image.data(), image.data() + image.size());
        }
        else
        {
            message = dump;
        }
        sendFrame(u, message);
        if (done)
            done(u, &message);
    };

    if (area.lastReplyStatus >= 0)
    {
        auto continuation = std::move(area.replyContinuation);
        area.replyContinuation = nullptr;
        continuation(ui, area.lastReplyStatus == 1);
        return;
    }
    // Silence counts as consent: a peer that never answers still gets the dump after the wait.
    startOneShot(ui, kSysexWaitTime, [](Ui& u) {
        SystemArea& a = systemArea(u);
        if (auto continuation = std::move(a.replyContinuation); continuation)
        {
            a.replyContinuation = nullptr;
            continuation(u, true);
        }
    });
}

} // namespace vek::ui
