/*
 * Fills a zeroed firmware image and refuses clashing writes. Values given by 68000 address become
 * big-endian bytes, then image offsets; they and the strided writes all pass through record, which
 * checks bounds and the ledger before the image changes. A wanted overlap must be declared before
 * the write that needs it.
 */
#include "testrom/FirmwareBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace vek::testrom {

FirmwareBuilder::FirmwareBuilder() : image_(kFirmwareImageSize, 0) {}

void FirmwareBuilder::putByte(std::uint32_t address, std::uint8_t value, const std::string& what)
{
    const std::uint8_t b[1] = {value};
    putBytes(address, b, what);
}

void FirmwareBuilder::putWord(std::uint32_t address, std::uint16_t value, const std::string& what)
{
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    putBytes(address, b, what);
}

void FirmwareBuilder::putLong(std::uint32_t address, std::uint32_t value, const std::string& what)
{
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                               static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    putBytes(address, b, what);
}

void FirmwareBuilder::putBytes(std::uint32_t address, std::span<const std::uint8_t> bytes, const std::string& what)
{
    // Keeps the subtraction below from wrapping to a huge offset; record checks the upper end.
    if (address < kFirmwareBase)
        throw std::out_of_range("FirmwareBuilder: address below the image: " + what);
    putBytesAtOffset(address - kFirmwareBase, bytes, what);
}

namespace {
// True when the two ranges share a byte. Strides are 1 or 2, so a common byte exists when the
// spans meet and some byte of the common span has the parity every stride-2 range demands.
bool rangesShareByte(const FirmwareBuilder::Range& a, const FirmwareBuilder::Range& b)
{
    const std::uint32_t lo = std::max(a.offset, b.offset);
    const std::uint32_t hi = std::min(a.offset + a.length, b.offset + b.length);
    if (lo >= hi)
        return false;
    int parity = -1;
    for (const auto* r : {&a, &b})
        if (r->stride == 2)
        {
            const int p = static_cast<int>(r->offset & 1u);
            if (parity >= 0 && parity != p)
                return false;
            parity = p;
        }
    // Example: a stride-2 range at 0 of length 5 holds bytes 0, 2 and 4. Against a single byte at
    // 1 the common span has the wrong parity, so nothing is shared; against bytes 1 and 2 it has
    // two neighbours, one of them even, so they clash.
    return parity < 0 || static_cast<int>(lo & 1u) == parity || lo + 1 < hi;
}
} // namespace

void FirmwareBuilder::record(const Range& range)
{
    // Compared by subtraction because offset + length could wrap; the first test keeps the
    // subtraction itself from going below zero.
    if (range.offset >= image_.size() || range.length > image_.size() - range.offset)
        throw std::out_of_range("FirmwareBuilder: range outside the image: " + range.what);
    // Only a declaration covering the new range counts. A table reaching beyond a declared range
    // must be written before the shared bytes inside it, or it clashes with their entry.
    if (!declaredOverlap(range.offset, range.length))
        for (const auto& r : ledger_)
            if (rangesShareByte(range, r))
                throw std::logic_error("FirmwareBuilder: '" + range.what + "' overlaps '" + r.what + "'");
    ledger_.push_back(range);
}

void FirmwareBuilder::putBytesAtOffset(std::uint32_t offset, std::span<const std::uint8_t> bytes,
                                       const std::string& what)
{
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (length == 0)
        return;
    record({offset, length, what, 1});
    for (std::uint32_t i = 0; i < length; ++i)
        image_[offset + i] = bytes[i];
}

void FirmwareBuilder::putStridedAtOffset(std::uint32_t offset, std::uint32_t stride,
                                         std::span<const std::uint8_t> bytes, const std::string& what)
{
    if (stride != 1 && stride != 2)
        throw std::invalid_argument("FirmwareBuilder: stride must be 1 or 2: " + what);
    const auto count = static_cast<std::uint32_t>(bytes.size());
    if (count == 0)
        return;
    if (count > image_.size())
        throw std::out_of_range("FirmwareBuilder: range outside the image: " + what);
    // The span ends at the last byte written, not after its gap: 3 bytes at stride 2 give length
    // 5.
    record({offset, (count - 1) * stride + 1, what, stride});
    for (std::uint32_t i = 0; i < count; ++i)
        image_[offset + i * stride] = bytes[i];
}

void FirmwareBuilder::allowOverlap(std::uint32_t address, std::uint32_t length)
{
    overlaps_.emplace_back(address - kFirmwareBase, length);
}

bool FirmwareBuilder::declaredOverlap(std::uint32_t offset, std::uint32_t length) const
{
    // The range must fit inside a single declaration; adjoining ones are not joined.
    for (const auto& [o, l] : overlaps_)
        if (offset >= o && offset + length <= o + l)
            return true;
    return false;
}

bool FirmwareBuilder::isWritten(std::uint32_t address, std::uint32_t length) const
{
    // The probe has stride 1, so the gaps of a stride-2 range count as unwritten. A written zero
    // counts as written; changes made through mutableImage do not show.
    const Range probe{address - kFirmwareBase, length, "", 1};
    for (const auto& r : ledger_)
        if (rangesShareByte(probe, r))
            return true;
    return false;
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> FirmwareBuilder::splitHalves() const
{
    std::vector<std::uint8_t> even(image_.size() / 2), odd(image_.size() / 2);
    for (std::size_t i = 0; i < even.size(); ++i)
    {
        even[i] = image_[2 * i];
        odd[i] = image_[2 * i + 1];
    }
    return {std::move(even), std::move(odd)};
}

} // namespace vek::testrom
