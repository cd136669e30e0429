#pragma once

#include <juce_graphics/juce_graphics.h>

// The project's own panel pictures, drawn in code at four times the design size. Each picture is
// drawn once and kept in JUCE's image cache under its own hash code, so every key, LED and knob
// shares one decoded copy; a picture purged from the cache is drawn again on the next request.
namespace vek::panelart {

enum class Picture
{
    background,      // 4096 x 368: the whole 1024 x 92 panel
    cursorKeyNormal, // 136 x 56 each: the four cursor keys
    cursorKeyOver,
    cursorKeyDown,
    functionKeyNormal, // 136 x 56 each: the other ten keys
    functionKeyOver,
    functionKeyDown,
    settingsNormal, // 128 x 128 each: the settings button
    settingsOver,
    settingsDown,
    closeNormal, // 128 x 128 each: the settings overlay's close button
    closeOver,
    closeDown,
    knobStrip, // 128 x 12928: 101 frames of 128 x 128, top to bottom, frame k = knob at k
    ledStrip,  // 40 x 352: 11 frames of 40 x 32, frame 0 dark to frame 10 lit
};

inline constexpr int kKnobFrames = 101;
inline constexpr int kLedFrames = 11;

// The picture, drawn on first use (message thread).
juce::Image get(Picture picture);

// Draws a picture afresh, bypassing the cache (used by get).
juce::Image draw(Picture picture);

} // namespace vek::panelart
