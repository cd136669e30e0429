// A tiny VST3 instrument under the instrument's codes (Kzor/VekP), built only for the tests: it
// stands for the installed instrument that the wrapper finds and hosts. Its output is a known
// ramp; its state is the bytes it was given; it has three programs "P0".."P2". When the
// environment names a log file (NUV_PROBE_LOG), it appends "loaded" there when its module is
// loaded and "constructed" for every instance, so that tests see what a lookup opened and made.
#include <cstdio>
#include <cstdlib>

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

void logProbeEvent(const char* what)
{
    if (const char* path = std::getenv("NUV_PROBE_LOG"))
        if (std::FILE* f = std::fopen(path, "a"))
        {
            std::fprintf(f, "%s\n", what);
            std::fclose(f);
        }
}

[[maybe_unused]] const bool moduleLoaded = (logProbeEvent("loaded"), true);

} // namespace

class ProbeInstrument : public juce::AudioProcessor
{
public:
    ProbeInstrument()
        : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        logProbeEvent("constructed");
    }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // The level says how many MIDI events arrived in this block.
        const float level = 0.125f * static_cast<float>(1 + midi.getNumEvents());
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(ch, i, level * static_cast<float>(ch + 1));
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 3; }
    int getCurrentProgram() override { return program; }
    void setCurrentProgram(int i) override { program = juce::jlimit(0, 2, i); }
    const juce::String getProgramName(int i) override { return "P" + juce::String(i); }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& d) override { d = state; }
    void setStateInformation(const void* data, int size) override
    {
        state = juce::MemoryBlock(data, static_cast<size_t>(size));
    }

private:
    juce::MemoryBlock state;
    int program = 0;
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ProbeInstrument(); }
