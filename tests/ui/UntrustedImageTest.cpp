// The front-panel readers on firmware images nobody vouches for: random, strewn with random bytes,
// truncated or filled. Nothing may fault (the sanitizer tree is the real check) and every result
// stays inside the range its type documents.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "testrom/FirmwareBuilder.h"
#include "testrom/HostileImages.h"
#include "testrom/SyntheticRomSet.h"
#include "testrom/UiData.h"
#include "ui/FirmwareText.h"
#include "ui/Items.h"
#include "ui/PanelDisplay.h"
#include "ui/UiMemory.h"

using namespace vek::ui;
using vek::FirmwareImage;
using vek::kFirmwareBase;
using vek::testrom::HostileImage;
using vek::testrom::TestRandom;

namespace {

// Page numbers run from 0 to 310. driveUi turns number p into the byte offset 4 * p, so the last
// page starts at offset 1240, and it uses 311 itself as the first number out of range.
constexpr int kPageCount = 311;

const FirmwareImage& canonicalImage()
{
    // Built on first use and kept for the rest of the run, so the returned reference stays valid.
    // Both image tests derive their hostile images from it.
    static const FirmwareImage image = vek::testrom::canonicalFirmware().image();
    return image;
}

// The display types whose values are held to -128..127; every other type is held to 0..255.
// checkItem applies the split to stepped values, the round-trip test to extracted ones.
bool isSignedDisplayType(int t) { return t == 1 || t == 3 || t == 12 || t == 13 || t == 23 || t == 24 || t == 27; }

// The display keeps its state between calls, so each text meets the cursor and LEDs the one before
// it left. A failed ASSERT returns from this helper alone, which is why callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void checkDisplay(PanelDisplay& display, const std::string& bytes)
{
    display.write(bytes);
    ASSERT_GE(display.cursor, 0);
    ASSERT_LT(display.cursor, kLcdCells);
    for (std::uint8_t led : display.leds)
        ASSERT_LE(led, 2);
    LcdView view;
    refreshLcdView(display, view);
    // -1 is the one cursor value accepted outside the cells.
    ASSERT_TRUE(view.cursor == -1 || (view.cursor >= 0 && view.cursor < kLcdCells));
}

void checkText(const std::string& text) { ASSERT_LE(text.size(), kMaxTextLength); }

// The limits are those of a 16-bit offset from the firmware base and of fields of 3, 5 and 8 bits:
// a shift up to 7, a width up to 31, a count up to 255.
void checkOptionList(const OptionList& o)
{
    ASSERT_GE(o.textAddress, static_cast<std::int32_t>(kFirmwareBase));
    ASSERT_LE(o.textAddress, static_cast<std::int32_t>(kFirmwareBase + 0xFFFF));
    ASSERT_TRUE(o.firstShift >= 0 && o.firstShift <= 7);
    ASSERT_TRUE(o.charsPerOption >= 0 && o.charsPerOption <= 31);
    ASSERT_TRUE(o.count >= 0 && o.count <= 255);
}

// One item: its fields, option texts, and stepping and value texts under its own display type and
// a random other one (or, with `allTypes`, every display type).
void checkItem(const FirmwareImage& img, const Item& item, TestRandom& random, bool allTypes = false)
{
    ASSERT_LE(item.displayType, 31);
    checkText(item.label);
    if (item.labelAddress == 0)
    {
        ASSERT_TRUE(item.label.empty());
    }
    if (item.isOptionList)
    {
        checkOptionList(item.options);
        ASSERT_EQ(item.min, 0);
        // An empty list has count 0 and so a max of -1, below its min; code that walks min..max
        // must cope with that.
        ASSERT_EQ(item.max, item.options.count - 1);
        const int chars = item.options.charsPerOption;
        // Text may still come back for the four indexes after the last option. With a count of 10,
        // index 13 is held to the width alone, while 14 must read as blanks.
        for (std::int32_t index :
             {-1, 0, 1, item.options.count - 1, item.options.count + 3, item.options.count + 4, INT32_MIN, INT32_MAX})
        {
            const std::string text = optionText(img, item, index);
            ASSERT_LE(text.size(), static_cast<std::size_t>(chars)) << index;
            if (index < 0 || index >= item.options.count + 4)
            {
                // Out of range means a full field of spaces, not an empty string, so the width
                // stays the same for any index.
                ASSERT_EQ(text, std::string(static_cast<std::size_t>(chars), ' ')) << index;
            }
        }
    }
    else
    {
        ASSERT_TRUE(item.min >= -128 && item.min <= 127);
        ASSERT_TRUE(item.max >= 0 && item.max <= 255);
    }

    // Pass 0 keeps the item's own type. With allTypes, passes 1 to 32 set types 0 to 31 in turn;
    // without it, the single further pass draws one of the 32.
    for (int pass = 0; pass < (allTypes ? 33 : 2); ++pass)
    {
        // A copy, so the caller's item keeps its type. The limits, address and options stay those
        // of the original, which pairs them with types they were not read with.
        Item it = item;
        if (pass > 0)
            it.displayType = static_cast<std::uint8_t>(allTypes ? pass - 1 : random.below(32));
        const int type = it.displayType;
        for (int k = 0; k < 6; ++k)
        {
            // Either any integer at all or a value the type can really yield, so stepping and text
            // are tried from both kinds of start.
            const std::int32_t v = random.chance(50) ? random.edgyInt() : extractValue(it, random.byte());
            for (std::int32_t d : {1, -1, random.edgyInt()})
            {
                // The result must lie in the type's range even when v starts far outside it. The
                // item's own min and max are not what is checked here.
                const std::int32_t s = stepValue(img, it, v, d);
                const bool inRange = isSignedDisplayType(type) ? s >= -128 && s <= 127 : s >= 0 && s <= 255;
                ASSERT_TRUE(inRange) << "type " << type << " v " << v << " d " << d << ": " << s;
            }
            const std::string text = valueText(img, it, v);
            checkText(text);
            // Only the types that show firmware texts go past a sign, three digits and an "H".
            const bool firmwareText =
                type == 5 || type == 8 || type == 9 || type == 15 || type == 19 || type == 20
                || ((type == 0 || type == 14 || type == 30) && it.descriptorAddress == kFineTuneItem)
                || (type == 3 && it.descriptorAddress == kPanItem);
            if (!firmwareText)
            {
                ASSERT_LE(text.size(), 5u) << "type " << type << " v " << v;
            }
        }
    }
}

// The stages feed each other: the page walk collects the text addresses and item descriptors that
// later stages sample, so it has to come before them. A fatal failure leaves the rest of this
// image unchecked.
void driveUi(const FirmwareImage& img, TestRandom& random)
{
    PanelDisplay display;

    // Texts: every dictionary word, then arbitrary addresses and depths.
    for (int n = 0; n < 256; ++n)
    {
        // Word n lies 2 * n bytes into the dictionary and holds an offset from the firmware base,
        // not a full address, so the base is added before reading.
        const std::uint16_t word = vek::wordAtOffset(img, kDictionaryOffset + 2u * static_cast<std::uint32_t>(n));
        const std::string text = readRomText(img, static_cast<std::int32_t>(kFirmwareBase + word), 0);
        ASSERT_NO_FATAL_FAILURE(checkText(text));
        ASSERT_NO_FATAL_FAILURE(checkDisplay(display, text));
    }
    for (int k = 0; k < 16; ++k)
    {
        const std::int32_t address =
            random.chance(70) ? static_cast<std::int32_t>(kFirmwareBase + random.below(0x20010)) : random.edgyInt();
        ASSERT_NO_FATAL_FAILURE(checkText(readRomText(img, address, random.chance(70) ? 0 : random.edgyInt())));
    }

    // Pages: every page's items and entries, nested pages followed once each.
    std::set<std::int32_t> descriptors;
    // The walk is a work list, not recursion, so pages nested deeply cannot exhaust the stack. As
    // a set it holds a waiting offset once, however many pages refer to it.
    std::set<std::int32_t> pendingOffsets;
    for (int p = 0; p < kPageCount; ++p)
    {
        const std::vector<std::int32_t> items = readPageItems(img, p);
        ASSERT_LE(items.size(), 255u);
        // -1 may stand among the items in place of an offset; anything else must lie inside the
        // page reference span.
        for (std::int32_t offset : items)
            ASSERT_TRUE(offset == -1 || (offset >= 0 && offset < static_cast<std::int32_t>(kPageRefSpan))) << offset;
        pendingOffsets.insert(4 * p);
    }
    // Page numbers just outside the table and at the ends of the integer range must still give a
    // list of bounded length.
    for (std::int32_t p : {kPageCount, -1, INT32_MAX, INT32_MIN})
        ASSERT_LE(readPageItems(img, p).size(), 255u);
    // Offsets that are no page's start, or lie outside the span, are walked too, so
    // readPageEntries has to accept any integer.
    for (int k = 0; k < 8; ++k)
        pendingOffsets.insert(random.chance(50) ? static_cast<std::int32_t>(random.below(kPageRefSpan))
                                                : random.edgyInt());

    std::set<std::int32_t> visited;
    std::set<std::int32_t> texts;
    while (!pendingOffsets.empty())
    {
        const std::int32_t offset = *pendingOffsets.begin();
        pendingOffsets.erase(pendingOffsets.begin());
        // An offset already taken from the work list can be added again by a later page. Without
        // this check two pages nesting each other would keep the loop going for ever; with it the
        // walk ends, as nested offsets come from a finite span.
        if (!visited.insert(offset).second)
            continue;
        const std::vector<PageEntry> entries = readPageEntries(img, offset);
        // Even an offset outside the span must give at least one entry.
        ASSERT_TRUE(!entries.empty() && entries.size() <= 255u);
        for (const PageEntry& e : entries)
        {
            switch (e.kind)
            {
            case PageEntry::nestedPage:
                // Each kind leaves the field it does not use at a fixed value: address 0 for a
                // nested page, pageOffset -1 for items and texts.
                ASSERT_EQ(e.address, 0);
                ASSERT_TRUE(e.pageOffset >= 0 && e.pageOffset < static_cast<std::int32_t>(kPageRefSpan));
                pendingOffsets.insert(e.pageOffset);
                break;
            case PageEntry::itemDescriptor:
                ASSERT_EQ(e.pageOffset, -1);
                ASSERT_TRUE(
                    isItemWord(static_cast<std::uint16_t>(e.address - static_cast<std::int32_t>(kFirmwareBase))));
                descriptors.insert(e.address);
                break;
            case PageEntry::text:
                ASSERT_EQ(e.pageOffset, -1);
                ASSERT_TRUE(e.address >= static_cast<std::int32_t>(kFirmwareBase)
                            && e.address <= static_cast<std::int32_t>(kFirmwareBase + 0xFFFF));
                texts.insert(e.address);
                break;
            default: FAIL() << "entry kind " << e.kind;
            }
        }
    }

    // A random image makes most entry words texts and items: a sample of each keeps the test short.
    for (std::int32_t address : vek::testrom::spreadSample(texts, 200))
    {
        const std::string text = readRomText(img, address, 0);
        ASSERT_NO_FATAL_FAILURE(checkText(text));
        ASSERT_NO_FATAL_FAILURE(checkDisplay(display, text));
    }

    // Page lists: the canonical one and arbitrary addresses.
    for (int k = 0; k < 6; ++k)
    {
        // The first round uses the canonical address on damaged images as well, where the bytes
        // there may be anything.
        const std::int32_t a = k == 0              ? static_cast<std::int32_t>(vek::testrom::canonical::genericPageList)
                               : random.chance(60) ? static_cast<std::int32_t>(kFirmwareBase + random.below(0x20004))
                                                   : random.edgyInt();
        const PageList list = readPageList(img, a);
        // The word at the list's address is the number of pages less one: 0 means one page, 0xFFFF
        // means 65536. The list is never empty.
        ASSERT_EQ(list.pages.size(), std::size_t{vek::wordAt(img, static_cast<std::uint32_t>(a))} + 1u);
        for (std::int32_t page : list.pages)
            ASSERT_TRUE(page >= 0 && page < kPageCount) << page;
        ASSERT_NO_FATAL_FAILURE(checkOptionList(list.titles));
        for (std::int32_t index : {-1, 0, list.titles.count, list.titles.count + 4})
            ASSERT_LE(optionText(img, list.titles, index).size(), static_cast<std::size_t>(list.titles.charsPerOption));
    }

    // Items: a sample of those the pages reach and of arbitrary addresses; the system settings
    // and the descriptors with rules of their own always.
    for (int k = 0; k < 24; ++k)
        descriptors.insert(random.chance(80)
                               ? static_cast<std::int32_t>(kFirmwareBase + kItemBase + random.below(kItemSpan))
                               : random.edgyInt());
    // The sample is drawn before the system settings are appended, so sampling cannot drop any of
    // those.
    std::vector<std::int32_t> items = vek::testrom::spreadSample(descriptors, 100);
    // Descriptors lie 8 bytes apart: setting 3 is at kSystemSettingItems + 24.
    for (int n = 0; n < kSystemSettingCount; ++n)
        items.push_back(static_cast<std::int32_t>(kSystemSettingItems + 8u * static_cast<std::uint32_t>(n)));
    for (std::int32_t d : items)
    {
        SCOPED_TRACE("descriptor " + std::to_string(d));
        ASSERT_NO_FATAL_FAILURE(checkItem(img, readItem(img, d), random));
    }
    // Reading, stepping or text can depend on the descriptor's address as well as its type, so
    // these are put through all 32 types instead of one random one.
    for (std::int32_t d : {kEffectTypeItem, kFineTuneItem, kHourItem, kPanItem, kZonePanItem, kVelocityItem})
    {
        SCOPED_TRACE("descriptor " + std::to_string(d));
        ASSERT_NO_FATAL_FAILURE(checkItem(img, readItem(img, d), random, true));
    }

    for (int k = 0; k < 8; ++k)
    {
        const std::int32_t key = k == 0 ? INT32_MIN : k == 1 ? INT32_MAX : random.edgyInt();
        const std::string note = noteName(img, key);
        // Any key, however extreme, gives three characters: the digit stands second and the sharp
        // sign, or a space, last.
        ASSERT_EQ(note.size(), 3u);
        ASSERT_TRUE(note[1] >= '0' && note[1] <= '8');
        ASSERT_TRUE(note[2] == ' ' || note[2] == '#');
        const std::string table = tableValueText(img, key);
        ASSERT_EQ(table.size(), 3u);
        ASSERT_TRUE(table[0] == '+' || table[0] == '-');
    }
}

void checkSoundName(const SoundRecord& sound)
{
    const std::string name = soundName(sound);
    ASSERT_EQ(name.size(), 16u);
    // The cast matters where char is signed: a byte of 0x80 would compare as -128 and pass the
    // limit.
    for (char c : name)
        ASSERT_LE(static_cast<unsigned char>(c), 0x7Fu);
}

// Tells by address whether p points into the array, so an equal record stored elsewhere does not
// count.
template <typename Array>
bool holds(const Array& a, const SoundRecord* p)
{
    return p >= a.data() && p < a.data() + a.size();
}

// Checks the memory as built first and only then changes it, since the later steps overwrite
// tracks, settings, sounds and presets.
void driveMemory(const FirmwareImage& img, TestRandom& random)
{
    UiMemory memory(img);
    for (int n = 0; n < kSystemSettingCount; ++n)
        if (isBoolSetting(n))
        {
            ASSERT_LE(memory.systemSettings[static_cast<std::size_t>(n)], 1) << n;
        }
    ASSERT_LE(memory.effectType, 0x1F);
    for (const auto& s : memory.internalSounds)
        ASSERT_NO_FATAL_FAILURE(checkSoundName(s));
    for (const auto& s : memory.moreFactorySounds)
        ASSERT_NO_FATAL_FAILURE(checkSoundName(s));
    const SoundRecord init = initSound(img);
    ASSERT_NO_FATAL_FAILURE(checkSoundName(init));
    // The last two of the 16 characters. The check above has to come first, as substr throws on a
    // name shorter than 14.
    EXPECT_EQ(soundName(init).substr(14), "00");
    for (const Preset& p : memory.presets)
        ASSERT_EQ(p.name.size(), 16u);
    // The result is dropped: what counts is that any effect number returns without a fault.
    for (int k = 0; k < 4; ++k)
        (void)effectDefaults(img, k == 0 ? INT32_MIN : random.edgyInt());

    // Any track block picks one of the stored sounds.
    for (int k = 0; k < 64; ++k)
    {
        // The first 19 rounds give entries -1 to 17, one beyond each end of the 17 tracks; the
        // rest are arbitrary.
        const int entry = k < 19 ? k - 1 : random.edgyInt();
        // Clamped only to choose the track to fill, so -1 fills track 0 and 17 fills track 16.
        // trackSound below gets the entry unclamped and must deal with it itself.
        TrackEntry& e = memory.tracks[static_cast<std::size_t>(std::clamp(entry, 0, 16))];
        e.usesEditBuffer = random.chance(20);
        e.blockB.bank = random.byte();
        e.blockB.number = random.byte();
        // The address is taken because the result must be a record living in this memory, not
        // merely one with equal content.
        const SoundRecord* s = &trackSound(memory, entry);
        ASSERT_TRUE(s == &memory.editBuffer || holds(memory.internalSounds, s) || holds(memory.factorySounds, s)
                    || holds(memory.moreFactorySounds, s));
        ASSERT_NO_FATAL_FAILURE(checkSoundName(*s));
    }

    // A reset gives the freshly built memory back, whatever was changed.
    for (auto& s : memory.systemSettings)
        s = random.byte();
    // Flipping every bit is sure to change the byte, which a random value might not.
    memory.editBuffer[random.below(204)] ^= 0xFF;
    // Two characters cannot equal a built name, as those were all found to be 16 long.
    memory.presets[random.below(80)].name = "XX";
    memory.reset();
    const UiMemory fresh(img);
    EXPECT_EQ(memory.systemSettings, fresh.systemSettings);
    EXPECT_EQ(memory.editBuffer, fresh.editBuffer);
    EXPECT_EQ(memory.presets, fresh.presets);
    EXPECT_EQ(memory.tracks, fresh.tracks);
    EXPECT_EQ(memory.effectParams, fresh.effectParams);
}

void driveAll(const HostileImage& h, std::uint32_t seed)
{
    SCOPED_TRACE(h.name);
    // XOR with a constant keeps different seeds different, while the checks do not start from the
    // very number a seeded image was made with.
    TestRandom random(seed ^ 0x5EEDu);
    ASSERT_NO_FATAL_FAILURE(driveUi(h.image, random));
    ASSERT_NO_FATAL_FAILURE(driveMemory(h.image, random));
}

} // namespace

