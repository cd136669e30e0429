#pragma once
// The sound engine behind the processor's engine seam.
#include <memory>
#include <span>

#include "common/FirmwareImage.h"
#include "processor/EngineSeam.h"

namespace vek {

class SynthEngine;

// Builds the engine on the processor's firmware image (read through the pointer, so the image
// must outlive the engine) and the two wave ROMs.
std::unique_ptr<EngineSeam> makeSynthEngine(const FirmwareImage* image, std::span<const std::uint8_t> u25,
                                            std::span<const std::uint8_t> u26);

// The engine inside a seam made by makeSynthEngine (tests and tools look at its state).
SynthEngine* synthEngineOf(EngineSeam* seam) noexcept;

} // namespace vek
