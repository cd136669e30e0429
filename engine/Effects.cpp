/*
 * Turns an effect type and its parameter bytes into a block of coefficients for the effects unit,
 * and changes that block over time. A build reads the type's records from the firmware image, then
 * lays the values computed from the parameters over them. A new type is built into a waiting setup
 * and brought in by a list of timed writes that fade out, switch and fade in, while new bytes for
 * the running type apply at once. Level steps and modulation edit the running block only while no
 * timed write is pending. Edits reach the unit through loadEffectParameters.
 */
#include "engine/Effects.h"

#include <algorithm>

#include "common/Arith.h"
#include "engine/SynthEngine.h"

namespace vek {

namespace {

// Used when the holder is built with a null image. The static object lasts as long as the process,
// so the holder can keep its address.
const FirmwareImage& emptyImage()
{
    static const FirmwareImage empty;
    return empty;
}

std::int32_t W(const FirmwareImage& img, std::uint32_t a) { return static_cast<std::int16_t>(wordAt(img, a)); }
std::uint32_t U(const FirmwareImage& img, std::uint32_t a) { return wordAt(img, a); }
std::uint32_t B(const FirmwareImage& img, std::uint32_t a) { return byteAt(img, a); }

// Reads a signed 24-bit value, high byte first: FF FF 00 gives -256. The address is 64 bits wide
// so that a read near the top of the 32-bit range yields zeros there and does not wrap round to
// address 0.
std::int32_t s24(const FirmwareImage& img, std::uint64_t a)
{
    const auto at = [&](std::uint64_t x) -> std::uint32_t {
        return x < 0x100000000ull ? byteAt(img, static_cast<std::uint32_t>(x)) : 0u;
    };
    return signExtend((at(a) << 16) | (at(a + 1) << 8) | at(a + 2), 24);
}

std::int32_t shl(std::int32_t v, unsigned s) { return wrapShl32(v, s); }
// Takes the low byte as signed, so 200 becomes -56.
std::int32_t i8(std::uint32_t v) { return wrap8(static_cast<std::int32_t>(v)); }
// "bits 16..23 of x" as a value.
std::int32_t bits16to23(std::int32_t x) { return (x >> 16) & 0xFF; }

// The definition's records: {kind, count, start} and their data, ended by a kind byte 0xFF. A
// definition that runs off the image (where every byte reads 0) ends where its records leave it.
void readProgramRecords(const FirmwareImage& img, EffectBlock& block, std::uint32_t definition)
{
    constexpr std::uint64_t imageEnd = kFirmwareBase + kFirmwareImageSize;
    // The first 8 bytes of a definition are not records. The position is held in 64 bits so that
    // adding record lengths cannot wrap it back into the image, and each pass moves it on by at
    // least the 3 header bytes, so the loop ends.
    std::uint64_t p = std::uint64_t{definition} + 8;
    while (p >= kFirmwareBase && p < imageEnd)
    {
        const auto at = [&](std::uint64_t x) { return x < imageEnd ? B(img, static_cast<std::uint32_t>(x)) : 0u; };
        const std::uint32_t kind = at(p);
        if (kind == 0xFF)
            return;
        const std::uint32_t count = at(p + 1);
        const std::uint32_t start = at(p + 2);
        const std::uint64_t data = p + 3;
        if (count == 0)
        {
            p = data;
            continue;
        }
        switch (kind)
        {
        case 1:
            // Each entry takes 9 bytes, of which only the first 3 are used. Block positions wrap
            // at 256: start 254 with count 4 fills 254, 255, 0 and 1.
            for (std::uint32_t j = 0; j < count; ++j)
                block[(start + j) & 0xFFu] = s24(img, data + 9ull * j);
            p = data + 9ull * count;
            break;
        case 3:
            for (std::uint32_t j = 0; j < count; ++j)
                block[(start + j) & 0xFFu] = s24(img, data + 3ull * j);
            p = data + 3ull * count;
            break;
        // Records of this kind are stepped over, 6 bytes per entry, and leave the block alone.
        case 2: p = data + 6ull * count; break;
        default:
            // Here each entry carries its own block position in its first byte, followed by the
            // 24-bit value, and the record's start byte is not used.
            for (std::uint32_t j = 0; j < count; ++j)
                block[at(data + 4ull * j)] = s24(img, data + 4ull * j + 1);
            p = data + 4ull * count;
            break;
        }
    }
}

// Computes groups of block entries from the parameter bytes, for a full build as well as for
// single groups during modulation. It holds references and a bare pointer to the bytes, so all of
// them must outlive it. The holder's index table must already be read for the type in question,
// and its modulation descriptor set before R runs.
struct Builder
{
    const FirmwareImage& img;
    EffectsHolder& fx;
    EffectBlock& block;
    const std::uint8_t* p;

    // Some table entries are block positions, others are numbers used in the sums, such as the
    // offset T(11) and the limits T(18) and T(19). For T(4) and T(15), 255 means that the type
    // lacks those entries.
    std::int32_t T(int i) const { return fx.indexTable[static_cast<std::size_t>(i)]; }
    std::int32_t& at(std::int32_t index) { return block[static_cast<std::size_t>(index) & 0xFFu]; }

