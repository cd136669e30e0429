/*
 * Pins down how firmware bytes are addressed, how two half images are joined, and what the ROM
 * check value is. The read tests compare byte, word and long reads at the edges of the image with
 * values assembled by hand from knownImage. The check value is compared with fixed results for
 * short, empty and uniform inputs.
 */
#include <gtest/gtest.h>

#include "common/FirmwareImage.h"
#include "common/RomCheck.h"

#include <string>

using namespace vek;

namespace {
FirmwareImage knownImage()
{
    FirmwareImage img(kFirmwareImageSize);
    // Without the i >> 8 term the pattern would repeat every 256 bytes, because 7 * 256 is a
    // multiple of 256, and a read from the wrong page could pass.
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) | 1u); // never 0, so "0" means outside
    return img;
}
} // namespace

TEST(FirmwareImage, ReadingRuleAtEveryBoundary)
{
    const auto img = knownImage();
    struct Case
    {
        const char* call;
        std::uint32_t got;
        // Signed 64 bits hold both the int and the uint32_t expressions of the table without a
        // change of value.
        std::int64_t want;
    };
    // Each byte of a wide read follows the byte rule on its own: the word at BFFFFF is 0 from
    // outside, then img[0]. Addresses wrap at 32 bits, so the long at offset FFFFFFFF takes one
    // outside byte and then img[0] to img[2]. The top byte is widened to uint32_t before the shift
    // by 24 to stay clear of int's sign bit.
    const Case cases[] = {
        {"byteAt(C00000)", byteAt(img, 0xC00000), img[0]},
        {"byteAt(C00001)", byteAt(img, 0xC00001), img[1]},
        {"byteAt(C1FFFF)", byteAt(img, 0xC1FFFF), img[0x1FFFF]},
        {"byteAt(C20000)", byteAt(img, 0xC20000), 0},
        {"byteAt(BFFFFF)", byteAt(img, 0xBFFFFF), 0},
        {"byteAt(0)", byteAt(img, 0), 0},
        {"byteAt(FFFFFFFF)", byteAt(img, 0xFFFFFFFF), 0},
        {"wordAt(C00000)", wordAt(img, 0xC00000), (img[0] << 8) | img[1]},
        {"wordAt(C1FFFF)", wordAt(img, 0xC1FFFF), img[0x1FFFF] << 8},
        {"wordAt(BFFFFF)", wordAt(img, 0xBFFFFF), img[0]},
        {"wordAt(FFFFFFFF)", wordAt(img, 0xFFFFFFFF), 0},
        {"longAt(C1FFFD)", longAt(img, 0xC1FFFD),
         (std::uint32_t{img[0x1FFFD]} << 24) | (img[0x1FFFE] << 16) | (img[0x1FFFF] << 8)},
        {"longAt(BFFFFE)", longAt(img, 0xBFFFFE), (std::uint32_t{img[0]} << 8) | img[1]},
        {"longAt(C00010)", longAt(img, 0xC00010),
         (std::uint32_t{img[16]} << 24) | (img[17] << 16) | (img[18] << 8) | img[19]},
        {"wordAtOffset(1FFFF)", wordAtOffset(img, 0x1FFFF), img[0x1FFFF] << 8},
        {"longAtOffset(FFFFFFFF)", longAtOffset(img, 0xFFFFFFFF),
         (std::uint32_t{img[0]} << 16) | (img[1] << 8) | img[2]},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::int64_t{c.got}, c.want) << c.call;

    const FirmwareImage empty;
    for (std::uint32_t a : {0u, 0xC00000u, 0xC1FFFFu, 0xFFFFFFFFu})
    {
        EXPECT_EQ(byteAt(empty, a), 0);
        EXPECT_EQ(wordAt(empty, a), 0);
        EXPECT_EQ(longAt(empty, a), 0u);
    }
}

TEST(FirmwareImage, InterleavesEvenAndOddHalves)
{
    std::vector<std::uint8_t> even(kFirmwareHalfSize, 0xAA), odd(kFirmwareHalfSize, 0x55);
    even[0] = 1;
    odd[0] = 2;
    // The last odd byte must land at 2 * 0xFFFF + 1 = 0x1FFFF.
    odd.back() = 3;
    const auto img = interleaveFirmware(even.data(), odd.data(), even.size());
    ASSERT_EQ(img.size(), kFirmwareImageSize);
    EXPECT_EQ(img[0], 1);
    EXPECT_EQ(img[1], 2);
    EXPECT_EQ(img[2], 0xAA);
    EXPECT_EQ(img[3], 0x55);
    EXPECT_EQ(img[0x1FFFF], 3);
}

TEST(RomCheck, KnownVectors)
{
    const std::string digits = "123456789";
    EXPECT_EQ(romCheckValue(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x340BC6D9u);
    // No input leaves the starting value 0xFFFFFFFF, so there is no final inversion as in the
    // common CRC-32, whose result for the digits is the complement, 0xCBF43926.
    EXPECT_EQ(romCheckValue(nullptr, 0), 0xFFFFFFFFu);
    const std::vector<std::uint8_t> zeros64(0x10000, 0), ones64(0x10000, 0xFF), zeros512(0x80000, 0),
        ones512(0x80000, 0xFF);
    EXPECT_EQ(romCheckValue(zeros64.data(), zeros64.size()), 0x28687114u);
    EXPECT_EQ(romCheckValue(ones64.data(), ones64.size()), 0x215481B1u);
    EXPECT_EQ(romCheckValue(zeros512.data(), zeros512.size()), 0x8A99F553u);
    EXPECT_EQ(romCheckValue(ones512.data(), ones512.size()), 0xAFB407B6u);
}
