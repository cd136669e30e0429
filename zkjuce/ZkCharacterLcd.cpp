/*
 * Draws a grid of dot-matrix characters and fades or blinks its dots with a single timer. The
 * setters store the new state and go through changeStep, or a plain repaint for colours and
 * snapping; cellDotLit then decides for paint, dotTarget and timerCallback whether a dot is lit.
 * With a response time, timerCallback moves dotLevels towards those targets and paint draws the
 * levels; otherwise paint draws the targets directly. updateTimerState picks the timer's interval
 * from the animation, blink and showing state, so it has to run after a change to any of them.
 */
#include "zkjuce/ZkCharacterLcd.h"

#include <algorithm>
#include <cmath>

namespace zkjuce {
namespace {
constexpr int animationIntervalMs = 16;
constexpr int levelSteps = 16; // dots are drawn at 17 brightness levels, 0..16

// With all four sizes at their upper limits there are 256 * 32 * 64 * 32 = 16,777,216 dots, which
// still fits the int of dotCount. responseTimeMs passes through unchanged.
ZkCharacterLcd::Config sane(ZkCharacterLcd::Config c)
{
    // Keep the grid non-empty and small enough that the dot matrix stays a modest allocation.
    c.columns = std::clamp(c.columns, 1, 256);
    c.rows = std::clamp(c.rows, 1, 64);
    c.cellWidth = std::clamp(c.cellWidth, 1, 32);
    c.cellHeight = std::clamp(c.cellHeight, 1, 32);
    return c;
}

// Gives 40 dots, row by row, so that dot (row, column) sits at row * 5 + column, the index
// cellDotLit expects. Bits 7..5 are ignored: 0x11 becomes 1, 0, 0, 0, 1.
std::vector<std::uint8_t> expandRows(std::span<const std::uint8_t, 8> rowBytes)
{
    std::vector<std::uint8_t> dots;
    dots.reserve(40);
    for (std::uint8_t byte : rowBytes)
        for (int bit = 4; bit >= 0; --bit)
            dots.push_back(static_cast<std::uint8_t>((byte >> bit) & 1));
    return dots;
}
} // namespace

ZkCharacterLcd::ZkCharacterLcd() : ZkCharacterLcd(Config{}) {}

// The grid sizes are declared before characters in the class, so they are already clamped when the
// vector is sized. Each cell starts with code 32.
ZkCharacterLcd::ZkCharacterLcd(const Config& requested)
    : juce::ComponentMovementWatcher(this), columns(sane(requested).columns), rows(sane(requested).rows),
      cellWidth(sane(requested).cellWidth), cellHeight(sane(requested).cellHeight),
      characters(static_cast<size_t>(columns * rows), 32), responseTimeMs(requested.responseTimeMs)
{}

ZkCharacterLcd::~ZkCharacterLcd() { stopTimer(); }

// Without a response time the repaint alone shows the change. Otherwise animating is set even
// while the component is hidden; the timer then starts once it is showing.
void ZkCharacterLcd::changeStep()
{
    ++repaintRequests;
    repaint();
    if (responseTimeMs > 0)
    {
        animating = true;
        updateTimerState();
    }
}

void ZkCharacterLcd::setCharacter(int column, int row, int code)
{
    if (column < 0 || column >= columns || row < 0 || row >= rows)
        return;
    int& cell = characters[static_cast<size_t>(row * columns + column)];
    if (cell == code)
        return;
    cell = code;
    changeStep();
}

int ZkCharacterLcd::getCharacter(int column, int row) const noexcept
{
    if (column < 0 || column >= columns || row < 0 || row >= rows)
        return -1;
    return characters[static_cast<size_t>(row * columns + column)];
}

const std::vector<std::uint8_t>* ZkCharacterLcd::getGlyph(int code) const
{
    auto it = glyphs.find(code);
    return it == glyphs.end() ? nullptr : &it->second;
}

// The timer state is updated here because a blinking cursor needs no timer while the display is
// off, and changeStep updates it only when there is a response time.
void ZkCharacterLcd::setDisplayOn(bool on)
{
    if (on == displayOn)
        return;
    displayOn = on;
    updateTimerState();
    changeStep();
}

// The position is not limited to the grid: one outside it matches no cell, so no cursor is drawn.
// A real change restarts the blink in its lit half, while a repeated call with equal values leaves
// the running blink alone.
void ZkCharacterLcd::setCursor(int column, int row, int style, int blinkStyle, int periodMs)
{
    if (column == cursorColumn && row == cursorRow && style == cursorStyle && blinkStyle == cursorBlinkStyle
        && periodMs == blinkPeriodMs)
        return;
    cursorColumn = column;
    cursorRow = row;
    cursorStyle = style;
    cursorBlinkStyle = blinkStyle;
    blinkPeriodMs = periodMs;
    blinkPhase = true;
    blinkElapsedMs = 0.0;
    updateTimerState();
    changeStep();
}

void ZkCharacterLcd::setGlyph(int code, std::span<const std::uint8_t, 8> rowBytes)
{
    if (cellWidth != 5 || cellHeight != 8)
        return;
    auto dots = expandRows(rowBytes);
    auto it = glyphs.find(code);
    if (it != glyphs.end() && it->second == dots)
        return;
    glyphs[code] = std::move(dots);
    changeStep();
}

// Replaces whatever setGlyph stored for codes 16..255 and asks for one repaint for the whole set.
// Code 65, for example, starts at byte (65 - 16) * 8 = 392 of the font.
void ZkCharacterLcd::loadBuiltInFont()
{
    if (cellWidth != 5 || cellHeight != 8)
        return;
    for (int i = 0; i < fontCodes; ++i)
        glyphs[fontFirstCode + i] = expandRows(std::span<const std::uint8_t, 8>(builtInFont.data() + i * 8, 8));
    changeStep();
}

void ZkCharacterLcd::setColours(juce::Colour lit, juce::Colour unlit, juce::Colour background)
{
    litColour = lit;
    unlitColour = unlit;
    backgroundColour = background;
    repaint();
}

void ZkCharacterLcd::setPixelSnapping(int snapping)
{
    pixelSnapping = snapping;
    repaint();
}

// Glyph and cursor are combined with a logical or, so a cursor never darkens a glyph dot. With a
// steady underline and a blinking block, the bottom row stays lit and the other rows follow
// blinkPhase.
bool ZkCharacterLcd::cellDotLit(const std::vector<std::uint8_t>* glyph, bool cursorCell, int dotRow, int dotIndex) const
{
    if (!displayOn)
        return false;
    // A glyph of another cell size cannot come in through the setters; the size check keeps a
    // lookup inside the stored dots all the same.
    if (glyph != nullptr && static_cast<size_t>(dotIndex) < glyph->size()
        && (*glyph)[static_cast<size_t>(dotIndex)] != 0)
        return true;
    if (!cursorCell)
        return false;
    const bool bottomRow = dotRow == cellHeight - 1;
    if (cursorStyle == block || (cursorStyle == underline && bottomRow))
        return true;
    return blinkPhase && (cursorBlinkStyle == block || (cursorBlinkStyle == underline && bottomRow));
}

bool ZkCharacterLcd::dotTarget(int row, int column, int dotRow, int dotColumn) const
{
    if (row < 0 || row >= rows || column < 0 || column >= columns || dotRow < 0 || dotRow >= cellHeight || dotColumn < 0
        || dotColumn >= cellWidth)
        return false;
    const auto* glyph = getGlyph(characters[static_cast<size_t>(row * columns + column)]);
    const bool cursorCell = column == cursorColumn && row == cursorRow;
    return cellDotLit(glyph, cursorCell, dotRow, dotRow * cellWidth + dotColumn);
}

// The default display measures 118.75 x 26.5 units: 16 cells of 6 units, 15 gaps of 1.25 and 4 of
// border across. A component of 475 x 106 thus gets a scale of 4, with dots 4 wide and gaps of 1.
ZkCharacterLcd::Layout ZkCharacterLcd::computeLayout(float width, float height, float p) const
{
    Layout l;
    const float totalWidth =
        static_cast<float>(columns)
            * (static_cast<float>(cellWidth) * dotWidth + static_cast<float>(cellWidth - 1) * dotGapX)
        + static_cast<float>(columns - 1) * characterGap + border.getLeft() + border.getRight();
    const float totalHeight =
        static_cast<float>(rows)
            * (static_cast<float>(cellHeight) * dotHeight + static_cast<float>(cellHeight - 1) * dotGapY)
        + static_cast<float>(rows - 1) * lineGap + border.getTop() + border.getBottom();
    // Written as negations so that a NaN size also returns the zeroed layout, which paint takes as
    // nothing to draw.
    if (!(totalWidth > 0.0f) || !(totalHeight > 0.0f))
        return l;
    l.scale = std::min(width / totalWidth, height / totalHeight);

    const bool snap = pixelSnapping == 1 && p > 0.0f;
    // Snapping rounds each length down to whole device pixels, but never below one, so that equal
    // lengths look equal everywhere. At scale 3 and p = 1 a gap of 0.25 gives 0.75 and becomes 1
    // pixel; a length of 0 stays 0.
    auto px = [&](float v) {
        if (snap && v != 0.0f)
            return std::max(std::floor(v * l.scale * p), 1.0f) / p;
        return v * l.scale;
    };
    l.dotW = px(dotWidth);
    l.dotH = px(dotHeight);
    l.gapX = px(dotGapX);
    l.gapY = px(dotGapY);
    l.charGap = px(characterGap);
    l.lineGap = px(lineGap);
    l.left = px(border.getLeft());
    l.top = px(border.getTop());
    l.right = px(border.getRight());
    l.bottom = px(border.getBottom());

    // The content is measured again from the snapped lengths, as they no longer add up to the
    // scaled total; the difference is split evenly between opposite sides.
    l.cellW = static_cast<float>(cellWidth) * l.dotW + static_cast<float>(cellWidth - 1) * l.gapX;
    l.cellH = static_cast<float>(cellHeight) * l.dotH + static_cast<float>(cellHeight - 1) * l.gapY;
    const float contentW =
        static_cast<float>(columns) * l.cellW + static_cast<float>(columns - 1) * l.charGap + l.left + l.right;
    const float contentH =
        static_cast<float>(rows) * l.cellH + static_cast<float>(rows - 1) * l.lineGap + l.top + l.bottom;
    l.x0 = (width - contentW) / 2.0f + l.left;
    l.y0 = (height - contentH) / 2.0f + l.top;
    if (snap)
    {
        // The dot and gap lengths are whole device pixels here, so a rounded origin puts the dot
        // edges on the pixel grid.
        l.x0 = std::round(l.x0 * p) / p;
        l.y0 = std::round(l.y0 * p) / p;
    }
    return l;
}

juce::Rectangle<float> ZkCharacterLcd::dotRectangle(const Layout& l, int row, int column, int dotRow,
                                                    int dotColumn) const
{
    const float x =
        l.x0 + static_cast<float>(column) * (l.cellW + l.charGap) + static_cast<float>(dotColumn) * (l.dotW + l.gapX);
    const float y =
        l.y0 + static_cast<float>(row) * (l.cellH + l.lineGap) + static_cast<float>(dotRow) * (l.dotH + l.gapY);
    return {x, y, l.dotW, l.dotH};
}

void ZkCharacterLcd::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour);
    const int width = getWidth();
    const int height = getHeight();
    if (width <= 0 || height <= 0)
        return;

    const Layout l = computeLayout(static_cast<float>(width), static_cast<float>(height),
                                   g.getInternalContext().getPhysicalPixelScaleFactor());
    if (!(l.dotW > 0.0f) || !(l.dotH > 0.0f))
        return;

    // dotLevels stays empty until the first animation tick; until then the targets are drawn
    // directly.
    const bool useLevels = responseTimeMs > 0 && dotLevels.size() == static_cast<size_t>(dotCount());
    const int dotsPerLine = columns * cellWidth;
    static_assert(std::tuple_size_v<decltype(paintLists)> == levelSteps + 1);
    // The lists live on between paints so that a repaint reuses their storage.
    for (auto& list : paintLists)
        list.clear();
    auto& lists = paintLists;

    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const auto* glyph = getGlyph(characters[static_cast<size_t>(r * columns + c)]);
            const bool cursorCell = c == cursorColumn && r == cursorRow;
            for (int dr = 0; dr < cellHeight; ++dr)
                for (int dc = 0; dc < cellWidth; ++dc)
                {
                    int level = cellDotLit(glyph, cursorCell, dr, dr * cellWidth + dc) ? levelSteps : 0;
                    if (useLevels)
                    {
                        // Levels are stored by dot rows across the whole display, and
                        // timerCallback must use the same order. In the default grid, row 1,
                        // column 3, dot row 2, dot column 4 gives (8 + 2) * 80 + 15 + 4 = 819.
                        const size_t index =
                            static_cast<size_t>((r * cellHeight + dr) * dotsPerLine + c * cellWidth + dc);
                        // A level of 0.53 gives 8.48 and so step 8, drawn halfway between the
                        // unlit and lit colours.
                        const float v = std::nearbyint(dotLevels[index] * static_cast<float>(levelSteps));
                        level = v >= static_cast<float>(levelSteps) ? levelSteps : (v > 0.0f ? static_cast<int>(v) : 0);
                    }
                    lists[static_cast<size_t>(level)].addWithoutMerging(dotRectangle(l, r, c, dr, dc));
                }
        }

    // Grouping the dots by level keeps this to at most 17 fills, however many dots there are.
    for (int level = 0; level <= levelSteps; ++level)
    {
        const auto& list = lists[static_cast<size_t>(level)];
        if (list.isEmpty())
            continue;
        g.setColour(
            unlitColour.interpolatedWith(litColour, static_cast<float>(level) / static_cast<float>(levelSteps)));
        g.fillRectList(list);
    }
}