    // Voice group.
    void V(std::int32_t x)
    {
        at(T(0)) = shl(x, 16);
        std::int32_t d = x + T(11);
        d = d < T(19) ? T(19) : std::min(d, T(18));
        at(T(1)) = shl(i8(static_cast<std::uint32_t>(d)), 16);
        at(T(2)) = wrapNeg32(shl(d, 16));
        // This is 1 - (d / 128)² on a 24-bit scale: d = 64 gives 0x5FFFFF, three quarters of the
        // maximum.
        at(T(3)) = wrapSub32(0x7FFFFFFE, wrapMul32(wrapMul32(d, d), 131072)) >> 8;
        if (T(4) != 255)
        {
            // The stored offset is cut so that x plus the offset stays within 0 to 127: x = 100
            // with p[1] = 50 stores 27. The low byte is taken from the T(3) entry, which therefore
            // has to be written first.
            const std::int32_t s = x + i8(p[1]);
            at(T(4)) = shl(std::clamp(s, 0, 127) - x, 16) | (s < 0 ? 0 : bits16to23(at(T(3))));
        }
    }
    // Split group.
    void S(std::uint32_t p6)
    {
        // The high four bits of p6 move to bits 19 to 22, and the second entry is the complement,
        // so the two add up to 0x7FFFFF: p6 = 0x80 gives 0x400000 and 0x3FFFFF.
        const auto v = static_cast<std::int32_t>((p6 << 15) & 0x780000u);
        at(T(5)) = v;
        at(T(6)) = v ^ 0x7FFFFF;
    }
    // Rate group, on the modulation descriptor in force.
    void R(std::uint32_t p2)
    {
        // Bit 7 of p2 is no part of the rate; E reads it as a sign. The descriptor names the block
        // entry for the rate and, if its word at m + 10 is not zero, a second entry that gets the
        // rate times a factor in 256ths: a factor of 128 gives half.
        const std::uint32_t n = std::min(p2 & 0x7Fu, 99u);
        const std::uint32_t m = fx.modDescriptor;
        const std::uint32_t rate = U(img, kEffectRateTable + 2 * n);
        block[B(img, m + 9)] = static_cast<std::int32_t>(rate);
        if (U(img, m + 10) != 0)
            block[B(img, m + 11)] = static_cast<std::int32_t>((rate * U(img, m + 12)) >> 8);
    }
    // Width group.
    void D(std::uint32_t p7, std::uint32_t p3)
    {
        const std::uint32_t a = std::min(p7, 127u);
        // b is the distance from the middle, from 1 at p7 = 63 or 64 up to 64 at either end. It
        // limits p3 to 128 - 2b: with p7 = 32, b is 32, so p3 = 100 is cut to 64 and entry 141
        // becomes 32576.
        const std::uint32_t b = p7 < 64 ? 64 - a : a - 63;
        const std::uint32_t q = p3 < 128 - 2 * b ? p3 : 128 - 2 * b;
        block[141] = static_cast<std::int32_t>(std::min(q, 127u) * 509);
        block[103] = block[104] = static_cast<std::int32_t>(a * 1019 + 256);
        block[99] = block[100] = static_cast<std::int32_t>(a * 1019 + 130560);
    }
    // Spreads the low four bits over 0 to 127: 8 gives 68 and 15 gives 127.
    static std::int32_t P(std::uint32_t p6) { return static_cast<std::int32_t>((p6 & 15) * 8 + ((p6 & 15) >> 1)); }
    // Depth group.
    void E(std::uint32_t p6, std::uint32_t p2)
    {
        std::int32_t c = P(p6);
        if (p2 & 0x80)
            c = -c;
        // The signed depth sits in the bits from 16 up and again in the low byte: -68 is stored as
        // 0xFFBC00BC.
        block[136] = (c & 0xFF) | shl(c, 16);
    }
    // Feedback value.
    void F(std::uint32_t p7)
    {
        // Amounts to (p7 - 64) shifted left by 17, so 64 is zero: 0 gives -0x800000 and 127 gives
        // 0x7E0000. The exclusive or flips the sign bits that the shifts produce.
        block[140] =
            (shl(static_cast<std::int32_t>(std::min(p7, 127u)), 25) >> 8) ^ static_cast<std::int32_t>(0xFF800000u);
    }
    void send134() { block[134] = shl(i8(p[1]), 16); }

    void family02(bool again)
    {
        const std::int32_t x = std::min<std::int32_t>(p[0], 127);
        V(x);
        const std::int32_t t = p[7];
        at(T(12)) = shl(i8(static_cast<std::uint32_t>(t)), 16);
        at(T(13)) = wrapNeg32(shl(t, 16));
        // The same curve as in V, here over p[7].
        at(T(14)) = wrapSub32(0x7FFFFFFE, wrapMul32(t * t, 131072)) >> 8;
        if (T(15) != 255)
        {
            // These three repeat the T(12) to T(14) shapes with t scaled by 204/256: the value,
            // its negative and the squared curve.
            at(T(15)) = wrapMul32(t, 0xCC0000) >> 8;
            at(T(16)) = wrapMul32(t, -0xCC0000) >> 8;
            const std::int32_t h = static_cast<std::int16_t>(wrap16(t * -204));
            at(T(17)) = wrapAdd32(wrapMul32(wrapMul32(h, t), 408), 0x7FFFFFFE) >> 8;
        }
        // All eight bits of p[2] select the rate here, without the mask and the limit of 99 that R
        // applies.
        at(T(10)) = static_cast<std::int32_t>(U(img, kEffectRateTable + 2u * p[2]));
        at(T(9)) = p[3] << 7;
        S(p[6]);
        // The low four bits of p[6] fill bits 19 to 22, and their upper three are repeated in bits
        // 16 to 18, so that 15 reaches 0x7F0000. The low byte comes from the T(6) entry, which S
        // has just written; with p[6] = 0x0F the result is 0x7F007F.
        const std::int32_t e =
            static_cast<std::int32_t>(((std::uint32_t{p[6]} << 15) & 0x70000u) | ((std::uint32_t{p[6]} & 15u) << 19))
            | bits16to23(at(T(6)));
        at(T(8)) = e;
        at(T(7)) = e ^ 0x7FFFFF;
        // V runs again at the end so that its values win wherever the index table lets two groups
        // share an entry.
        if (again)
            V(x);
    }

