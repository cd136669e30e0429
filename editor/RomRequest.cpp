/*
 * Runs the exchange that gets the ROMs into the processor as a chain of asynchronous steps.
 * askForRoms opens the chooser, its result passes through installRomsFrom to importAndLoadRoms,
 * and a failure shows a box whose answer can lead back to askForRoms. Callbacks hold only a weak
 * reference, so one that arrives after the request is destroyed does nothing.
 */
#include "editor/RomRequest.h"

#include <utility>

#include "common/RomCheck.h"
#include "processor/RomSet.h"
#include "processor/VEKAudioProcessor.h"

namespace vek {

namespace {
// The chosen folder, its subfolders and theirs.
constexpr int kImportDepth = 2;
} // namespace

RomInstallResult importAndLoadRoms(VEKAudioProcessor& processor, const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return RomInstallResult::cancelled;
    // No engine thread exists while the ROMs are missing; once they are loaded the processor's ROM
    // state is the engine thread's to read and must not be replaced.
    if (processor.areRomsLoaded())
        return RomInstallResult::alreadyLoaded;

    RomSet set;
    importRomFiles(chosen, kImportDepth, set);
    // The images are gathered in memory first, so an incomplete choice returns before this
    // function writes to the ROM folder.
    if (!set.isFull())
        return RomInstallResult::notFound;

    // A failed write is not examined here: it shows as a failed load.
    const juce::File folder = processor.romFolder();
    folder.createDirectory();
    for (int s = 0; s < kRomSlotCount; ++s)
    {
        const auto& block = set.slot(s);
        folder.getChildFile(kRomFileNames[static_cast<std::size_t>(s)])
            .replaceWithData(block.getData(), block.getSize());
    }
    if (!processor.loadRoms(folder))
        return RomInstallResult::notFound;

    // The pending state is taken only after loading has succeeded, so a failed attempt leaves it
    // for the next one. The clear is needed because a moved-from vector has unspecified contents.
    std::vector<std::uint8_t> chunk = std::move(processor.pendingUiState);
    processor.pendingUiState.clear();
    processor.startEngineThread(std::move(chunk));
    return RomInstallResult::installed;
}

RomRequest::RomRequest(VEKAudioProcessor& p) : processor(p)
{
    launchChooser = [](juce::FileChooser& c, const ChooserSettings& settings,
                       std::function<void(const juce::FileChooser&)> done) {
        c.launchAsync(settings.flags, std::move(done));
    };
    showMessageBox = [](const juce::MessageBoxOptions& options, std::function<void(int)> done) {
        juce::AlertWindow::showAsync(options, std::move(done));
    };
}

RomRequest::~RomRequest() = default;

void RomRequest::askForRomsIfMissing()
{
    if (processor.areRomsLoaded())
        return;
    juce::WeakReference<RomRequest> self(this);
    juce::MessageManager::callAsync([self] {
        // Both checks are repeated because the request may be gone, or the ROMs loaded, by the
        // time the message loop gets here.
        if (auto* request = self.get())
            if (!request->processor.areRomsLoaded())
                request->askForRoms();
    });
}

void RomRequest::askForRoms()
{
    ChooserSettings settings;
    settings.title = kRomChooserTitle;
    settings.start = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    settings.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    // The new chooser replaces the old one first, which closes a chooser that is still open.
    romChooser.reset();
    // The chooser lives in a member because launchAsync returns at once and the object must
    // outlast this call.
    romChooser = std::make_unique<juce::FileChooser>(settings.title, settings.start, settings.pattern);
    juce::WeakReference<RomRequest> self(this);
    launchChooser(*romChooser, settings, [self](const juce::FileChooser& c) {
        if (auto* request = self.get())
            request->installRomsFrom(c.getResult());
    });
}

void RomRequest::installRomsFrom(const juce::File& chosen)
{
    if (importAndLoadRoms(processor, chosen) == RomInstallResult::notFound)
        showRomsNotFound();
}

void RomRequest::showRomsNotFound()
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::WarningIcon)
                             .withTitle(kRomsNotFoundTitle)
                             .withMessage(kRomsNotFoundMessage)
                             .withButton(kChooseAgainButton)
                             .withButton(kCancelButton);
    juce::WeakReference<RomRequest> self(this);
    // The order of the buttons above fixes the results that warningBoxFinished tests, so swapping
    // them would swap their meaning. By default the box is asynchronous, so the chooser's callback
    // has returned before askForRoms can destroy that chooser.
    showMessageBox(options, [self](int result) {
        if (auto* request = self.get())
            request->warningBoxFinished(result);
    });
}

void RomRequest::warningBoxFinished(int result)
{
    if (result == 1)
        askForRoms();
}

} // namespace vek
