/*
 * Checks the generated ROM images against the sizes and check values that identify their slots,
 * then against the plain builders for the same data. Forged bytes bring an image to its wanted
 * check value, so the comparisons leave those ranges out and accept no other difference. The
 * firmware is laid in layers through one builder, whose ledger refuses a second write to the same
 * bytes. Tests that only read the default set share a single instance built on first use.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/FirmwareImage.h"
#include "common/RomCheck.h"
#include "testrom/EngineTables.h"
#include "testrom/RomSounds.h"
#include "testrom/SyntheticRomSet.h"
#include "testrom/WaveRom.h"
#include "vek/RomCheckValues.h"

using namespace vek::testrom;

namespace {
const SyntheticRomSet& romSet()
{
    static const SyntheticRomSet set = makeSyntheticRomSet();
    return set;
}
} // namespace

TEST(SyntheticRomSet, EveryImageHasItsSlotsSizeAndCheckValue)
{
    const auto slots = romSet().slots();
    for (int s = 0; s < vek::kRomSlotCount; ++s)
    {
        const auto& img = *slots[static_cast<std::size_t>(s)];
        EXPECT_EQ(img.size(), vek::kRomSlotSizes[static_cast<std::size_t>(s)]) << "slot " << s;
        EXPECT_EQ(vek::romCheckValue(img.data(), img.size()), vek::expectedRomCheckValues[static_cast<std::size_t>(s)])
            << "slot " << s;
        // Recognition by size and check value puts each image in its own slot only.
        for (int t = 0; t < vek::kRomSlotCount; ++t)
            if (t != s)
            {
                // Two slots may share a size, as the two wave ROMs do; only size and check value
                // matching together would make an image ambiguous.
                EXPECT_FALSE(img.size() == vek::kRomSlotSizes[static_cast<std::size_t>(t)]
                             && vek::romCheckValue(img.data(), img.size())
                                    == vek::expectedRomCheckValues[static_cast<std::size_t>(t)]);
            }
    }

    // Indexed by slot, so it needs a value for each one. 0 and 0xFFFFFFFF try both ends of the
    // 32-bit range.
    const std::array<std::uint32_t, 4> other{0x01234567u, 0x89ABCDEFu, 0u, 0xFFFFFFFFu};
    const auto custom = makeSyntheticRomSet(other);
    for (int s = 0; s < vek::kRomSlotCount; ++s)
    {
        const auto& img = *custom.slots()[static_cast<std::size_t>(s)];
        EXPECT_EQ(vek::romCheckValue(img.data(), img.size()), other[static_cast<std::size_t>(s)]) << "slot " << s;
    }
}

TEST(SyntheticRomSet, HalvesInterleaveIntoTheCanonicalFirmwareButForTheForgedBytes)
{
    const auto& set = romSet();
    const auto image = set.firmware();
    const auto canonical = canonicalFirmware().image();
    ASSERT_EQ(image.size(), canonical.size());
    for (std::uint32_t o = 0; o < image.size(); ++o)
        if (o < kFirmwareForgeImageOffset || o >= kFirmwareForgeImageOffset + kFirmwareForgeImageLength)
        {
            // ASSERT rather than EXPECT: a shifted image would otherwise report thousands of
            // bytes.
            ASSERT_EQ(image[o], canonical[o]) << std::hex << "image offset 0x" << o;
        }
    // The forged range reaches exactly to the end of the image, so no canonical byte follows it.
    EXPECT_EQ(kFirmwareForgeImageOffset + kFirmwareForgeImageLength, image.size());

    const auto u25 = makeWaveRomU25(), u26 = makeWaveRomU26();
    // One index serves both ROMs, which relies on their equal size and on the forged bytes having
    // the same offset in each.
    for (std::size_t i = 0; i < u25.size(); ++i)
        if (i < kWaveForgeOffset || i >= kWaveForgeOffset + 4)
        {
            ASSERT_EQ(set.u25[i], u25[i]) << i;
            ASSERT_EQ(set.u26[i], u26[i]) << i;
        }

    // The data the engine reads first is where it belongs.
    EXPECT_EQ(vek::byteAtOffset(image, romSoundOffset(kSoundUnity, 203)), 0x20);
    EXPECT_EQ(vek::wordAtOffset(image, kPitchTableOffset), 256);
    // Entries are two bytes wide, so entry 127 starts 254 bytes into the table.
    EXPECT_EQ(vek::wordAtOffset(image, kEffectLevelTableOffset + 2 * 127), 0x7FFF);
}

TEST(SyntheticRomSet, LayersShareOneLedger)
{
    // All layers go into this one builder; with a builder each, two layers claiming the same bytes
    // would go unnoticed.
    FirmwareBuilder b;
    EXPECT_NO_THROW({
        for (const auto& layer : canonicalFirmwareLayers())
            layer.add(b, FirmwareOptions{});
    });
    for (const auto& layer : canonicalFirmwareLayers())
        EXPECT_THROW(layer.add(b, FirmwareOptions{}), std::logic_error) << layer.name << " laid twice";
    const std::uint8_t one[1] = {1};
    // Even a single byte at 0x1FFFF, the last offset below 128 KB, is refused.
    EXPECT_THROW(b.putBytesAtOffset(0x1FFFF, one, "into the forged bytes"), std::logic_error);
}

TEST(SyntheticRomSet, RampTablesReachTheWholeFirmware)
{
    const auto exact = canonicalFirmware().image();
    const auto ramp = canonicalFirmware({TableVariant::ramp}).image();
    // Byte 10 tells the variants apart: if the option were ignored, both images would hold 252
    // here.
    EXPECT_EQ(ramp[kPanTableOffset + 10], 20);
    EXPECT_EQ(exact[kPanTableOffset + 10], 252);
    EXPECT_EQ(ramp[romSoundOffset(kSoundUnity, 203)], 0x20); // the other layers are the same
}
