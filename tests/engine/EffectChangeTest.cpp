// Effect changes: the schedule of timed writes for a new type, their clock and the switch step,
// same-type parameter changes and the level step.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/SynthEngine.h"
#include "testrom/EngineTables.h"
#include "testrom/SyntheticRomSet.h"

namespace vek {
namespace {

// One row per effect type, 0 to 12, in samples counted from the end of the wait after the
// fade-out. The first column is the switch step and the second the first write to entry 124. The
// event clock runs at 1024 units per sample, so type 1 switches 220 * 1024 = 225280 units after
// that point.
constexpr std::array<std::array<std::int64_t, 5>, 13> kTiming{{
    {232, 618, 0, 804, 827},
    {220, 594, 0, 764, 786},
    {232, 618, 0, 804, 827},
    {225, 583, 0, 721, 746},
    {212, 839, 0, 1040, 1062},
    {225, 733, 868, 912, 937},
    {225, 738, 0, 922, 945},
    {225, 738, 0, 922, 945},
    {203, 587, 0, 688, 713},
    {223, 617, 0, 756, 781},
    {223, 626, 0, 709, 734},
    {222, 738, 869, 913, 938},
    {1082, 1167, 0, 1310, 1332},
}};

// A fresh engine for one test, with short ways to its effects holder. The firmware image can be
// passed in, so a test can alter the tables that the effect programs are built from.
struct Rig
{
    test::TestEngine t;
    explicit Rig(FirmwareImage image = testrom::canonicalFirmware().image()) : t(std::move(image)) {}
    SynthEngine& e() { return *t.engine; }
    EffectsHolder& fx() { return *t.engine->effects; }
    void change(int type, EffectParams p = {}) { changeEffect(e(), type, p); }
    // Samples until no event waits.
    int settle()
    {
        int n = 0;
        // The limit ends the loop if a schedule never drains, instead of hanging the test.
        while (fx().eventsPending() && n < 100000)
        {
            advanceEffectEvents(fx());
            ++n;
        }
        return n;
    }
};

// Inspects the queue right after the request, before the clock moves. Its layout is fixed at the
// front: events 0 to 108 fade the level, 109 writes zero, 110 is the switch and 111 starts the
// sends.
TEST(EffectChange, ScheduleOfANewType)
{
    for (int type = 1; type <= 12; ++type)
    {
        Rig r;
        ASSERT_EQ(r.fx().currentType, 0);
        // The fade values below assume this starting level, 32767 in bits 8 to 23.
        ASSERT_EQ(r.fx().currentBlock[127], 0x7FFF00);
        const EffectParams p{20, 3, 40, 50, 0, 0, 0x35, 70, 100, 30};
        // Taken before the change, so any growth of the queue shows as a different capacity.
        const std::size_t capacity = r.fx().events.capacity();
        r.change(type, p);
        const auto& ev = r.fx().events;
        const EffectBlock& n = r.fx().nextSetup.block;
        // Must stop the test on failure, because events up to 111 are indexed directly below.
        ASSERT_GT(ev.size(), 111u);
        EXPECT_LE(ev.size(), kEffectEventCapacity);
        EXPECT_EQ(ev.capacity(), capacity) << "no allocation";

        // Fade-out: 109 writes from 32767 down to 43, then 0.
        for (int k = 0; k <= 108; ++k)
        {
            EXPECT_EQ(ev[static_cast<std::size_t>(k)].time, 5149LL * k);
            EXPECT_EQ(ev[static_cast<std::size_t>(k)].index, 127);
            EXPECT_EQ(ev[static_cast<std::size_t>(k)].value, (32767 - 303 * k) << 8);
        }
        // Another step of 303 from 43 would go below zero, so the last write is a plain 0 one
        // interval later.
        EXPECT_EQ(ev[109].time, 5149LL * 109);
        EXPECT_EQ(ev[109].value, 0);
        // The wait counts from the last nonzero step, number 108, not from the zero write after
        // it: 556092 + 1484829 = 2040921 units.
        const std::int64_t t0 = 5149LL * 108 + 1484829;
        const auto& m = kTiming[static_cast<std::size_t>(type)];
        // Index -1 marks the switch step, which is not a write to a block entry.
        EXPECT_EQ(ev[110].index, -1);
        EXPECT_EQ(ev[110].time, t0 + 1024 * m[0]) << type;
        EXPECT_EQ(ev[111].time, t0 + 1024 * m[1]);
        EXPECT_EQ(ev[111].index, 124);
        EXPECT_EQ(ev[111].value, n[124]);

        int writes119 = 0;
        for (std::size_t i = 1; i < ev.size(); ++i)
            EXPECT_GE(ev[i].time, ev[i - 1].time) << "type " << type << " event " << i;
        for (const EffectEvent& x : ev)
            writes119 += x.index == 119;
        // Types 5 and 11 are the rows of kTiming with a nonzero third column.
        EXPECT_EQ(writes119, (type == 5 || type == 11) ? 2 : 1) << type;
        // Each fade ends on the exact target.
        for (int entry : {124, 122, 118, 127})
        {
            // Searches from the back, so it finds the final write to the entry.
            const auto last =
                std::find_if(ev.rbegin(), ev.rend(), [&](const EffectEvent& x) { return x.index == entry; });
            ASSERT_NE(last, ev.rend());
            // Both sides are reduced to 24-bit registers, since an event may hold 0x800000 where
            // the register reads -0x800000.
            EXPECT_EQ(fx::reg24(last->value), fx::reg24(n[static_cast<std::size_t>(entry)])) << type << " " << entry;
        }
        // The level finishes last, so no send is still moving when it reaches its target.
        EXPECT_EQ(ev.back().index, 127);
    }
}

TEST(EffectChange, TimelineOfTheSwitch)
{
    Rig r;
    ASSERT_EQ(r.fx().unit.algorithm, 1);
    // Nonzero contents make the clearing visible; a memory that was zero all along would pass the
    // count of 65536 below.
    std::fill(r.fx().unit.states[1].memory.begin(), r.fx().unit.states[1].memory.end(), std::int16_t{9});
    r.change(1, EffectParams{0, 0, 0, 0, 0, 0, 0, 0, 127, 127});
    const std::int64_t switchTime = 5149LL * 108 + 1484829 + 1024 * 220;
    // Rounds up, as an event applies in the first sample whose clock reaches it: 2266201 / 1024 is
    // just over 2213, so the switch falls in sample 2214.
    const int switchSample = static_cast<int>((switchTime + 1023) / 1024);
    for (int s = 1; s <= switchSample + 1; ++s)
    {
        advanceEffectEvents(r.fx());
        if (s == 1)
        {
            EXPECT_EQ(r.fx().unit.selected()->coef[4], 0x7FFF00) << "time 0 applies in the first sample";
        }
        if (s == 6)
        {
            EXPECT_EQ(r.fx().unit.selected()->coef[4], (32767 - 303) << 8) << "time 5149 in sample 6";
        }
        // One sample earlier the level is already 0 while the old algorithm still runs, so the
        // switch happens in silence.
        if (s == switchSample - 1)
        {
            EXPECT_EQ(r.fx().unit.algorithm, 1);
            EXPECT_EQ(r.fx().currentType, 0);
            EXPECT_EQ(r.fx().currentBlock[127], 0);
        }
        if (s == switchSample)
        {
            EXPECT_EQ(r.fx().unit.algorithm, 2);
            EXPECT_EQ(r.fx().currentType, 1);
            EXPECT_EQ(std::count(r.fx().unit.states[1].memory.begin(), r.fx().unit.states[1].memory.end(), 0), 65536);
            // The new program starts with its sends and level at zero; the later timed writes
            // bring them up.
            for (int i : {118, 119, 122, 123, 124, 125, 127})
                EXPECT_EQ(r.fx().currentBlock[static_cast<std::size_t>(i)], 0) << i;
        }
    }
    r.settle();
    EXPECT_EQ(r.fx().currentBlock, r.fx().nextSetup.block) << "every send and the level back at their targets";
    EXPECT_EQ(r.fx().unit.selected()->coef[4], 0x7FFF00);
}

TEST(EffectChange, NegativeTargetsStillEnd)
{
    // A level word of -32768: bits 8..23 of the target are 0x8000, above what the steps reach.
    FirmwareImage image = testrom::canonicalFirmware().image();
    // Byte 254 is the high half of word 127, the level entry, so 0x80 0x00 reads as -32768.
    image[0x9F96 + 254] = 0x80;
    image[0x9F96 + 255] = 0x00;
    Rig r(image);
    r.fx().currentBlock[127] = 0x7FFF00;
    r.change(3);
    EXPECT_LE(r.fx().events.size(), kEffectEventCapacity);
    EXPECT_EQ(r.fx().events.back().value, 0x800000);
    r.settle();
    EXPECT_EQ(r.fx().unit.selected()->coef[4], -0x800000) << "the exact write, as a 24-bit register";
}

TEST(EffectChange, SameTypeParameters)
{
    Rig r;
    EffectsHolder& fx = r.fx();
    // Marker values, so that a rebuild overwriting either entry would show.
    fx.currentBlock[127] = 0x123400;
    fx.currentBlock[200] = 77;
    const EffectParams p{1, 2, 3, 4, 5, 6, 7, 8, 127, 9};
    r.change(0, p);
    EXPECT_FALSE(fx.eventsPending());
    EXPECT_EQ(fx.currentParams, p);
    EXPECT_EQ(fx.currentBlock[124], 0x7FFF00) << "at once";
    EXPECT_EQ(fx.currentBlock[127], 0x123400) << "the level is left alone";
    EXPECT_EQ(fx.currentBlock[200], 77) << "entries from 192 on are left alone";
    EXPECT_EQ(fx.unit.selected()->coef[1], 0x7FFF00);

    const EffectBlock before = fx.currentBlock;
    r.change(0, p);
    EXPECT_EQ(fx.currentBlock, before) << "the same settings change nothing";
    EXPECT_FALSE(fx.eventsPending());

    // The parameters differ from p as well, so the checks show that a rejected type leaves no
    // trace of its bytes either.
    r.change(13, EffectParams{});
    EXPECT_EQ(r.e().lastEffectType, 0) << "a type above 12 is ignored";
    EXPECT_EQ(r.e().lastEffectParams, p);
}

TEST(EffectChange, ParametersDuringAChangeOnlyReachTheWaitingProgram)
{
    Rig r;
    EffectsHolder& fx = r.fx();
    r.change(6, EffectParams{});
    // Ten samples are 10240 units: the fade writes at 0 and 5149 are done, the one at 10298 is
    // not.
    for (int s = 0; s < 10; ++s)
        advanceEffectEvents(fx);
    const std::size_t count = fx.events.size();
    const EffectBlock block = fx.currentBlock;
    const EffectParams p{0, 0, 0, 0, 0, 0, 0, 90, 127, 0};
    r.change(6, p);
    EXPECT_EQ(fx.events.size(), count) << "the fade goes on";
    EXPECT_EQ(fx.currentBlock, block);
    EXPECT_EQ(fx.currentParams, EffectParams{}) << "type 0's bytes stay in force";
    EXPECT_EQ(fx.nextSetup.params, p);
    EXPECT_EQ(fx.nextSetup.type, 6);
    EXPECT_EQ(fx.nextSetup.block[124], 0x7FFF00);
    // The eighth byte, 90, sets this entry: 90 * 1019 + 256 = 91966.
    EXPECT_EQ(fx.nextSetup.block[103], 90 * 1019 + 256);

    // When the change is over the newest bytes are in force, the sends too (the timed writes
    // carried the values of the bytes the change began with).
    r.settle();
    EXPECT_EQ(fx.currentType, 6);
    EXPECT_EQ(fx.currentParams, p);
    EXPECT_EQ(fx.currentBlock[124], 0x7FFF00);
    EXPECT_EQ(fx.currentBlock[125], 0);
    EXPECT_EQ(fx.currentBlock[103], 90 * 1019 + 256);
    EXPECT_EQ(fx.unit.selected()->coef[1], 0x7FFF00);

    // The same after the switch: an edit there reaches the block at the end of the change.
    r.change(7, EffectParams{});
    const std::int64_t switchTime = fx.events[110].time;
    // Stops once the clock reaches the switch, while the fade-in events are still waiting.
    while (fx.eventsPending() && fx.eventClock < switchTime)
        advanceEffectEvents(fx);
    ASSERT_EQ(fx.currentType, 7);
    r.change(7, p);
    // Before the switch p was in force, so the zeros here show that the switch installed the bytes
    // the change began with, and that the new edit is held back.
    EXPECT_EQ(fx.currentParams, EffectParams{});
    r.settle();
    EXPECT_EQ(fx.currentParams, p);
    EXPECT_EQ(fx.currentBlock[103], 90 * 1019 + 256);
    EXPECT_EQ(fx.currentBlock[124], 0x7FFF00);

    // A new type while one is pending starts again from the level in force.
    r.change(1, EffectParams{});
    for (int s = 0; s < 10; ++s)
        advanceEffectEvents(fx);
    // Read in the middle of a fade, so the new schedule must start from a partly lowered level.
    const std::int32_t level = fx.currentBlock[127];
    r.change(2, EffectParams{});
    // The queue is rebuilt from its start, not appended to the one that was running.
    EXPECT_EQ(fx.eventIndex, 0u);
    EXPECT_EQ(fx.events[0].value, (((level >> 8) & 0xFFFF)) << 8);
}

TEST(EffectChange, LevelStepWaitsForTheEvents)
{
    Rig r;
    EffectsHolder& fx = r.fx();
    fx.targetLevel = 100;
    levelStep(fx);
    // A call moves towards the target by a step instead of jumping to 100.
    EXPECT_EQ(fx.currentLevel, 126);
    EXPECT_EQ(fx.currentBlock[127], testrom::effectLevelWord(126) * 256);
    EXPECT_EQ(fx.unit.selected()->coef[4], testrom::effectLevelWord(126) * 256);
    // The timed fade writes entry 127 too, so a level step during it would disturb the fade.
    r.change(4);
    levelStep(fx);
    EXPECT_EQ(fx.currentLevel, 126) << "not while events wait";
}

} // namespace
} // namespace vek
