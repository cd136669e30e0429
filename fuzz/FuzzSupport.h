#pragma once
// What the fuzz targets share: property checks that end the run (so libFuzzer keeps the input as
// a crash), a small deterministic generator for choices seeded by the input, and the firmware
// image every model-level target runs on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/FirmwareImage.h"

namespace vek::fuzz {

// A property of the code under test; a failure aborts with the property's text.
inline void require(bool holds, const char* property)
{
    if (!holds)
    {
        std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}

// A linear congruential generator for the choices a target makes along an input (pass sizes,
// keys, addresses), seeded from the input itself so that the same input always makes the same.
class Choices
{
public:
    // Seeded by four bytes, little-endian (the head of an input, which the target then skips).
    explicit Choices(const std::uint8_t* seed)
        : state_(std::uint32_t{seed[0]} | std::uint32_t{seed[1]} << 8 | std::uint32_t{seed[2]} << 16
                 | std::uint32_t{seed[3]} << 24)
    {}
    std::uint32_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // 0..n-1 (n > 0).
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint32_t state_;
};

// The project's canonical firmware image (built once per process).
const FirmwareImage& canonicalImage();

} // namespace vek::fuzz
