#pragma once
// The records that travel through the sound and settings queues. They belong to common/Records.h;
// until that header is part of the tree, records with the same layout stand in for them.
#include <cstdint>

#if __has_include("common/Records.h")
#include "common/Records.h"
#else
namespace vek {
struct SoundUpdate
{
    std::int32_t track = 0;
    std::int32_t programId = 0;
    std::uint8_t sound[204] = {};
};
static_assert(sizeof(SoundUpdate) == 212);

struct GlobalsUpdate
{
    std::uint8_t bytes[209] = {};
};
static_assert(sizeof(GlobalsUpdate) == 209);
} // namespace vek
#endif
