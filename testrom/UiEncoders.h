#pragma once
// Encoders of the firmware's front-panel formats, written from the formats themselves (not from
// the model's readers), so that a misreading shared by both cannot cancel out in the tests.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::testrom {

// A firmware text: the bytes as given, then the end byte 0x9F. Throws when `text` holds 0x9F.
std::vector<std::uint8_t> encodeText(std::string_view text);
// The two-byte escape that inserts dictionary word n; used inside the argument of encodeText.
std::string dictionaryEscape(std::uint8_t n);

// The 7-bit packed option texts. Each option is at most `charsPerOption` characters (7-bit, not
// 0x1F); a shorter option ends with 0x1F followed by one unused bit. The stream's first character
// starts at bit 7 of the text byte for firstShift 1, (firstShift - 1) bits earlier for 2..7, and at
// bit 6 of the byte before for 0. `bytes[lead]` is the byte the header's text word points at.
struct PackedOptions
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t lead = 0;
};
PackedOptions encodeOptionStream(const std::vector<std::string>& options, int charsPerOption, int firstShift);
std::array<std::uint8_t, 4> encodeOptionHeader(std::uint16_t textWord, int firstShift, int charsPerOption, int count);

// An 8-byte item descriptor.
struct ItemSpec
{
    int location = 0;
    int min = 0;
    int max = 0;
    std::uint16_t optionHeader = 0; // image offset 0x7400..0x75FF of an option-list header; 0 = none
    int displayType = 0;
    bool redrawPage = false;
    bool hidden = false;
    bool labelOnly = false;
    int labelPosition = 0; // row * 16 + column
    bool spaceBeforeEquals = false;
    bool spaceAfterEquals = false;
    bool noEquals = false;
    std::uint16_t labelWord = 0; // low 16 bits of the label's address; 0 = no label
};
std::array<std::uint8_t, 8> encodeItem(const ItemSpec& spec);

// Page table entry {word, default index, count}; page-reference words; page lists.
std::array<std::uint8_t, 4> encodePageTableEntry(std::uint16_t word, std::uint8_t defaultIndex, std::uint8_t count);
std::uint16_t pageReferenceWord(int pageNumber);
std::vector<std::uint8_t> encodeWords(const std::vector<std::uint16_t>& words);
std::vector<std::uint8_t> encodePageList(std::uint16_t titlesHeaderOffset,
                                         const std::vector<std::uint16_t>& entryWords);

} // namespace vek::testrom
