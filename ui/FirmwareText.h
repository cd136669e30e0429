#pragma once
// Readers of the firmware's front-panel data: dictionary-compressed texts, the page table and page
// lists, item descriptors and 7-bit packed option texts. Everything reads the image through the
// bounded accessors, so a short or foreign image yields zeros, never a fault.
#include <cstdint>
#include <string>
#include <vector>

#include "common/FirmwareImage.h"

namespace vek::ui {

inline constexpr std::uint32_t kDictionaryOffset = 0x5102;
inline constexpr std::uint32_t kPageTableOffset = 0x1BFA4;
inline constexpr std::uint32_t kTextEnd = 0x9F;
inline constexpr std::uint32_t kTextEscape = 0x9E;
// No display text needs more than a few dozen bytes; the cap stops a self-referential dictionary
// word from expanding into a billion bytes.
inline constexpr std::size_t kMaxTextLength = 1024;
// Steps across all levels of one read. Escapes at the deepest level add no text, so a word made of
// escapes to itself would otherwise cost about 10^9 steps while producing nothing.
inline constexpr int kMaxTextSteps = 1 << 17;

// Entry-word classes of the page table.
inline constexpr std::uint32_t kPageRefBase = 0xD926;
inline constexpr std::uint32_t kPageRefSpan = 1244; // offsets 0..1243
inline constexpr std::uint32_t kItemBase = 0x6DFA;
inline constexpr std::uint32_t kItemSpan = 3734; // 0x6DFA..0x7C8F

bool isPageReference(std::uint16_t word) noexcept;
bool isItemWord(std::uint16_t word) noexcept;

struct OptionList
{
    std::int32_t textAddress = 0;
    std::int32_t firstShift = 0;
    std::int32_t charsPerOption = 0;
    std::int32_t count = 0;
    bool operator==(const OptionList&) const = default;
};

// The 4-byte option-list header at an image offset.
OptionList readOptionList(const FirmwareImage& image, std::uint32_t offset);

struct PageList
{
    std::vector<std::int32_t> pages;
    OptionList titles;
};

struct PageEntry
{
    enum Kind : std::int32_t
    {
        itemDescriptor = 0,
        nestedPage = 1,
        text = 2
    };
    std::int32_t kind = text;
    std::int32_t address = 0;
    std::int32_t pageOffset = -1;
    bool operator==(const PageEntry&) const = default;
};

struct Item
{
    std::int32_t descriptorAddress = 0;
    std::int32_t location = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    bool isOptionList = false;
    OptionList options;
    std::uint8_t displayType = 0;
    std::uint8_t layout = 0;
    std::int32_t labelAddress = 0;
    std::string label;
    bool redrawPage = false;
    bool hidden = false;
    bool labelOnly = false;
};

// The text at a firmware address; callers pass depth 0. Binary-safe: bytes past the image read as 0.
std::string readRomText(const FirmwareImage& image, std::int32_t address, std::int32_t depth = 0);
PageList readPageList(const FirmwareImage& image, std::int32_t address);
std::vector<std::int32_t> readPageItems(const FirmwareImage& image, std::int32_t pageNumber);
std::vector<PageEntry> readPageEntries(const FirmwareImage& image, std::int32_t pageOffset);
PageEntry classifyEntryWord(std::uint16_t word);
Item readItem(const FirmwareImage& image, std::int32_t descriptorAddress);

// Option text `index` of an option-list item (charsPerOption spaces outside the decoded texts).
// Decoded texts are cached for the life of the process behind one mutex.
std::string optionText(const FirmwareImage& image, const Item& item, std::int32_t index);
std::string optionText(const FirmwareImage& image, const OptionList& options, std::int32_t index);

// The most option lists whose decoded texts are kept, and how many are kept now (tests).
inline constexpr std::size_t kMaxCachedOptionLists = 1024;
std::size_t cachedOptionLists();

} // namespace vek::ui
