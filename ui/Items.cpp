/*
 * Converts between the stored byte of a parameter item and its value, steps that value and renders
 * it as display text. The item's display type drives all of this: fieldOf gives the bits that
 * extractValue reads and insertValue replaces, stepValue chooses signed or unsigned limits, and
 * valueText picks the format. stepValue also calls valueText, because it jumps over a neighbour
 * that would look the same on the display. The code here keeps no state between calls.
 */
#include "ui/Items.h"

#include <cstdlib>

#include "common/Arith.h"

namespace vek::ui {

namespace {

char digit(std::int32_t x) { return static_cast<char>('0' + (x % 10)); }

// |v| without the overflow of abs(INT32_MIN).
std::int32_t magnitude(std::int32_t v) noexcept { return v >= 0 ? v : v == INT32_MIN ? INT32_MAX : -v; }

std::int32_t lowByteSigned(std::int32_t v) noexcept { return wrap8(v); }

// 8.5 times v with the half rounded towards zero, which spreads a 4-bit value over 0..127: 15
// gives 120 + 7 = 127.
std::int32_t eightAndAHalf(std::int32_t v) noexcept { return wrapAdd32(wrapMul32(8, v), v / 2); }

// Must name the same types as the signed rows of fieldOf; otherwise extractValue could return a
// negative value that stepValue then limits as an unsigned byte.
bool isSignedType(int t) noexcept { return t == 1 || t == 3 || t == 12 || t == 13 || t == 23 || t == 24 || t == 27; }

// Sign-extends four bits: flipping bit 3 and subtracting 8 turns 15 into 7 - 8 = -1 and leaves 7
// as 15 - 8 = 7.
std::int32_t signedNibble(std::uint32_t v) noexcept { return static_cast<std::int32_t>((v & 15u) ^ 8u) - 8; }

struct Field
{
    std::uint8_t mask; // bits of the stored byte that hold the value
    std::uint8_t shift;
    bool signedValue;
};

Field fieldOf(const Item& item) noexcept
{
    switch (item.displayType)
    {
    case 1:
    case 3:
    case 12:
    case 13: return {0xFF, 0, true};
    case 2:
    case 14:
    case 28: return {0x7F, 0, false};
    case 5: return item.descriptorAddress == kEffectTypeItem ? Field{0x1F, 0, false} : Field{0xFF, 0, false};
    case 7: return item.max < 16 ? Field{0x0F, 0, false} : Field{0x7F, 0, false};
    case 8:
    case 22:
    case 26: return {0x0F, 0, false};
    case 9:
    case 21:
    case 25: return {0xF0, 4, false};
    case 10: return {0xE0, 5, false};
    case 15: return {0x80, 7, false};
    case 19: return {0x30, 4, false};
    case 20: return {0xC0, 6, false};
    case 23:
    case 27: return {0xF0, 4, true};
    case 24: return {0x0F, 0, true};
    case 30: return {0x3F, 0, false};
    default: return {0xFF, 0, false};
    }
}

} // namespace

std::uint8_t tableValue(const FirmwareImage& image, std::int32_t index) noexcept
{
    // A negative index wraps in the unsigned sum and reads ahead of the table, -1 giving the byte
    // before entry 0, which is why stepValue tests its indices first.
    return byteAtOffset(image, kValueTableOffset + static_cast<std::uint32_t>(index));
}

std::int32_t extractValue(const Item& item, std::uint8_t stored)
{
    const Field f = fieldOf(item);
    const std::uint32_t bits = (std::uint32_t{stored} & f.mask) >> f.shift;
    if (!f.signedValue)
        return static_cast<std::int32_t>(bits);
    // A signed field is either the full byte or one nibble: type 23 with 0xF5 stored gives bits 15
    // and so -1.
    return f.mask == 0xFF ? static_cast<std::int32_t>(static_cast<std::int8_t>(stored)) : signedNibble(bits);
}

std::uint8_t insertValue(const Item& item, std::uint8_t oldStored, std::int32_t value)
{
    const Field f = fieldOf(item);
    // The mask cuts off the sign bits of a negative value after the shift: -1 for type 23 becomes
    // 0xF0, and an old byte of 0x35 turns into 0xF5.
    const std::uint32_t v = (static_cast<std::uint32_t>(value) << f.shift) & f.mask;
    return static_cast<std::uint8_t>((oldStored & ~f.mask) | v);
}

// Takes one step and stays at the limit once there; a direction of 0 counts as up. For types 2 and
// 3 one neighbour with the same text is passed first, so a call can move the value by two.
std::int32_t stepValue(const FirmwareImage& image, const Item& item, std::int32_t value, std::int32_t direction)
{
    const int type = item.displayType;
    const bool isSigned = isSignedType(type);
    const std::int32_t lo = isSigned ? item.min : (item.min & 0xFF);
    const std::int32_t hi = isSigned ? item.max : (item.max & 0xFF);
    std::int32_t v = value;
    const std::int32_t d = direction;

    // Values that show the same text are skipped, but only towards a value the item can hold: a
    // skip below the minimum would wrap the unsigned step around to the top of the range.
    if (type == 2 || type == 3)
    {
        const std::int64_t target = std::int64_t{v} + d;
        const bool inRange = target >= lo && target <= hi;
        // T has no entries below index 0: the byte before it (reached from 0 going down) belongs to
        // other data and says nothing about the texts.
        const auto sameTableValue = [&](std::int32_t i, std::int32_t j) {
            return i >= 0 && j >= 0 && tableValue(image, i) == tableValue(image, j);
        };
        // Equal table values are not always equal texts: -00 and +00 differ, and so do the pan's own
        // minimum text and the value next to it. A step skips only a value that shows the same.
        if (inRange && valueText(image, item, v) == valueText(image, item, wrapAdd32(v, d)))
        {
            if (type == 3 && v < 0)
            {
                // Below zero T is indexed by magnitude, so the sign of the step flips: from -5
                // going up, entries 5 and 4 are compared, and if they are equal v becomes -4 and
                // the step below ends at -3.
                if (sameTableValue(wrapNeg32(v), wrapSub32(wrapNeg32(v), d)))
                    v = wrapAdd32(v, d);
            }
            else if (!(d > 0 && v == 127))
            {
                if (sameTableValue(v, wrapAdd32(v, d)))
                    v = wrapAdd32(v, d);
            }
        }
    }

    if (isSigned)
    {
        std::int32_t r;
        if (d >= 0)
            r = v < item.max ? v + 1 : item.max;
        else
            r = v > item.min ? v - 1 : item.min;
        return lowByteSigned(r);
    }
    const std::int32_t u = v & 0xFF;
    if (d >= 0)
        return u < hi ? u + 1 : u;
    return u > lo ? u - 1 : u;
}

int valueWidth(std::int32_t max) noexcept
{
    const std::int32_t m = max & 0xFF;
    return m < 10 ? 1 : m < 100 ? 2 : 3;
}

// Zero-padded to n places, n not negative. Digits beyond the width are lost from the left (123 in
// two places is "23"), and zero or a negative number gives all zeros.
std::string nDigitNumber(std::int32_t x, int n)
{
    std::string s(static_cast<std::size_t>(n), '0');
    if (x > 0 && n >= 1)
    {
        s[static_cast<std::size_t>(n - 1)] = digit(x);
        if (n >= 2 && x >= 10)
            s[static_cast<std::size_t>(n - 2)] = digit(x / 10);
        if (n >= 3 && x >= 100)
            s[static_cast<std::size_t>(n - 3)] = digit(x / 100);
    }
    return s;
}

std::string twoDigitNumber(std::int32_t x)
{
    std::string s = "00";
    if (x > 0)
    {
        s[1] = digit(x);
        if (x >= 10)
            s[0] = digit(x / 10);
    }
    return s;
}

std::string threeDigitNumber(std::int32_t x) { return nDigitNumber(x, 3); }

std::string tableValueText(const FirmwareImage& image, std::int32_t value)
{
    std::string s(1, value < 0 ? '-' : '+');
    s += twoDigitNumber(tableValue(image, magnitude(value)));
    return s;
}

std::string noteName(const FirmwareImage& image, std::int32_t key)
{
    const std::int32_t k = key < 21 ? 21 : key > 108 ? 108 : key;
    // Counted from key 21, the lowest accepted: key 61 gives 40 % 12 = 4, one of the sharps, and
    // octave (61 - 12) / 12 = 4.
    const std::int32_t i = (k - 21) % 12;
    std::string s(3, ' ');
    s[0] = static_cast<char>(byteAtOffset(image, kNoteLettersOffset + static_cast<std::uint32_t>(i)));
    s[1] = static_cast<char>('0' + (k - 12) / 12);
    if (i == 1 || i == 4 || i == 6 || i == 9 || i == 11)
        s[2] = '#';
    return s;
}

std::string valueText(const FirmwareImage& image, const Item& item, std::int32_t v)
{
    const int n = valueWidth(item.max);
    const std::int32_t d = item.descriptorAddress;
    switch (item.displayType)
    {
    case 0:
    case 14:
    case 30:
        if (d == kFineTuneItem && v == item.max)
            return readRomText(image, kFineTuneMaxText, 0);
        if (d == kHourItem && v >= 13)
        {
            std::string s = nDigitNumber(wrapSub32(v, 12), n);
            s += 'H';
            return s;
        }
        return nDigitNumber(v, n);
    case 1:
    case 12:
    case 13:
    {
        std::string s(1, v < 0 ? '-' : '+');
        s += nDigitNumber(magnitude(v), n);
        return s;
    }
    case 2: return twoDigitNumber(tableValue(image, v));
    case 3:
        if (d == kPanItem && v == item.min)
            return readRomText(image, kPanMinText, 0);
        if (d == kZonePanItem && v == item.min)
            return "ZONE";
        return tableValueText(image, v);
    case 5:
    case 8:
    case 9:
    case 15:
    case 19:
    case 20: return optionText(image, item, v);
    case 6: return noteName(image, v);
    case 7: return nDigitNumber(wrapAdd32(v, 1), n);
    case 21:
    case 22: return twoDigitNumber(tableValue(image, eightAndAHalf(v)));
    case 23:
    case 24: return tableValueText(image, lowByteSigned(wrapMul32(18, v)));
    case 25: return threeDigitNumber(eightAndAHalf(v));
    case 26: return twoDigitNumber(v);
    case 27:
    {
        // For v = 7 the steps are 112, then 112 + 14 = 126, and clearing the two low bits gives
        // 124. The sign shows only in the prefix.
        const std::int32_t t = magnitude(lowByteSigned(wrapMul32(v, 16)));
        const std::int32_t u = (t + t / 8) & 0x7C;
        const char* prefix = d == kVelocityItem ? (v < 0 ? "<=" : "> ") : (v < 0 ? "-" : "+");
        std::string s(prefix);
        s += threeDigitNumber(u);
        return s;
    }
    default: return {};
    }
}

} // namespace vek::ui
