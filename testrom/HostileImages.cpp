/*
 * Makes firmware images with damaged or random contents, along with awkward integers and
 * thinned-out value sets. The fixed images are cuts of a given image or one byte throughout; a
 * seeded image takes both its kind and its bytes from the seed. Sprinkling copies an image and
 * overwrites bytes only inside the listed regions, and the order of its random draws decides what
 * a seed yields.
 */
#include "testrom/HostileImages.h"

#include <algorithm>
#include <climits>

namespace vek::testrom {

std::int32_t TestRandom::edgyInt()
{
    // Values around the 8-bit and 16-bit limits and at the ends of the 32-bit range, where
    // narrowing or adding changes the result.
    static constexpr std::int32_t edges[] = {
        0,   1,     -1,     127,   128,       -128,      -129,          255,
        256, 32767, -32768, 65535, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    if (chance(40))
        return edges[below(sizeof edges / sizeof edges[0])];
    if (chance(50))
        return range(-300, 300);
    return static_cast<std::int32_t>(next());
}

const std::vector<ImageRegion>& interpretedRegions()
{
    // Regions may overlap: the option headers, 0x7400 to 0x75FF, lie inside the item descriptors.
    // Lengths must stay above zero, since sprinkledImage draws an offset below them.
    static const std::vector<ImageRegion> regions{
        {0x0134, 408 * 40, "ROM and factory sounds"},
        {0x40F4, 408 * 10, "further factory sounds"},
        {0x5102, 512, "dictionary"},
        {0x5500, 0x0C00, "fixed texts"},
        {0x60E6, 12, "note letters"},
        {0x6DBA, 16, "preset name template"},
        {0x6DFA, 0x7C90 - 0x6DFA, "item descriptors"},
        {0x7400, 0x0200, "option headers"},
        {0x7C90, 0x0100, "page lists and glyphs"},
        {0x8084, 19 * 4, "system default table"},
        {0x843E, 200, "rate table"},
        {0x8506, 200, "LFO rate table"},
        {0x85CE, 0x100, "pan and level tables"},
        {0x86CE, 512, "velocity curves"},
        {0x88CE, 4096, "cutoff table"},
        {0x98CE, 1536, "pitch table"},
        {0x9ECE, 0x2C8, "pitch modulation and effect tables"},
        {0xA196, 8 + 6 * 256, "sample flags and LFO waves"},
        {0xB000, 0x5000, "text pools"},
        {0x1BBE2, 24, "voice update and interpolation counts"},
        {0x1BCA4, 132, "value table"},
        {0x1BD28, 27 + 59 + 8, "initial sound"},
        {0x1BFA4, 311 * 4, "page table"},
        {0x1C480, 0x1D7EA - 0x1C480, "wave descriptors"},
        {0x1D7EA, 256, "wave list table"},
        {0x1D8E0, 16 * 13, "effect rows"},
        {0x1D9AC, 64, "effect pointers"},
    };
    return regions;
}

FirmwareImage randomImage(TestRandom& random, std::size_t size)
{
    FirmwareImage image(size);
    for (auto& b : image)
        b = random.byte();
    return image;
}

FirmwareImage filledImage(std::size_t size, std::uint8_t value) { return FirmwareImage(size, value); }

FirmwareImage truncatedImage(const FirmwareImage& base, std::size_t size)
{
    return FirmwareImage(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(std::min(size, base.size())));
}

FirmwareImage sprinkledImage(TestRandom& random, const FirmwareImage& base, int writes)
{
    FirmwareImage image = base;
    const auto& regions = interpretedRegions();
    auto put = [&](std::uint32_t offset, std::uint8_t value) {
        // The base may end before a region does. Such writes are dropped, but their values are
        // drawn all the same, so the random sequence does not depend on the image size.
        if (offset < image.size())
            image[offset] = value;
    };
    for (const ImageRegion& r : regions)
        if (random.chance(4))
            for (std::uint32_t i = 0; i < r.length; ++i)
                put(r.offset + i, random.byte());
    for (int w = 0; w < writes; ++w)
    {
        const ImageRegion& r = regions[random.below(static_cast<std::uint32_t>(regions.size()))];
        // Edge bytes are the ones that move indices and counts.
        static constexpr std::uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0x9E, 0x9F, 0xFE, 0xFF};
        const std::uint8_t value = random.chance(50) ? edges[random.below(8)] : random.byte();
        put(r.offset + random.below(r.length), value);
    }
    return image;
}

std::vector<HostileImage> fixedHostileImages(const FirmwareImage& canonical)
{
    std::vector<HostileImage> images;
    // Cut from a full image, 100 bytes end before the first region at 0x0134, while 0x10000 keeps
    // the text pools whole and loses the tables from 0x1BBE2 on.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{0x10000}})
        images.push_back({"canonical truncated to " + std::to_string(size), truncatedImage(canonical, size)});
    images.push_back({"all 0xFF", filledImage(kFirmwareImageSize, 0xFF)});
    images.push_back({"all zero", filledImage(kFirmwareImageSize, 0x00)});
    return images;
}

HostileImage seededHostileImage(const FirmwareImage& canonical, std::uint32_t seed)
{
    TestRandom random(seed);
    const std::string tag = " (seed " + std::to_string(seed) + ")";
    // Four consecutive seeds cover the four kinds; seed 6 gives 6 % 4 = 2, the light sprinkle.
    switch (seed % 4)
    {
    case 0: return {"random" + tag, randomImage(random, kFirmwareImageSize)};
    // The length can pass the full size by up to 63 bytes, so over-long images occur too.
    case 1: return {"random, random length" + tag, randomImage(random, random.below(kFirmwareImageSize + 64))};
    case 2:
        return {"canonical, lightly sprinkled" + tag,
                sprinkledImage(random, canonical, 1 + static_cast<int>(random.below(40)))};
    default:
        return {"canonical, heavily sprinkled" + tag,
                sprinkledImage(random, canonical, 200 + static_cast<int>(random.below(2000)))};
    }
}

std::vector<std::int32_t> spreadSample(const std::set<std::int32_t>& all, std::size_t n)
{
    std::vector<std::int32_t> out;
    if (n == 0)
        return out;
    // The + 1 makes the stride exceed size / n, so at most n values come out: with n = 4, 10
    // values give stride 3 and positions 0, 3, 6, 9, while 8 values give only 0, 3, 6. The set's
    // order keeps the result ascending.
    const std::size_t stride = all.size() / n + 1;
    std::size_t i = 0;
    for (std::int32_t a : all)
        if (i++ % stride == 0)
            out.push_back(a);
    return out;
}

} // namespace vek::testrom