    void family4()
    {
        const std::uint32_t n = std::min(p[2] & 0x7Fu, 99u);
        // The list ends at a zero index word; 256 pairs cover every block entry.
        for (std::uint32_t k = 0; k < 256; ++k)
        {
            const std::uint32_t w = U(img, kEffectType4RateList + 4 * k);
            if (w == 0)
                break;
            // The list holds pairs of words, a block position and a factor. The factor is scaled
            // by (n + 8) / 32, so n = 24 stores it unchanged and n = 0 stores a quarter of it.
            block[w & 0xFFu] = static_cast<std::int32_t>(((n + 8) * U(img, kEffectType4RateList + 4 * k + 2)) >> 5);
        }
        block[110] = static_cast<std::int32_t>(std::min<std::uint32_t>(p[3], 127) << 8);
        // The constant acts as a negative offset in 24-bit arithmetic, because the mask below
        // drops the carry: with p[7] and p[3] at 0, 0xFED400 + 0x12F00 leaves 0x000300.
        const std::uint32_t base =
            std::min<std::uint32_t>(p[7], 127) * 7424 + static_cast<std::uint32_t>(block[110]) + 0xFED400u;
        constexpr std::uint32_t hi[4] = {0x1FA00, 0x28F00, 0x21800, 0x12F00};
        constexpr std::uint32_t lo[4] = {0x10E800, 0x112400, 0x117D00, 0x11D600};
        for (int i = 0; i < 4; ++i)
        {
            block[static_cast<std::size_t>(101 + i)] = static_cast<std::int32_t>((base + hi[i]) & 0xFFFF00u);
            block[static_cast<std::size_t>(97 + i)] = static_cast<std::int32_t>((base + lo[i]) & 0xFFFF00u);
        }
        send134();
    }

    void rampSetup()
    {
        // Resets the ramp that rampMode later moves. Each build for type 10 comes through here, so
        // a change of its parameter bytes also restarts the ramp.
        const std::uint32_t p5 = p[5];
        fx.rampValue = static_cast<std::int32_t>(p5 << 8);
        fx.rampStep = 0;
        fx.rampLastAmount = 0;
        fx.rampDirection = 1;
        const std::int32_t signedP5 = shl(i8(p5), 8);
        std::int32_t r = signedP5;
        switch (p[4] & 0x30)
        {
        case 0x10:
            fx.rampValue = signedP5;
            fx.rampStep = 0;
            break;
        case 0x20:
        case 0x30:
            // In these two modes the ramp starts 140 above p[5], the size of one upward step in
            // rampMode, unless p[5] already lies above p[2].
            r = signedP5 + (p5 > p[2] ? 0 : 140);
            fx.rampValue = r;
            fx.rampStep = 29;
            break;
        default: break;
        }
        // Scales the 8.8 value by 32512/65536 and adds 128, as rampMode does: p[5] = 64 gives r =
        // 16384 and an entry of 8256.
        block[142] =
            static_cast<std::int32_t>(((static_cast<std::uint32_t>(wrapMul32(r, 32512)) >> 16) + 128) & 0xFFFFu);
    }

    // Picks the groups a type uses. It runs after the program records are in the block, so a value
    // computed here replaces a recorded one at the same position.
    void families(int type)
    {
        const std::int32_t x = std::min<std::int32_t>(p[0], 127);
        switch (type)
        {
        case 0:
        case 1:
        case 2: family02(true); break;
        case 3: family02(false); break;
        case 4: family4(); break;
        case 5:
        case 11:
            V(x);
            // Types 5 and 11 differ only here. Type 5 makes the complementary pair, while type 11
            // squares the high four bits of p[6] into entry 143: 15 gives 0x720000.
            if (type == 5)
                S(p[6]);
            else
                block[143] = static_cast<std::int32_t>((p[6] >> 4) * (p[6] >> 4) * 0x8000 + 0x18000);
            R(p[2]);
            D(p[7], p[3]);
            send134();
            // Only remembered here; buildEffectParameters turns it into entries 118 and 119 once
            // the families are done.
            fx.panIndex = P(p[6]);
            break;
        case 6:
        case 7:
            V(x);
            S(p[6]);
            R(p[2]);
            D(p[7], p[3]);
            send134();
            E(p[6], p[2]);
            break;
        case 8:
            R(p[2]);
            block[141] = static_cast<std::int32_t>(std::min<std::uint32_t>(p[3], 127) << 16);
            F(p[7]);
            send134();
            block[129] = shl(i8(p[0]), 16);
            E(p[6], p[2]);
            break;
        case 9:
            V(x);
            S(p[6]);
            R(p[2]);
            block[141] = static_cast<std::int32_t>(std::min<std::uint32_t>(p[3], 127) << 16);
            F(p[7]);
            send134();
            E(p[6], p[2]);
            break;
        case 10:
            rampSetup();
            V(x);
            S(p[6]);
            F(p[7]);
            block[141] = static_cast<std::int32_t>(std::min<std::uint32_t>(p[3], 127) << 16);
            break;
        case 12:
        {
            fx.panIndex = 127;
            V(x);
            S(p[6]);
            R(p[2]);
            block[137] = static_cast<std::int32_t>((std::uint32_t{p[3]} << 15) & 0x780000u);
            // Gives n² + 6 in the bits from 16 up: n = 4 gives 0x160000. The bytes p[3] and p[6]
            // each supply their low four bits.
            const auto square = [](std::uint32_t n) {
                return static_cast<std::int32_t>(((n * n) << 24) + 0x6000000u) >> 8;
            };
            block[143] = square(p[3] & 15u);
            block[153] = square(p[6] & 15u);
            send134();
            block[145] = static_cast<std::int32_t>(((p[7] >> 4) & 7u) << 19);
            block[146] = static_cast<std::int32_t>((p[7] & 15u) << 19);
            break;
        }
        default: break; // types above 12 (a ROM sound's 5-bit type) have no family values
        }
    }