// Animation takes precedence over blinking, as its faster ticks also drive the blink in
// timerCallback. When neither is wanted, or the component is not showing, the timer stops.
void ZkCharacterLcd::updateTimerState()
{
    const bool showing = isShowing();
    const bool blinkWanted = displayOn && showing && cursorBlinkStyle != none;
    if (animating && showing)
    {
        // Returning here keeps lastTickMs, so that a change in the middle of an animation loses no
        // elapsed time.
        if (isTimerRunning() && getTimerInterval() == animationIntervalMs)
            return;
        // Starts the measurement afresh, so that the first tick does not count the time before the
        // animation.
        lastTickMs = juce::Time::getMillisecondCounterHiRes();
        startTimer(animationIntervalMs);
    }
    else if (blinkWanted)
    {
        // JUCE runs a timer at 1 ms at the least; a shorter period cannot blink faster.
        startTimer(std::max(blinkPeriodMs / 2, 1));
    }
    else
    {
        stopTimer();
    }
}

void ZkCharacterLcd::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Animation ticks are measured by the clock. A blink tick counts as exactly half a period, so
    // it always reaches the limit below and flips the phase.
    const double elapsed = getTimerInterval() == animationIntervalMs ? now - lastTickMs : blinkPeriodMs * 0.5;
    lastTickMs = now;

    if (cursorBlinkStyle != none)
    {
        blinkElapsedMs += elapsed;
        if (blinkElapsedMs >= blinkPeriodMs * 0.5)
        {
            blinkElapsedMs = 0.0;
            blinkPhase = !blinkPhase;
            repaint();
            if (responseTimeMs > 0)
            {
                // The flip changes the cursor cell's targets, so its dots have to fade to them.
                animating = true;
                updateTimerState();
            }
        }
    }

    if (animating)
    {
        const size_t total = static_cast<size_t>(dotCount());
        const int dotsPerLine = columns * cellWidth;
        bool jump = false;
        // The first tick sizes the levels and sets them straight to their targets; fading starts
        // with later changes.
        if (dotLevels.size() != total)
        {
            dotLevels.assign(total, 0.0f);
            jump = true;
        }
        // With a response time of 80 ms, a 16 ms tick moves a level by 0.2, so a full fade takes
        // about five ticks. A late tick takes a larger step, which the clamping below stops at the
        // target.
        const float step = responseTimeMs > 0 ? static_cast<float>(elapsed / responseTimeMs) : 1.0f;
        bool stillMoving = false;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
            {
                const auto* glyph = getGlyph(characters[static_cast<size_t>(r * columns + c)]);
                const bool cursorCell = c == cursorColumn && r == cursorRow;
                for (int dr = 0; dr < cellHeight; ++dr)
                    for (int dc = 0; dc < cellWidth; ++dc)
                    {
                        const float target = cellDotLit(glyph, cursorCell, dr, dr * cellWidth + dc) ? 1.0f : 0.0f;
                        float& v =
                            dotLevels[static_cast<size_t>((r * cellHeight + dr) * dotsPerLine + c * cellWidth + dc)];
                        if (jump)
                            v = target;
                        else if (v < target)
                            v = std::min(v + step, target);
                        else if (v > target)
                            v = std::max(v - step, target);
                        // The exact comparison works because min and max return the target itself
                        // once it is reached.
                        if (v != target)
                            stillMoving = true;
                    }
            }
        animating = stillMoving;
        repaint();
    }

    // When the fade has ended, this falls back to the blink interval or stops the timer.
    updateTimerState();
}

// Nothing to do: paint derives the layout from the current size each time.
void ZkCharacterLcd::componentMovedOrResized(bool, bool) {}

// A new or lost peer can change isShowing, which decides whether the timer runs.
void ZkCharacterLcd::componentPeerChanged() { updateTimerState(); }

// An animation cut short by hiding is still marked in animating and resumes here.
void ZkCharacterLcd::componentVisibilityChanged() { updateTimerState(); }

} // namespace zkjuce