TEST(UntrustedImage, UiReadersStayInRangeOnTruncatedAndFilledImages)
{
    // Seeds follow the order of the list, so inserting an image changes the random choices for
    // those after it.
    std::uint32_t seed = 1;
    for (const HostileImage& h : vek::testrom::fixedHostileImages(canonicalImage()))
        driveAll(h, seed++);
}

TEST(UntrustedImage, UiReadersStayInRangeOnSeededImages)
{
    // The seed fixes both the image and the checks' random choices, so a failing round can be
    // repeated from its number. A fatal failure ends that image's round only; the loop goes on to
    // the next.
    for (std::uint32_t seed = 0; seed < 24; ++seed)
        driveAll(vek::testrom::seededHostileImage(canonicalImage(), seed), seed);
}

// The value bits of every display type: what extractValue reads, insertValue puts back unchanged,
// and an extracted value lies in the type's range.
TEST(UntrustedImage, EveryStoredByteRoundTripsThroughEveryDisplayType)
{
    // Needs no firmware image: the item is filled in by hand, and the address, type and max are
    // varied, giving 2 * 32 * 3 * 256 = 49152 round trips.
    for (std::int32_t descriptor : {0xC07000, kEffectTypeItem})
    {
        for (int type = 0; type < 32; ++type)
        {
            for (int max : {9, 99, 255})
            {
                Item it;
                it.descriptorAddress = descriptor;
                it.displayType = static_cast<std::uint8_t>(type);
                it.max = max;
                for (int stored = 0; stored < 256; ++stored)
                {
                    const auto b = static_cast<std::uint8_t>(stored);
                    const std::int32_t v = extractValue(it, b);
                    ASSERT_TRUE(isSignedDisplayType(type) ? v >= -128 && v <= 127 : v >= 0 && v <= 255)
                        << "type " << type << " stored " << stored;
                    // The value goes back into the byte it came from, so bits the type does not
                    // show must survive as well as the value's own.
                    ASSERT_EQ(insertValue(it, b, v), b) << "type " << type << " stored " << stored;
                }
            }
        }
    }
}

// Dictionary words made of nothing but escapes of themselves add no text, so the output cap never
// stops them: 64 steps at each of five levels are 64^5 steps. The whole expansion has a budget.
TEST(UntrustedImage, WordsOfNothingButEscapesReadAsEmptyAtOnce)
{
    vek::testrom::FirmwareBuilder b;
    std::vector<std::uint8_t> escapes;
    for (int i = 0; i < 64; ++i)
    {
        // Each pair is the escape and the word number 0, so the 64 pairs fill 128 bytes.
        escapes.push_back(static_cast<std::uint8_t>(kTextEscape));
        escapes.push_back(0);
    }
    b.putBytes(0xC0B000, escapes, "word 0: escapes of itself");
    // This closes the loop: word 0 leads back to the very text that refers to it.
    b.putWord(kFirmwareBase + kDictionaryOffset, 0xB000, "dictionary word 0");
    const FirmwareImage& img = b.image();
    EXPECT_EQ(readRomText(img, 0xC0B000, 0), "");
    // A depth below 0 is read as 0: it neither nests deeper nor recurses without end.
    EXPECT_EQ(readRomText(img, 0xC0B000, -1), "");
    EXPECT_EQ(readRomText(img, 0xC0B000, INT32_MIN), "");
}