    // The pan-table pair of v: entry v and entry 127 - v.
    void pair(std::size_t first, std::size_t second, std::uint32_t v)
    {
        // The signed table word lands in bits 8 to 23, so 0x7FFF is stored as 0x7FFF00. The
        // mirrored entry is read backwards from the table's other end.
        block[first] = W(img, kEffectPanTable + 2 * v) * 256;
        block[second] = W(img, kEffectPanTableMirror - 2 * v) * 256;
    }
};

// Puts both tables into the delay memory of the last effect state. install calls it after the
// algorithm has been selected, so whatever the selection does to that memory, the tables are there
// afterwards.
void copyWaveTables(EffectsHolder& fx)
{
    EffectAlgorithmState& st = fx.unit.states[9];
    std::copy(fx.waveTableA.begin(), fx.waveTableA.end(), st.memory.begin() + 8127);
    std::copy(fx.waveTableB.begin(), fx.waveTableB.end(), st.memory.begin() + 8062);
}

// Installs nextSetup; `clearSends` zeroes the level and send entries (the switch step) so that
// the timed writes fade them in.
void install(EffectsHolder& fx, bool clearSends)
{
    fx.currentBlock = fx.nextSetup.block;
    if (clearSends)
        for (int i : {118, 119, 122, 123, 124, 125, 127})
            fx.currentBlock[static_cast<std::size_t>(i)] = 0;
    fx.currentType = fx.nextSetup.type;
    fx.currentParams = fx.nextSetup.params;
    // Both levels are set together so that levelStep finds nothing to do after a switch; the
    // smoothed modulation starts again from zero as well.
    fx.currentLevel = fx.targetLevel = fx.nextSetup.level;
    fx.modAmount = fx.modAccumulator = 0;
    fx.programByte = effectProgramByte(*fx.image, fx.currentType);
    // Program bytes above 10 have no algorithm, so the unit is set to 0 directly and the selection
    // is skipped.
    if (fx.programByte > 10)
    {
        fx.unit.algorithm = 0;
        fx.unit.idleCount = 0;
    }
    else
    {
        setEffectAlgorithm(fx.unit, algorithmForProgramByte(fx.programByte));
        if (fx.programByte == 10)
            copyWaveTables(fx);
    }
    loadEffectParameters(fx.unit, fx.currentBlock);
}

} // namespace

std::uint8_t effectProgramByte(const FirmwareImage& image, int type) noexcept
{
    return byteAt(image, kEffectProgramTable + 16u * static_cast<std::uint32_t>(type));
}

int algorithmForProgramByte(std::uint8_t programByte) noexcept
{
    return programByte < kAlgorithmTable.size() ? kAlgorithmTable[programByte] : 0;
}

// The holder has a single table, which each build overwrites for the type being built, even for a
// program that is still waiting. Whoever uses a Builder on the running block must read it again
// first, as modulationTick does.
const EffectIndexTable& readEffectIndexTable(EffectsHolder& fx, int type)
{
    std::uint32_t source = kEffectIndexTableOther;
    switch (type)
    {
    case 0:
    case 2: source = kEffectIndexTable02; break;
    case 1: source = kEffectIndexTable1; break;
    case 3: source = kEffectIndexTable3; break;
    case 12: source = kEffectIndexTable12; break;
    default: break;
    }
    for (std::uint32_t i = 0; i < fx.indexTable.size(); ++i)
        fx.indexTable[i] = byteAt(*fx.image, source + i);
    return fx.indexTable;
}

// Fills setup.block from nothing in a fixed order: records, index table, descriptor, families,
// then sends and level. It also changes the holder: the index table, the descriptor, the pan index
// and the type 10 ramp then belong to the built type, even if that type is not running yet. The
// caller fills in the setup's type, params and level.
void buildEffectParameters(EffectSetup& setup, EffectsHolder& fx, int type,
                           std::span<const std::uint8_t, kEffectParamCount> params, int level, int runningType)
{
    const FirmwareImage& img = *fx.image;
    EffectBlock& block = setup.block;
    block.fill(0);

    readProgramRecords(img, block, longAt(img, kEffectDefinitionTable + 4u * effectProgramByte(img, type)));

    // After type 8 the listed types start with entry 41 at zero in place of the recorded value.
    // The test for type >= 0 is needed because type <= 3 alone would let negative types through.
    if (runningType == 8 && (type <= 3 || type == 9 || type == 10 || type == 12) && type >= 0)
        block[41] = 0;

    readEffectIndexTable(fx, type);

    // Chosen before the families run, because R looks up its block positions through the
    // descriptor.
    switch (type)
    {
    case 0:
    case 1:
    case 2:
    case 3: fx.modDescriptor = kModDescriptor0to3; break;
    case 4: fx.modDescriptor = kModDescriptor4; break;
    case 5:
    case 11: fx.modDescriptor = kModDescriptor5and11; break;
    case 6: fx.modDescriptor = kModDescriptor6; break;
    case 7: fx.modDescriptor = kModDescriptor7; break;
    case 8: fx.modDescriptor = kModDescriptor8; break;
    case 9: fx.modDescriptor = kModDescriptor9; break;
    case 12: fx.modDescriptor = kModDescriptor12; break;
    default: break; // type 10 (and any type above 12) keeps the descriptor in force
    }

    Builder b{img, fx, block, params.data()};
    b.families(type);

    b.pair(124, 125, params[8]);
    b.pair(122, 123, params[9]);
    // Types 5, 11 and 12 have just set the pan index. The others reuse the last one, which
    // modulation may have moved.
    b.pair(118, 119, static_cast<std::uint32_t>(fx.panIndex) & 0xFFu);
    block[127] = W(img, kEffectLevelTable + 2u * static_cast<std::uint32_t>(level)) * 256;
}

EffectsHolder::EffectsHolder(const FirmwareImage* img, int type,
                             std::span<const std::uint8_t, kEffectParamCount> params)
    : image(img != nullptr ? img : &emptyImage())
{
    // Reserved once, so that with the capacity check in scheduleEffectWrite the event list does
    // not grow its storage later, while sound is being rendered.
    events.reserve(kEffectEventCapacity);
    for (std::uint32_t k = 0; k < kWaveTableLength; ++k)
    {
        waveTableA[k] = static_cast<std::int16_t>(wordAt(*image, kWaveTableA + 2 * k));
        waveTableB[k] = static_cast<std::int16_t>(wordAt(*image, kWaveTableB + 2 * k));
    }
    // The initial program plays at once, at full level and with its sends on.
    buildEffectParameters(nextSetup, *this, type, params, 127, 1);
    nextSetup.type = type;
    std::copy(params.begin(), params.end(), nextSetup.params.begin());
    nextSetup.level = 127;
    install(*this, false);
}

void installSetup(EffectsHolder& fx) { install(fx, true); }

bool scheduleEffectWrite(EffectsHolder& fx, std::int64_t time, int index, int value)
{
    // A full list refuses the write and reports it, so the vector stays within its reserved
    // storage.
    if (fx.events.size() >= kEffectEventCapacity)
        return false;
    fx.events.push_back({time, index, value});
    return true;
}

namespace {

// Same type, new parameter bytes: entries 0..191 but the level take the new values at once.
void applyParameters(EffectsHolder& fx, std::span<const std::uint8_t, kEffectParamCount> params)
{
    // Built in a scratch setup so that the entries from 192 up and the level in entry 127 keep
    // their running values. Modulated entries fall back to their plain values until the next
    // modulationTick.
    EffectSetup& scratch = fx.scratchSetup;
    buildEffectParameters(scratch, fx, fx.currentType, params, fx.currentLevel, fx.currentType);
    for (int i = 0; i < 192; ++i)
        if (i != 127)
            fx.currentBlock[static_cast<std::size_t>(i)] = scratch.block[static_cast<std::size_t>(i)];
    std::copy(params.begin(), params.end(), fx.currentParams.begin());
    loadEffectParameters(fx.unit, fx.currentBlock);
}

} // namespace

void advanceEffectEvents(EffectsHolder& fx)
{
    if (!fx.eventsPending())
        return;
    // Event times count 1024 units per sample, which lets fades use steps that are not whole
    // samples: 5149 units are a little over 5 samples.
    fx.eventClock += 1024;
    bool applied = false;
    // Only the head of the list is tested, so events must be added in order of time. Several that
    // fall due in the same sample are applied in turn and loaded into the unit once, below.
    while (fx.eventsPending() && fx.events[fx.eventIndex].time <= fx.eventClock)
    {
        const EffectEvent& e = fx.events[fx.eventIndex];
        // A negative index is the switch to the waiting program and not a write.
        if (e.index < 0)
            installSetup(fx);
        else
            fx.currentBlock[static_cast<std::size_t>(e.index) & 0xFFu] = e.value;
        ++fx.eventIndex;
        applied = true;
    }
    if (applied)
        loadEffectParameters(fx.unit, fx.currentBlock);
    // Parameter bytes changed while the change was under way reached only the waiting program;
    // the sends and fades still carried the old values. Once the last event is in, the newest
    // bytes take effect as a same-type change would.
    if (applied && !fx.eventsPending() && fx.nextSetup.params != fx.scheduledParams)
    {
        fx.scheduledParams = fx.nextSetup.params;
        applyParameters(fx, fx.nextSetup.params);
    }
}

void runEffect(EffectsHolder& fx, const std::int16_t in[8], std::int16_t out[2]) { runEffect(fx.unit, in, out); }

// Moves the level by one table step per call, so the way from 127 to 0 takes 127 calls. While
// timed writes are pending, entry 127 belongs to their fades and is left alone.
void levelStep(EffectsHolder& fx)
{
    if (fx.currentLevel == fx.targetLevel || fx.eventsPending())
        return;
    fx.currentLevel += fx.targetLevel > fx.currentLevel ? 1 : -1;
    fx.currentBlock[127] = W(*fx.image, kEffectLevelTable + 2u * static_cast<std::uint32_t>(fx.currentLevel)) * 256;
    loadEffectParameters(fx.unit, fx.currentBlock);
}

namespace {

// The program's own switch timing per new type, in samples: switch, sends on, second pair
// (types 5 and 11), sends off, fade-in.
constexpr std::array<std::array<std::int32_t, 5>, 13> kSwitchTiming{{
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

// Undoes the multiplication by 256 with which table words are stored.
std::int32_t bits8to23(std::int32_t v)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) >> 8) & 0xFFFFu);
}

