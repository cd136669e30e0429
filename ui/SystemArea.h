#pragma once
// The model's MIDI and SysEx state: running status and the caches of what the receiver already
// has, the notes held on the forwarding channel, and the SysEx exchange's pending state. Created on
// first use by systemArea(Ui&) and reset on every load of the model's state.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/PresetRecord.h"

namespace vek::ui {

class Ui;

struct HeldNote
{
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    bool operator==(const HeldNote&) const = default;
};

class SystemArea
{
public:
    SystemArea() { clearCaches(); }

    // What every load of the state starts afresh; the System key's last release and the last
    // received preset record are kept.
    void reset()
    {
        runningStatus = 0;
        clearCaches();
        heldNotes.clear();
        announcedHeaderSize = 0;
        replyContinuation = nullptr;
        lastReplyStatus = -1;
        peerRequestedDump = false;
    }

    std::uint8_t runningStatus = 0;                                  // last status written, 0 = none
    std::array<std::array<std::int16_t, 128>, 16> controllerCache{}; // -1 = never sent
    std::array<std::int16_t, 16> programCache{};                     // -1 = never sent
    std::vector<HeldNote> heldNotes;                                 // each (channel, key) at most once
    std::int64_t lastSystemRelease = -100000;                        // msClock, ms
    std::uint32_t announcedHeaderSize = 0;                           // 0 = none announced
    std::array<std::uint8_t, kPresetRecordSize> presetBuffer{};
    std::function<void(Ui&, bool)> replyContinuation;
    std::int32_t lastReplyStatus = -1; // -1 = none received
    bool peerRequestedDump = false;

private:
    void clearCaches()
    {
        for (auto& channel : controllerCache)
            channel.fill(-1);
        programCache.fill(-1);
    }
};

} // namespace vek::ui
