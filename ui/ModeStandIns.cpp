// Stand-ins for the screens and services the Ui's constructor wires before they exist: each does
// only what the core needs of it (it can be entered, lights its mode LED, handles no key) and is
// removed from here when its real definition lands.
#include "ui/MidiModel.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

class StandInMode : public Mode
{
public:
    StandInMode(int led, bool transient) : led_(led), transient_(transient) {}

    void enter(Ui& ui) override { updateModeLeds(ui); }
    bool key(Ui&, Key, bool) override { return false; }
    int modeLed() const override { return led_; }
    bool isTransient() const override { return transient_; }

private:
    int led_;
    bool transient_;
};

// The start every load ends in when nothing else takes over: the track's sound gives the effect
// and the panel shows SelectSound.
void startInSelectSound(Ui& ui)
{
    const int t = ui.memory.currentTrack;
    ui.memory.takeEffectOf(trackSound(ui.memory, t));
    ui.enterMode(kSelectSoundMode);
}

} // namespace

std::unique_ptr<Mode> makeSystemMode() { return std::make_unique<StandInMode>(-1, true); }
std::unique_ptr<Mode> makeEffectsMode() { return std::make_unique<StandInMode>(-1, true); }

void connectEffects(Ui&) {}

void connectSystem(Ui& ui)
{
    // Every load passes through this wrapper; the callback set before it still runs.
    ui.loadCallback = [wrapped = std::move(ui.loadCallback)](Ui& u, bool wasReset) {
        systemArea(u).reset();
        if (wrapped)
            wrapped(u, wasReset);
        else
            startInSelectSound(u);
    };
}

void connectSysex(Ui&) {}

} // namespace vek::ui
