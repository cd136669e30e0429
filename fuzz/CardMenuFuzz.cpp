// A .syx file loaded through the memory-card menu: whatever the file holds, the load reads it
// (it is a readable file within the size limit), feeds its messages to the model and ends, and
// the model then runs on with whatever the messages did to it.
#include <cstdint>
#include <memory>

#include "editor/CardMenu.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/JuceFuzzSupport.h"
#include "processor/VEKAudioProcessor.h"
#include "ui/Ui.h"
#include "ui/UiState.h"

namespace {

using vek::fuzz::require;

constexpr int kPowerOnMs = 7000;

struct Rig
{
    std::unique_ptr<VEKAudioProcessor> processor;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<vek::CardMenu> menu;
    int boxes = 0;

    Rig()
    {
        // No engine thread: the target drives the model itself, so every input runs the same way.
        processor = std::make_unique<VEKAudioProcessor>(vek::fuzz::syntheticRomFolder(),
                                                        VEKAudioProcessor::EngineThreadOptions{.startThread = false});
        require(processor->areRomsLoaded(), "the synthetic ROM set loads");
        processor->runStartPhase({});
        processor->engineRunning.store(true); // the menu's commands act only while the engine runs
        menu = std::make_unique<vek::CardMenu>(*processor, chooser);
        menu->showMessageBox = [this](const juce::MessageBoxOptions&, std::function<void(int)>) { ++boxes; };
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& r = rig();
    vek::ui::Ui& model = *r.processor->ui;
    vek::ui::loadUiState(model, {});
    vek::ui::advance(model, kPowerOnMs);
    model.midiOut.clear();

    const auto file = vek::fuzz::emptyScratchFolder().getChildFile("card.syx");
    require(vek::fuzz::writeFile(file, data, size), "the file is written");
    r.boxes = 0;
    r.menu->loadSysexFile(file);
    require(r.boxes == 0, "a readable file within the limit loads without an error box");

    // Whatever the messages started (receive screens, deferred dumps, replies) runs to its end,
    // with a key pressed on the way as a player would.
    vek::ui::advance(model, 1500);
    vek::ui::keyEvent(model, vek::ui::Key::Write, true);
    vek::ui::keyEvent(model, vek::ui::Key::Write, false);
    vek::ui::advance(model, 1500);
    vek::ui::refreshLcdView(model);
    model.midiOut.clear();
    return 0;
}
