#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace zkjuce {

// A dot-matrix character LCD: a grid of cells, each a matrix of dots drawn from a glyph table,
// with a steady or blinking cursor, a display switch and an optional per-dot brightness
// animation. Every setter compares with the stored state and repaints only on a change.
class ZkCharacterLcd : public juce::Component, private juce::Timer, private juce::ComponentMovementWatcher
{
public:
    enum CursorStyle
    {
        none = 0,
        underline = 1, // the bottom dot row of the cursor cell
        block = 2      // every dot of the cursor cell
    };

    // The shape of the display, fixed for the LCD's life. The defaults are the panel's LCD.
    struct Config
    {
        int columns = 16;
        int rows = 2;
        int cellWidth = 5;
        int cellHeight = 8;
        int responseTimeMs = 0; // dark to fully lit; 0 or less: no animation
    };

    // Pixel geometry of one paint, derived from the component size and the pixel scale.
    struct Layout
    {
        float scale = 0.0f;
        float dotW = 0.0f, dotH = 0.0f, gapX = 0.0f, gapY = 0.0f, charGap = 0.0f, lineGap = 0.0f;
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        float cellW = 0.0f, cellH = 0.0f;
        float x0 = 0.0f, y0 = 0.0f;
    };

    static constexpr int fontFirstCode = 16;
    static constexpr int fontCodes = 240;
    // The LCD's own 5 x 8 font for codes 16..255: 8 bytes per code, byte k = dot row k from the
    // top, bits 4..0 = dots left to right.
    static const std::array<std::uint8_t, fontCodes * 8> builtInFont;

    ZkCharacterLcd();
    explicit ZkCharacterLcd(const Config& config);
    ~ZkCharacterLcd() override;

    void setCharacter(int column, int row, int code);
    void setDisplayOn(bool on);
    void setCursor(int column, int row, int style, int blinkStyle, int periodMs);
    void setGlyph(int code, std::span<const std::uint8_t, 8> rowBytes);
    void loadBuiltInFont();
    void setColours(juce::Colour lit, juce::Colour unlit, juce::Colour background);
    void setPixelSnapping(int snapping);
    void updateTimerState();

    void paint(juce::Graphics& g) override;

    // Read-only views of the stored state.
    int getColumns() const noexcept { return columns; }
    int getRows() const noexcept { return rows; }
    int getCellWidth() const noexcept { return cellWidth; }
    int getCellHeight() const noexcept { return cellHeight; }
    int getCharacter(int column, int row) const noexcept; // -1 outside the grid
    const std::vector<std::uint8_t>* getGlyph(int code) const;
    bool isDisplayOn() const noexcept { return displayOn; }
    bool getBlinkPhase() const noexcept { return blinkPhase; }
    bool isAnimating() const noexcept { return animating; }
    const std::vector<float>& getDotLevels() const noexcept { return dotLevels; }
    juce::Colour getLitColour() const noexcept { return litColour; }
    juce::Colour getUnlitColour() const noexcept { return unlitColour; }
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    // The LCD timer's interval in ms, or 0 while it is stopped.
    // How often a change asked for a repaint: exact, unlike counting paints.
    int getRepaintRequests() const noexcept { return repaintRequests; }
    int getTimerIntervalMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

    // Whether a dot should be lit now (display switch, glyph, cursor and blink phase).
    bool dotTarget(int row, int column, int dotRow, int dotColumn) const;
    Layout computeLayout(float width, float height, float physicalScale) const;
    juce::Rectangle<float> dotRectangle(const Layout& layout, int row, int column, int dotRow, int dotColumn) const;

private:
    int repaintRequests = 0;
    void timerCallback() override;
    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void changeStep();
    bool cellDotLit(const std::vector<std::uint8_t>* glyph, bool cursorCell, int dotRow, int dotIndex) const;
    int dotCount() const noexcept { return columns * cellWidth * rows * cellHeight; }

    int columns;
    int rows;
    int cellWidth;
    int cellHeight;
    float dotWidth = 1.0f;
    float dotHeight = 1.0f;
    float dotGapX = 0.25f;
    float dotGapY = 0.25f;
    float characterGap = 1.25f;
    float lineGap = 3.0f;
    juce::BorderSize<float> border{2.0f, 2.0f, 2.0f, 2.0f};
    juce::Colour litColour{0xff5a8f05};
    juce::Colour unlitColour{0x00000000};
    juce::Colour backgroundColour{0xff202020};
    int pixelSnapping = 1;
    int cursorColumn = 0;
    int cursorRow = 0;
    int cursorStyle = none;
    int cursorBlinkStyle = none;
    int blinkPeriodMs = 1000;
    bool displayOn = true;
    bool blinkPhase = true;
    std::vector<int> characters;
    std::unordered_map<int, std::vector<std::uint8_t>> glyphs;
    int responseTimeMs;
    std::vector<float> dotLevels;
    bool animating = false;
    double lastTickMs = 0.0;
    double blinkElapsedMs = 0.0;
    std::array<juce::RectangleList<float>, 17> paintLists; // one per brightness level 0..16

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZkCharacterLcd)
};

} // namespace zkjuce
