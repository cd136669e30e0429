/*
 * Presents itself to the host as the instrument while the real one is created asynchronously and
 * hosted inside. Until loadState becomes 1, audio is silent, and the sample rate, block size,
 * program and state given by the host are kept; onHostedInstanceCreated hands them to the
 * instance, and later calls are forwarded. A failed load sets loadState to -1 and leaves the
 * wrapper in that keeping role. The hostCalls lock guards the forwarded calls except processBlock,
 * which relies on loadState alone. Posted steps reach the processor through lifeToken, so they can
 * outlive it.
 */
#include "wrapper/NUVWrapperAudioProcessor.h"

#include <algorithm>

#include "wrapper/ComponentIdentity.h"
#include "wrapper/InstrumentFormat.h"
#include "wrapper/WrapperState.h"

NUVWrapperAudioProcessor::NUVWrapperAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      lifeToken(std::make_shared<LifeToken>())
{
    // The format manager takes ownership of the released pointer.
    formatManager.addFormat(nuvw::makeInstrumentFormat().release());
    lifeToken->processor = this;

    // Dropped when no message manager runs: the wrapper then stays in the loading state.
    std::weak_ptr<LifeToken> weak = lifeToken;
    juce::MessageManager::callAsync([weak] {
        if (auto token = weak.lock())
        {
            // Held for the whole call, so the destructor cannot get past its own lock while
            // loading is being started.
            std::lock_guard lock(token->mutex);
            if (token->processor != nullptr)
                token->processor->loadHostedPlugin();
        }
    });
}

NUVWrapperAudioProcessor::~NUVWrapperAudioProcessor()
{
    {
        // Waits for a posted step that is already using the processor, then clears the pointer, so
        // a later step that still gets hold of the token finds null and does nothing.
        std::lock_guard lock(lifeToken->mutex);
        lifeToken->processor = nullptr;
    }
    // The members then go in reverse order: pendingState, hostedInstance, the formats.
}

void NUVWrapperAudioProcessor::loadHostedPlugin()
{
    juce::PluginDescription description;
    description.pluginFormatName = nuvw::instrumentFormatName;
    description.fileOrIdentifier = nuvw::instrumentIdentifier;

    // Copied under the lock because prepareToPlay may change them. They are only the values for
    // creation: the instance is prepared again with the current ones once it arrives.
    double rate;
    int block;
    {
        std::lock_guard lock(hostCalls);
        rate = sampleRate;
        block = blockSize;
    }
    std::weak_ptr<LifeToken> weak = lifeToken;
    formatManager.createPluginInstanceAsync(
        description, rate, block,
        [weak](std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) {
            auto token = weak.lock();
            if (token == nullptr)
                return; // the processor has gone: the late instance is deleted here
            // The token can still be alive while the processor is being destroyed, so the pointer
            // is tested under the mutex as well.
            std::lock_guard lock(token->mutex);
            if (token->processor != nullptr)
                token->processor->onHostedInstanceCreated(std::move(instance), error);
        });
}

void NUVWrapperAudioProcessor::onHostedInstanceCreated(std::unique_ptr<juce::AudioPluginInstance> instance,
                                                       const juce::String&)
{
    std::lock_guard lock(hostCalls);
    // The load state changes once: a second completion has nothing to replace.
    if (loadState.load(std::memory_order_acquire) != 0)
        return;
    if (instance == nullptr)
    {
        // pendingState is left as it is, so saving after a failed load still writes the instrument
        // state the host had restored.
        loadState.store(-1, std::memory_order_release);
        return;
    }

    hostedInstance = std::move(instance);

    // The wrapper takes over the instance's main output format, for example mono, as far as
    // isBusesLayoutSupported accepts it.
    auto layout = getBusesLayout();
    const auto hostedLayout = hostedInstance->getBusesLayout();
    if (!layout.outputBuses.isEmpty() && !hostedLayout.outputBuses.isEmpty())
    {
        layout.outputBuses.getReference(0) = hostedLayout.getMainOutputChannelSet();
        setBusesLayout(layout); // refused layouts keep the previous one
    }

    // The program is set before the state is restored, so the restored state has the last word
    // over a program chosen while loading.
    hostedInstance->prepareToPlay(sampleRate, blockSize);
    prepareScratch();
    hostedInstance->setCurrentProgram(currentProgram);
    if (!pendingState.empty())
    {
        hostedInstance->setStateInformation(pendingState.data(), static_cast<int>(pendingState.size()));
        pendingState.clear();
    }
    updateHostDisplay(ChangeDetails().withLatencyChanged(true).withParameterInfoChanged(true).withProgramChanged(true));
    // Stored last and with release order: a thread that reads the 1 with acquire order also sees
    // the prepared instance, hostedChannels and the scratch buffer.
    loadState.store(1, std::memory_order_release);
}

