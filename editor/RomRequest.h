#pragma once
// The ROM request: asking for the folder that holds the four ROM images, importing them into the
// processor's ROM folder, loading them and starting the engine thread with the state that waited
// for them. Message thread only. The editor owns one and calls askForRoms when it opens without
// ROMs; everything else follows from the chooser's and the warning box's results.
#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class VEKAudioProcessor;

namespace vek {

inline constexpr const char* kRomChooserTitle = "Select the folder containing the Vek ROMs";
inline constexpr const char* kRomsNotFoundTitle = "Vek ROMs not found";
inline constexpr const char* kRomsNotFoundMessage =
    "The folder must contain vek-102-upper.bin, vek-102-lower.bin, zif-u25.bin and zif-u26.bin "
    "(loose or in a zip).";
inline constexpr const char* kChooseAgainButton = "Choose Again";
inline constexpr const char* kCancelButton = "Cancel";

enum class RomInstallResult
{
    cancelled,     // no folder chosen
    alreadyLoaded, // the ROMs were there already: nothing done
    installed,     // imported, stored, loaded and the engine thread started
    notFound,      // fewer than four images, or the stored set did not load
};

// The import itself, without any GUI: imports the images found in `chosen` (and two levels of
// folders below it) into the processor's ROM folder under their four names, loads them and starts
// the engine thread with the pending state chunk, which is moved out of the processor.
RomInstallResult importAndLoadRoms(VEKAudioProcessor& processor, const juce::File& chosen);

class RomRequest
{
public:
    // How the chooser and the box are shown; JUCE's own by default. Tests put recorders here and
    // call the continuations themselves.
    struct ChooserSettings
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        int flags = 0;
    };
    using LaunchChooser =
        std::function<void(juce::FileChooser&, const ChooserSettings&, std::function<void(const juce::FileChooser&)>)>;
    using ShowMessageBox = std::function<void(const juce::MessageBoxOptions&, std::function<void(int)>)>;

    explicit RomRequest(VEKAudioProcessor& processor);
    ~RomRequest();

    // The editor's opening step: when the processor has no ROMs, askForRoms runs from the message
    // loop (never inside the editor's constructor); nothing once the request has gone.
    void askForRomsIfMissing();
    // Opens the folder chooser (replacing, and so closing, any open one); its result goes to
    // installRomsFrom.
    void askForRoms();
    // The chooser's result: nothing for a cancelled chooser or when the ROMs are loaded already;
    // the warning box when the folder does not give a set that loads.
    void installRomsFrom(const juce::File& chosen);
    // The warning box's result: 1 "Choose Again" opens the chooser again, 0 "Cancel" nothing.
    void warningBoxFinished(int result);

    juce::FileChooser* chooser() const noexcept { return romChooser.get(); }

    LaunchChooser launchChooser;
    ShowMessageBox showMessageBox;

private:
    void showRomsNotFound();

    VEKAudioProcessor& processor;
    std::unique_ptr<juce::FileChooser> romChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE(RomRequest)
    JUCE_DECLARE_NON_COPYABLE(RomRequest)
};

} // namespace vek
