/*
 * Loads a stored preset into the edit preset and the eight panel track entries, works out which
 * tracks sound, and sends the set-ups. The list of chosen tracks lives in the edit preset; the
 * memory's selection is a copy of it, or just the current track, depending on the last main mode.
 * Whenever the list is copied over, updatePlaysInternally recomputes the flags that follow from
 * it.
 */
#include "ui/PresetSelection.h"

#include <algorithm>
#include <cstddef>

#include "common/Arith.h"
#include "ui/MidiModel.h"

namespace vek::ui {

bool presetStyleSelection(const Ui& ui) noexcept
{
    return ui.lastMainMode != kSelectSoundMode && ui.lastMainMode != kEditTrackMode;
}

void selectPreset(Ui& ui, int n)
{
    if (n < 0 || n > 79)
        return;
    UiMemory& m = ui.memory;
    ui.extraDelay = wrapAdd32(ui.extraDelay, 25);
    m.currentPreset = n;
    m.editBufferModified = 0;

    const Preset& p = m.presets[static_cast<std::size_t>(n)];
    m.editPreset.name = p.name;
    // A stored list may hold anything; only the panel's tracks play, and never none.
    std::vector<std::uint8_t> list;
    for (std::uint8_t t : p.selectedTracks)
        if (t >= 1 && t <= 8)
            list.push_back(t);
    if (list.empty())
        list.push_back(1);
    m.editPreset.selectedTracks = std::move(list);
    m.editPreset.effectType = p.effectType;
    m.editPreset.effectParams = p.effectParams;
    m.effectType = p.effectType;
    m.effectParams = p.effectParams;

    for (std::size_t k = 0; k < 8; ++k)
    {
        // Preset tracks count from 0 and entries from 1, so stored track 0 lands in entry 1;
        // entries 9..16, the compare copy, stay untouched.
        TrackEntry& e = m.tracks[k + 1];
        e.blockB = p.tracks[k];
        e.blockA = p.tracks[k];
        e.usesEditBuffer = 0;
    }

    if (presetStyleSelection(ui))
    {
        m.selectedTracks = m.editPreset.selectedTracks;
        updatePlaysInternally(m);
        // front() relies on the fallback to track 1 above, which keeps the list from being empty.
        m.currentTrack = m.selectedTracks.front();
    }
    else
    {
        selectOnlyCurrentTrack(ui);
    }

    for (int t = 8; t >= 1; --t)
        sendTrackSetup(ui, t);
    sendActiveTrackSetups(ui);
}

void refreshTrackFlags(Ui& ui)
{
    ui.memory.selectedTracks = ui.memory.editPreset.selectedTracks;
    updatePlaysInternally(ui.memory);
}

} // namespace vek::ui

namespace vek::ui {

void toggleTrackInPreset(Ui& ui)
{
    UiMemory& m = ui.memory;
    m.presetModified = 1;
    const int t = std::clamp(m.currentTrack, 1, 8);
    TrackEntry& e = m.tracks[static_cast<std::size_t>(t)];
    if (m.midiMode() == 2 || m.midiMode() == 4)
    {
        // Status 0 or 1 becomes 3, while 2 or more becomes 1.
        const std::uint8_t s = e.blockA.midiStatus < 2 ? 3 : 1;
        e.blockA.midiStatus = s;
        e.blockB.midiStatus = s;
        return;
    }
    if (ui.lastMainMode != kPresetMode)
        return;
    auto& list = m.editPreset.selectedTracks;
    const auto tt = static_cast<std::uint8_t>(t);
    const auto it = std::find(list.begin(), list.end(), tt);
    if (it != list.end())
    {
        // The last track cannot leave, so the list keeps at least one entry.
        if (list.size() > 1)
            list.erase(it);
    }
    else
    {
        list.push_back(tt);
        std::sort(list.begin(), list.end());
    }
    m.selectedTracks = list;
    updatePlaysInternally(m);
}

} // namespace vek::ui
