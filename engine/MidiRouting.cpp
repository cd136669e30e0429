/*
 * Turns raw MIDI bytes and the settings record into range-limited values, keeping no state of its
 * own. A message read by readChannelMessage can go to routeMessage, which picks the track from the
 * mode, base channel and track channels. applyRpnController and decodeGlobals both set bend range
 * and master tune, so whichever runs last wins.
 */
#include "engine/MidiRouting.h"

#include <algorithm>

namespace vek {

bool readChannelMessage(const std::uint8_t* bytes, int count, ChannelMessage& out) noexcept
{
    if (bytes == nullptr || count < 1)
        return false;
    const std::uint8_t status = bytes[0];
    // Rejects a leading data byte, so running status must be expanded beforehand, and system
    // messages from 0xF0 up. `out` stays untouched on every false return.
    if (status < 0x80 || status > 0xEF)
        return false;
    const std::uint8_t kind = status & 0xF0;
    // Program change and channel pressure carry one data byte; data2 is then 0.
    const int needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (count < needed)
        return false;
    out.status = status;
    out.data1 = bytes[1] & 0x7F;
    out.data2 = needed == 3 ? static_cast<std::uint8_t>(bytes[2] & 0x7F) : std::uint8_t{0};
    return true;
}

MidiRoute routeMessage(std::uint8_t midiMode, std::uint8_t baseChannel, std::uint8_t trackBank,
                       const std::uint8_t* trackChannels, const ChannelMessage& m) noexcept
{
    MidiRoute r;
    const int c = m.channel();
    switch (midiMode)
    {
    case 0:
        r.accepted = true;
        r.layered = true;
        return r;
    case 1:
        r.accepted = c == baseChannel;
        r.layered = true;
        return r;
    case 3:
    {
        // The mask wraps the distance to 0..15, so 15 means the channel just below the base: base
        // 3 and channel 2 give -1 & 15 = 15.
        const int h = (c - baseChannel) & 15;
        if (h == 15)
        {
            r.accepted = true;
            r.global = true;
            return r;
        }
        // Distances 8..14 are refused yet still land in `target`, so `accepted` must be checked
        // first.
        r.accepted = h < 8;
        r.target = h;
        r.layered = true;
        return r;
    }
    case 2:
    case 4:
    {
        // The global channel comes first, then the first track of the bank on the channel.
        if (((c - baseChannel) & 15) == 15)
        {
            r.accepted = true;
            r.global = true;
            return r;
        }
        // Bank 0 searches tracks 1..8, any other bank 9..16; track 0 is never matched.
        const int first = 8 * (trackBank ? 1 : 0) + 1;
        for (int k = first; k < first + 8; ++k)
            if (trackChannels[k] == c)
            {
                r.accepted = true;
                r.target = k;
                return r;
            }
        // With no matching track, a program change on the base channel is still accepted, leaving
        // target at 0.
        r.accepted = m.kind() == 0xC0 && c == baseChannel;
        return r;
    }
    default: return r;
    }
}

bool applyRpnController(RpnState& rpn, std::uint8_t& bendRange, std::int16_t& masterTune, std::uint8_t controller,
                        std::uint8_t value) noexcept
{
    switch (controller)
    {
    case 101: rpn.msb = value; return true;
    case 100: rpn.lsb = value; return true;
    case 6:
        // Coarse tune keeps the low bit that controller 38 sets: value 64 gives 0 or 1, value 0
        // gives -128 or -127. With other parameters selected the value is consumed without effect.
        if (rpn.msb == 0 && rpn.lsb == 0)
            bendRange = std::min<std::uint8_t>(value, 24);
        else if (rpn.msb == 0 && rpn.lsb == 1)
            masterTune = static_cast<std::int16_t>((masterTune & 1) + 2 * value - 128);
        return true;
    case 38:
        // Only bit 6 counts: a tune of 10 becomes 11 for values 64..127 and stays 10 below.
        if (rpn.msb == 0 && rpn.lsb == 1)
            masterTune = static_cast<std::int16_t>((masterTune & ~1) | ((value >> 6) & 1));
        return true;
    default: return false;
    }
}

void decodeGlobals(const GlobalsUpdate& record, MidiGlobals& g) noexcept
{
    g.midiMode = record.midiMode < 5 ? record.midiMode : 0;
    g.baseChannel = record.baseChannel;
    g.controllersEnabled = record.controllersEnabled != 0;
    g.programChangeEnabled = record.programChangeEnabled != 0;
    g.layerFilter = record.layerFilter != 0;
    g.masterTune = static_cast<std::int8_t>(record.masterTune);
    g.bendRange = std::min<std::uint8_t>(record.bendRange, 24);
    g.firstSelectedTrack = record.firstSelectedTrack >= kRecordTrackCount ? 1 : record.firstSelectedTrack;
    g.currentTrack = record.currentTrack >= kRecordTrackCount ? 1 : record.currentTrack;
    // The record's window base is used as an index base: keep it inside the tracks.
    g.layerBase = std::min<std::uint8_t>(record.layerBase, kRecordTrackCount - 1);
    g.trackBank = record.trackBank != 0;
    const int n = std::min<int>(record.layerCount, kLayerListSize);
    int kept = 0;
    // Compacts the list in order, keeping duplicates: 3, 40, 5 becomes 3, 5 with a count of 2.
    for (int i = 0; i < n; ++i)
        if (record.layerTracks[i] <= 16)
            g.layerTracks[kept++] = record.layerTracks[i];
    // Clears the tail so that no tracks from an earlier record remain.
    for (int i = kept; i < kLayerListSize; ++i)
        g.layerTracks[i] = 0;
    g.layerCount = static_cast<std::uint8_t>(kept);
}

DecodedTrackSettings decodeTrackSettings(const TrackSettings& t) noexcept
{
    DecodedTrackSettings d;
    d.channel = t.channel;
    // Bits 4..5 hold the status and bits 6..7 the pressure mode, where 3 falls back to 0: 0x90
    // gives status 1, mode 2.
    d.midiStatus = (t.statusAndMode >> 4) & 3;
    const std::uint8_t mode = (t.statusAndMode >> 6) & 3;
    d.pressureMode = mode == 3 ? 0 : mode;
    d.sustainEnabled = t.sustainEnabled != 0;
    d.lowKey = t.lowKey;
    d.highKey = t.highKey;
    d.transpose = static_cast<std::int8_t>(t.transpose);
    d.trackVolume = t.trackVolume;
    d.trackPan = t.trackPan;
    d.busSetting = t.busSetting;
    d.playsInternally = t.playsInternally != 0;
    return d;
}

} // namespace vek
