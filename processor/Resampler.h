#pragma once
// Conversion from the engine's internal rate to the device rate: a causal minimum-phase low-pass
// FIR, designed once per prepareToPlay and stored as 257 phase rows, applied with linear
// interpolation between neighbouring rows (at rates with a short period, from each output phase's
// coefficients interpolated once at prepare). Plain C++ (no JUCE), so it is tested on its own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/Render.h" // kInternalRate

namespace vek {

inline constexpr int kRenderChunk = 1024; // host samples per chunk of renderAudio
inline constexpr int kPhaseRows = 257;    // rows 0..256; row 256 is row 0 advanced by one tap
inline constexpr double kMaxRatio = 24.0; // internal frames per host sample the design accepts
inline constexpr int kGroupFrames = 16;   // consecutive outputs of one phase group
// The most the phase groups of one design may take.
inline constexpr std::size_t kMaxGroupBytes = std::size_t{1} << 20;

// The builds of the conversion loop: the widest the processor has runs; all agree with the plain
// per-sample sum within float rounding.
enum class ResamplerKernel
{
    generic,
    sse41,
    avx2, // with FMA
};
bool resamplerKernelAvailable(ResamplerKernel kernel) noexcept;

// Storage for whole-vector loads from aligned rows.
template <typename T, std::size_t Alignment>
struct AlignedAllocator
{
    using value_type = T;
    template <typename U>
    struct rebind
    {
        using other = AlignedAllocator<U, Alignment>;
    };
    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept
    {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{Alignment})); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t{Alignment}); }
    template <typename U>
    bool operator==(const AlignedAllocator<U, Alignment>&) const noexcept
    {
        return true;
    }
};

// In-place unscaled radix-2 complex FFT of two equal power-of-two length arrays; the forward
// transform uses e^(-i 2 pi k / n), the inverse e^(+i 2 pi k / n). Other lengths are left as they are.
void fft(std::vector<double>& re, std::vector<double>& im, bool inverse);

struct Resampler
{
    int taps = 0;
    std::size_t fftLength = 0; // length of the transforms the design used
    // Row m at m * taps holds the impulse response at the fractional delays (m + 256 q) / 256.
    std::vector<float> table;
    // Rows 0..255 for the conversion loop, 2 x `stride` floats each (`stride` is `taps` rounded
    // up to a multiple of 8): the row reversed (oldest history frame first) and zero-padded, in
    // blocks of eight coefficients each followed by their eight differences to the next row.
    int stride = 0;
    std::vector<float, AlignedAllocator<float, 64>> reversed;

    // Phase groups, at device rates whose ratio to the internal rate is a fraction with a short
    // period (48 kHz: 1008 outputs for 625 internal frames). The outputs then take a fixed set of
    // phases, in runs of kGroupFrames whose pattern repeats every `groupPeriod` outputs; each run's
    // coefficients are worked out once from the rows, exactly as the loop interpolates them, and
    // laid out per history frame with one lane per output, so that a run needs no interpolation,
    // no sums across lanes and one load of each history frame. `groupPeriod` is 0 without them.
    int groupPeriod = 0; // a multiple of kGroupFrames
    int groupStride = 0; // history frames per group in `groupTable`
    // Per group, each output's newest history frame counted from the first output's.
    std::vector<std::int32_t> groupOffsets;
    // Per group, `groupStride` rows of kGroupFrames coefficients, oldest history frame first (the
    // first output's window starts the group).
    std::vector<float, AlignedAllocator<float, 64>> groupTable;
};

// Working space of one chunk's conversion: each output frame's read position, row (-1 once
// written), first history frame and fraction, and the frames in row order.
struct ResamplerScratch
{
    std::array<double, kRenderChunk> position;
    std::array<std::int32_t, kRenderChunk> row;
    std::array<std::int32_t, kRenderChunk> window;
    std::array<float, kRenderChunk> fraction;
    std::array<std::int16_t, kRenderChunk> order;
};

