// SystemMode: the eighteen system settings on the firmware's system pages, and the System key's
// machinery around it: the double press that releases every note, the shortcuts run with System
// held (factory reset, preset reset, a message, save and reload, the analog test screen, and the
// effects' processor value screen), and the wrapper every state load passes through.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/Arith.h"
#include "ui/FirmwareText.h"
#include "ui/Items.h"
#include "ui/MidiModel.h"
#include "ui/Overlays.h"
#include "ui/PagedMode.h"
#include "ui/SystemArea.h"
#include "ui/UiState.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

constexpr int kSystemGroupPage = 16;
constexpr int kAnalogTestsPage = 23;
constexpr std::int32_t kFirstSystemItem = 0xC06DFA;
constexpr std::int32_t kAnalogSpecialItem = 0xC06EDA;
constexpr std::int32_t kAnalogSpecialValue = 85;
constexpr std::int32_t kAnalogValue = 127;
// A System press this soon after its release is a double press (ms).
constexpr std::int64_t kDoublePressWindow = 120;
constexpr std::int32_t kResettingTime = 1220;

constexpr std::int32_t kFactoryResetQuestion = 0xC0563C;
constexpr std::int32_t kResetPresetsQuestion = 0xC0562E;
constexpr std::int32_t kPageKeyMessage = 0xC0554F;
constexpr std::int32_t kResettingText = 0xC056B9;

// Storing as the last main mode would start it: the sound from the sound screens (asking first
// from SelectSound while the edit buffer is unchanged), the preset otherwise.
void startStoringByLastMainMode(Ui& ui)
{
    const int last = ui.lastMainMode;
    if (last == kEditSoundMode)
        startSaveSound(ui, false);
    else if (last == kSelectSoundMode)
        startSaveSound(ui, ui.memory.editBufferModified == 0);
    else if (ui.startSaveHook)
        ui.startSaveHook(ui, last == kPresetMode);
}

bool systemHeld(const Ui& ui) { return ui.pressedKeys.contains(Key::System); }

class SystemMode : public PagedMode
{
public:
    void enter(Ui& ui) override
    {
        updateModeLeds(ui);
        ui.lastDrawnPage = -1;
        draw(ui);
    }

    bool key(Ui& ui, Key k, bool pressed) override
    {
        if (k == Key::System)
        {
            SystemArea& area = systemArea(ui);
            if (!pressed)
            {
                area.lastSystemRelease = ui.msClock;
                return false;
            }
            if (ui.msClock - area.lastSystemRelease <= kDoublePressWindow)
            {
                releaseHeldNotes(ui);
                ui.panicCount = wrapAdd32(ui.panicCount, 1);
                return true;
            }
            return false;
        }
        if (pressed && systemHeld(ui))
        {
            const auto it = ui.shortcuts.find(k);
            if (it != ui.shortcuts.end() && it->second)
            {
                // A copy: the shortcut may reload the state or replace the shortcuts.
                const std::function<void(Ui&)> shortcut = it->second;
                shortcut(ui);
                return true;
            }
        }
        return PagedMode::key(ui, k, pressed);
    }

    bool isTransient() const override { return true; }

    int currentPage(Ui&) override { return kSystemGroupPage; }

    std::uint8_t* valuePointer(Ui& ui, const Item& item) override
    {
        const std::int32_t d = item.descriptorAddress - kFirstSystemItem;
        if (d < 0 || d % 8 != 0 || d / 8 >= static_cast<std::int32_t>(kSystemSettingCount))
            return nullptr;
        return &ui.memory.systemSettings[static_cast<std::size_t>(d / 8)];
    }

    void write(Ui& ui, const Item* current) override
    {
        if (current != nullptr && current->labelOnly)
        {
            if (ui.storeScreensHook)
                ui.storeScreensHook(ui, current->descriptorAddress);
            return;
        }
        startStoringByLastMainMode(ui);
    }
};

// A hidden diagnostic screen: Mode plus a hook for the keys it does not handle itself.
class DiagnosticScreen : public Mode
{
public:
    virtual bool keyHook(Ui& ui, Key key) = 0;
};

