/*
 * Forwards every EngineSeam call straight to one SynthEngine, through free functions in vek or
 * through its voices, with no queueing or locking of its own. The adapter owns the engine, so
 * destroying the seam destroys both. synthEngineOf finds the way back from a seam to that engine.
 */
#include "processor/EngineAdapter.h"

#include "engine/ControlTick.h"
#include "engine/SynthEngine.h"
#include "engine/Tracks.h"

namespace vek {

namespace {

class SynthEngineAdapter final : public EngineSeam
{
public:
    SynthEngineAdapter(const FirmwareImage* image, std::span<const std::uint8_t> u25, std::span<const std::uint8_t> u26)
        : engine(std::make_unique<SynthEngine>(image, u25, u26))
    {}

    void installTrackSound(const SoundUpdate& update) override
    {
        // The cast below views the record as raw bytes, and a fixed-extent span needs exactly that
        // many, so a size change must stop the build.
        static_assert(sizeof(update.sound) == kSoundRecordSize);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&update.sound);
        // The vek:: prefix is needed: unqualified, the name would find this member instead.
        vek::installTrackSound(*engine, update.track, update.programId,
                               std::span<const std::uint8_t, kSoundRecordSize>(bytes, kSoundRecordSize));
    }

    void applyGlobals(const GlobalsUpdate& update) override { vek::applyGlobals(*engine, update); }
    void handleMidiEvent(const std::uint8_t* bytes, int count) override { vek::handleMidiEvent(*engine, bytes, count); }

    int voiceCount() const override { return engine->voices->voiceCount; }
    void setVoiceCount(int count) override { engine->voices->setVoiceCount(count); }
    void releaseAllVoices() override { engine->voices->releaseAllVoices(); }

    void renderInternalFrames(float* left, float* right, int frames) override
    {
        vek::renderInternalFrames(*engine, left, right, frames);
    }

    // Borrowed: valid only while the adapter lives.
    SynthEngine* get() noexcept { return engine.get(); }

private:
    std::unique_ptr<SynthEngine> engine;
};

} // namespace

std::unique_ptr<EngineSeam> makeSynthEngine(const FirmwareImage* image, std::span<const std::uint8_t> u25,
                                            std::span<const std::uint8_t> u26)
{
    return std::make_unique<SynthEngineAdapter>(image, u25, u26);
}

SynthEngine* synthEngineOf(EngineSeam* seam) noexcept
{
    // Gives null for a null seam or another EngineSeam implementation, such as a recording engine.
    auto* adapter = dynamic_cast<SynthEngineAdapter*>(seam);
    return adapter != nullptr ? adapter->get() : nullptr;
}

} // namespace vek
