/*
 * Decodes page tables, item descriptors and texts from a firmware image into plain structures. The
 * page readers turn 16-bit words into page numbers, page offsets or descriptor addresses; readItem
 * expands a descriptor with its label and range, and optionText unpacks the value texts of an
 * option list. Functions taking an offset count from the start of the image, while addresses
 * include kFirmwareBase. The decoded option texts are the only shared state and sit in a cache
 * guarded by a mutex.
 */
#include "ui/FirmwareText.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace vek::ui {

namespace {

constexpr int kStepsPerLevel = 64;
// Escapes are expanded at depths 0 to 3; at depth 4 they are skipped together with their index
// byte.
constexpr int kMaxExpandDepth = 4;

// An address below the base wraps to a huge offset, which appendText treats as outside the image.
std::uint32_t imageOffsetOf(std::int32_t address) noexcept
{
    return static_cast<std::uint32_t>(address) - kFirmwareBase;
}

// Appends the text at `offset` to `out`; false once the output cap or the step budget is reached.
bool appendText(const FirmwareImage& image, std::uint32_t offset, std::int32_t depth, std::string& out,
                std::int32_t& budget)
{
    for (int step = 0; step < kStepsPerLevel; ++step)
    {
        // The budget is shared by all nesting levels. The per-level limit alone would still allow
        // 64 to the fifth power steps, about a billion, for entries that refer to each other.
        if (out.size() >= kMaxTextLength || budget <= 0)
            return false;
        --budget;
        if (offset >= image.size())
        {
            // Positions outside the image count as zero characters, so such a text ends by the
            // step or length limits and not by an end mark.
            out.push_back('\0');
            ++offset;
            continue;
        }
        const std::uint8_t c = byteAtOffset(image, offset);
        if (c == kTextEnd)
            return true;
        if (c == kTextEscape)
        {
            const std::uint8_t n = byteAtOffset(image, offset + 1u);
            offset += 2u;
            if (depth < kMaxExpandDepth)
            {
                // The index byte picks a 16-bit entry, itself an image offset: index 5 reads the
                // word 10 bytes into the dictionary.
                const std::uint32_t word = wordAtOffset(image, kDictionaryOffset + 2u * n);
                if (!appendText(image, word, depth + 1, out, budget))
                    return false;
            }
            continue;
        }
        out.push_back(static_cast<char>(c));
        ++offset;
    }
    // Running out of steps on this level counts as a normal end, so the enclosing text continues.
    return true;
}

} // namespace

bool isPageReference(std::uint16_t word) noexcept
{
    // One unsigned comparison checks both ends, since a word below the base wraps to a large
    // number.
    return static_cast<std::uint32_t>(word) - kPageRefBase < kPageRefSpan;
}

bool isItemWord(std::uint16_t word) noexcept { return static_cast<std::uint32_t>(word) - kItemBase < kItemSpan; }

std::string readRomText(const FirmwareImage& image, std::int32_t address, std::int32_t depth)
{
    std::string out;
    std::int32_t budget = kMaxTextSteps;
    // Callers pass 0; a negative depth would nest without end.
    appendText(image, imageOffsetOf(address), std::clamp(depth, 0, kMaxExpandDepth), out, budget);
    return out;
}

OptionList readOptionList(const FirmwareImage& image, std::uint32_t offset)
{
    OptionList o;
    o.textAddress = static_cast<std::int32_t>(kFirmwareBase + wordAtOffset(image, offset));
    // Packs two fields: 0xB0 gives a first shift of 5 and 16 characters per option.
    const std::uint8_t b = byteAtOffset(image, offset + 2u);
    o.firstShift = b >> 5;
    o.charsPerOption = b & 0x1F;
    o.count = byteAtOffset(image, offset + 3u);
    return o;
}

PageList readPageList(const FirmwareImage& image, std::int32_t address)
{
    const auto a = static_cast<std::uint32_t>(address);
    PageList list;
    // The stored word is the last index, so 2 means three pages and there is always at least one.
    const std::uint32_t n = std::uint32_t{wordAt(image, a)} + 1u;
    list.titles = readOptionList(image, wordAt(image, a + 2u));
    list.pages.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k)
    {
        const std::uint16_t w = wordAt(image, a + 4u + 2u * k);
        // References are byte offsets into a table of four-byte entries, hence the division; a
        // word that is no reference becomes page 0.
        list.pages.push_back(isPageReference(w) ? static_cast<std::int32_t>((w - kPageRefBase) / 4u) : 0);
    }
    return list;
}