// Designs the filter for `ratio` internal frames per host sample. Throws std::runtime_error
// ("SRC ratio") for a ratio that is not finite, not above 0 or above kMaxRatio, and
// std::bad_alloc when the design's arrays cannot be allocated.
std::unique_ptr<Resampler> designResampler(double ratio);

// Adds the phase groups for the device rate `sampleRate` to a design made for its ratio, when the
// rate is a whole number of Hz whose period is short enough for kMaxGroupBytes; otherwise leaves
// the design without them. Throws std::bad_alloc when the groups cannot be allocated.
void designPhaseGroups(Resampler& rs, double sampleRate);

// The processor's rate-conversion state: the engine's chunk buffers, the filter, the history of
// internal frames and the read position. The frame source is a callable
// `void(float* left, float* right, int frames)` that writes `frames` internal-rate samples to each.
class ResamplerState
{
public:
    // Sizes the buffers and designs the filter for the device rate. On failure nothing changes
    // except that the state is no longer ready (render writes nothing) and false is returned.
    bool prepare(double sampleRate) noexcept;

    // Writes `count` host-rate samples to left (and right when not null), pulling exactly the
    // internal frames each chunk still needs from `source`. Allocates nothing.
    template <typename Source>
    void render(float* left, float* right, int count, Source& source) noexcept
    {
        if (count < 1 || !ready)
            return;
        while (count > 0)
        {
            const int k = std::min(count, kRenderChunk);
            const auto need = static_cast<std::int64_t>(static_cast<double>(k - 1) * ratio + readPosition);
            if (historyFrames < need + 2)
            {
                std::int64_t g = std::min<std::int64_t>(chunkFrames, need + 2 - historyFrames);
                g = std::min<std::int64_t>(g, historyCapacity - historyFrames);
                if (g >= 1)
                {
                    source(internalLeft.data(), internalRight.data(), static_cast<int>(g));
                    append(static_cast<int>(g));
                }
            }
            produce(left, right, k);
            left += k;
            if (right != nullptr)
                right += k;
            count -= k;
        }
    }

    // The build of the conversion loop (the widest available after prepare); tests and benchmarks
    // choose another one. A build the processor lacks is not taken.
    void setKernel(ResamplerKernel k) noexcept
    {
        if (resamplerKernelAvailable(k))
            kernel = k;
    }
    ResamplerKernel getKernel() const noexcept { return kernel; }

    bool isReady() const noexcept { return ready; }
    double getRatio() const noexcept { return ratio; }
    double getReadPosition() const noexcept { return readPosition; }
    // Outputs written since prepare, modulo the group period (0 without phase groups).
    std::int64_t getOutputPhase() const noexcept { return outputPhase; }
    std::int64_t getHistoryLength() const noexcept { return historyLength; }
    std::int64_t getHistoryFrames() const noexcept { return historyFrames; }
    int getChunkFrames() const noexcept { return chunkFrames; } // B
    const Resampler* getResampler() const noexcept { return resampler.get(); }

private:
    void append(int frames) noexcept;
    void produce(float* left, float* right, int k) noexcept;
    void zeroTail() noexcept;

    // One chunk's internal-rate output of the engine (B floats each).
    std::vector<float> internalLeft, internalRight;
    std::unique_ptr<Resampler> resampler;
    // Internal frames not yet consumed, one array per channel, oldest first. Each array is
    // allocated with room for B + historyLength frames plus the dot product's zero tail.
    std::vector<float> historyLeft, historyRight;
    std::int64_t historyFrames = 0;
    std::int64_t historyCapacity = 0;
    double readPosition = 0.0;
    std::int64_t outputPhase = 0;
    double ratio = 1.0;
    std::int64_t historyLength = 0;
    int chunkFrames = 0;
    bool ready = false;
    ResamplerKernel kernel = ResamplerKernel::generic;
    ResamplerScratch scratch;
};

} // namespace vek
