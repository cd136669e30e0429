// EffectsMode: the current effect's type and ten parameters on the pages of the effect type. A
// change of type keeps the panel busy for a moment the way the instrument's effects processor does:
// after a delay the type's default parameters are loaded, the pages follow the new type, and keys
// pressed meanwhile are replayed. ProcessorValueScreen is the hidden diagnostic overlay (System
// held + Effects) showing four hexadecimal bytes: an address byte the user edits and three bytes
// read from a value source.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Arith.h"
#include "ui/FirmwareText.h"
#include "ui/Items.h"
#include "ui/Overlays.h"
#include "ui/PagedMode.h"
#include "ui/UiWiring.h"

namespace vek::ui {

namespace {

// Descriptor address that marks the item as the type selector; valuePointer and endEdit compare
// against it.
constexpr std::int32_t kEffectTypeItem = 0xC07AB0;
// Byte 0 of row t: the page byte of effect type t.
constexpr std::uint32_t kEffectPageBytes = 0x1D8E0;
// Page groups start here: a page byte of 3 selects group 147.
constexpr int kEffectGroupBase = 144;
constexpr std::int32_t kTypeDelayMs = 380;
constexpr std::int32_t kBusyMs = 100;
// Remaining busy ms at which the new type's defaults are loaded.
constexpr std::int32_t kReloadAt = 80;
// A busy phase lasts 100 ms; more keys than this in it are a flood, and the surplus is dropped so
// that remote-key commands cannot grow the queue without bound.
constexpr std::size_t kMaxQueuedKeys = 64;

// Byte offset into the page table, not a page number: readPageEntries adds it unscaled, and at
// four bytes an entry 572 is entry 143.
constexpr std::int32_t kProcessorValuePage = 572; // page offset
// First of four descriptors spaced 8 bytes apart, one for each byte of ProcessorValueMemory.
constexpr std::int32_t kProcessorValueItem = 0xC06F22;
// The range reaches 7 bytes to either side of kProcessorValueItem, so of the four descriptors only
// the first, the address byte, falls inside it.
constexpr std::int32_t kBlinkFirst = 0xC06F1B;
constexpr std::int32_t kBlinkLast = 0xC06F29;

// Rows are 16 bytes long, so type 3 reads offset 0x1D8E0 + 48 = 0x1D910.
std::uint8_t pageByteOf(const Ui& ui, int type)
{
    return byteAtOffset(firmware(ui), kEffectPageBytes + 16u * static_cast<std::uint32_t>(type & 0xFF));
}

// The current effect into the edit buffer (when the track plays it) and into the edit preset (in
// preset mode).
void storeCurrentEffect(Ui& ui)
{
    UiMemory& m = ui.memory;
    if (currentEntry(ui).usesEditBuffer == 1)
    {
        // The type shares byte 203 with three upper bits that must survive: 0xA5 with type 3
        // becomes 0xA3.
        m.editBuffer[203] = static_cast<std::uint8_t>((m.editBuffer[203] & 0xE0) | (m.effectType & 0x1F));
        for (std::size_t k = 0; k < 10; ++k)
            m.editBuffer[193 + k] = m.effectParams[k];
    }
    if (ui.soundMode == 0)
    {
        m.editPreset.effectType = m.effectType;
        m.editPreset.effectParams = m.effectParams;
    }
}

std::string hexByte(int v)
{
    // Room for two digits and the terminator; the mask below keeps a negative or large value from
    // needing more.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// A type change runs through a small state machine: endEdit starts typeDelay, tick turns its end
// into the busy phase, reloadDefaults runs inside that phase and finishBusy closes it. Until then
// pageListByte keeps the pages of the old type on the panel, although effectType already holds the
// new one.
class EffectsMode : public PagedMode
{
public:
    void enter(Ui& ui) override
    {
        pageListByte = pageByteOf(ui, ui.memory.effectType);
        ui.lastDrawnPage = -1;
        draw(ui);
    }

    bool key(Ui& ui, Key k, bool pressed) override
    {
        if (busy > 0)
        {
            // The key code goes into the low eight bits and the press flag into bit 8, so code
            // 0x12 is queued as 0x112 when pressed and 0x012 when released. finishBusy takes the
            // two apart again.
            if (queuedKeys.size() < kMaxQueuedKeys)
                queuedKeys.push_back(static_cast<std::uint16_t>(static_cast<unsigned>(k) | (pressed ? 0x100u : 0u)));
            // Each key adds the busy time still left, dropped keys included: keys at 60 and 40 ms
            // remaining add 100 ms together.
            ui.extraDelay = wrapAdd32(ui.extraDelay, busy);
            return true;
        }
        if (k == Key::TrackUp || k == Key::TrackDown)
            return true;
        // Returns to the sound editor the user came from. The mode is entered first so that
        // currentMode already yields it when reselect is called.
        if (k == Key::Edit && pressed && ui.lastMainMode == kEditSoundMode)
        {
            ui.clearOverlays();
            ui.enterMode(kEditSoundMode);
            currentMode(ui).reselect(ui);
            return true;
        }
        return PagedMode::key(ui, k, pressed);
    }

    void tick(Ui& ui, int ms) override
    {
        if (typeDelay > 0)
        {
            // Time beyond the end of the delay is not carried over: with 5 ms left, a tick of 20
            // still starts a full 100 ms busy phase.
            typeDelay -= ms;
            if (typeDelay <= 0)
            {
                // The busy phase starts with the next millisecond.
                typeDelay = 0;
                busy = kBusyMs;
                return;
            }
        }
        if (busy > 0)
        {
            const std::int32_t before = busy;
            busy = std::max(busy - ms, 0);
            // Tests for crossing the mark, not for hitting it, so a coarse tick cannot skip the
            // reload. A single tick from 100 to 0 loads the defaults here and then finishes below,
            // in that order.
            if (before > kReloadAt && busy <= kReloadAt)
                reloadDefaults(ui);
            if (busy == 0 && reloaded == 1)
                finishBusy(ui);
        }
    }

    bool isTransient() const override { return true; }

    // Follows pageListByte and not effectType, which may already be ahead of the pages shown.
    int currentPage(Ui&) override { return kEffectGroupBase + pageListByte; }

    std::uint8_t* valuePointer(Ui& ui, const Item& item) override
    {
        // The type is recognised by its address before the location is looked at; for other items,
        // locations 0 to 9 index the parameters directly.
        if (item.descriptorAddress == kEffectTypeItem)
            return &ui.memory.effectType;
        if (item.location >= 0 && item.location <= 9)
            return &ui.memory.effectParams[static_cast<std::size_t>(item.location)];
        return nullptr;
    }

    // Makes sure there is something editable to store into. In preset mode marking the preset is
    // enough; otherwise the first edit copies the track's sound into the edit buffer, and later
    // edits return early because the buffer is already modified.
    void beginEdit(Ui& ui, const Item&) override
    {
        UiMemory& m = ui.memory;
        if (ui.soundMode == 0)
        {
            m.presetModified = 1;
            return;
        }
        if (m.editBufferModified != 0)
            return;
        TrackEntry& e = currentEntry(ui);
        // A copy first: the track's sound may be the edit buffer itself.
        const SoundRecord s = trackSound(m, std::clamp(m.currentTrack, 0, 16));
        m.editBuffer = s;
        // storeCurrentEffect writes to the edit buffer only while this is 1, so without it the
        // edit would not reach the sound.
        e.usesEditBuffer = 1;
        m.editBufferModified = 1;
        if (ui.currentBaseMode != kPresetMode)
        {
            ui.display.leds[2] = 2;
            addTraffic(ui, 2);
        }
        m.takeEffectOf(m.editBuffer);
    }

    void endEdit(Ui& ui, const Item& item, std::uint8_t*) override
    {
        // Stored at once, so after a type change the new type sits beside the old parameters until
        // the defaults arrive, about 400 ms later: 380 of delay plus the first 20 of the busy
        // phase.
        storeCurrentEffect(ui);
        // Further type changes during the delay do not restart it.
        if (item.descriptorAddress == kEffectTypeItem && typeDelay <= 0)
            typeDelay = kTypeDelayMs;
    }

    // What gets saved depends on the main mode the user came from, not on the item; for modes
    // other than the two sound modes nothing happens unless a save hook is set.
    void write(Ui& ui, const Item*) override
    {
        const int last = ui.lastMainMode;
        if (last == kEditSoundMode)
            startSaveSound(ui, false);
        else if (last == kSelectSoundMode)
            startSaveSound(ui, ui.memory.editBufferModified == 0);
        else if (ui.startSaveHook)
            ui.startSaveHook(ui, last == kPresetMode);
    }

    // A state load: the busy phase and its keys are gone.
    void cancelBusy()
    {
        // A delay left running would later overwrite the loaded parameters with the type's
        // defaults.
        typeDelay = 0;
        busy = 0;
        reloaded = 0;
        queuedKeys.clear();
    }

    // Page byte of the type whose pages are shown; set by enter and finishBusy.
    std::int32_t pageListByte = 0;
    // Milliseconds until the busy phase starts; 0 when no type change is pending.
    std::int32_t typeDelay = 0;
    std::int32_t busy = 0;
    // 1 between reloadDefaults and finishBusy, so that the phase is closed only after its defaults
    // were loaded.
    std::uint8_t reloaded = 0;
    std::vector<std::uint16_t> queuedKeys;

private:
    void reloadDefaults(Ui& ui)
    {
        reloaded = 1;
        UiMemory& m = ui.memory;
        // Reads the type now and not when the delay began, so after several quick changes the last
        // one decides the defaults.
        m.effectParams = effectDefaults(firmware(ui), m.effectType).params;
        storeCurrentEffect(ui);
    }

    void finishBusy(Ui& ui)
    {
        reloaded = 0;
        const std::int32_t b = pageByteOf(ui, ui.memory.effectType);
        if (b != pageListByte)
        {
            // Taken while pageListByte still names the old group, then carried over to the new
            // one: page 2 stays 2 in a group of three, while page 3 falls back to 0.
            const int shown = rememberedPage(ui);
            pageListByte = b;
            const int group = kEffectGroupBase + b;
            if (std::uint8_t* slot = pageMemoryEntry(ui, group))
            {
                const auto n = static_cast<int>(readPageItems(pageTables(ui), group).size());
                *slot = static_cast<std::uint8_t>(shown < n ? shown : 0);
            }
        }
        draw(ui);
        // Moved out before the replay, so that handlers touching queuedKeys cannot disturb the
        // loop. busy is already 0 here, so replayed keys that reach this mode's key are handled
        // instead of queued again.
        const std::vector<std::uint16_t> keys = std::exchange(queuedKeys, {});
        for (const std::uint16_t k : keys)
        {
            const int code = k & 0xFF;
            if (isValidKeyCode(code))
                dispatchKey(ui, static_cast<Key>(code), (k & 0x100) != 0);
        }
    }
};

// Byte 0 is the address; bytes 1 to 3 hold the value read for it, high byte first.
struct ProcessorValueMemory
{
    std::array<std::uint8_t, 4> bytes{};
};

void drawProcessorValues(ProcessorValueMemory& memory, Ui& ui)
{
    PanelDisplay& d = ui.display;
    const FirmwareImage& descriptors = itemTables(ui);
    d.clear();
    for (const PageEntry& e : readPageEntries(pageTables(ui), kProcessorValuePage))
    {
        // The page holds items; a text or nested page has nothing to show here.
        if (e.kind != PageEntry::itemDescriptor)
            continue;
        const Item it = readItem(descriptors, e.address);
        // The low five bits of layout place the cursor; the upper three shape the separator. For
        // example, 0x65 puts the label at column 5 followed by a space, an equals sign and another
        // space.
        d.cursor = it.layout & 0x1F;
        addTraffic(ui, 2);
        d.write(it.label);
        if ((it.layout & 0x20) != 0)
            d.put(' ');
        if ((it.layout & 0x80) == 0)
            d.put('=');
        if ((it.layout & 0x40) != 0)
            d.put(' ');
        const std::int32_t a = it.descriptorAddress;
        if (a >= kBlinkFirst && a <= kBlinkLast)
        {
            // Remembers where the digits of the address byte start, so that setProcessorValue can
            // rewrite them without redrawing the page.
            d.savedCursors[0] = d.cursor;
            d.blink.fill(0);
            addTraffic(ui, 3);
            d.attribute = 1;
        }
        // Maps the descriptor back to its byte: 0xC06F32 is 16 past the first, so it shows byte 2.
        // Other items show only their label.
        const std::int32_t rel = a - kProcessorValueItem;
        if (rel >= 0 && rel % 8 == 0 && rel / 8 < 4)
            d.write(hexByte(memory.bytes[static_cast<std::size_t>(rel / 8)]));
        d.attribute = 0;
        addTraffic(ui, 1);
    }
    ui.lastDrawnPage = -1;
}

// Needs an earlier drawProcessorValues for the saved cursor. The three value bytes keep their old
// reading until Write is pressed.
void setProcessorValue(ProcessorValueMemory& memory, Ui& ui, int v)
{
    if (v == memory.bytes[0])
        return;
    memory.bytes[0] = static_cast<std::uint8_t>(v);
    PanelDisplay& d = ui.display;
    d.cursor = d.savedCursors[0];
    addTraffic(ui, 5);
    d.blink.fill(0);
    d.attribute = 1;
    d.write(hexByte(v));
    d.attribute = 0;
    addTraffic(ui, 1);
}

// The bytes live in shared memory and outlast the screen, whereas valueRead and systemPressed
// start at 0 each time the overlay is opened.
class ProcessorValueScreen : public Mode
{
public:
    explicit ProcessorValueScreen(std::shared_ptr<ProcessorValueMemory> m) : memory(std::move(m)) {}

    void enter(Ui& ui) override { drawProcessorValues(*memory, ui); }

    bool key(Ui& ui, Key k, bool pressed) override
    {
        if (!pressed)
            return true;
        if (ui.pressedKeys.contains(Key::System))
        {
            systemKey(ui, k);
            return true;
        }
        const Item range = readItem(itemTables(ui), kProcessorValueItem);
        const int lo = range.min;
        // std::clamp requires an upper bound not below the lower one, and readItem can return max
        // below min.
        const int hi = std::max(range.min, range.max);
        ProcessorValueMemory& m = *memory;
        switch (k)
        {
        case Key::Down:
        case Key::Up:
        {
            const Key other = k == Key::Up ? Key::Down : Key::Up;
            if (ui.pressedKeys.contains(other))
            {
                // Up and Down together jump to the middle: a range of 0 to 255 gives 128.
                setProcessorValue(m, ui, lo + (hi - lo + 1) / 2);
                break;
            }
            const int v = m.bytes[0] + (k == Key::Up ? 1 : -1);
            setProcessorValue(m, ui, std::clamp(v, lo, hi));
            // A press generated by the running repeat must not arm it again.
            if (!(ui.repeatActive != 0 && ui.repeatKey == static_cast<std::uint8_t>(k)))
                armRepeat(ui, k, true);
            break;
        }
        case Key::Left:
        case Key::Right:
            if (ui.pressedKeys.contains(Key::Up))
                setProcessorValue(m, ui, hi);
            else if (ui.pressedKeys.contains(Key::Down))
                setProcessorValue(m, ui, lo);
            break;
        case Key::Page:
            // Page leaves the overlay only once Write has read a value since it was opened.
            if (valueRead == 1)
            {
                ui.clearOverlays();
                ui.enterMode(ui.lastMainMode);
            }
            break;
        case Key::Write:
            // After System has been pressed, Write runs its shortcut instead of reading, until
            // System with Effects clears the flag.
            if (systemPressed == 1)
                runShortcut(ui, Key::Write);
            else
            {
                // The result is split into three bytes, so 0x123456 shows as 12, 34 and 56;
                // without a reader the value is 0.
                const int v = ui.processorValueReader ? ui.processorValueReader(m.bytes[0]) : 0;
                m.bytes[1] = static_cast<std::uint8_t>(v >> 16);
                m.bytes[2] = static_cast<std::uint8_t>(v >> 8);
                m.bytes[3] = static_cast<std::uint8_t>(v);
                valueRead = 1;
                drawProcessorValues(m, ui);
            }
            break;
        case Key::Effects:
            ui.clearOverlays();
            ui.enterMode(kEffectsMode);
            break;
        case Key::System: systemPressed = 1; break;
        case Key::Track:
        case Key::Preset:
        case Key::Edit:
        case Key::Sound:
            ui.clearOverlays();
            ui.enterMode(modeKeyTarget(k));
            break;
        default: break;
        }
        return true;
    }

    std::shared_ptr<ProcessorValueMemory> memory;
    std::uint8_t valueRead = 0;
    std::uint8_t systemPressed = 0;

private:
    void systemKey(Ui& ui, Key k)
    {
        if (k == Key::System)
            systemPressed = 1;
        else if (k == Key::Effects)
        {
            // Effects is caught before the shortcut lookup because its own shortcut would push a
            // second overlay.
            systemPressed = 0;
            drawProcessorValues(*memory, ui);
        }
        else if (ui.shortcuts.contains(k))
            runShortcut(ui, k);
    }
};

} // namespace

std::unique_ptr<Mode> makeEffectsMode() { return std::make_unique<EffectsMode>(); }

// The shortcut and the load listener share one memory block through their captures, which keeps
// the address and value between openings until a state load zeroes them.
void connectEffects(Ui& ui)
{
    auto memory = std::make_shared<ProcessorValueMemory>();
    ui.shortcuts[Key::Effects] = [memory](Ui& u) { u.push(std::make_unique<ProcessorValueScreen>(memory)); };
    ui.loadListeners.push_back([memory](Ui& u) {
        memory->bytes.fill(0);
        // The cast yields null for an empty slot or a different mode, and the cancel is then
        // skipped.
        if (auto* effects = dynamic_cast<EffectsMode*>(u.baseModes[kEffectsMode].get()))
            effects->cancelBusy();
    });
}

} // namespace vek::ui
