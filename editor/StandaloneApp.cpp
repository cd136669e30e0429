// The standalone application: JUCE's standalone window and plug-in holder, started as JUCE's own
// shell starts them (settings file ~/.config/Nuv.settings, "filterState", "audioSetup"), with
// three changes a user meets at once on Linux:
// - JACK's client library prints several lines on stderr every time a connection to a server
//   fails, and JUCE's device scan tries more than once at start-up; those lines are dropped.
//   (JUCE itself drops the library's messages once it has opened a JACK device.)
// - With no device chosen yet, a running JACK server is preferred to ALSA (whose hardware the
//   server usually holds); without a server the shell's default, ALSA, stays.
// - Ctrl-C in the terminal saves the instrument's state as closing the window does.

#include <dlfcn.h>

#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
// After the modules it needs: the standalone application's window and holder.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace {

void dropJackMessage(const char*) {}

// JUCE loads the library by this name too, and so shares its message handlers.
void quietJackLibrary()
{
    void* library = dlopen("libjack.so.0", RTLD_LAZY);
    if (library == nullptr)
        return; // no JACK here: nothing to quiet
    using SetHandler = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetHandler>(dlsym(library, name)))
            set(dropJackMessage);
    // The library stays loaded for JUCE; it is never unloaded while the process runs.
}

// The JACK output to prefer when the user has not chosen a device, or empty when no JACK server
// answers.
juce::String runningJackOutput()
{
    std::unique_ptr<juce::AudioIODeviceType> jack(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return {};
    jack->scanForDevices();
    const auto outputs = jack->getDeviceNames(false);
    return outputs.isEmpty() ? juce::String() : outputs[std::max(0, jack->getDefaultDeviceIndex(false))];
}

class NuvStandaloneApp final : public juce::JUCEApplication
{
public:
    NuvStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        quietJackLibrary();
        auto* settings = appProperties.getUserSettings();
        // A saved device set-up takes precedence over the preferred name in the holder.
        const juce::String preferred =
            settings->getValue("audioSetup").isNotEmpty() ? juce::String() : runningJackOutput();
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId), settings,
            false, preferred);
        mainWindow->setVisible(true);
    }

    void shutdown() override
    {
        // Also reached through Ctrl-C, which bypasses the window's close button.
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

} // namespace

// JUCE's standalone entry point creates the application through this function.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new NuvStandaloneApp(); }
