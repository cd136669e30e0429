#pragma once
// Fixtures for the processor's tests: a recording engine behind the processor's engine seam, and
// a folder holding a synthetic ROM set.
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <vector>

#include <juce_core/juce_core.h>

#include "common/FirmwareImage.h"
#include "common/RomCheck.h"
#include "processor/EngineSeam.h"
#include "testrom/Forge.h"
#include "testrom/RomFolder.h"
#include "testrom/SyntheticRomSet.h"
#include "vek/RomCheckValues.h"

namespace vek::test {

// Records every call (into fixed storage, so it never allocates on the audio path) and renders a
// signal that is silent until a note is held and never zero while one is.
class FakeEngine final : public EngineSeam
{
public:
    enum Kind
    {
        Sound,
        Globals,
        Midi,
        SetVoices,
        Release
    };
    struct Call
    {
        Kind kind;
        int value;
        int byteCount;
        std::array<std::uint8_t, 3> bytes;
        std::int64_t framesBefore;
    };

    std::array<Call, 1024> calls{};
    int callCount = 0;
    std::int64_t framesRendered = 0;
    int voices = 32;
    int notesHeld = 0;
    const FirmwareImage* image = nullptr;
    std::function<void(const FirmwareImage&)> onDestroy;

    const Call& at(int i) const { return calls.at(static_cast<std::size_t>(i)); }

    ~FakeEngine() override
    {
        if (onDestroy && image != nullptr)
            onDestroy(*image);
    }

    void installTrackSound(const SoundUpdate& update) override { record(Sound, update.track); }
    void applyGlobals(const GlobalsUpdate& update) override { record(Globals, update.midiMode); }
    void handleMidiEvent(const std::uint8_t* bytes, int count) override
    {
        Call& c = record(Midi, bytes[0]);
        c.byteCount = count;
        for (int i = 0; i < std::min(count, 3); ++i)
            c.bytes[static_cast<std::size_t>(i)] = bytes[i];
        const int type = bytes[0] & 0xF0;
        if (type == 0x90 && count >= 3 && bytes[2] > 0)
            ++notesHeld;
        else if ((type == 0x80 || type == 0x90) && notesHeld > 0)
            --notesHeld;
    }
    int voiceCount() const override { return voices; }
    void setVoiceCount(int count) override
    {
        record(SetVoices, count);
        voices = count;
    }
    void releaseAllVoices() override
    {
        record(Release, 0);
        notesHeld = 0;
    }
    void renderInternalFrames(float* left, float* right, int frames) override
    {
        for (int j = 0; j < frames; ++j, ++framesRendered)
        {
            const float v = 0.01f * static_cast<float>(notesHeld) * static_cast<float>(1 + framesRendered % 7);
            left[j] = v;
            right[j] = -0.5f * v;
        }
    }

private:
    Call& record(Kind kind, int value)
    {
        static Call overflow{};
        if (callCount >= static_cast<int>(calls.size()))
            return overflow;
        Call& c = calls[static_cast<std::size_t>(callCount++)];
        c = Call{kind, value, 0, {}, framesRendered};
        return c;
    }
};

// A settings record that lets every track play: the values a fresh engine starts with.
inline GlobalsUpdate playableSettings()
{
    GlobalsUpdate g{};
    auto* b = reinterpret_cast<std::uint8_t*>(&g);
    b[2] = 1;  // controllers
    b[3] = 1;  // program changes
    b[6] = 2;  // bend range
    b[8] = 1;  // current track
    b[9] = 1;  // first track of the layer window
    b[11] = 1; // one layered track ...
    b[12] = 1; // ... track 1
    for (int k = 0; k < 17; ++k)
    {
        std::uint8_t* t = b + 28 + 10 * k;
        t[1] = 0x50; // MIDI status 1, pressure mode 1
        t[2] = 1;    // sustain
        t[3] = 21;
        t[4] = 108;
        t[6] = 127;  // volume
        t[7] = 0x80; // each block's own pan
        t[8] = 4;    // bus setting
        t[9] = 1;    // plays internally
    }
    return g;
}

// A temporary ROM folder with four images that the build's check values recognise.
class SyntheticRomFolder
{
public:
    enum Kind
    {
        Patterned,
        Canonical
    };

    explicit SyntheticRomFolder(Kind kind = Patterned)
    {
        dir.createDirectory();
        if (kind == Canonical)
        {
            set = testrom::makeSyntheticRomSet();
            std::string error;
            if (!testrom::writeRomSet(dir.getFullPathName().toStdString(), set, error))
                ADD_FAILURE() << error;
            first = set.upper.empty() ? 0 : set.upper[0];
            return;
        }
        for (int slot = 0; slot < kRomSlotCount; ++slot)
        {
            std::vector<std::uint8_t> data(kRomSlotSizes[static_cast<std::size_t>(slot)]);
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<std::uint8_t>(i * 7u + static_cast<std::size_t>(slot) * 13u + 1u);
            testrom::forgeCheckValue(data, expectedRomCheckValues[static_cast<std::size_t>(slot)]);
            dir.getChildFile(kRomFileNames[static_cast<std::size_t>(slot)]).replaceWithData(data.data(), data.size());
            if (slot == slotFirmwareEven)
                first = data[0];
        }
    }
    ~SyntheticRomFolder() { dir.deleteRecursively(); }

    juce::File folder() const { return dir; }
    std::uint8_t firstImageByte() const { return first; }

private:
    juce::File dir = juce::File::createTempFile("vek-roms");
    std::uint8_t first = 0;
    testrom::SyntheticRomSet set;
};

} // namespace vek::test
