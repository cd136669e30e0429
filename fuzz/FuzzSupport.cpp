/*
 * Builds the canonical firmware image on the first call and keeps it.
 */
#include "fuzz/FuzzSupport.h"

#include "testrom/SyntheticRomSet.h"

namespace vek::fuzz {

const FirmwareImage& canonicalImage()
{
    static const FirmwareImage image = testrom::canonicalFirmware().image();
    return image;
}

} // namespace vek::fuzz
