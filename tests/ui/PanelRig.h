#pragma once
// A Ui on a firmware image, driven the way the engine thread drives it: loads, panel keys, MIDI
// messages through the listeners and 1 ms steps; the panel read back through the LCD view.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testrom/UiData.h"
#include "ui/Ui.h"

namespace vek::ui::test {

struct PanelRig
{
    explicit PanelRig(const FirmwareImage& image = vek::testrom::uiFirmware()) : ui(std::make_unique<Ui>(image)) {}

    // What a load leaves before its callback: a blank display without overlays, then the callback
    // (the power-on sequence).
    void load(bool cold)
    {
        const UiActivity activity(*ui);
        ui->clearOverlays();
        ui->display.text.fill(' ');
        ui->display.blink.fill(0);
        ui->loadCallback(*ui, cold);
    }

    // A load and the whole power-on sequence, with the MIDI it sent dropped.
    void start(bool cold = false)
    {
        load(cold);
        advance(*ui, 7000);
        ui->midiOut.clear();
    }

    void press(Key k) { keyEvent(*ui, k, true); }
    void release(Key k) { keyEvent(*ui, k, false); }
    void tap(Key k)
    {
        press(k);
        release(k);
    }
    void step(int ms) { advance(*ui, ms); }

    void midi(std::vector<unsigned char> m)
    {
        for (std::size_t i = 0; i < ui->midiListeners.size(); ++i)
        {
            const auto listener = ui->midiListeners[i];
            listener(*ui, m.data(), static_cast<int>(m.size()));
        }
    }

    std::string row(int r)
    {
        refreshLcdView(*ui);
        return std::string(ui->lcdView.text.begin() + 16 * r, ui->lcdView.text.begin() + 16 * r + 16);
    }

    TrackEntry& track(int t) { return ui->memory.tracks[static_cast<std::size_t>(t)]; }
    TrackEntry& current() { return track(ui->memory.currentTrack); }

    std::unique_ptr<Ui> ui;
};

} // namespace vek::ui::test