std::vector<std::int32_t> readPageItems(const FirmwareImage& image, std::int32_t pageNumber)
{
    const std::uint32_t entry = kPageTableOffset + 4u * static_cast<std::uint32_t>(pageNumber);
    const std::uint16_t list = wordAtOffset(image, entry);
    const std::uint8_t count = byteAtOffset(image, entry + 3u);
    std::vector<std::int32_t> out;
    out.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const std::uint16_t w = wordAtOffset(image, list + 2u * k);
        // Words that are no reference keep their place as -1, so the length equals the count byte
        // and positions stay valid.
        out.push_back(isPageReference(w) ? static_cast<std::int32_t>(w - kPageRefBase) : -1);
    }
    return out;
}

// The page test comes first, then the item test; whatever is left is taken as text. A nested page
// carries a byte offset that readPageEntries accepts as it is.
PageEntry classifyEntryWord(std::uint16_t w)
{
    if (isPageReference(w))
        return {PageEntry::nestedPage, 0, static_cast<std::int32_t>(w - kPageRefBase)};
    const auto address = static_cast<std::int32_t>(kFirmwareBase + w);
    return {isItemWord(w) ? PageEntry::itemDescriptor : PageEntry::text, address, -1};
}

std::vector<PageEntry> readPageEntries(const FirmwareImage& image, std::int32_t pageOffset)
{
    const std::uint32_t entry = kPageTableOffset + static_cast<std::uint32_t>(pageOffset);
    const std::uint16_t w = wordAtOffset(image, entry);
    const std::uint8_t count = byteAtOffset(image, entry + 3u);
    std::vector<PageEntry> out;
    // With a count of 0 or 1 the word is the entry itself; from 2 on it is the offset of a list of
    // such words.
    if (count < 2)
    {
        out.push_back(classifyEntryWord(w));
        return out;
    }
    out.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k)
        out.push_back(classifyEntryWord(wordAtOffset(image, w + 2u * k)));
    return out;
}

Item readItem(const FirmwareImage& image, std::int32_t descriptorAddress)
{
    const auto d = static_cast<std::uint32_t>(descriptorAddress);
    Item it;
    it.descriptorAddress = descriptorAddress;
    // The word holds twice the location: 0x0012 means 9.
    it.location = wordAt(image, d) >> 1;
    const std::uint8_t b2 = byteAt(image, d + 2u);
    const std::uint8_t b3 = byteAt(image, d + 3u);
    // These values are both the marker and the high byte of the list's offset: 0x74 followed by
    // 0x20 points to 0x7420.
    it.isOptionList = b2 == 0x74 || b2 == 0x75;
    if (it.isOptionList)
    {
        it.options = readOptionList(image, (std::uint32_t{b2} << 8) | b3);
        it.min = 0;
        // An empty list gives a maximum of -1, below the minimum.
        it.max = it.options.count - 1;
    }
    else
    {
        // Only the minimum is signed: the byte 0xFF means -1 here but 255 as a maximum.
        it.min = static_cast<std::int8_t>(b2);
        it.max = b3;
    }
    const std::uint8_t b4 = byteAt(image, d + 4u);
    it.displayType = b4 & 0x1F;
    it.redrawPage = (b4 & 0x20) != 0;
    it.hidden = (b4 & 0x40) != 0;
    it.labelOnly = (b4 & 0x80) != 0;
    it.layout = byteAt(image, d + 5u);
    const std::uint16_t label = wordAt(image, d + 6u);
    it.labelAddress = label != 0 ? static_cast<std::int32_t>(kFirmwareBase + label) : 0;
    if (it.labelAddress != 0)
        it.label = readRomText(image, it.labelAddress, 0);
    return it;
}

