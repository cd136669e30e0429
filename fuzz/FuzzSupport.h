#pragma once
// What the fuzz targets share: property checks that end the run (so libFuzzer keeps the input as
// a crash), a small deterministic generator for choices derived from the input, and the firmware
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

// FNV-1a of the input: seeds the choices a target makes, so the same input always makes the same.
inline std::uint32_t hashOf(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// A linear congruential generator for those choices.
class Choices
{
public:
    explicit Choices(std::uint32_t seed) : state_(seed) {}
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