void NUVWrapperAudioProcessor::prepareScratch()
{
    // One buffer carries input and output, so it needs the larger of the two channel counts. The
    // sizes below are at least 1, even for an instance without channels or before a block size is
    // known.
    hostedChannels = std::max(hostedInstance->getTotalNumInputChannels(), hostedInstance->getTotalNumOutputChannels());
    scratch.setSize(std::max(hostedChannels, 1), std::max(blockSize, 1), false, true, false);
}

void NUVWrapperAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    std::lock_guard lock(hostCalls);
    // Kept even when there is no instance yet, since onHostedInstanceCreated prepares the new one
    // with these values.
    sampleRate = newSampleRate;
    blockSize = maximumExpectedSamplesPerBlock;
    if (getLoadState() == 1)
    {
        hostedInstance->prepareToPlay(sampleRate, blockSize);
        prepareScratch();
    }
}

void NUVWrapperAudioProcessor::releaseResources()
{
    std::lock_guard lock(hostCalls);
    if (getLoadState() == 1)
        hostedInstance->releaseResources();
}

// Renders straight into the host's buffer when it has enough channels, through the scratch buffer
// when it has too few, and otherwise gives silence.
void NUVWrapperAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getLoadState() == 1)
    {
        const int channels = buffer.getNumChannels();
        const int samples = buffer.getNumSamples();
        if (channels >= hostedChannels)
        {
            hostedInstance->processBlock(buffer, midi);
            return;
        }
        // The host gives fewer channels than the instance uses: render into the scratch buffer
        // and copy back the host's channels, so that the instance never writes past the buffer.
        if (samples <= scratch.getNumSamples() && hostedChannels <= scratch.getNumChannels())
        {
            // Refers to the scratch memory instead of holding samples of its own. With a stereo
            // instance and a mono host buffer, channel 0 is copied in and channel 1 cleared; after
            // rendering, channel 0 is copied back and channel 1 is dropped.
            juce::AudioBuffer<float> view(scratch.getArrayOfWritePointers(), hostedChannels, samples);
            for (int ch = 0; ch < hostedChannels; ++ch)
            {
                if (ch < channels)
                    view.copyFrom(ch, 0, buffer, ch, 0, samples);
                else
                    view.clear(ch, 0, samples);
            }
            hostedInstance->processBlock(view, midi);
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom(ch, 0, view, ch, 0, samples);
            return;
        }
    }
    // Reached without a loaded instance, or when a block with too few channels is larger than the
    // scratch buffer. The MIDI events are removed too, so none pass through as output.
    if (!buffer.hasBeenCleared())
        buffer.clear();
    midi.clear();
}

int NUVWrapperAudioProcessor::getNumPrograms()
{
    std::lock_guard lock(hostCalls);
    // Reports at least one program, even for an instance that has none.
    return getLoadState() == 1 ? std::max(1, hostedInstance->getNumPrograms()) : 1;
}

int NUVWrapperAudioProcessor::getCurrentProgram()
{
    std::lock_guard lock(hostCalls);
    return getLoadState() == 1 ? hostedInstance->getCurrentProgram() : currentProgram;
}

void NUVWrapperAudioProcessor::setCurrentProgram(int index)
{
    std::lock_guard lock(hostCalls);
    if (getLoadState() == 1)
        hostedInstance->setCurrentProgram(index);
    else
        currentProgram = index;
}

const juce::String NUVWrapperAudioProcessor::getProgramName(int index)
{
    // Every program a host lists needs a name (validators refuse unnamed ones): the instance's
    // own where it has one, otherwise the product's.
    juce::String name;
    {
        std::lock_guard lock(hostCalls);
        if (getLoadState() == 1)
            name = hostedInstance->getProgramName(index);
    }
    return name.isNotEmpty() ? name : getName();
}

