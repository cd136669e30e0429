/*
 * Builds the byte images of front-panel records: texts, packed option lists, item descriptors and
 * page tables. Every function is stateless and returns its bytes to the caller, which places them
 * in the image; 16-bit words go out high byte first. An option list takes two steps:
 * encodeOptionStream packs the texts, then encodeOptionHeader records where they lie, with the
 * same shift and width, as the header is what describes the stream's layout. Input that would read
 * back as something else, such as an end byte inside a text, mostly throws std::invalid_argument.
 */
#include "testrom/UiEncoders.h"

#include <stdexcept>

namespace vek::testrom {

namespace {

// Writes bits most significant first from a bit index counted from the top bit of byte 0.
class BitWriter
{
public:
    explicit BitWriter(std::size_t startBit) : bit_(startBit) {}

    void put(std::uint32_t value, int width)
    {
        for (int k = width - 1; k >= 0; --k)
        {
            const std::size_t byte = bit_ / 8;
            // The buffer grows only when a bit lands past its end, and new bytes are zero. Bits
            // skipped by the start index therefore read as 0, and only one bits need to be set
            // below.
            if (bytes_.size() <= byte)
                bytes_.resize(byte + 1, 0);
            if ((value >> k) & 1u)
                bytes_[byte] = static_cast<std::uint8_t>(bytes_[byte] | (0x80u >> (bit_ % 8)));
            ++bit_;
        }
    }
    std::size_t bit() const { return bit_; }
    // Moves the buffer out, so the writer is finished after this call.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::size_t bit_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace

std::vector<std::uint8_t> encodeText(std::string_view text)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c == 0x9F)
            throw std::invalid_argument("encodeText: the end byte inside a text");
        out.push_back(c);
        if (c == 0x9E) // the escape's argument is any byte, 0x9F included
        {
            // Steps over the word number here so that the loop doesn't test it as a text byte;
            // 0x9E 0x9F is a valid pair.
            if (++i >= text.size())
                throw std::invalid_argument("encodeText: escape without its word number");
            out.push_back(static_cast<std::uint8_t>(text[i]));
        }
    }
    out.push_back(0x9F);
    return out;
}

std::string dictionaryEscape(std::uint8_t n)
{
    // The explicit length of two keeps word number 0 as a real character instead of a string end.
    std::string s(2, '\0');
    s[0] = static_cast<char>(0x9E);
    s[1] = static_cast<char>(n);
    return s;
}

PackedOptions encodeOptionStream(const std::vector<std::string>& options, int charsPerOption, int firstShift)
{
    if (firstShift < 0 || firstShift > 7 || charsPerOption < 0 || charsPerOption > 31)
        throw std::invalid_argument("encodeOptionStream: shift or width out of range");
    // Bit index of the first character, counted from the top bit of the byte before the text byte.
    const std::size_t start = firstShift == 0 ? 1 : 9 - static_cast<std::size_t>(firstShift);
    // Shift 3 gives start 6: the first character takes the last two bits of the lead byte and the
    // top five of the text byte.
    BitWriter w(start);
    for (const auto& o : options)
    {
        if (o.size() > static_cast<std::size_t>(charsPerOption))
            throw std::invalid_argument("encodeOptionStream: option longer than the width: " + o);
        for (char ch : o)
        {
            const auto c = static_cast<std::uint8_t>(ch);
            // 0x1F is the terminator, so as a character it would cut the option short.
            if (c > 0x7F || c == 0x1F)
                throw std::invalid_argument("encodeOptionStream: character not encodable");
            w.put(c, 7);
        }
        // An option of full width gets no terminator; the next one follows directly.
        if (o.size() < static_cast<std::size_t>(charsPerOption))
        {
            // A terminator in the slot that holds the low seven bits of a byte would be read again
            // and again, emptying every later option: such a layout is refused.
            if (w.bit() % 8 == 1)
                throw std::invalid_argument("encodeOptionStream: terminator on a byte's low seven bits: " + o);
            w.put(0x1F, 7);
            // Terminator and filler make eight bits together, so ending an option leaves the
            // position within the byte unchanged.
            w.put(0, 1);
        }
    }
    PackedOptions p;
    p.bytes = w.take();
    if (firstShift == 1)
        p.bytes.erase(p.bytes.begin()); // the stream starts on the text byte itself
    else
        p.lead = 1;
    // Makes sure the text byte exists. With shift 0, a single one-character option fills only bits
    // 6 to 0 of the lead byte, so a zero byte is added.
    if (p.bytes.size() <= p.lead)
        p.bytes.resize(p.lead + 1, 0);
    return p;
}

