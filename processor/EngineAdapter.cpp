#include "processor/EngineAdapter.h"

#include <algorithm>
#include <cstring>

#include "engine/SynthEngine.h"

namespace vek {

namespace {

class SynthEngineAdapter final : public EngineSeam
{
public:
    SynthEngineAdapter(const FirmwareImage* image, std::span<const std::uint8_t> u25, std::span<const std::uint8_t> u26)
        : engine(std::make_unique<SynthEngine>(image, u25, u26))
    {
    }

    void installTrackSound(const SoundUpdate& update) override
    {
        static_assert(sizeof(update.sound) == kSoundRecordSize);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&update.sound);
        vek::installTrackSound(*engine, update.track, update.programId,
                               std::span<const std::uint8_t, kSoundRecordSize>(bytes, kSoundRecordSize));
    }

    // Settings, channel messages and rendering reach the engine once its track routing and
    // oscillator rendering are part of it; until then the engine is silent.
    void applyGlobals(const GlobalsUpdate&) override {}
    void handleMidiEvent(const std::uint8_t*, int) override {}

    int voiceCount() const override { return engine->voices->voiceCount; }
    void setVoiceCount(int count) override { engine->voices->setVoiceCount(count); }
    void releaseAllVoices() override { engine->voices->releaseAllVoices(); }

    void renderInternalFrames(float* left, float* right, int frames) override
    {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }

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
    auto* adapter = dynamic_cast<SynthEngineAdapter*>(seam);
    return adapter != nullptr ? adapter->get() : nullptr;
}

} // namespace vek