// Shows fixed readings of the analog inputs on the first two sub-pages of page 23; nothing is
// measured.
class AnalogTests : public DiagnosticScreen
{
public:
    void enter(Ui& ui) override
    {
        const std::vector<std::int32_t> subs = readPageItems(pageTables(ui), kAnalogTestsPage);
        ui.display.clear();
        if (!subs.empty())
        {
            const std::int32_t s = subs[static_cast<std::size_t>(pageIndex) % subs.size()];
            const FirmwareImage& items = itemTables(ui);
            for (const PageEntry& e : readPageEntries(pageTables(ui), s))
            {
                if (e.kind == PageEntry::itemDescriptor)
                {
                    const Item item = readItem(items, e.address);
                    ui.display.cursor = item.layout & 0x1F;
                    ui.display.traffic = wrapAdd32(ui.display.traffic, 2);
                    ui.display.write(item.label);
                    if ((item.layout & 0x20) != 0)
                        ui.display.put(' ');
                    if ((item.layout & 0x80) == 0)
                        ui.display.put('=');
                    if ((item.layout & 0x40) != 0)
                        ui.display.put(' ');
                    const std::int32_t v = e.address == kAnalogSpecialItem ? kAnalogSpecialValue : kAnalogValue;
                    for (char c : valueText(items, item, v))
                        ui.display.put(c);
                }
                else if (e.kind == PageEntry::text)
                    ui.display.write(readRomText(firmware(ui), e.address));
            }
        }
        ui.lastDrawnPage = -1;
    }

    bool key(Ui& ui, Key k, bool pressed) override
    {
        if (!pressed)
            return true;
        switch (k)
        {
        case Key::System:
            ui.removeTopOverlay();
            ui.lastDrawnPage = -1;
            topMode(ui).refresh(ui);
            return true;
        case Key::Track:
        case Key::Preset:
        case Key::Edit:
        case Key::Sound:
        case Key::Effects:
            ui.clearOverlays();
            ui.enterMode(modeKeyTarget(k));
            return true;
        case Key::Write:
            // This screen goes first; it must not be touched after that.
            ui.removeTopOverlay();
            startStoringByLastMainMode(ui);
            return true;
        default: keyHook(ui, k); return true;
        }
    }

    bool keyHook(Ui& ui, Key k) override
    {
        if (k == Key::Left || k == Key::Page || k == Key::Right)
        {
            pageIndex = pageIndex == 0 ? 1 : 0;
            enter(ui);
        }
        return true;
    }

    std::int32_t pageIndex = 0;
};

// Shows that the presets are being reset, swallows every key meanwhile, then resets them and opens
// PresetMode.
class ResettingPresets : public Mode
{
public:
    void enter(Ui& ui) override
    {
        ui.display.write(readRomText(firmware(ui), kResettingText));
        ui.lastDrawnPage = -1;
    }
    bool key(Ui&, Key, bool) override { return true; }
    void refresh(Ui&) override {}
    void tick(Ui& ui, int ms) override
    {
        remaining -= ms;
        if (remaining > 0)
            return;
        initPresets(ui.memory);
        ui.clearOverlays();
        ui.enterMode(kPresetMode);
    }

    std::int32_t remaining = kResettingTime;
};

// The start every load ends in when nothing else takes over: the track's sound gives the effect
// and the panel shows SelectSound.
void startInSelectSound(Ui& ui)
{
    ui.memory.takeEffectOf(trackSound(ui.memory, ui.memory.currentTrack));
    ui.clearOverlays();
    ui.enterMode(kSelectSoundMode);
}

} // namespace

std::unique_ptr<Mode> makeSystemMode() { return std::make_unique<SystemMode>(); }

void connectSystem(Ui& ui)
{
    ui.shortcuts[Key::Down] = [](Ui& u) {
        ask(u, kFactoryResetQuestion, [](Ui& v, bool yes) {
            if (yes)
                loadUiState(v, std::span<const std::uint8_t>{});
        });
    };
    ui.shortcuts[Key::Preset] = [](Ui& u) {
        ask(u, kResetPresetsQuestion, [](Ui& v, bool yes) {
            if (yes)
                v.push(std::make_unique<ResettingPresets>());
        });
    };
    ui.shortcuts[Key::Page] = [](Ui& u) { showMessage(u, kPageKeyMessage); };
    ui.shortcuts[Key::Up] = [](Ui& u) {
        const std::vector<std::uint8_t> chunk = writeUiState(u.memory);
        loadUiState(u, chunk);
    };
    ui.shortcuts[Key::Write] = [](Ui& u) { u.push(std::make_unique<AnalogTests>()); };

    // Every load passes through this wrapper; the callback set before it still runs.
    ui.loadCallback = [wrapped = std::move(ui.loadCallback)](Ui& u, bool wasReset) {
        systemArea(u).reset();
        if (wrapped)
            wrapped(u, wasReset);
        else
            startInSelectSound(u);
    };
}

} // namespace vek::ui
