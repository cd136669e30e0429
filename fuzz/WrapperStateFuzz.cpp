// The wrapper's saved state from a host: whatever the bytes, restoring them ends; what the wrapper
// saves afterwards is its own document, which a second wrapper restores to the same sizes and
// hosted state and saves to the very same bytes.
#include <cstdint>
#include <limits>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "wrapper/NUVWrapperAudioProcessor.h"
#include "wrapper/WrapperState.h"

namespace {

using vek::fuzz::require;

// No message loop runs, so the wrappers stay in their loading state and keep the hosted state.
NUVWrapperAudioProcessor& wrapper(int which)
{
    static const auto first = std::make_unique<NUVWrapperAudioProcessor>();
    static const auto second = std::make_unique<NUVWrapperAudioProcessor>();
    auto& w = which == 0 ? *first : *second;
    w.setHostedOrPendingState(nullptr, 0);
    w.setSavedEditorSize(-1, -1);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;
    auto& first = wrapper(0);
    first.setStateInformation(data, static_cast<int>(size));
    juce::MemoryBlock saved;
    first.getStateInformation(saved);
    {
        const auto xml = nuvw::readBinaryXml(saved.getData(), saved.getSize());
        require(xml != nullptr && nuvw::readWrapperState(*xml) != nullptr, "the wrapper reads what it saved");
    }

    auto& second = wrapper(1);
    second.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    require(second.getSavedEditorWidth() == first.getSavedEditorWidth()
                && second.getSavedEditorHeight() == first.getSavedEditorHeight(),
            "the saved editor size comes back");
    require(second.pendingStateForTesting() == first.pendingStateForTesting(), "the hosted state comes back");
    juce::MemoryBlock again;
    second.getStateInformation(again);
    require(again == saved, "a saved state saves to the same bytes");
    return 0;
}
