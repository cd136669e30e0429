#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ComponentIdentity.h"
#include "wrapper/ComponentRegistry.h"

namespace nuvw::test {

// What the stand-in instrument saw, shared with the test after the wrapper takes the instance.
struct FakeLog
{
    std::vector<std::string> calls;
    std::function<int()> wrapperLoadState; // read at every recorded call, when set
    std::vector<int> loadStateAtCall;
    int created = 0, destroyed = 0;
    int midiEventsSeen = 0;
    int narrowestBuffer = 1 << 30;        // fewest channels a processBlock call was given
    std::function<void()> duringSetState; // runs inside every setStateInformation call
    void record(std::string s)
    {
        calls.push_back(std::move(s));
        loadStateAtCall.push_back(wrapperLoadState ? wrapperLoadState() : 99);
    }
};

// A hosted instrument that records its calls, renders a known ramp on all of its channels,
// has a settable program count and echoes its state bytes.
class FakeInstrument : public juce::AudioPluginInstance
{
public:
    FakeInstrument(std::shared_ptr<FakeLog> l, int programs, juce::AudioChannelSet output)
        : juce::AudioPluginInstance(BusesProperties().withOutput("Out", output, true)), log(std::move(l)),
          numPrograms(programs)
    {
        ++log->created;
    }
    ~FakeInstrument() override { ++log->destroyed; }

    static float ramp(int channel, int sample)
    {
        return 0.001f * static_cast<float>(sample + 1) * static_cast<float>(channel + 1);
    }

    void fillInPluginDescription(juce::PluginDescription& d) const override { d.name = "Fake"; }
    const juce::String getName() const override { return "Fake"; }
    void prepareToPlay(double rate, int block) override
    {
        log->record("prepare " + std::to_string(static_cast<int>(rate)) + " " + std::to_string(block));
    }
    void releaseResources() override { log->record("release"); }
    using juce::AudioPluginInstance::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        log->narrowestBuffer = std::min(log->narrowestBuffer, buffer.getNumChannels());
        log->midiEventsSeen += midi.getNumEvents();
        const int channels = std::min(buffer.getNumChannels(), getTotalNumOutputChannels());
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(ch, i, ramp(ch, i));
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return numPrograms; }
    int getCurrentProgram() override { return program; }
    void setCurrentProgram(int i) override
    {
        program = i;
        log->record("program " + std::to_string(i));
    }
    // Unnamed outside its programs, as JUCE's hosts answer for an index they do not list.
    const juce::String getProgramName(int i) override
    {
        return i >= 0 && i < numPrograms ? "P" + juce::String(i) : juce::String();
    }
    void changeProgramName(int i, const juce::String& name) override
    {
        log->record("rename " + std::to_string(i) + " " + name.toStdString());
    }
    void getStateInformation(juce::MemoryBlock& d) override { d = state; }
    void setStateInformation(const void* data, int size) override
    {
        state = juce::MemoryBlock(data, static_cast<size_t>(size));
        log->record("state " + state.toString().toStdString());
        if (log->duringSetState)
            log->duringSetState();
    }

    juce::MemoryBlock state;

private:
    std::shared_ptr<FakeLog> log;
    int numPrograms;
    int program = 0;
};

// Registers a fake under the instrument's identity for the life of the guard. A factory that
// gives null stands for a component that fails to open.
struct RegisteredFake
{
    std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
    int programs = 3;
    juce::AudioChannelSet output = juce::AudioChannelSet::stereo();
    bool failToOpen = false;
    int factoryCalls = 0;
    double factoryRate = 0;
    int factoryBlock = 0;

    RegisteredFake()
    {
        ComponentRegistry::add(instrumentIdentity,
                               [this](double rate, int block) -> std::unique_ptr<juce::AudioPluginInstance> {
                                   ++factoryCalls;
                                   factoryRate = rate;
                                   factoryBlock = block;
                                   if (failToOpen)
                                       return nullptr;
                                   return std::make_unique<FakeInstrument>(log, programs, output);
                               });
    }
    ~RegisteredFake() { ComponentRegistry::remove(instrumentIdentity); }
};

// Runs the message loop until the predicate holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// The component state inside the state of an instance hosted by JUCE's VST3 host (Base64 of
// the component's own state), and a host state carrying the given component state.
inline juce::MemoryBlock componentState(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock out;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (auto* c = xml->getChildByName("IComponent"))
            out.fromBase64Encoding(c->getAllSubText());
    return out;
}

inline juce::MemoryBlock hostStateCarrying(const juce::MemoryBlock& component)
{
    juce::XmlElement hostState("VST3PluginState");
    hostState.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(hostState, out);
    return out;
}

inline void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

} // namespace nuvw::test