// A fade-in from 0 to the target's bits 8..23 in steps, then the exact target. Steps stop rising
// at 32767, so a target above that (a negative block value) ends there and is then written
// exactly. Returns the time after the last write.
std::int64_t fadeIn(EffectsHolder& fx, std::int64_t t, int entry, std::int32_t target, std::int32_t step,
                    std::int32_t cap, std::int64_t period)
{
    const std::int32_t g = bits8to23(target);
    std::int32_t n = 0;
    for (;;)
    {
        scheduleEffectWrite(fx, t, entry, n << 8);
        if (n >= g || n >= 0x7FFF)
            break;
        // Each caller's cap plus its step is 32767, so the ramp lands exactly on that value. It
        // may pass a lower target before the exact write: a target of 500 with step 192 writes 0,
        // 192, 384, 576 and then 500.
        n = std::min(n, cap) + step;
        t += period;
    }
    t += period;
    scheduleEffectWrite(fx, t, entry, wrapShl32(g, 8));
    return t;
}

// Lists the whole change: fade the level out, wait, switch, bring the sends on and off again, then
// fade in. nextSetup must be built first, since the values are copied from its block now. Events
// of a change still under way are dropped, and the new fade starts from the level reached so far.
void scheduleTypeChange(EffectsHolder& fx, int type)
{
    fx.events.clear(); // keeps the reserved capacity
    fx.eventIndex = 0;
    fx.eventClock = 0;

    const std::int32_t v = bits8to23(fx.currentBlock[127]);
    // Counts the whole steps of 303 in the present level: v = 32767 gives k = 108, so the writes
    // run from 32767 down to 43 and a last one sets 0.
    const std::int32_t k = v / 303;
    for (std::int32_t i = 0; i <= k; ++i)
        scheduleEffectWrite(fx, 5149LL * i, 127, (v - 303 * i) << 8);
    scheduleEffectWrite(fx, 5149LL * (k + 1), 127, 0);

    const std::int64_t t0 = 5149LL * k + 1484829;
    const auto& m = kSwitchTiming[static_cast<std::size_t>(type)];
    const EffectBlock& n = fx.nextSetup.block;
    // The switch replaces the whole block and zeroes the sends and the level, so it has to come
    // before the writes that raise them.
    scheduleEffectWrite(fx, t0 + 1024LL * m[0], -1, 0);
    const std::int64_t on = t0 + 1024LL * m[1];
    scheduleEffectWrite(fx, on, 124, n[124]);
    scheduleEffectWrite(fx, on + 4096, 125, n[125]);
    scheduleEffectWrite(fx, on + 12288, 122, n[122]);
    scheduleEffectWrite(fx, on + 16384, 123, n[123]);
    // A zero in this column means that the type has no separate step for the second pair.
    if (m[2] != 0)
    {
        const std::int64_t pair = t0 + 1024LL * m[2];
        scheduleEffectWrite(fx, pair, 118, n[118]);
        scheduleEffectWrite(fx, pair + 5120, 119, n[119]);
    }
    const std::int64_t off = t0 + 1024LL * m[3];
    // Entries 124, 122 and 118 go to zero for the fades below, while 125 and 123 keep their values
    // and 119 is set to its own.
    scheduleEffectWrite(fx, off, 124, 0);
    scheduleEffectWrite(fx, off + 9216, 122, 0);
    scheduleEffectWrite(fx, off + 14336, 119, n[119]);
    scheduleEffectWrite(fx, off + 17408, 118, 0);

    std::int64_t t = t0 + 1024LL * m[4];
    // The fades follow one another, each starting one period after the last write of the one
    // before. The level comes last, when the sends already stand at their targets.
    for (int entry : {124, 122, 118})
        t = fadeIn(fx, t, entry, n[static_cast<std::size_t>(entry)], 192, 32575, 5380) + 5380;
    fadeIn(fx, t, 127, n[127], 303, 32464, 5348);
}

} // namespace

