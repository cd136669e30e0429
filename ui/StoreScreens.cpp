#include "ui/StoreScreens.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/Arith.h"
#include "ui/Items.h"
#include "ui/MidiModel.h"
#include "ui/Overlays.h"
#include "ui/PagedMode.h"
#include "ui/Sysex.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

const std::string kStorageSetting = "system.storage";
const std::string kOperationSetting = "system.operation";

// Shows the sending text over the screen below for the transfer's time, or for good with 0 (then
// its sender removes it); a key ends a timed one early and goes on to the screen below.
class Sending : public Mode
{
public:
    explicit Sending(std::int32_t ms) : remaining(ms) {}

    void enter(Ui& ui) override
    {
        ui.display.write(readRomText(firmware(ui), kSendingText));
        ui.lastDrawnPage = -1;
    }

    bool key(Ui& ui, Key k, bool pressed) override
    {
        if (pressed && remaining > 0)
        {
            // This screen goes first (retired, not destroyed); nothing of it is used afterwards.
            ui.removeTopOverlay();
            dispatchKey(ui, k, true);
        }
        return true;
    }

    void refresh(Ui& ui) override { enter(ui); }

    void tick(Ui& ui, int ms) override
    {
        if (remaining <= 0)
            return;
        remaining = wrapSub32(remaining, ms);
        if (remaining > 0)
            return;
        ui.removeTopOverlay();
        ui.lastDrawnPage = -1;
        topMode(ui).refresh(ui);
    }

    std::int32_t remaining;
};

void pushSending(Ui& ui, std::size_t messageSize) { ui.push(std::make_unique<Sending>(sendingTime(messageSize))); }

// The value an item shows for a stored byte, pulled into the item's range. An empty range (an
// option list without options) gives the minimum.
std::int32_t valueInRange(const Item& item, std::uint8_t stored)
{
    std::int32_t v = extractValue(item, stored);
    if (v > item.max)
        v = item.max;
    if (v < item.min)
        v = item.min;
    return v;
}

class StoreScreens : public Mode
{
public:
    explicit StoreScreens(bool forSounds) : sounds(forSounds ? 1 : 0) {}

    void enter(Ui& ui) override { drawStoreScreen(ui); }

    bool key(Ui& ui, Key k, bool pressed) override
    {
        if (!pressed)
            return true;
        switch (k)
        {
        case Key::Down:
        case Key::Up:
            if (ui.pressedKeys.contains(k == Key::Up ? Key::Down : Key::Up))
                changeStoreSetting(ui, Jump::Middle, 0);
            else
            {
                changeStoreSetting(ui, std::nullopt, k == Key::Up ? 1 : -1);
                armRepeat(ui, k, true);
            }
            break;
        case Key::Left:
        case Key::Right:
            if (ui.pressedKeys.contains(Key::Up))
                changeStoreSetting(ui, Jump::Maximum, 0);
            else if (ui.pressedKeys.contains(Key::Down))
                changeStoreSetting(ui, Jump::Minimum, 0);
            break;
        case Key::Page:
            if (systemPressed == 0)
                ui.enterMode(ui.lastMainMode);
            break;
        case Key::System: systemPressed = 1; break;
        case Key::Write:
            if (systemPressed == 1)
                runShortcut(ui, Key::Write); // this screen goes: nothing of it is used after this
            else if (screen == 0)
            {
                screen = 1;
                drawStoreScreen(ui);
            }
            else
            {
                send(ui);
            }
            break;
        case Key::Track:
        case Key::Preset:
        case Key::Edit:
        case Key::Sound:
        case Key::Effects: ui.enterMode(modeKeyTarget(k)); break;
        default: break;
        }
        return true;
    }

    void drawStoreScreen(Ui& ui)
    {
        const Item item = currentItem(ui);
        std::uint8_t& stored = namedSetting(ui, settingKey());
        const std::int32_t v = valueInRange(item, stored);
        stored = insertValue(item, stored, v);

        PanelDisplay& d = ui.display;
        d.text.fill(' ');
        d.blink.fill(0);
        d.attribute = 0;
        d.cursor = item.layout & 0x1F;
        addTraffic(ui, 3);
        d.write(item.label);
        putSeparators(d, item);
        d.blink.fill(0);
        d.attribute = 1;
        for (char c : valueText(itemTables(ui), item, v))
            d.put(c);
        d.attribute = 0;
        addTraffic(ui, 1);
        ui.lastDrawnPage = -1;
    }

