#pragma once
// Writes the project's own synthetic firmware image at 68000 addresses or image offsets. A ledger
// of written ranges refuses unintended overlaps, so two tables laid at clashing addresses fail
// loudly instead of silently corrupting each other.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/FirmwareImage.h"

namespace vek::testrom {

class FirmwareBuilder
{
public:
    FirmwareBuilder();

    // By 68000 address (0xC00000 .. 0xC1FFFF). `what` names the table for the ledger's messages.
    void putByte(std::uint32_t address, std::uint8_t value, const std::string& what);
    void putWord(std::uint32_t address, std::uint16_t value, const std::string& what);
    void putLong(std::uint32_t address, std::uint32_t value, const std::string& what);
    void putBytes(std::uint32_t address, std::span<const std::uint8_t> bytes, const std::string& what);

    // By image offset (0 .. 0x1FFFF).
    void putBytesAtOffset(std::uint32_t offset, std::span<const std::uint8_t> bytes, const std::string& what);

    // Byte i goes to image offset `offset` + 2 i: a record that lies in one ROM half only (the
    // factory sounds). `stride` must be 1 or 2; the ledger keeps the range as one entry.
    void putStridedAtOffset(std::uint32_t offset, std::uint32_t stride, std::span<const std::uint8_t> bytes,
                            const std::string& what);

    // Declares that the range may be written more than once (the firmware shares some bytes
    // between tables). Writes into a declared range are accepted whatever else is there.
    void allowOverlap(std::uint32_t address, std::uint32_t length);

    // True when some byte of the range has been written.
    bool isWritten(std::uint32_t address, std::uint32_t length) const;

    const FirmwareImage& image() const { return image_; }
    FirmwareImage& mutableImage() { return image_; }

    // The two 64 KB ROM halves: even bytes form the upper ROM, odd bytes the lower ROM.
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> splitHalves() const;

    struct Range
    {
        std::uint32_t offset; // first byte
        std::uint32_t length; // span from the first to one past the last byte
        std::string what;
        std::uint32_t stride = 1; // 2: only the bytes of the first byte's parity
    };
    const std::vector<Range>& ledger() const { return ledger_; }

private:
    bool declaredOverlap(std::uint32_t offset, std::uint32_t length) const;
    void record(const Range& range);

    FirmwareImage image_;
    std::vector<Range> ledger_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> overlaps_;
};

} // namespace vek::testrom
