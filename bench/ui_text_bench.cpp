// Front-panel readers on the canonical data: a cached option text, a dictionary text, an item.
#include <benchmark/benchmark.h>

#include "testrom/UiData.h"
#include "ui/FirmwareText.h"
#include "ui/Items.h"

namespace {

void optionTextCached(benchmark::State& state)
{
    const vek::FirmwareImage& img = vek::testrom::uiFirmware();
    vek::ui::Item it;
    it.isOptionList = true;
    // The list is read once before the timed loop, so the figure covers only the lookups in
    // optionText.
    it.options = vek::ui::readOptionList(img, vek::testrom::canonical::waveNamesHeader);
    // The mask makes the index run 0 to 127 and then start again at 0, so successive iterations
    // ask for different options.
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(vek::ui::optionText(img, it, i++ & 127));
}
BENCHMARK(optionTextCached);

void romTextWithWords(benchmark::State& state)
{
    const vek::FirmwareImage& img = vek::testrom::uiFirmware();
    for (auto _ : state)
        benchmark::DoNotOptimize(vek::ui::readRomText(img, 0xC05948, 0));
}
BENCHMARK(romTextWithWords);

// Unlike optionTextCached, this decodes the item anew in each iteration, so the figure is readItem
// plus valueText for the value 14.
void itemAndValueText(benchmark::State& state)
{
    const vek::FirmwareImage& img = vek::testrom::uiFirmware();
    for (auto _ : state)
    {
        const vek::ui::Item it = vek::ui::readItem(img, 0xC06E5A);
        benchmark::DoNotOptimize(vek::ui::valueText(img, it, 14));
    }
}
BENCHMARK(itemAndValueText);

} // namespace

BENCHMARK_MAIN();