    void changeStoreSetting(Ui& ui, std::optional<Jump> jump, int delta)
    {
        const Item item = currentItem(ui);
        const std::uint8_t stored = namedSetting(ui, settingKey());
        const std::int32_t v = extractValue(item, stored);
        std::int32_t next = v;
        if (jump == Jump::Maximum)
            next = item.max;
        else if (jump == Jump::Minimum)
            next = item.min;
        else if (jump == Jump::Middle)
            next = item.min + (item.max - item.min + 1) / 2;
        else
            next = stepValue(itemTables(ui), item, v, delta);
        const std::uint8_t updated = insertValue(item, stored, next);
        if (updated == stored)
            return;
        namedSetting(ui, settingKey()) = updated;
        drawStoreScreen(ui);
    }

    // The continuation of a preset send: back to the last main mode, with the sending screen for
    // the dump unless the peer asked for it. Static, because this screen is gone by then.
    static void next(Ui& ui, bool peerRequested, const std::vector<std::uint8_t>* sent)
    {
        ui.enterMode(ui.lastMainMode);
        if (sent != nullptr && !peerRequested)
            pushSending(ui, sent->size());
    }

    std::uint8_t sounds;
    std::uint8_t screen = 0;
    std::uint8_t systemPressed = 0;

private:
    const std::string& settingKey() const { return screen == 0 ? kStorageSetting : kOperationSetting; }

    Item currentItem(Ui& ui) const
    {
        if (screen == 0)
            return readItem(itemTables(ui), kStorageItem);
        const bool midi = namedSetting(ui, kStorageSetting) == kStorageMidi;
        return readItem(itemTables(ui), kOperationItems + (sounds == 1 ? 2 : 18) + (midi ? 8 : 0));
    }

    // Write on the operation screen. Everything this screen holds is taken first: each path
    // removes it.
    void send(Ui& ui)
    {
        const bool forSounds = sounds == 1;
        const std::uint8_t op = namedSetting(ui, kOperationSetting);
        if (namedSetting(ui, kStorageSetting) != kStorageMidi)
        {
            const std::int32_t text = forSounds ? (op >= 2 ? kNotMidiAllSoundsText : kNotMidiText)
                                                : (op == 0 ? kNotMidiText : kNotMidiAllPresetsText);
            ui.enterMode(ui.lastMainMode);
            showMessage(ui, text);
            return;
        }
        if (forSounds)
        {
            std::string name;
            const std::vector<std::uint8_t> message = op != 0 ? makeSoundBankDump(ui) : makeSoundDump(ui, name);
            sendSysexBytes(ui, message.data(), message.data() + message.size());
            ui.enterMode(ui.lastMainMode);
            if (!systemArea(ui).peerRequestedDump)
                pushSending(ui, message.size());
            return;
        }
        // A dump the peer asked for shows no sending screen: this screen then stays until the
        // send ends.
        const bool peerRequested = systemArea(ui).peerRequestedDump;
        if (!peerRequested)
        {
            ui.removeTopOverlay();
            ui.push(std::make_unique<Sending>(0));
        }
        sendPresets(ui, op != 0, [peerRequested](Ui& u, const std::vector<std::uint8_t>* sent) {
            StoreScreens::next(u, peerRequested, sent);
        });
    }
};

} // namespace

std::uint8_t& namedSetting(Ui& ui, const std::string& key)
{
    std::vector<std::uint8_t>& value = ui.memory.namedSettings[key];
    if (value.empty())
        value.push_back(0);
    else if (value.size() > 1)
        value.resize(1);
    return value.front();
}

std::int32_t sendingTime(std::size_t messageSize) noexcept
{
    return saturate32(static_cast<std::int64_t>(messageSize) * 10000 / 31250);
}

void connectSysex(Ui& ui)
{
    ui.storeScreensHook = [](Ui& u, std::int32_t itemAddress) {
        u.push(std::make_unique<StoreScreens>(itemAddress == kSendSoundsItem));
    };
}

} // namespace vek::ui
