#pragma once
// One oscillator per voice: the instrument's voice hardware. It knows nothing of notes; the voices
// set its position, step, loop, filter coefficients, gains and bus.
#include <array>
#include <cstdint>

namespace vek {

struct Oscillator
{
    std::uint32_t position = 0;  // wave-memory address with 9 fraction bits, kept to 29 bits
    std::int32_t step = 0;       // position increment per internal sample (same format)
    std::uint32_t loopStart = 0; // same format
    std::uint32_t loopEnd = 0;   // same format
    std::uint8_t loopOn = 0;     // 0: ends when it passes the bound
    std::uint8_t alternate = 0;  // 1: the loop alternates direction at its bounds
    std::uint8_t backward = 0;   // current direction (1 = towards lower addresses)
    std::uint8_t ended = 0;      // passed its bound without a loop: silent and frozen
    std::uint8_t halted = 0;     // silenced by the voices: frozen like `ended`
    std::uint16_t cutoffA = 0;   // first filter stages, 0..4095 (out of 4096)
    std::uint16_t cutoffB = 0;   // last stage(s), 0..4095
    std::uint8_t filterMode = 0; // 0..3
    std::int32_t stage1 = 0, stage2 = 0, stage2Previous = 0, stage3 = 0, stage3Previous = 0, stage4 = 0;
    std::uint8_t bus = 0;                     // output bus; only bits 0..1 are used
    std::uint8_t gainLeft = 0, gainRight = 0; // indices into the gain table
};

inline constexpr int kOscillatorCount = 128;

// The oscillator records as the voices reach them. Every access for a change goes through the
// non-const operator[], which notes the record as changed, so that the render loop's batch copy
// (OscillatorBank) reloads only those after a control tick. The gains and cutoffs, which every
// tick moves for every sounding voice, go through setOutputs and setCutoffs instead and are noted
// apart: the batch copy takes only those four values back for them.
class OscillatorRecords
{
public:
    explicit OscillatorRecords(Oscillator* records) noexcept : records_(records) {}

    Oscillator& operator[](int i) noexcept
    {
        mark(changed_, i);
        return records_[i];
    }
    const Oscillator& operator[](int i) const noexcept { return records_[i]; }
    void setOutputs(int i, std::uint8_t gainLeft, std::uint8_t gainRight) noexcept
    {
        Oscillator& o = records_[i];
        if (o.gainLeft != gainLeft || o.gainRight != gainRight)
            mark(outputsChanged_, i);
        o.gainLeft = gainLeft;
        o.gainRight = gainRight;
    }
    void setCutoffs(int i, std::uint16_t cutoffA, std::uint16_t cutoffB) noexcept
    {
        Oscillator& o = records_[i];
        if (o.cutoffA != cutoffA || o.cutoffB != cutoffB)
            mark(outputsChanged_, i);
        o.cutoffA = cutoffA;
        o.cutoffB = cutoffB;
    }

    Oscillator* data() const noexcept { return records_; }
    // The records changed since the last clearChanges, 64 to a word (bit i % 64 of word i / 64).
    using ChangeMask = std::array<std::uint64_t, kOscillatorCount / 64>;
    const ChangeMask& changed() const noexcept { return changed_; }
    const ChangeMask& outputsChanged() const noexcept { return outputsChanged_; }
    void clearChanges() noexcept { changed_ = outputsChanged_ = {}; }

private:
    static void mark(ChangeMask& mask, int i) noexcept
    {
        const auto n = static_cast<unsigned>(i) % kOscillatorCount;
        mask[n / 64] |= std::uint64_t{1} << (n % 64);
    }

    Oscillator* records_;
    ChangeMask changed_{};
    ChangeMask outputsChanged_{};
};

// Exponential gain: each step of 16 doubles the gain; entries 0..15 are 0 and entry 255 is 31744.
inline constexpr std::array<std::int32_t, 256> gainTable = [] {
    std::array<std::int32_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = ((16 + (i & 15)) << (i >> 4)) >> 5;
    return t;
}();

} // namespace vek