namespace {

std::int32_t modulationSource(const EffectCapture& c, std::uint32_t index)
{
    switch (index)
    {
    case 10: return c.bend;
    case 12: return c.cc1;
    case 16: return c.zero;
    case 18: return c.cc4;
    case 22: return c.cc64;
    case 26: return c.cc71;
    case 30: return c.pressure;
    case 34: return c.key;
    case 35: return c.velocity;
    default: return 0; // the other bytes of the 36-byte source array, and indices above it
    }
}

std::int32_t lane16(std::int32_t v) { return static_cast<std::int16_t>(wrap16(v)); }

// Moves the type 10 value between the limits u (parameter 5) and w (parameter 2). With mode bits 0
// the position follows the source directly; otherwise it travels a step per call in the present
// direction.
void rampMode(EffectsHolder& fx, std::int32_t o)
{
    const std::int32_t u = fx.currentParams[5];
    const std::int32_t w = fx.currentParams[2];
    const std::int32_t m = fx.currentParams[4] & 0x30;
    std::int32_t r = 0;
    // Gives u * 256 + 2 * o * (w - u): u = 20, w = 100 and o = 64 give 15360, which is 60 * 256,
    // the middle.
    if (m == 0)
        r = wrapAdd32(wrapShl32(u, 24), wrapShl32(wrapMul32(o, w - u), 17)) >> 16;
    else
    {
        bool up = false;
        if (m == 0x10)
            up = o >= 64;
        else
        {
            // The direction turns round each time the source rises from 31 or below to 32 or
            // above. Holding it high or letting it fall changes nothing, hence the remembered last
            // amount.
            if (o >= 32 && fx.rampLastAmount <= 31)
                fx.rampDirection = -fx.rampDirection;
            fx.rampLastAmount = o;
            up = fx.rampDirection > 0;
        }
        if (up)
        {
            // The limit is tested before the step, so the value can end up to 140 above it: w =
            // 100 stops at 25740 at the latest. The downward steps of 130 behave the same way at
            // u.
            if (fx.rampValue <= (w << 8))
                fx.rampValue += 140;
            if (fx.rampStep <= (w << 8))
                fx.rampStep += 29;
        }
        else
        {
            if (fx.rampValue > (u << 8))
                fx.rampValue -= 130;
            if (fx.rampStep > (u << 8))
                fx.rampStep -= 29;
        }
        fx.rampValue = lane16(fx.rampValue);
        fx.rampStep = lane16(fx.rampStep);
        r = fx.rampValue;
    }
    fx.currentBlock[142] =
        static_cast<std::int32_t>(((static_cast<std::uint32_t>(wrapMul32(r, 32512)) >> 16) + 128) & 0xFFFFu);
}

// The recomputation that handler code h2 names, with the ten amounts A..J (one of them non-zero).
void recompute(EffectsHolder& fx, std::uint32_t h2, const std::array<std::int32_t, 10>& amount)
{
    const FirmwareImage& img = *fx.image;
    const std::uint8_t* p = fx.currentParams.data();
    // Each group starts from the stored parameter bytes and adds the amount to them, so modulation
    // does not pile up from call to call, and an amount of zero restores the plain values.
    Builder b{img, fx, fx.currentBlock, p};
    EffectBlock& block = fx.currentBlock;
    const auto [A, B_, C, D_, E_, F_, G, H, I, J] = amount;
    switch (h2)
    {
    case 0xB4A0: b.pair(124, 125, static_cast<std::uint32_t>(std::clamp(A + p[8], 0, 127))); break;
    case 0xB4D4: b.pair(122, 123, static_cast<std::uint32_t>(std::clamp(B_ + p[9], 0, 127))); break;
    case 0xB4F6:
    {
        // The same nine entries as in family4 outside its rate list, with the amounts added to
        // p[3] and p[7] before the limits apply.
        const std::uint32_t q = static_cast<std::uint32_t>(std::clamp(H + p[3], 0, 127)) << 8;
        block[110] = static_cast<std::int32_t>(q);
        const auto sw = static_cast<std::uint32_t>(std::clamp(G + p[7], 0, 127));
        const std::uint32_t base = sw * 7424 + q + 0xFED400u;
        constexpr std::uint32_t hi[4] = {0x1FA00, 0x28F00, 0x21800, 0x12F00};
        constexpr std::uint32_t lo[4] = {0x10E800, 0x112400, 0x117D00, 0x11D600};
        for (int i = 0; i < 4; ++i)
        {
            block[static_cast<std::size_t>(101 + i)] = static_cast<std::int32_t>((base + hi[i]) & 0xFFFF00u);
            block[static_cast<std::size_t>(97 + i)] = static_cast<std::int32_t>((base + lo[i]) & 0xFFFF00u);
        }
        break;
    }
    case 0xB566: b.V(std::clamp(C + p[0], 0, 127)); break;
    case 0xB642:
    {
        // Equals S when the amount is zero, but the amount moves the value in single steps where
        // the parameter alone moves it in steps of 8.
        const std::int32_t v = std::clamp((p[6] >> 4) * 8 + D_, 0, 127) << 16;
        b.at(b.T(5)) = v;
        b.at(b.T(6)) = v ^ 0x7FFFFF;
        break;
    }
    case 0xB834: block[134] = wrapShl32(std::clamp(i8(p[1]) + E_, -128, 127), 16); break;
    case 0xB8D2:
    {
        const std::int32_t v = std::clamp(Builder::P(p[6]) + F_, 0, 127);
        // Kept in the holder as well, so a later build for a type that sets no pan index starts
        // from the modulated one.
        fx.panIndex = v;
        b.pair(118, 119, static_cast<std::uint32_t>(v));
        break;
    }
    case 0xB8DE:
    {
        const std::int32_t v = std::clamp(Builder::P(p[6]) + F_, 0, 127);
        // The sign from p[2] is applied after the limits, so modulation changes the size of the
        // depth but does not turn it round.
        block[136] = wrapShl32((p[2] & 0x80) ? -v : v, 16);
        break;
    }
    case 0xB92C:
    {
        // The calculation of D with modulated inputs. The sum may be negative here, so p[3] is
        // held at 0 or above before it becomes unsigned; otherwise a small negative number would
        // count as a huge one.
        const std::int32_t sw = G + p[7];
        const std::int32_t a = std::clamp(sw, 0, 127);
        const std::int32_t bw = sw < 64 ? 64 - a : a - 63;
        auto q = static_cast<std::uint32_t>(std::max(H + p[3], 0));
        q = std::min(q, static_cast<std::uint32_t>(128 - 2 * bw));
        q = std::min(q, 127u);
        block[141] = static_cast<std::int32_t>(q * 509);
        block[103] = block[104] = a * 1019 + 256;
        block[99] = block[100] = a * 1019 + 130560;
        break;
    }
    case 0xB98A: block[141] = std::clamp(H + p[3], 0, 127) << 16; break;
    case 0xB994:
        block[140] = (wrapShl32(std::clamp(G + p[7], 0, 127), 25) >> 8) ^ static_cast<std::int32_t>(0xFF800000u);
        break;
    case 0xBA4E: b.R(static_cast<std::uint32_t>(std::clamp((p[2] & 0x7F) + I, 0, 99))); break;
    case 0xBA9A:
    {
        const auto n = static_cast<std::uint32_t>(std::clamp((p[2] & 0x7F) + J, 0, 99));
        for (std::uint32_t k = 0; k < 256; ++k) // the list ends at a zero index word
        {
            // The rate list of family4 in form, but found from the descriptor in force, 8 bytes
            // in.
            const std::uint32_t index = U(img, fx.modDescriptor + 8 + 4 * k);
            if (index == 0)
                break;
            block[index & 0xFFu] = static_cast<std::int32_t>(((n + 8) * U(img, fx.modDescriptor + 10 + 4 * k)) >> 5);
        }
        break;
    }
    default: break;
    }
}

} // namespace