namespace {

// The cache entry remembers the image bytes it was decoded from: an image freed and another one
// allocated at the same place must not see the old texts.
struct DecodedOptions
{
    // Image offset of source[0]; it is -1 when the packed text starts at offset 0.
    std::int64_t firstByte = 0;
    std::vector<std::uint8_t> source;
    std::vector<std::string> texts;
};

using OptionKey = std::tuple<const std::uint8_t*, std::size_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t>;

std::uint8_t byteAtPosition(const FirmwareImage& image, std::int64_t position)
{
    return position < 0 ? std::uint8_t{0} : byteAtOffset(image, static_cast<std::uint32_t>(position));
}

// Unpacks seven-bit characters stored high bit first, eight of them in seven bytes. a is the
// current byte and s the number of its low bits left over for the next character; the bytes
// consulted are kept for sourceMatches.
DecodedOptions decodeOptions(const FirmwareImage& image, const OptionList& o)
{
    DecodedOptions d;
    // Four texts beyond the count are decoded too, so indexes up to count + 3 still give text; 259
    // is 255 + 4.
    const int total = std::clamp(o.count + 4, 1, 259);
    const int chars = std::clamp(o.charsPerOption, 0, 31);
    std::int64_t a = static_cast<std::int64_t>(static_cast<std::uint32_t>(o.textAddress) - kFirmwareBase);
    int s = o.firstShift & 7;
    // The first character can draw on the byte before the start, so the remembered range begins
    // there.
    const std::int64_t lo = a - 1;
    std::int64_t hi = a;
    d.texts.reserve(static_cast<std::size_t>(total));
    for (int t = 0; t < total; ++t)
    {
        std::string text;
        for (int k = 0; k < chars; ++k)
        {
            std::uint32_t high = 0;
            // The whole character lies in the low seven bits of the previous byte, so the position
            // steps back by one.
            if (s == 0 || s == 8)
            {
                a -= 1;
                s = 0;
            }
            else
                high = std::uint32_t{byteAtPosition(image, a - 1)} << (8 - s);
            // Joins the leftover bits with the top of the current byte: with s = 2, bytes 0x01 and
            // 0x04 give 0x40 | 0x01 = 0x41, the letter A.
            const auto c = static_cast<std::uint8_t>(((byteAtPosition(image, a) >> s) | high) & 0x7F);
            hi = std::max(hi, a);
            a += 1;
            if (c == 0x1F)
                break;
            text.push_back(static_cast<char>(c));
            s += 1;
        }
        d.texts.push_back(std::move(text));
    }
    d.firstByte = lo;
    d.source.reserve(static_cast<std::size_t>(hi - lo + 1));
    for (std::int64_t i = lo; i <= hi; ++i)
        d.source.push_back(byteAtPosition(image, i));
    return d;
}

bool sourceMatches(const FirmwareImage& image, const DecodedOptions& d)
{
    const auto n = static_cast<std::int64_t>(d.source.size());
    // A range wholly inside the image is compared directly; one that overhangs goes through the
    // same reader that decoding used, so both see the same substitute bytes.
    if (d.firstByte >= 0 && d.firstByte + n <= static_cast<std::int64_t>(image.size()))
        return std::equal(d.source.begin(), d.source.end(), image.begin() + d.firstByte);
    for (std::size_t i = 0; i < d.source.size(); ++i)
        if (byteAtPosition(image, d.firstByte + static_cast<std::int64_t>(i)) != d.source[i])
            return false;
    return true;
}

struct OptionCache
{
    std::mutex mutex;
    std::map<OptionKey, DecodedOptions> lists;
};

// Built on first use; C++ makes that initialisation thread-safe.
OptionCache& optionCache()
{
    static OptionCache cache;
    return cache;
}

} // namespace

std::size_t cachedOptionLists()
{
    auto& cache = optionCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.lists.size();
}

// Returns a copy made under the lock, because a later call may clear the cache or decode the entry
// again.
std::string optionText(const FirmwareImage& image, const OptionList& o, std::int32_t index)
{
    auto& cache = optionCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const OptionKey key{image.data(), image.size(), o.textAddress, o.firstShift, o.charsPerOption, o.count};
    // Entries of images that are gone are never asked for again, and a foreign image may hold any
    // number of lists: a full cache starts afresh rather than growing for the life of the host.
    if (cache.lists.size() >= kMaxCachedOptionLists && cache.lists.find(key) == cache.lists.end())
        cache.lists.clear();
    // Creates an empty entry for a new key. Decoding yields at least one text, so an empty list
    // below means not decoded yet.
    auto& entry = cache.lists[key];
    if (entry.texts.empty() || !sourceMatches(image, entry))
        entry = decodeOptions(image, o);
    if (index >= 0 && static_cast<std::size_t>(index) < entry.texts.size())
        return entry.texts[static_cast<std::size_t>(index)];
    // An index out of range gives blanks of the full option width.
    return std::string(static_cast<std::size_t>(std::clamp(o.charsPerOption, 0, 31)), ' ');
}

// For items with isOptionList set, as readItem fills the options only for those.
std::string optionText(const FirmwareImage& image, const Item& item, std::int32_t index)
{
    return optionText(image, item.options, index);
}

} // namespace vek::ui
