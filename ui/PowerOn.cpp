// The instrument's power-on sequence, run after every load of the model's state: the firmware's
// greeting is typed on the first row, the second row fills in a scattered order with a short
// character animation, then the panel shows SelectSound. Keys pressed meanwhile (after a short
// deaf spell) are replayed once SelectSound is shown. A cold start (the memory was reset) is
// slower and also resets the current effect.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/FirmwareText.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

constexpr std::int32_t kGreetingText = 0xC05524;
constexpr std::uint32_t kFillOrderOffset = 0xAD9E;      // 16 bytes, low four bits used
constexpr std::uint32_t kFinalRowOffset = 0x5535;       // 16 raw characters
constexpr std::uint32_t kAnimationOffset = 0x554C;      // 3 raw characters
constexpr std::uint32_t kDefaultEffectOffset = 0x1D8E2; // 10 parameters of effect type 0

using Times = std::array<std::int32_t, 5>;
constexpr Times kColdTimes{809, 817, 2011, 2392, 2467};
constexpr Times kWarmTimes{538, 547, 905, 955, 1005};

constexpr int kFillSteps = 64;
constexpr std::int32_t kFillStart = 55; // after the last typed character
constexpr std::int32_t kFillInterval = 32;
constexpr std::int32_t kFinalPause = 1392;   // after the last fill step
constexpr std::int32_t kTypingInterval = 50; // from the fifth character on
constexpr std::int32_t kReplayDelay = 50;
// Remote-key commands can arrive far faster than hands press keys; the replay stays bounded.
constexpr std::size_t kMaxQueuedKeys = 256;

struct QueuedKey
{
    std::uint8_t key;
    std::uint8_t pressed;
};

class PowerOnScreens : public Mode
{
public:
    PowerOnScreens(Ui& ui, const Times& t) : times(t), ui_(ui) {}

    // Notes count again once no power-on screen is left on the stack, however it was removed.
    ~PowerOnScreens() override
    {
        for (const auto& m : ui_.overlays)
            if (m && m.get() != this && dynamic_cast<const PowerOnScreens*>(m.get()) != nullptr)
                return;
        ui_.booting = 0;
    }

    void enter(Ui& ui) override
    {
        text = readRomText(*ui.image, kGreetingText);
        ui.lastDrawnPage = -1;
    }

    bool key(Ui&, Key key, bool pressed) override
    {
        if (elapsed >= times[0] && queued.size() < kMaxQueuedKeys)
            queued.push_back({static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(pressed ? 1 : 0)});
        return true;
    }

    void refresh(Ui&) override {}

    void tick(Ui& ui, int ms) override
    {
        for (int i = 0; i < ms; ++i)
        {
            elapsed += 1;
            const auto length = static_cast<std::int32_t>(text.size());
            while (typed < length && elapsed >= due(typed))
            {
                writeCell(ui, typed & 31, text[static_cast<std::size_t>(typed)]);
                typed += 1;
                nextFillTime = elapsed + kFillStart;
            }
            if (typed < length || elapsed < nextFillTime)
                continue;
            if (fillSteps > kFillSteps - 1)
            {
                firstScreen(ui);
                return; // this screen has ended
            }
            fillStep(ui);
        }
    }

    // Ends the sequence in SelectSound and replays the queued keys shortly after.
    void firstScreen(Ui& ui)
    {
        std::vector<QueuedKey> keys = std::move(queued);
        queued.clear();
        ui.booting = 0;
        UiMemory& m = ui.memory;
        m.takeEffectOf(trackSound(m, m.currentTrack));
        ui.enterMode(kSelectSoundMode);
        if (!keys.empty())
            startOneShot(ui, kReplayDelay, [keys = std::move(keys)](Ui& u) {
                for (const QueuedKey& k : keys)
                    keyEvent(u, static_cast<int>(k.key), k.pressed != 0);
            });
    }

    Times times;
    std::string text;
    std::int32_t elapsed = 0;
    std::int32_t typed = 0;
    std::int32_t fillSteps = 0;
    std::int32_t nextFillTime = 0;
    std::int32_t fillPosition = 1;
    std::array<std::int32_t, 16> cellVisits{};
    std::vector<QueuedKey> queued;

private:
    // When character k of the greeting is typed.
    std::int32_t due(std::int32_t k) const noexcept
    {
        if (k <= 3)
            return times[static_cast<std::size_t>(k + 1)];
        return times[4] + kTypingInterval * (k - 3);
    }

    static void writeCell(Ui& ui, int cell, char ch)
    {
        PanelDisplay& d = ui.display;
        d.cursor = cell;
        d.traffic += 3;
        d.text[static_cast<std::size_t>(cell)] = ch;
        d.blink[static_cast<std::size_t>(cell)] = d.attribute;
        if (d.cursor != kLcdCells - 1)
            d.cursor += 1;
    }

    static int order(const Ui& ui, int x) noexcept
    {
        return byteAtOffset(*ui.image, kFillOrderOffset + static_cast<std::uint32_t>(x & 15)) & 0x0F;
    }

    void fillStep(Ui& ui)
    {
        const FirmwareImage& img = *ui.image;
        const int p = fillPosition;

        const int b = order(ui, (p + 12) % 16);
        if (cellVisits[static_cast<std::size_t>(b)] <= 2)
            writeCell(ui, 16 + b, ' ');

        int q = p;
        for (int i = 1; i <= 16; ++i)
        {
            const int candidate = (p + i) % 16; // p + 1 .. p + 15, then p itself
            if (cellVisits[static_cast<std::size_t>(order(ui, candidate))] < 4)
            {
                q = candidate;
                break;
            }
        }
        fillPosition = q;
        const int d = order(ui, q);

        const std::int32_t v = cellVisits[static_cast<std::size_t>(d)];
        cellVisits[static_cast<std::size_t>(d)] = v + 1;
        const std::uint32_t from =
            v <= 2 ? kAnimationOffset + static_cast<std::uint32_t>(v) : kFinalRowOffset + static_cast<std::uint32_t>(d);
        writeCell(ui, 16 + d, static_cast<char>(byteAtOffset(img, from)));

        nextFillTime = elapsed + (fillSteps == kFillSteps - 1 ? kFinalPause : kFillInterval);
        fillSteps += 1;
    }

    Ui& ui_;
};

} // namespace

void powerOn(Ui& ui, bool cold)
{
    ui.memory.noteActivity.fill(0);
    ui.booting = 1;
    if (cold)
    {
        UiMemory& m = ui.memory;
        m.effectType = 0;
        for (std::uint32_t k = 0; k < 10; ++k)
            m.effectParams[k] = byteAtOffset(*ui.image, kDefaultEffectOffset + k);
    }
    ui.push(std::make_unique<PowerOnScreens>(ui, cold ? kColdTimes : kWarmTimes));
}

} // namespace vek::ui