// Reads the selected source, smooths it and rewrites the block group it is routed to. The low four
// bits of parameter 4 choose the source, the bits above them the destination, and parameter 5 is
// the signed depth.
void modulationTick(SynthEngine& engine)
{
    EffectCapture& cap = engine.effectCapture;
    cap.trigger = engine.voices->effectsFlag;
    EffectsHolder& fx = *engine.effects;
    // While a change is pending, the descriptor and index table may already belong to the waiting
    // type, so the running block must not be recomputed with them.
    if (fx.eventsPending())
        return;
    const FirmwareImage& img = *fx.image;

    const std::uint32_t w = U(img, kModulationSourceTable + 2u * (fx.currentParams[4] & 15u));
    std::int32_t o = 0;
    if (w & 0x8000u)
    {
        // With bit 15 set, the word describes a decaying source. A trigger adds its low 7 bits,
        // and without one the high byte is added, which is negative because bit 15 is its sign. A
        // word of 0xFF40 would add 64 on a trigger and take off 1 per call otherwise. The sum of 0
        // to 1023 becomes 0 to 127.
        fx.modAccumulator += cap.trigger != 0 ? static_cast<std::int32_t>(w & 0x7F) : i8(w >> 8);
        fx.modAccumulator = std::clamp(fx.modAccumulator, 0, 1023);
        o = fx.modAccumulator >> 3;
    }
    else if (w != 0)
        o = w <= 35 ? modulationSource(cap, w) : 0;

    const std::int32_t delta = static_cast<std::int16_t>(wrap16(o * i8(fx.currentParams[5]) - fx.modAmount));
    // Closes an eighth of the distance per call: source 127 at depth 64 aims at 8128 and goes 0,
    // 1016, 1905. The shift rounds down, so a rise stops up to 7 units short.
    fx.modAmount = static_cast<std::int16_t>(wrap16(fx.modAmount + (delta >> 3)));

    // Type 10 uses the unsmoothed source and moves its own ramp, so it needs no routing tables.
    if (fx.currentType == 10)
    {
        rampMode(fx, o);
        loadEffectParameters(fx.unit, fx.currentBlock);
        return;
    }

    const std::int32_t a = fx.modAmount >> 7;
    const std::uint32_t dest = fx.currentParams[4] >> 4;
    // The descriptor begins with two table addresses. For a destination, the first table tells
    // which amount is modulated and the second which group recompute rewrites. If the first code
    // is not in the list below, the amounts all stay zero.
    const std::uint32_t h1 = U(img, longAt(img, fx.modDescriptor) + 2 * dest);
    const std::uint32_t h2 = U(img, longAt(img, fx.modDescriptor + 4) + 2 * dest);
    constexpr std::array<std::uint32_t, 10> kAmountCodes{0xB4A0, 0xB4D4, 0xB566, 0xB652, 0xB834,
                                                         0xB8F0, 0xB906, 0xB912, 0xBA4E, 0xBA9A};
    std::array<std::int32_t, 10> amount{};
    for (std::size_t i = 0; i < amount.size(); ++i)
        if (h1 == kAmountCodes[i])
            amount[i] = a;
    readEffectIndexTable(fx, fx.currentType);
    recompute(fx, h2, amount);
    loadEffectParameters(fx.unit, fx.currentBlock);
}

