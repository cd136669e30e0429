#pragma once
// Check-value forging: CRC-32 is linear, so the last four bytes of an image can be chosen to give
// any romCheckValue. The synthetic ROM set is forged to whatever check values the build carries.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::testrom {

// Overwrites the last four bytes of `data` (at least 4 bytes long) so that romCheckValue(data)
// equals `target`.
void forgeCheckValue(std::vector<std::uint8_t>& data, std::uint32_t target);

// Overwrites the four bytes at `offset` (offset + 4 <= size) so that romCheckValue(data) equals
// `target`; the bytes after them are kept, so data that must end the image can stay there.
void forgeCheckValueAt(std::vector<std::uint8_t>& data, std::size_t offset, std::uint32_t target);

} // namespace vek::testrom
