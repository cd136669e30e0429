#pragma once
// The calls processBlock makes into the sound engine, behind one small interface: the processor
// plays through it, and tests put a recording engine behind it.
#include <cstdint>

#include "common/Records.h"

namespace vek {

class EngineSeam
{
public:
    virtual ~EngineSeam() = default;
    virtual void installTrackSound(const SoundUpdate& update) = 0;
    virtual void applyGlobals(const GlobalsUpdate& update) = 0;
    // One channel message (status 0x80..0xEF with its data bytes).
    virtual void handleMidiEvent(const std::uint8_t* bytes, int count) = 0;
    virtual int voiceCount() const = 0;
    virtual void setVoiceCount(int count) = 0;
    virtual void releaseAllVoices() = 0;
    // Writes `frames` internal-rate samples to each buffer (engine samples x 2^-15).
    virtual void renderInternalFrames(float* left, float* right, int frames) = 0;
};

} // namespace vek
