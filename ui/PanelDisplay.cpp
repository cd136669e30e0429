/*
 * Keeps the state of a 32-cell character display as bytes are written to it. write() walks a
 * string, passes characters to put() and the clear code to clear(), and carries out the other
 * control codes in place. All three work on the same cursor, blink attribute and traffic count, so
 * the effect of a byte depends on those before it. refreshLcdView() copies out what is needed to
 * draw the result.
 */
#include "ui/PanelDisplay.h"

namespace vek::ui {

namespace {

// Callers set the cursor freely; the cells are only ever touched through a clamped index.
std::int32_t clampCell(std::int32_t c) noexcept { return c < 0 ? 0 : c > kLcdCells - 1 ? kLcdCells - 1 : c; }

} // namespace

void PanelDisplay::put(char c)
{
    cursor = clampCell(cursor);
    text[static_cast<std::size_t>(cursor)] = c;
    blink[static_cast<std::size_t>(cursor)] = attribute;
    traffic += 1;
    if (cursor <= kLcdCells - 2)
        cursor += 1;
}

// Saved cursors, LEDs, glyphs and cursor visibility survive a clear.
void PanelDisplay::clear()
{
    traffic += 1;
    text.fill(' ');
    blink.fill(0);
    cursor = 0;
    attribute = 0;
}

void PanelDisplay::write(const std::string& bytes)
{
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size)
    {
        const auto c = static_cast<std::uint8_t>(bytes[i]);
        // A two-byte code at the very end of the string gets 0 as its operand; i += 2 then passes
        // size and ends the loop.
        const auto n = i + 1 < size ? static_cast<std::uint8_t>(bytes[i + 1]) : std::uint8_t{0};
        switch (c)
        {
        case 0x85:
            if (n == 0x10)
            {
                if (cursor != 0)
                    cursor -= 1;
                traffic += 2;
            }
            i += 2;
            break;
        case 0x86:
            cursorVisible = n == 2 ? 1 : 0;
            traffic += 2;
            i += 2;
            break;
        case 0x87:
            cursor = n & 0x1F;
            traffic += 2;
            i += 2;
            break;
        case 0x88:
            savedCursors[n & 1u] = cursor;
            traffic += 2;
            i += 2;
            break;
        case 0x89:
            cursor = savedCursors[n & 1u];
            traffic += 2;
            i += 2;
            break;
        case 0x8C:
            clear();
            i += 1;
            break;
        case 0x8D:
        case 0x8E:
        case 0x8F:
            // An index above 15 changes no LED, but both bytes are still consumed.
            if (n <= 15)
                leds[n] = c == 0x8D ? 1 : c == 0x8E ? 0 : 2;
            i += 2;
            break;
        case 0x90:
            // Earlier blinking is wiped first, so only cells put after this code blink.
            blink.fill(0);
            attribute = 1;
            traffic += 1;
            i += 1;
            break;
        case 0x91:
        case 0x92:
            attribute = 0;
            traffic += 1;
            i += 1;
            break;
        case 0x95:
        {
            // Blanks n cells without moving the cursor, stopping at the display's end: from cell
            // 30 with n = 5, only 30 and 31 are blanked.
            const std::int32_t from = clampCell(cursor);
            const std::int32_t to = from + n < kLcdCells ? from + n : kLcdCells;
            for (std::int32_t k = from; k < to; ++k)
            {
                text[static_cast<std::size_t>(k)] = ' ';
                blink[static_cast<std::size_t>(k)] = 0;
            }
            traffic += 2;
            i += 2;
            break;
        }
        default:
            if (c <= 0x0F || (c >= 0x20 && c <= 0x7F))
                put(static_cast<char>(c));
            else
                traffic += 1;
            i += 1;
            break;
        }
    }
}

void refreshLcdView(const PanelDisplay& display, LcdView& view)
{
    view.text = display.text;
    view.blink = display.blink;
    view.cursor = display.cursorVisible == 1 ? display.cursor : -1;
    view.glyphs = display.glyphs;
}

} // namespace vek::ui
