#include "processor/VEKAudioProcessor.h"

#include "processor/RomSet.h"

VEKAudioProcessor::VEKAudioProcessor() : VEKAudioProcessor(findRomFolder()) {}

VEKAudioProcessor::VEKAudioProcessor(const juce::File& romFolder)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    loadRoms(romFolder);
}

VEKAudioProcessor::~VEKAudioProcessor() = default;

void VEKAudioProcessor::prepareToPlay(double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

void VEKAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

juce::AudioProcessorEditor* VEKAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

void VEKAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
}

void VEKAudioProcessor::setStateInformation(const void*, int) {}

bool VEKAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VEKAudioProcessor();
}
