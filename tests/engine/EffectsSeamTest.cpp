/*
 * Checks how the effects holder works inside a whole engine: a new engine takes its first effect
 * program from ROM sound 0, plays the output stage at full level, and later changes type through
 * changeEffect. The engine records an accepted change at once, but the holder's current type
 * follows when advanceEffectEvents has worked through the queued fade, so those calls must come
 * between the change and the check.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "testrom/SyntheticRomSet.h"

namespace vek {
namespace {

TEST(EffectsHolder, InitialProgramIsRomSound0sEffect)
{
    // The bytes of a sound stand at every second address: the ten parameters are bytes 193..202
    // and the type is byte 203, whose bit 0x20 must not reach currentType.
    auto builder = test::engineTablesBuilder();
    // ROM sound 0: effect type 3, parameters 1..10; type 3's program byte is 5.
    builder.putByte(0xC00000 + 308 + 2 * 203, 0x20 | 3, "rom sound 0");
    for (int i = 0; i < 10; ++i)
        builder.putByte(0xC00000 + 308 + 2 * (193 + i), static_cast<std::uint8_t>(i + 1), "rom sound 0");
    builder.putByte(0xC1D8E1 + 16 * 3, 5, "effect program bytes");
    test::TestEngine t(builder.image());
    const EffectsHolder& fx = *t.engine->effects;
    EXPECT_EQ(fx.currentType, 3);
    EXPECT_EQ(fx.programByte, 5);
    EXPECT_EQ(fx.currentLevel, 127);
    EXPECT_EQ(fx.targetLevel, 127);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(fx.currentParams[static_cast<std::size_t>(i)], i + 1);
        EXPECT_EQ(t.engine->lastEffectParams[static_cast<std::size_t>(i)], i + 1);
    }
    EXPECT_EQ(t.engine->lastEffectType, 3);
}

TEST(EffectsHolder, InitialProgramPlaysTheOutputStageAtFullLevel)
{
    // Level word 0x7FFF and parameter bytes 0: buses 0..2 pass dry at 1 - 2^-15, nothing is sent.
    test::TestEngine t(testrom::canonicalFirmware().image());
    const std::int16_t in[8] = {1234, -32768, 500, 600, 700, 800, 900, 1000};
    std::int16_t out[2] = {0, 0};
    advanceEffectEvents(*t.engine->effects);
    runEffect(*t.engine->effects, in, out);
    // Left is 1234 + 500 + 700 = 2434, which the level brings just below and flooring takes to
    // 2433; bus 3 adds nothing.
    EXPECT_EQ(out[0], 2433);
    EXPECT_EQ(out[1], -31368);
    const std::int16_t bus0[8] = {1234, -32768, 0, 0, 0, 0, 900, 1000};
    runEffect(*t.engine->effects, bus0, out);
    EXPECT_EQ(out[0], 1233);
    EXPECT_EQ(out[1], -32767);
}

TEST(EffectsHolder, ChangeEffectTakesTypesUpTo12)
{
    test::TestEngine t;
    const std::array<std::uint8_t, 10> p{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    changeEffect(*t.engine, 13, p);
    EXPECT_EQ(t.engine->lastEffectType, 0);
    changeEffect(*t.engine, 12, p);
    EXPECT_EQ(t.engine->lastEffectType, 12);
    EXPECT_EQ(t.engine->lastEffectParams, p);
    // The new type is installed by the switch event of its fade.
    EffectsHolder& fx = *t.engine->effects;
    EXPECT_TRUE(fx.eventsPending());
    // The bound turns a fade that never ends into a failure instead of a hang.
    for (int n = 0; n < 20000 && fx.eventsPending(); ++n)
        advanceEffectEvents(fx);
    EXPECT_EQ(fx.currentType, 12);
}

} // namespace
} // namespace vek
