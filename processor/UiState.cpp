/*
 * Puts the panel model into its factory start: loadUiState resets the memory, runs the load
 * listeners, and then startState blanks the display, keys and modes. A load callback, if set,
 * takes over from there; otherwise the current track's sound is put into effect and the
 * select-sound mode is entered. The written chunk is a bare header.
 */
#include "processor/UiState.h"

#include <cstddef>

namespace vek::ui {

namespace {

// The firmware's three start-up glyph records: glyph number (low 3 bits), then 8 rows.
constexpr std::uint32_t kStartGlyphRecords[] = {0xC07CD4, 0xC07CDD, 0xC07CE6};

void startState(Ui& ui)
{
    UiMemory& m = ui.memory;
    for (auto& e : m.tracks)
        e.usesEditBuffer = 0;
    m.editBufferModified = 0;
    m.editSoundState[21] = 0;

    PanelDisplay& d = ui.display;
    d.text.fill(' ');
    d.blink.fill(0);
    d.glyphs.fill(0);
    for (const std::uint32_t record : kStartGlyphRecords)
    {
        const auto g = static_cast<std::size_t>(byteAt(*ui.image, record) & 7);
        for (std::uint32_t row = 0; row < 8; ++row)
            d.glyphs[g * 8 + row] = static_cast<std::uint8_t>(byteAt(*ui.image, record + 1 + row) & 0x1F);
    }
    // Glyph 1 repeats glyph 4, so this must run after the record loop, or it would copy blank
    // rows.
    for (std::size_t row = 0; row < 8; ++row)
        d.glyphs[8 + row] = d.glyphs[32 + row];
    d.leds.fill(0);
    d.cursor = 0;
    d.savedCursors.fill(0);
    d.attribute = 0;
    d.cursorVisible = 0;

    ui.clearOverlays();
    ui.pressedKeys.clear();
    ui.repeatActive = 0;
    ui.oneShotDelay = 0;
    ui.oneShot = nullptr;
    ui.lastDrawnPage = -1;
    ui.currentBaseMode = 0;
    ui.lastMainMode = 0;
}

} // namespace

void loadUiState(Ui& ui, const std::vector<std::uint8_t>&)
{
    const UiActivity activity(ui);
    ui.memory.reset();
    const bool wasReset = true;
    for (const auto& listener : ui.loadListeners)
        if (listener)
            listener(ui);
    // Runs after the listeners, so text or key presses they leave behind are cleared again.
    startState(ui);
    if (ui.loadCallback)
    {
        ui.loadCallback(ui, wasReset);
        return;
    }
    ui.memory.takeEffectOf(trackSound(ui.memory, ui.memory.currentTrack));
    ui.enterMode(kSelectSoundMode);
}

std::vector<std::uint8_t> writeUiState(const UiMemory&)
{
    return {'V', 'E', 'K', 'U', 'I', 2};
}

} // namespace vek::ui
