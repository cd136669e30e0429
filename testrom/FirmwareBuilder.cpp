#include "testrom/FirmwareBuilder.h"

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
    if (address < kFirmwareBase)
        throw std::out_of_range("FirmwareBuilder: address below the image: " + what);
    putBytesAtOffset(address - kFirmwareBase, bytes, what);
}

void FirmwareBuilder::putBytesAtOffset(std::uint32_t offset, std::span<const std::uint8_t> bytes, const std::string& what)
{
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (length == 0)
        return;
    if (offset >= image_.size() || length > image_.size() - offset)
        throw std::out_of_range("FirmwareBuilder: range outside the image: " + what);
    if (!declaredOverlap(offset, length))
        for (const auto& r : ledger_)
            if (offset < r.offset + r.length && r.offset < offset + length)
                throw std::logic_error("FirmwareBuilder: '" + what + "' overlaps '" + r.what + "'");
    for (std::uint32_t i = 0; i < length; ++i)
        image_[offset + i] = bytes[i];
    ledger_.push_back({offset, length, what});
}

void FirmwareBuilder::allowOverlap(std::uint32_t address, std::uint32_t length)
{
    overlaps_.emplace_back(address - kFirmwareBase, length);
}

bool FirmwareBuilder::declaredOverlap(std::uint32_t offset, std::uint32_t length) const
{
    for (const auto& [o, l] : overlaps_)
        if (offset >= o && offset + length <= o + l)
            return true;
    return false;
}

bool FirmwareBuilder::isWritten(std::uint32_t address, std::uint32_t length) const
{
    const std::uint32_t offset = address - kFirmwareBase;
    for (const auto& r : ledger_)
        if (offset < r.offset + r.length && r.offset < offset + length)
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
