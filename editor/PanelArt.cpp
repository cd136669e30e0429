/*
 * Paints the panel's pictures in code, with gradients, shapes and text. Callers of get receive a
 * picture from JUCE's image cache, and draw runs only when it is not there, choosing the painter
 * by picture. The painters work in design pixels, which a transform enlarges to picture pixels.
 * Single pictures go through Canvas, which sets that transform up once; the knob and LED strips
 * set one per frame, stacking their frames downwards in one tall image.
 */
#include "editor/PanelArt.h"

#include <cmath>

namespace vek::panelart {
namespace {
// The strip painters write their pixel sizes out for a scale of 4: 128 for 32 design pixels, and
// 40 x 32 for 10 x 8. Changing this number means changing those too.
constexpr float kScale = 4.0f; // picture pixels per design pixel

using juce::Colour;
using juce::Graphics;
using juce::Rectangle;

juce::Font legendFont(float height, bool bold = true)
{
    // The default sans-serif name leaves the typeface to the platform, so letter widths can differ
    // between systems.
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

// A picture of `w` x `h` design pixels with a graphics context already scaled to design pixels.
struct Canvas
{
    // The image starts cleared, so what is not painted stays transparent. Canvas(34, 14) makes an
    // image of 136 x 56 pixels.
    Canvas(int w, int h)
        : image(juce::Image::ARGB, static_cast<int>(w * kScale), static_cast<int>(h * kScale), true), g(image)
    {
        g.addTransform(juce::AffineTransform::scale(kScale));
        g.setImageResamplingQuality(Graphics::highResamplingQuality);
    }
    // Must be declared before g: members are built in declaration order, and g draws into this
    // image.
    juce::Image image;
    Graphics g;
};

// Centres the text on cx in a box 60 wide whose top, not baseline, is y. With cx = 104 the box
// runs from 74 to 134.
void legend(Graphics& g, const juce::String& text, float cx, float y, float height = 6.5f,
            Colour colour = Colour(0xffd8d8d2))
{
    g.setColour(colour);
    g.setFont(legendFont(height));
    g.drawText(text, Rectangle<float>(cx - 30.0f, y, 60.0f, height + 2.0f), juce::Justification::centred, false);
}

// A small filled triangle pointing left (0), right (1), up (2) or down (3), centred at (cx, cy).
void arrow(Graphics& g, float cx, float cy, int direction, float size = 3.2f)
{
    juce::Path p;
    // The tip lies s from the centre and the base 0.7 s on the other side. At the default size a
    // left arrow at cx = 442 runs from 438.8 to 444.24.
    const float s = size;
    switch (direction)
    {
    case 0: p.addTriangle(cx - s, cy, cx + s * 0.7f, cy - s, cx + s * 0.7f, cy + s); break;
    case 1: p.addTriangle(cx + s, cy, cx - s * 0.7f, cy - s, cx - s * 0.7f, cy + s); break;
    case 2: p.addTriangle(cx, cy - s, cx - s, cy + s * 0.7f, cx + s, cy + s * 0.7f); break;
    // Takes 3 and also any number outside 0 to 2.
    default: p.addTriangle(cx, cy + s, cx - s, cy - s * 0.7f, cx + s, cy - s * 0.7f); break;
    }
    g.setColour(Colour(0xffd8d8d2));
    g.fillPath(p);
}

// A recess cut into the panel: dark inside, shadow above and left, light edge below and right.
void recess(Graphics& g, Rectangle<float> r, float corner, Colour inside)
{
    // The order matters: the inside is filled last, over the larger dark shape, and leaves a rim
    // of 0.75 around it. The corner radius grows by the same 0.75, which keeps the rim equally
    // wide round the corners.
    g.setColour(Colour(0xff0c0c0d));
    g.fillRoundedRectangle(r.expanded(0.75f), corner + 0.75f);
    g.setColour(Colour(0x30ffffff));
    g.drawRoundedRectangle(r.expanded(0.75f).translated(0.3f, 0.4f), corner + 0.75f, 0.5f);
    g.setColour(inside);
    g.fillRoundedRectangle(r, corner);
}

void screwSlot(Graphics& g, float cx, float cy)
{
    // The corner radius of 3 is half the height of 6, so the slot's ends become half circles.
    const Rectangle<float> slot(cx - 5.0f, cy - 3.0f, 10.0f, 6.0f);
    g.setColour(Colour(0xff050505));
    g.fillRoundedRectangle(slot, 3.0f);
    g.setColour(Colour(0x40ffffff));
    g.drawRoundedRectangle(slot.translated(0.0f, 0.4f), 3.0f, 0.5f);
}

juce::Image drawBackground()
{
    // Painted back to front on one canvas: the face covers the whole area, so everything else must
    // come after it.
    Canvas c(1024, 92);
    auto& g = c.g;

    // Brushed dark face.
    g.setGradientFill(juce::ColourGradient(Colour(0xff34363a), 0.0f, 0.0f, Colour(0xff1d1e21), 0.0f, 92.0f, false));
    g.fillRect(0.0f, 0.0f, 1024.0f, 92.0f);
    // Gives 46 half-pixel lines, one on every second row, at an alpha of 6 out of 255.
    for (int i = 0; i < 92; i += 2)
    {
        g.setColour(Colour(0x06ffffff));
        g.fillRect(0.0f, static_cast<float>(i), 1024.0f, 0.5f);
    }
    g.setColour(Colour(0x50ffffff));
    g.fillRect(0.0f, 0.0f, 1024.0f, 0.75f);
    g.setColour(Colour(0xa0000000));
    g.fillRect(0.0f, 91.0f, 1024.0f, 1.0f);

    // Rack ears with their mounting slots.
    for (float x : {0.0f, 1000.0f})
    {
        g.setGradientFill(juce::ColourGradient(Colour(0xff44464b), x, 0.0f, Colour(0xff2a2b2e), x, 92.0f, false));
        g.fillRect(x, 0.0f, 24.0f, 92.0f);
        g.setColour(Colour(0x80000000));
        // The dark edge lies on the panel side of each ear: from 24 for the left one, and from
        // 999.25 to 1000, where the right one begins. The exact comparison works because x comes
        // straight from the list.
        g.fillRect(x == 0.0f ? 24.0f : 999.25f, 0.0f, 0.75f, 92.0f);
        screwSlot(g, x + 12.0f, 16.0f);
        screwSlot(g, x + 12.0f, 76.0f);
    }

    // Name plate.
    g.setColour(Colour(0xffe8e6df));
    g.setFont(legendFont(22.0f));
    g.drawText("Nuv", Rectangle<float>(32.0f, 24.0f, 52.0f, 26.0f), juce::Justification::centredLeft, false);
    g.setColour(Colour(0xffd0352b));
    g.fillRect(33.0f, 52.0f, 40.0f, 1.5f);
    g.setColour(Colour(0xffa8a8a2));
    g.setFont(legendFont(6.0f));
    g.drawText("VEK MODULE", Rectangle<float>(32.0f, 55.0f, 56.0f, 8.0f), juce::Justification::centredLeft, false);

    // Settings button well and the gain knob's scale.
    recess(g, Rectangle<float>(87.0f, 27.0f, 34.0f, 34.0f), 17.0f, Colour(0xff17181a));
    legend(g, "SETUP", 104.0f, 66.0f, 6.0f);
    const float kcx = 153.0f, kcy = 44.0f;
    g.setColour(Colour(0xffbdbdb6));
    for (int i = 0; i <= 10; ++i)
    {
        // The angle runs clockwise from straight up, hence sine for x and minus cosine for y,
        // which grows downwards. It goes from 1.2 pi at i = 0 through 2 pi, the top, at i = 5 to
        // 2.8 pi at i = 10, a sweep of 288 degrees. drawKnobStrip uses the same 1.2 and 1.6;
        // change both together, or the pointer no longer meets the marks.
        const float a = juce::MathConstants<float>::pi * (1.2f + 1.6f * static_cast<float>(i) / 10.0f);
        // Marks 0, 5 and 10 start further in and are drawn thicker below.
        const float r0 = (i % 5 == 0) ? 18.0f : 18.5f, r1 = 21.0f;
        g.drawLine(kcx + r0 * std::sin(a), kcy - r0 * std::cos(a), kcx + r1 * std::sin(a), kcy - r1 * std::cos(a),
                   (i % 5 == 0) ? 1.0f : 0.6f);
    }
    legend(g, "VOLUME", kcx, 67.0f, 6.0f);
    legend(g, "MIN", kcx - 20.0f, 72.0f, 4.5f, Colour(0xff9a9a94));
    legend(g, "MAX", kcx + 20.0f, 72.0f, 4.5f, Colour(0xff9a9a94));

    // Group dividers.
    g.setColour(Colour(0x70000000));
    for (float x : {196.0f, 404.0f, 546.0f, 710.0f, 906.0f})
        g.fillRect(x, 10.0f, 0.75f, 72.0f);
    g.setColour(Colour(0x22ffffff));
    // These are the positions above plus 0.75, the width of the dark line, so each light line
    // touches its dark one on the right.
    for (float x : {196.75f, 404.75f, 546.75f, 710.75f, 906.75f})
        g.fillRect(x, 10.0f, 0.5f, 72.0f);

    // LCD bezel and window.
    g.setColour(Colour(0xff0a0a0b));
    g.fillRoundedRectangle(227.0f, 18.0f, 154.0f, 54.0f, 3.0f);
    g.setGradientFill(juce::ColourGradient(Colour(0xff2c2d30), 0.0f, 19.0f, Colour(0xff121214), 0.0f, 71.0f, false));
    g.fillRoundedRectangle(228.0f, 19.0f, 152.0f, 52.0f, 2.5f);
    g.setColour(Colour(0xff202020));
    // Only an empty window is painted, set 7 pixels inside the bezel on all four sides; the
    // characters are not part of this picture.
    g.fillRect(234.0f, 25.0f, 140.0f, 40.0f);
    g.setColour(Colour(0x28ffffff));
    g.drawRoundedRectangle(227.0f, 18.0f, 154.0f, 54.0f, 3.0f, 0.5f);

    // Cursor keys: left, right, up above; write, page, down below.
    arrow(g, 442.0f, 11.5f, 0);
    arrow(g, 476.0f, 11.5f, 1);
    arrow(g, 510.0f, 11.5f, 2);
    // The arrows at 442 and 476 share this legend, so it is centred midway, at 459. The small
    // TRACK legend at 663 sits the same way between 646 and 680.
    legend(g, "PARAMETER", 459.0f, 2.0f, 4.5f, Colour(0xff9a9a94));
    legend(g, "VALUE", 510.0f, 2.0f, 4.5f, Colour(0xff9a9a94));
    legend(g, "WRITE", 442.0f, 75.0f);
    legend(g, "PAGE", 476.0f, 75.0f);
    arrow(g, 510.0f, 78.5f, 3);

    // Mode keys: their legends, the LED wells above the lower row.
    legend(g, "SYSTEM", 578.0f, 8.0f);
    legend(g, "EFFECTS", 612.0f, 8.0f);
    legend(g, "TRACK", 663.0f, 2.0f, 4.5f, Colour(0xff9a9a94));
    arrow(g, 646.0f, 11.5f, 3);
    arrow(g, 680.0f, 11.5f, 2);
    // Each well is 10 x 8, the size of one drawLedStrip frame, so a frame placed at the same
    // corner fits it exactly.
    for (float x : {560.0f, 594.0f, 628.0f, 662.0f})
        recess(g, Rectangle<float>(x, 42.0f, 10.0f, 8.0f), 1.5f, Colour(0xff140605));
    legend(g, "SOUND", 578.0f, 75.0f);
    legend(g, "PRESET", 612.0f, 75.0f);
    legend(g, "EDIT", 646.0f, 75.0f);
    legend(g, "TRACK", 680.0f, 75.0f);

    // Memory-card slot.
    legend(g, "MEMORY CARD", 836.0f, 52.0f, 6.0f);
    g.setColour(Colour(0xff0c0c0d));
    g.fillRoundedRectangle(776.0f, 60.0f, 120.0f, 14.0f, 2.0f);
    g.setColour(Colour(0x30ffffff));
    g.drawRoundedRectangle(776.0f, 60.0f, 120.0f, 14.0f, 2.0f, 0.5f);
    g.setColour(Colour(0xff000000));
    g.fillRect(780.0f, 64.0f, 112.0f, 6.0f);
    g.setColour(Colour(0xff2a2a2c));
    // Ends at 70, flush with the bottom of the black opening, which is 64 + 6.
    g.fillRect(780.0f, 69.25f, 112.0f, 0.75f);

    // Model lettering on the right.
    g.setColour(Colour(0xffe8e6df));
    g.setFont(legendFont(16.0f));
    g.drawText("VEK", Rectangle<float>(918.0f, 34.0f, 70.0f, 20.0f), juce::Justification::centredLeft, false);
    g.setColour(Colour(0xffa8a8a2));
    g.setFont(legendFont(5.0f));
    g.drawText("SAMPLE PLAYBACK", Rectangle<float>(918.0f, 55.0f, 74.0f, 7.0f), juce::Justification::centredLeft,
               false);
    g.drawText("SYNTHESIZER", Rectangle<float>(918.0f, 62.0f, 74.0f, 7.0f), juce::Justification::centredLeft, false);
    // This copies a handle, not the pixels: Image shares them by reference count, so they outlive
    // the Canvas.
    return c.image;
}

// A key cap of 34 x 14 design pixels in the state 0 normal, 1 over, 2 down.
juce::Image drawKey(bool cursorKey, int state)
{
    Canvas c(34, 14);
    auto& g = c.g;
    // Cursor keys get light caps, the others dark ones.
    Colour top = cursorKey ? Colour(0xffb9bcc0) : Colour(0xff55585e);
    Colour bottom = cursorKey ? Colour(0xff8b8e93) : Colour(0xff36383c);
    if (state == 1)
    {
        top = top.brighter(0.18f);
        bottom = bottom.brighter(0.18f);
    }
    else if (state == 2)
    {
        // The top darkens more than the bottom, so the gradient of a pressed key is flatter.
        top = top.darker(0.35f);
        bottom = bottom.darker(0.25f);
    }
    // A pressed cap moves down and loses half that distance in height: its top goes from 0.8 to
    // 1.4 and its bottom from 12.8 to 13.1, still inside the base of 14.
    const float drop = state == 2 ? 0.6f : 0.0f;
    g.setColour(Colour(0xff070708));
    g.fillRoundedRectangle(0.0f, 0.0f, 34.0f, 14.0f, 2.5f);
    const Rectangle<float> cap(1.0f, 0.8f + drop, 32.0f, 12.0f - drop * 0.5f);
    g.setGradientFill(juce::ColourGradient(top, 0.0f, cap.getY(), bottom, 0.0f, cap.getBottom(), false));
    g.fillRoundedRectangle(cap, 2.0f);
    // A pressed key gets no light line along its top, which helps it look sunken.
    if (state != 2)
    {
        g.setColour(Colour(0x50ffffff));
        g.fillRoundedRectangle(cap.getX() + 1.5f, cap.getY() + 0.5f, cap.getWidth() - 3.0f, 0.7f, 0.35f);
    }
    g.setColour(Colour(0x60000000));
    g.drawRoundedRectangle(cap, 2.0f, 0.5f);
    return c.image;
}

// The settings gear or the close cross on a round 32 x 32 button.
juce::Image drawRoundButton(bool gear, int state)
{
    Canvas c(32, 32);
    auto& g = c.g;
    Colour face = Colour(0xff3d4044);
    if (state == 1)
        face = face.brighter(0.25f);
    else if (state == 2)
        face = face.darker(0.4f);
    // Both ends of the gradient derive from the face colour already adjusted for the state, so the
    // whole disc follows it.
    g.setGradientFill(juce::ColourGradient(face.brighter(0.2f), 0.0f, 2.0f, face.darker(0.3f), 0.0f, 30.0f, false));
    g.fillEllipse(2.0f, 2.0f, 28.0f, 28.0f);
    g.setColour(Colour(0x70000000));
    g.drawEllipse(2.0f, 2.0f, 28.0f, 28.0f, 0.75f);
    const Colour ink = state == 2 ? Colour(0xffb0b0aa) : Colour(0xffe2e2dc);
    g.setColour(ink);
    // When pressed, the symbol sinks by half a pixel while the disc stays in place.
    const float cx = 16.0f, cy = state == 2 ? 16.5f : 16.0f;
    if (gear)
    {
        juce::Path p;
        constexpr int teeth = 8;
        for (int i = 0; i < teeth * 4; ++i)
        {
            const float a = juce::MathConstants<float>::twoPi * static_cast<float>(i) / (teeth * 4);
            // Each tooth takes four of the 32 points: two at radius 9 for its top, then two at 6.8
            // for the gap after it.
            const float r = (i % 4 < 2) ? 9.0f : 6.8f;
            const float x = cx + r * std::sin(a), y = cy - r * std::cos(a);
            if (i == 0)
                p.startNewSubPath(x, y);
            else
                p.lineTo(x, y);
        }
        p.closeSubPath();
        p.addEllipse(cx - 3.0f, cy - 3.0f, 6.0f, 6.0f);
        // Even-odd filling turns the inner circle into a hole through which the disc shows;
        // non-zero winding could fill it.
        p.setUsingNonZeroWinding(false);
        g.fillPath(p);
    }
    else
    {
        g.drawLine(cx - 6.0f, cy - 6.0f, cx + 6.0f, cy + 6.0f, 2.2f);
        g.drawLine(cx + 6.0f, cy - 6.0f, cx - 6.0f, cy + 6.0f, 2.2f);
    }
    return c.image;
}

juce::Image drawKnobStrip()
{
    // Frame k occupies the 128 pixel rows from 128 * k on.
    juce::Image image(juce::Image::ARGB, 128, 128 * kKnobFrames, true);
    Graphics g(image);
    const float cx = 16.0f, cy = 16.0f;
    for (int k = 0; k < kKnobFrames; ++k)
    {
        // Restores the transform at the end of each pass; otherwise the transforms would pile up
        // and each frame would be scaled again.
        juce::Graphics::ScopedSaveState save(g);
        // The shift follows the scale, so it counts picture pixels: frame 2 starts at row 256, not
        // at 1024.
        g.addTransform(juce::AffineTransform::scale(kScale).translated(0.0f, 128.0f * static_cast<float>(k)));
        g.setColour(Colour(0x80000000));
        g.fillEllipse(cx - 15.5f, cy - 14.5f, 31.0f, 31.0f);
        g.setGradientFill(
            juce::ColourGradient(Colour(0xff4b4e53), cx, cy - 15.0f, Colour(0xff18191b), cx, cy + 15.0f, false));
        g.fillEllipse(cx - 15.0f, cy - 15.0f, 30.0f, 30.0f);
        // Frame 0 points to the scale's first mark, frame 50 straight up and frame 100 to the last
        // mark. The divisor is fixed, so the strip ends exactly on the last mark when kKnobFrames
        // is 101.
        const float turn = juce::MathConstants<float>::pi * (1.2f + 1.6f * static_cast<float>(k) / 100.0f);
        // Knurling turns with the knob.
        g.setColour(Colour(0x40000000));
        for (int i = 0; i < 30; ++i)
        {
            // The 30 ridges stand 12 degrees apart, counted from the pointer's angle.
            const float a = turn + juce::MathConstants<float>::twoPi * static_cast<float>(i) / 30.0f;
            g.drawLine(cx + 12.5f * std::sin(a), cy - 12.5f * std::cos(a), cx + 14.8f * std::sin(a),
                       cy - 14.8f * std::cos(a), 0.6f);
        }
        // The gradients do not use turn, so the light keeps coming from above while the ridges and
        // pointer move.
        g.setGradientFill(
            juce::ColourGradient(Colour(0xff5c5f65), cx, cy - 11.0f, Colour(0xff2a2c2f), cx, cy + 11.0f, false));
        g.fillEllipse(cx - 11.0f, cy - 11.0f, 22.0f, 22.0f);
        g.setColour(Colour(0x30ffffff));
        g.drawEllipse(cx - 11.0f, cy - 11.0f, 22.0f, 22.0f, 0.5f);
        g.setColour(Colour(0xfff2f2ea));
        g.drawLine(cx + 3.5f * std::sin(turn), cy - 3.5f * std::cos(turn), cx + 10.0f * std::sin(turn),
                   cy - 10.0f * std::cos(turn), 1.6f);
    }
    return image;
}

juce::Image drawLedStrip()
{
    juce::Image image(juce::Image::ARGB, 40, 32 * kLedFrames, true);
    Graphics g(image);
    const Colour dark(0xff3a0d0a), lit(0xffff4233);
    for (int k = 0; k < kLedFrames; ++k)
    {
        juce::Graphics::ScopedSaveState save(g);
        g.addTransform(juce::AffineTransform::scale(kScale).translated(0.0f, 32.0f * static_cast<float>(k)));
        // Runs from 0 in the first frame to 1 in the last, whatever the number of frames.
        // kLedFrames must be at least 2, or this divides by zero.
        const float t = static_cast<float>(k) / static_cast<float>(kLedFrames - 1);
        const Colour body = dark.interpolatedWith(lit, t);
        // The brightening at the top grows with t, while the darkening at the bottom is the same
        // in each frame.
        g.setGradientFill(
            juce::ColourGradient(body.brighter(0.3f * t), 5.0f, 1.0f, body.darker(0.3f), 5.0f, 8.0f, false));
        g.fillRoundedRectangle(0.5f, 0.5f, 9.0f, 7.0f, 1.5f);
        // The unlit frame gets no highlight; in later ones its alpha grows up to 0.7.
        if (t > 0.0f)
        {
            g.setColour(Colour(0xffffd8d0).withAlpha(0.7f * t));
            g.fillRoundedRectangle(2.5f, 1.5f, 5.0f, 1.5f, 0.75f);
        }
        g.setColour(Colour(0x90000000));
        g.drawRoundedRectangle(0.5f, 0.5f, 9.0f, 7.0f, 1.5f, 0.5f);
    }
    return image;
}
} // namespace

// Paints anew on each call, which is costly for the strips; get avoids the repetition.
juce::Image draw(Picture picture)
{
    switch (picture)
    {
    case Picture::background: return drawBackground();
    case Picture::cursorKeyNormal: return drawKey(true, 0);
    case Picture::cursorKeyOver: return drawKey(true, 1);
    case Picture::cursorKeyDown: return drawKey(true, 2);
    case Picture::functionKeyNormal: return drawKey(false, 0);
    case Picture::functionKeyOver: return drawKey(false, 1);
    case Picture::functionKeyDown: return drawKey(false, 2);
    case Picture::settingsNormal: return drawRoundButton(true, 0);
    case Picture::settingsOver: return drawRoundButton(true, 1);
    case Picture::settingsDown: return drawRoundButton(true, 2);
    case Picture::closeNormal: return drawRoundButton(false, 0);
    case Picture::closeOver: return drawRoundButton(false, 1);
    case Picture::closeDown: return drawRoundButton(false, 2);
    case Picture::knobStrip: return drawKnobStrip();
    case Picture::ledStrip: return drawLedStrip();
    }
    // A value outside the enum gives a null image, for which isValid is false.
    return {};
}

juce::Image get(Picture picture)
{
    // A hash code of our own per picture: "Nuv" in the top bytes, the picture number below.
    const auto hash = static_cast<juce::int64>(0x4e75760000LL + static_cast<int>(picture));
    // The cache serves the whole process and may drop pictures that nobody holds any more, so a
    // later call can paint one again.
    auto image = juce::ImageCache::getFromHashCode(hash);
    if (image.isValid())
        return image;
    image = draw(picture);
    juce::ImageCache::addImageToCache(image, hash);
    // The returned image shares its pixels with the cached one, so drawing into it would change
    // the picture for later callers too.
    return image;
}

} // namespace vek::panelart
