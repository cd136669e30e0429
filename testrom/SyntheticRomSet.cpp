/*
 * Assembles the canonical firmware from ordered layers, splits it into halves, adds two wave ROMs
 * and gives the four images their requested check values. The layers share one builder, and their
 * list is available to callers that want to apply them separately.
 */
#include "testrom/SyntheticRomSet.h"

#include "testrom/EffectTables.h"
#include "testrom/EngineTables.h"
#include "testrom/Forge.h"
#include "testrom/RomSounds.h"
#include "testrom/UiData.h"
#include "testrom/WaveRom.h"
#include "vek/RomCheckValues.h"

namespace vek::testrom {

void reserveForgedBytes(FirmwareBuilder& b)
{
    const std::array<std::uint8_t, kFirmwareForgeImageLength> zeros{};
    // Zeros hold this range under its own label until the check values are forged into the split
    // halves.
    b.putBytesAtOffset(kFirmwareForgeImageOffset, zeros, "forged check-value bytes");
}

const std::vector<FirmwareLayer>& canonicalFirmwareLayers()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Only the engine tables depend on the options.
    static const std::vector<FirmwareLayer> layers{
        {"forged check-value bytes", [](FirmwareBuilder& b, const FirmwareOptions&) { reserveForgedBytes(b); }},
        {"engine tables", [](FirmwareBuilder& b, const FirmwareOptions& o) { addVoiceTables(b, o.tables); }},
        {"effect tables", [](FirmwareBuilder& b, const FirmwareOptions&) { addEffectTables(b); }},
        {"ROM sounds", [](FirmwareBuilder& b, const FirmwareOptions&) { addRomSounds(b); }},
        {"front-panel data", [](FirmwareBuilder& b, const FirmwareOptions&) { addUiData(b); }},
    };
    return layers;
}

FirmwareBuilder canonicalFirmware(const FirmwareOptions& options)
{
    FirmwareBuilder b;
    for (const auto& layer : canonicalFirmwareLayers())
        layer.add(b, options);
    return b;
}

// Uses the values that folderFillsAllSlots expects by default.
SyntheticRomSet makeSyntheticRomSet() { return makeSyntheticRomSet(expectedRomCheckValues); }

SyntheticRomSet makeSyntheticRomSet(const std::array<std::uint32_t, 4>& checkValues)
{
    SyntheticRomSet set;
    auto [even, odd] = canonicalFirmware().splitHalves();
    set.upper = std::move(even);
    set.lower = std::move(odd);
    set.u25 = makeWaveRomU25();
    set.u26 = makeWaveRomU26();
    // Forging comes last because later changes to an image could alter its check value. The values
    // are ordered upper, lower, u25, u26.
    forgeCheckValueAt(set.upper, kFirmwareForgeHalfOffset, checkValues[0]);
    forgeCheckValueAt(set.lower, kFirmwareForgeHalfOffset, checkValues[1]);
    forgeCheckValueAt(set.u25, kWaveForgeOffset, checkValues[2]);
    forgeCheckValueAt(set.u26, kWaveForgeOffset, checkValues[3]);
    return set;
}

} // namespace vek::testrom
