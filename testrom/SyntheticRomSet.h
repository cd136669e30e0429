#pragma once
// The project's own ROM set: the canonical firmware image built in layers, split into its two
// halves, and the two wave ROMs, each image forged to carry the check value the build expects
// for its slot, so that recognition accepts the set exactly as it would accept genuine dumps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/FirmwareImage.h"
#include "testrom/EngineTables.h"
#include "testrom/FirmwareBuilder.h"

namespace vek::testrom {

// Choices a test can make about the canonical firmware.
struct FirmwareOptions
{
    TableVariant tables = TableVariant::exact; // the engine's pan, level and cutoff tables
};

// One layer of the canonical firmware. Layers are laid in order into one ledger, so a layer that
// writes over another's bytes fails unless the overlap is declared.
struct FirmwareLayer
{
    const char* name;
    void (*add)(FirmwareBuilder&, const FirmwareOptions&);
};
const std::vector<FirmwareLayer>& canonicalFirmwareLayers();

// The bytes of each firmware half that forging rewrites: its last four, that is image offsets
// 0x1FFF8..0x1FFFF. The canonical firmware reserves them (zeros) in its ledger.
inline constexpr std::size_t kFirmwareForgeHalfOffset = 0xFFFC;
inline constexpr std::uint32_t kFirmwareForgeImageOffset = 2 * kFirmwareForgeHalfOffset;
inline constexpr std::uint32_t kFirmwareForgeImageLength = 8;
void reserveForgedBytes(FirmwareBuilder& builder);

// Every layer, in order.
FirmwareBuilder canonicalFirmware(const FirmwareOptions& options = {});

struct SyntheticRomSet
{
    std::vector<std::uint8_t> upper; // firmware even bytes (slot 0)
    std::vector<std::uint8_t> lower; // firmware odd bytes (slot 1)
    std::vector<std::uint8_t> u25;   // wave samples 0x00000..0x7FFFF (slot 2)
    std::vector<std::uint8_t> u26;   // wave samples 0x80000..0xFFFFF (slot 3)

    // The images in slot order.
    std::array<const std::vector<std::uint8_t>*, 4> slots() const { return {&upper, &lower, &u25, &u26}; }
    // The firmware image the two halves make.
    FirmwareImage firmware() const { return interleaveFirmware(upper.data(), lower.data(), upper.size()); }
};

// The four images forged to the given check values (slot order); by default the build's.
SyntheticRomSet makeSyntheticRomSet();
SyntheticRomSet makeSyntheticRomSet(const std::array<std::uint32_t, 4>& checkValues);

} // namespace vek::testrom
