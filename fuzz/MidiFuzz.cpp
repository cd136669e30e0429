// The engine thread's MIDI path on arbitrary bytes: the splitter hands every message it completes
// to the model's listeners (the SysEx receiver among them), in passes of arbitrary sizes with
// time passing and panel keys pressed between them, as the engine thread does.
//
// Input: four bytes that seed the pass layout, then the MIDI bytes.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "processor/MidiSplit.h"
#include "ui/Ui.h"
#include "ui/UiState.h"

namespace {

constexpr int kPowerOnMs = 7000;
constexpr vek::ui::Key kKeys[] = {vek::ui::Key::Down,  vek::ui::Key::Up,     vek::ui::Key::Write,
                                  vek::ui::Key::Left,  vek::ui::Key::Right,  vek::ui::Key::Page,
                                  vek::ui::Key::Sound, vek::ui::Key::Preset, vek::ui::Key::System};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    vek::fuzz::Choices choices(data);
    data += 4;
    size -= 4;

    // A fresh model after its power-on, as the engine thread's start phase leaves it.
    auto ui = std::make_unique<vek::ui::Ui>(vek::fuzz::canonicalImage());
    vek::ui::loadUiState(*ui, {});
    vek::ui::advance(*ui, kPowerOnMs);
    ui->midiOut.clear();

    vek::MidiSplitter splitter;
    auto deliver = [&ui](const std::uint8_t* message, int count) {
        vek::fuzz::require(count >= 1, "a delivered message has bytes");
        for (std::size_t i = 0; i < ui->midiListeners.size(); ++i)
            if (const auto& listener = ui->midiListeners[i])
                listener(*ui, message, count);
    };

    std::size_t at = 0;
    while (at < size)
    {
        // One pass: the bytes the audio thread queued since the last, taken in up to three reads.
        const std::size_t pass = std::min<std::size_t>(size - at, 1 + choices.below(4096));
        {
            const vek::ui::UiActivity activity(*ui);
            std::size_t done = 0;
            for (int read = 0; read < 3 && done < pass; ++read)
            {
                const std::size_t take =
                    read == 2 ? pass - done : std::min(pass - done, std::size_t{choices.below(600)});
                splitter.feed(data + at + done, static_cast<int>(take), deliver);
                done += take;
            }
            splitter.finish(deliver);
        }
        at += pass;
        vek::fuzz::require(splitter.pending() <= vek::MidiSplitter::kLimit, "the splitter holds at most its limit");

        if (choices.below(4) == 0)
        {
            const auto key = kKeys[choices.below(sizeof kKeys / sizeof kKeys[0])];
            vek::ui::keyEvent(*ui, key, true);
            vek::ui::keyEvent(*ui, key, false);
        }
        vek::ui::advance(*ui, static_cast<int>(1 + choices.below(1500)));
        vek::ui::refreshLcdView(*ui);
        ui->midiOut.clear();
    }
    return 0;
}
