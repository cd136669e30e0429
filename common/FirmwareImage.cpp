/*
 * Alternates bytes from two arrays of at least halfSize bytes: even {1, 2} and odd {3, 4} give {1,
 * 3, 2, 4}.
 */
#include "common/FirmwareImage.h"

namespace vek {

FirmwareImage interleaveFirmware(const std::uint8_t* even, const std::uint8_t* odd, std::size_t halfSize)
{
    FirmwareImage image(2 * halfSize);
    for (std::size_t i = 0; i < halfSize; ++i)
    {
        image[2 * i] = even[i];
        image[2 * i + 1] = odd[i];
    }
    return image;
}

} // namespace vek
