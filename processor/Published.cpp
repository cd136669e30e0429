/*
 * Flattens the front-panel model into records for publishing. The settings record embeds one
 * makeTrackSettings result per record track, while program ids and panel snapshots are built
 * independently. The functions keep no state and take the model by const reference.
 */
#include "processor/Published.h"

#include <algorithm>
#include <cstddef>

namespace vek {

const SoundRecord& publishedTrackSound(const ui::UiMemory& memory, int t) { return ui::trackSound(memory, t); }

std::int32_t trackProgramId(const ui::TrackEntry& entry)
{
    if (entry.usesEditBuffer != 0)
        return 0;
    int number = entry.blockB.number;
    // Number 130 becomes 80 + 50 % 20 = 90, so in bank 1 the id is 100 + 90 + 1 = 191. The final +
    // 1 keeps bank 0, number 0 distinct from the edit buffer's 0.
    if (number >= 100)
        number = 80 + (number - 80) % 20;
    return std::int32_t{entry.blockB.bank} * 100 + number + 1;
}

TrackSettings makeTrackSettings(const ui::TrackEntry& e)
{
    const ui::TrackBlock& a = e.blockA;
    const ui::TrackBlock& b = e.blockB;
    TrackSettings s{};
    s.channel = a[12];
    // a[11] goes to bits 6 and 7, a[10] to bit 4 upward: 2 and 1 give 0x90. The mask drops bits
    // shifted past the byte.
    s.statusAndMode = static_cast<std::uint8_t>(((a[11] << 6) | (a[10] << 4)) & 0xFF);
    s.sustainEnabled = b[7];
    s.lowKey = a[13];
    s.highKey = a[14];
    s.transpose = a[15];
    s.trackVolume = b[3];
    s.trackPan = b[4];
    s.busSetting = a[9];
    s.playsInternally = e.playsInternally;
    return s;
}

GlobalsUpdate makeGlobalsUpdate(const ui::UiMemory& m)
{
    GlobalsUpdate g{};
    g.midiMode = m.midiMode();
    g.baseChannel = m.baseChannel();
    g.controllersEnabled = m.controllersEnabled();
    g.programChangeEnabled = m.programChangeEnabled();
    g.layerFilter = m.forwardingEnabled();
    g.masterTune = m.systemSettings[11];
    g.bendRange = m.bendRange();
    g.firstSelectedTrack = m.selectedTracks.empty() ? 0 : m.selectedTracks.front();
    g.currentTrack = static_cast<std::uint8_t>(m.currentTrack & 0xFF);
    g.layerBase = 1;
    g.trackBank = 0;
    // A selection longer than kLayerListSize is cut, and layerCount takes the cut number to match
    // the entries copied below.
    const std::size_t n = std::min<std::size_t>(m.selectedTracks.size(), kLayerListSize);
    g.layerCount = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i)
        g.layerTracks[i] = m.selectedTracks[i];
    for (std::size_t k = 0; k < kRecordTrackCount; ++k)
        g.tracks[k] = makeTrackSettings(m.tracks[k]);
    g.effectType = m.effectType;
    for (std::size_t i = 0; i < 10; ++i)
        g.effectParams[i] = m.effectParams[i];
    return g;
}

PanelSnapshot makePanelSnapshot(const ui::LcdView& view, const std::array<std::uint8_t, 16>& leds)
{
    PanelSnapshot s;
    s.text = view.text;
    // Only a value of exactly 1 counts as blinking; others become 0.
    for (std::size_t i = 0; i < s.blink.size(); ++i)
        s.blink[i] = view.blink[i] == 1 ? 1 : 0;
    s.cursor = view.cursor;
    s.glyphs = view.glyphs;
    for (std::size_t i = 0; i < s.leds.size(); ++i)
        s.leds[i] = leds[i];
    s.valid = 1;
    return s;
}

} // namespace vek
