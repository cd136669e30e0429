// The front-panel readers on firmware images nobody vouches for (a forged ROM passes recognition
// by its check value alone): texts, page lists, page items and entries, item descriptors, option
// texts and value texts. Nothing may fault, and every result stays within its documented bounds.
//
// Input: four bytes that seed the reader's choices, a mode byte, then either the whole image
// (odd mode) or patches of four bytes each (a 24-bit offset and a value) laid over the canonical
// image (even mode), which keeps the tables' structure for the mutations to work on.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "testrom/HostileImages.h"
#include "ui/FirmwareText.h"
#include "ui/Items.h"
#include "ui/UiMemory.h"

namespace {

using namespace vek::ui;
using vek::fuzz::require;

constexpr int kPageCount = 311;
constexpr std::int32_t kGenericPageList = 0xC07C70;
constexpr std::int32_t kRuledItems[] = {kEffectTypeItem, kFineTuneItem, kHourItem,
                                        kPanItem,        kZonePanItem,  kVelocityItem};

void checkText(const std::string& text) { require(text.size() <= kMaxTextLength, "a text stays within its cap"); }

std::int32_t someAddress(vek::fuzz::Choices& choices)
{
    switch (choices.below(4))
    {
    case 0: return static_cast<std::int32_t>(choices.next()) - (1 << 23);
    case 1: return choices.below(2) == 0 ? INT32_MIN : INT32_MAX;
    default: return static_cast<std::int32_t>(vek::kFirmwareBase + choices.below(0x20010));
    }
}

void readItemFully(const vek::FirmwareImage& image, std::int32_t descriptor, vek::fuzz::Choices& choices)
{
    Item item = readItem(image, descriptor);
    checkText(item.label);
    require(item.displayType <= 31, "a display type is five bits");
    if (item.isOptionList)
    {
        const int chars = std::clamp(item.options.charsPerOption, 0, 31);
        for (std::int32_t index : {-1, 0, item.options.count - 1, item.options.count + 4, INT32_MAX})
            require(optionText(image, item, index).size() <= static_cast<std::size_t>(chars),
                    "an option text has at most its width");
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
            item.displayType = static_cast<std::uint8_t>(choices.below(32));
        for (std::int32_t v : {extractValue(item, static_cast<std::uint8_t>(choices.next())), item.min, item.max,
                               static_cast<std::int32_t>(choices.next()) - (1 << 23)})
        {
            checkText(valueText(image, item, v));
            for (std::int32_t d : {1, -1, 100, INT32_MIN})
            {
                const std::int32_t s = stepValue(image, item, v, d);
                require(s >= -128 && s <= 255, "a stepped value fits the stored byte");
            }
            insertValue(item, static_cast<std::uint8_t>(choices.next()), v);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    vek::fuzz::Choices choices(data);
    const bool raw = (data[4] & 1) != 0;
    data += 5;
    size -= 5;

    // One buffer for every input: the option texts' cache is keyed by the image's place.
    static vek::FirmwareImage image;
    if (raw)
        image.assign(data, data + size);
    else
    {
        image = vek::fuzz::canonicalImage();
        for (std::size_t i = 0; i + 4 <= size; i += 4)
        {
            const std::uint32_t offset = (std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2])
                                         % static_cast<std::uint32_t>(image.size());
            image[offset] = data[i + 3];
        }
    }

    // Texts: a sample of the dictionary's words and of arbitrary addresses. A foreign image's
    // words may expand to their cap of steps each, so the whole dictionary would make every run slow.
    for (int k = 0; k < 16; ++k)
    {
        const std::uint16_t word = vek::wordAtOffset(image, kDictionaryOffset + 2u * choices.below(256));
        checkText(readRomText(image, static_cast<std::int32_t>(vek::kFirmwareBase + word)));
    }
    for (int k = 0; k < 8; ++k)
        checkText(readRomText(image, someAddress(choices), choices.below(4) == 0 ? INT32_MAX : 0));

    // Every page's items and entries, nested pages followed once each.
    std::set<std::int32_t> offsets, visited, descriptors, texts;
    for (int p = 0; p < kPageCount; ++p)
    {
        for (std::int32_t offset : readPageItems(image, p))
            require(offset == -1 || (offset >= 0 && offset < static_cast<std::int32_t>(kPageRefSpan)),
                    "a page item is a page offset or none");
        offsets.insert(4 * p);
    }
    for (std::int32_t p : {-1, kPageCount, INT32_MIN, INT32_MAX})
        require(readPageItems(image, p).size() <= 255, "a page has at most 255 items");
    offsets.insert(static_cast<std::int32_t>(choices.next()));
    while (!offsets.empty())
    {
        const std::int32_t offset = *offsets.begin();
        offsets.erase(offsets.begin());
        if (!visited.insert(offset).second)
            continue;
        const auto entries = readPageEntries(image, offset);
        require(!entries.empty() && entries.size() <= 255, "a page has 1 to 255 entries");
        for (const PageEntry& e : entries)
        {
            if (e.kind == PageEntry::nestedPage)
                offsets.insert(e.pageOffset);
            else if (e.kind == PageEntry::itemDescriptor)
                descriptors.insert(e.address);
            else
                texts.insert(e.address);
        }
    }
    for (std::int32_t address : vek::testrom::spreadSample(texts, 32))
        checkText(readRomText(image, address));

    for (std::int32_t address : {kGenericPageList, someAddress(choices), someAddress(choices)})
    {
        const PageList list = readPageList(image, address);
        for (std::int32_t page : list.pages)
            require(page >= 0 && page < kPageCount, "a listed page exists");
        optionText(image, list.titles, static_cast<std::int32_t>(choices.below(300)) - 1);
    }

    // The items the pages reach (a sample of many), the system settings and the ruled ones.
    std::vector<std::int32_t> items = vek::testrom::spreadSample(descriptors, 64);
    items.insert(items.end(), std::begin(kRuledItems), std::end(kRuledItems));
    for (int n = 0; n < kSystemSettingCount; ++n)
        items.push_back(static_cast<std::int32_t>(kSystemSettingItems + 8u * static_cast<std::uint32_t>(n)));
    items.push_back(someAddress(choices));
    for (std::int32_t d : items)
        readItemFully(image, d, choices);

    for (std::int32_t key : {INT32_MIN, -1, 0, 60, 127, INT32_MAX, static_cast<std::int32_t>(choices.next())})
    {
        require(noteName(image, key).size() == 3, "a note name has three characters");
        require(tableValueText(image, key).size() == 3, "a table value has three characters");
    }
    return 0;
}