// Compares with the last request, not with the type that is sounding: if type 1 is running and a
// change to 4 is pending, asking for 1 schedules a full change back to 1. Types outside the range
// are ignored.
void changeEffect(SynthEngine& engine, int type, std::span<const std::uint8_t, kEffectParamCount> params)
{
    if (type < 0 || type > kMaxEffectType)
        return;
    EffectsHolder& fx = *engine.effects;
    const bool sameParams = std::equal(params.begin(), params.end(), engine.lastEffectParams.begin());
    if (type != engine.lastEffectType)
    {
        buildEffectParameters(fx.nextSetup, fx, type, params, 127, fx.currentType);
        fx.nextSetup.type = type;
        std::copy(params.begin(), params.end(), fx.nextSetup.params.begin());
        fx.nextSetup.level = 127;
        scheduleTypeChange(fx, type);
        // Remembers the bytes from which the listed sends and fades were taken.
        // advanceEffectEvents compares them after the last event to find out whether newer bytes
        // arrived meanwhile.
        std::copy(params.begin(), params.end(), fx.scheduledParams.begin());
    }
    else if (!sameParams)
    {
        if (fx.eventsPending())
        {
            // A change is under way: only the program it will install takes the new bytes.
            const int nextType = fx.nextSetup.type;
            const int nextLevel = fx.nextSetup.level;
            buildEffectParameters(fx.nextSetup, fx, nextType, params, nextLevel, fx.currentType);
            std::copy(params.begin(), params.end(), fx.nextSetup.params.begin());
        }
        else
        {
            applyParameters(fx, params);
        }
    }
    engine.lastEffectType = static_cast<std::uint8_t>(type);
    std::copy(params.begin(), params.end(), engine.lastEffectParams.begin());
}

} // namespace vek
