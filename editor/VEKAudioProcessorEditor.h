#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/CardMenu.h"
#include "editor/PanelComponent.h"
#include "editor/RomRequest.h"
#include "editor/SettingsComponent.h"

class VEKAudioProcessor;

// The window content: the front panel and the settings overlay, both drawn at the 1024 x 96
// design size and scaled together by one uniform, centred transform over a black letterbox. A
// 30 Hz timer mirrors the published panel snapshot onto the LCD and the mode LEDs; panel keys,
// the arrow keys, the gain knob, the Voices slider and the window size go to the processor.
// Message thread only.
class VEKAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int designWidth = 1024;
    static constexpr int designHeight = 96;
    static constexpr double aspectRatio = 1024.0 / 96.0;
    static constexpr int minWidth = 512;
    static constexpr int minHeight = 48;
    static constexpr int maxWidth = 4096;
    static constexpr int maxHeight = 384;

    explicit VEKAudioProcessorEditor(VEKAudioProcessor& processor);
    ~VEKAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // Asks for the folder that holds the ROM images and installs them.
    void askForRoms();
    using SysexFile = vek::SysexFile;
    // The memory-card menu and its file commands.
    void showCardMenu() { cardMenu.showCardMenu(); }
    void chooseSysexFile(SysexFile kind) { cardMenu.chooseSysexFile(kind); }
    void loadSysexFile(const juce::File& chosen) { cardMenu.loadSysexFile(chosen); }
    void saveSysexFile(const juce::File& chosen, SysexFile kind) { cardMenu.saveSysexFile(chosen, kind); }

    // One refresh of the display; the timer calls it 30 times a second (tests call it directly).
    void refreshFromProcessor() { timerCallback(); }

    PanelComponent& getPanel() noexcept { return *panel; }
    vek::RomRequest& getRomRequest() noexcept { return romRequest; }
    vek::CardMenu& getCardMenu() noexcept { return cardMenu; }
    SettingsComponent& getSettings() noexcept { return settings; }
    int getTimerTicks() const noexcept { return timerTicks; }

private:
    void timerCallback() override;

    VEKAudioProcessor& audioProcessor;
    int lastGlyphCount = -1;
    std::array<std::uint8_t, 32> lastChars{};
    int lastCursor = -2;
    float lastGain = -1.0f;
    // The ROM-folder request; it holds the open ROM chooser.
    vek::RomRequest romRequest;
    std::unique_ptr<juce::FileChooser> sysexChooser;
    // The card menu's commands; the chooser they open lives in sysexChooser.
    vek::CardMenu cardMenu;
    int timerTicks = 0;
    SettingsComponent settings;
    std::unique_ptr<PanelComponent> panel;
    // Puts the standalone window back in its place once the native frame is around it.
    std::unique_ptr<juce::Timer> framePlacement;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VEKAudioProcessorEditor)
};
