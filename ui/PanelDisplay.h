#pragma once
// The panel's 2 x 16 character LCD and its LEDs as the modes write them, with the count of display
// work that paces key auto-repeat.
#include <array>
#include <cstdint>
#include <string>

namespace vek::ui {

inline constexpr int kLcdCells = 32;

struct PanelDisplay
{
    std::array<std::uint8_t, 16> leds{};
    std::int32_t traffic = 0;
    std::array<char, kLcdCells> text{};
    std::array<std::uint8_t, kLcdCells> blink{};
    std::array<std::uint8_t, 64> glyphs{};
    std::int32_t cursor = 0;
    std::array<std::int32_t, 2> savedCursors{};
    std::uint8_t attribute = 0;
    std::uint8_t cursorVisible = 0;

    // Interprets a byte string with embedded LCD control codes (normally a firmware text).
    void write(const std::string& bytes);
    // Writes one cell at the cursor and moves it on (it stays on the last cell).
    void put(char c);
    void clear();
};

struct LcdView
{
    std::array<char, kLcdCells> text{};
    std::array<std::uint8_t, kLcdCells> blink{};
    std::int32_t cursor = -1;
    std::array<std::uint8_t, 64> glyphs{};
};

// The data side of publishing: the view the snapshot is built from (cursor -1 while hidden).
void refreshLcdView(const PanelDisplay& display, LcdView& view);

} // namespace vek::ui