void NUVWrapperAudioProcessor::changeProgramName(int index, const juce::String& newName)
{
    std::lock_guard lock(hostCalls);
    if (getLoadState() == 1)
        hostedInstance->changeProgramName(index, newName);
}

// Without a loaded instance the pending state is written back, so a project saved during loading
// does not lose the instrument's state.
void NUVWrapperAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::MemoryBlock hosted;
    {
        std::lock_guard lock(hostCalls);
        if (getLoadState() == 1)
            hostedInstance->getStateInformation(hosted);
        else if (!pendingState.empty())
            hosted.append(pendingState.data(), pendingState.size());
    }
    nuvw::writeWrapperState(destData, getSavedEditorWidth(), getSavedEditorHeight(), hosted);
}

void NUVWrapperAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Null data or a size of zero or less counts as empty.
    const std::size_t size = data != nullptr && sizeInBytes > 0 ? static_cast<std::size_t>(sizeInBytes) : 0;
    const auto xml = nuvw::readBinaryXml(data, size);
    const auto content = xml != nullptr ? nuvw::readWrapperState(*xml) : nullptr;
    // Data not recognised as the wrapper's own is passed on whole as the instrument's state.
    if (content == nullptr)
    {
        setHostedOrPendingState(data, size);
        return;
    }

    if (content->hasSettings)
    {
        const int width = content->editorWidth, height = content->editorHeight;
        // Stored as read; the limits are applied only when an editor is resized in
        // applySavedEditorSize.
        setSavedEditorSize(width, height);
        if (width >= 1 && height >= 1)
        {
            if (auto* editor = getActiveEditor())
            {
                // Only the editor's address travels: the posted step looks the active editor up
                // again on the message thread and applies the size only when it is the same one.
                std::weak_ptr<LifeToken> weak = lifeToken;
                juce::MessageManager::callAsync([weak, editor, width, height] {
                    if (auto token = weak.lock())
                    {
                        std::lock_guard lock(token->mutex);
                        if (auto* p = token->processor; p != nullptr && p->getActiveEditor() == editor)
                            p->applySavedEditorSize(editor, width, height);
                    }
                });
            }
        }
    }
    if (content->hasHostedState)
        setHostedOrPendingState(content->hostedState.getData(), content->hostedState.getSize());
}

// A loaded instance gets the state at once. Otherwise it replaces the pending one, so only the
// latest counts, and an empty state discards what was kept.
void NUVWrapperAudioProcessor::setHostedOrPendingState(const void* data, std::size_t size)
{
    std::lock_guard lock(hostCalls);
    if (getLoadState() == 1)
    {
        // JUCE takes the size as an int, so a larger one is cut to the greatest int value.
        const int n =
            static_cast<int>(std::min<std::size_t>(size, static_cast<std::size_t>(std::numeric_limits<int>::max())));
        hostedInstance->setStateInformation(data, n);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size == 0)
        pendingState.clear();
    else
        pendingState.assign(bytes, bytes + size);
}

void NUVWrapperAudioProcessor::applySavedEditorSize(juce::AudioProcessorEditor* editor, int width, int height)
{
    if (editor == nullptr)
        return;
    editor->setSize(std::clamp(width, nuvw::minEditorWidth, nuvw::maxEditorWidth),
                    std::clamp(height, nuvw::minEditorHeight, nuvw::maxEditorHeight));
}

void NUVWrapperAudioProcessor::setSavedEditorSize(int width, int height) noexcept
{
    savedEditorWidth.store(width);
    savedEditorHeight.store(height);
}

std::vector<uint8_t> NUVWrapperAudioProcessor::pendingStateForTesting()
{
    std::lock_guard lock(hostCalls);
    return pendingState;
}

bool NUVWrapperAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // An input bus without channels is accepted; one with channels is refused.
    if (!layouts.inputBuses.isEmpty() && layouts.getMainInputChannelSet().size() > 0)
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

// The function JUCE's plug-in wrappers call to make the processor; the caller owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new NUVWrapperAudioProcessor(); }