std::array<std::uint8_t, 4> encodeOptionHeader(std::uint16_t textWord, int firstShift, int charsPerOption, int count)
{
    // Shift and width share the third byte: shift 3 and width 4 give 0x64. Both are masked, not
    // checked, so pass values that encodeOptionStream accepted.
    return {static_cast<std::uint8_t>(textWord >> 8), static_cast<std::uint8_t>(textWord),
            static_cast<std::uint8_t>(((firstShift & 7) << 5) | (charsPerOption & 0x1F)),
            static_cast<std::uint8_t>(count)};
}

std::array<std::uint8_t, 8> encodeItem(const ItemSpec& s)
{
    // The location sits above a clear bit 0: location 0x23 is stored as 0x0046.
    const auto word = static_cast<std::uint16_t>(s.location << 1);
    std::uint8_t b2 = static_cast<std::uint8_t>(s.min);
    std::uint8_t b3 = static_cast<std::uint8_t>(s.max);
    if (s.optionHeader != 0)
    {
        if (s.optionHeader < 0x7400 || s.optionHeader > 0x75FF)
            throw std::invalid_argument("encodeItem: option header outside 0x7400..0x75FF");
        // The header offset replaces the range, so min and max are ignored: 0x750C is stored as
        // 0x75, 0x0C.
        b2 = static_cast<std::uint8_t>(s.optionHeader >> 8);
        b3 = static_cast<std::uint8_t>(s.optionHeader);
    }
    else if (b2 == 0x74 || b2 == 0x75)
        throw std::invalid_argument("encodeItem: minimum 0x74/0x75 reads as an option list");
    const auto b4 = static_cast<std::uint8_t>((s.displayType & 0x1F) | (s.redrawPage ? 0x20 : 0) | (s.hidden ? 0x40 : 0)
                                              | (s.labelOnly ? 0x80 : 0));
    const auto b5 = static_cast<std::uint8_t>((s.labelPosition & 0x1F) | (s.spaceBeforeEquals ? 0x20 : 0)
                                              | (s.spaceAfterEquals ? 0x40 : 0) | (s.noEquals ? 0x80 : 0));
    return {static_cast<std::uint8_t>(word >> 8),        static_cast<std::uint8_t>(word),       b2, b3, b4, b5,
            static_cast<std::uint8_t>(s.labelWord >> 8), static_cast<std::uint8_t>(s.labelWord)};
}

std::array<std::uint8_t, 4> encodePageTableEntry(std::uint16_t word, std::uint8_t defaultIndex, std::uint8_t count)
{
    return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word), defaultIndex, count};
}

std::uint16_t pageReferenceWord(int pageNumber)
{
    if (pageNumber < 0 || pageNumber > 310)
        throw std::invalid_argument("pageReferenceWord: no such page");
    // Entries are four bytes apart, the size encodePageTableEntry returns: page 0 is 0xD926, page
    // 1 is 0xD92A and page 310 is 0xDDFE.
    return static_cast<std::uint16_t>(0xD926 + 4 * pageNumber);
}

std::vector<std::uint8_t> encodeWords(const std::vector<std::uint16_t>& words)
{
    std::vector<std::uint8_t> out;
    for (auto w : words)
    {
        out.push_back(static_cast<std::uint8_t>(w >> 8));
        out.push_back(static_cast<std::uint8_t>(w));
    }
    return out;
}

std::vector<std::uint8_t> encodePageList(std::uint16_t titlesHeaderOffset, const std::vector<std::uint16_t>& entryWords)
{
    if (entryWords.empty())
        throw std::invalid_argument("encodePageList: a page list has at least one page");
    // The first word is the page count minus one, so three pages start with 2 and take ten bytes
    // in all. An empty list would wrap to 0xFFFF, hence the check above.
    std::vector<std::uint16_t> words{static_cast<std::uint16_t>(entryWords.size() - 1), titlesHeaderOffset};
    words.insert(words.end(), entryWords.begin(), entryWords.end());
    return encodeWords(words);
}

} // namespace vek::testrom
