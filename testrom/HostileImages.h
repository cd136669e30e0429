#pragma once
// Firmware images that pass nothing: random bytes, the canonical image with random bytes strewn
// over the tables and records the engine and the front-panel model read, truncated and filled
// images. Property tests drive the readers over them; everything is seeded and deterministic.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/FirmwareImage.h"

namespace vek::testrom {

// A small linear congruential generator: the same sequence on every platform and build.
class TestRandom
{
public:
    explicit TestRandom(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}

    std::uint32_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8 | (state_ << 24);
    }
    // 0..n-1 (n > 0).
    std::uint32_t below(std::uint32_t n) { return (next() >> 4) % n; }
    // lo..hi inclusive.
    std::int32_t range(std::int32_t lo, std::int32_t hi)
    {
        const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(hi) - lo + 1);
        return static_cast<std::int32_t>(static_cast<std::int64_t>(lo) + (span == 0 ? next() : below(span)));
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 13); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    // An int32 that is often at an edge: 0, +-1, the byte and word limits, INT32_MIN/MAX.
    std::int32_t edgyInt();

private:
    std::uint32_t state_;
};

// A range of the image (offsets) that some reader interprets.
struct ImageRegion
{
    std::uint32_t offset;
    std::uint32_t length;
    const char* what;
};

// The sound records, engine tables, texts, dictionary, page table, items, option headers and
// default tables that the engine and the model read.
const std::vector<ImageRegion>& interpretedRegions();

FirmwareImage randomImage(TestRandom& random, std::size_t size);
FirmwareImage filledImage(std::size_t size, std::uint8_t value);
// The first `size` bytes of `base` (all of it when shorter).
FirmwareImage truncatedImage(const FirmwareImage& base, std::size_t size);
// `base` with `writes` random bytes strewn over the interpreted regions; each region is also
// overwritten whole with random bytes with a small chance.
FirmwareImage sprinkledImage(TestRandom& random, const FirmwareImage& base, int writes);

struct HostileImage
{
    std::string name;
    FirmwareImage image;
};

// The fixed set: empty, 1, 100 and 0x10000 bytes of the canonical image, all-0xFF, all-zero.
std::vector<HostileImage> fixedHostileImages(const FirmwareImage& canonical);
// The image of one seed: random bytes (full or random length) or a sprinkled canonical image.
HostileImage seededHostileImage(const FirmwareImage& canonical, std::uint32_t seed);

// At most about n of the addresses a sweep over a hostile image collected, spread over all of
// them: a random image makes most entry words texts and items, too many to read each one.
std::vector<std::int32_t> spreadSample(const std::set<std::int32_t>& all, std::size_t n);

} // namespace vek::testrom
