/*
 * Turns the saved part of UiMemory into a byte chunk and loads such a chunk back into a running
 * Ui. The fields carry no tags, so writeUiState() and parseUiState() must agree on order and
 * width, and a change to one needs the same change in the other. loadUiState() parses into a
 * scratch object, brings indexes into range and then commits the whole, or falls back to the
 * factory state if the chunk is rejected. Load listeners run next, startState() clears the panel
 * and input state, and last comes either the load callback or the select-sound mode.
 */
#include "ui/UiState.h"

#include <algorithm>
#include <array>
#include <memory>

#include "ui/Ui.h"

namespace vek::ui {

namespace {

// Glyph records {glyph index, 8 rows} the panel starts with.
constexpr std::uint32_t kStartGlyphRecords[3] = {0xC07CD4, 0xC07CDD, 0xC07CE6};

void put(std::vector<std::uint8_t>& out, std::uint8_t b) { out.push_back(b); }

void putCount(std::vector<std::uint8_t>& out, std::size_t n)
{
    put(out, static_cast<std::uint8_t>(std::min(n, kUiStateMaxCount)));
}

// A count byte then that many bytes; the format holds no more than 255, so a longer list keeps
// its first 255 rather than writing a count that would shift every later field.
template <typename Range>
void writeCounted(std::vector<std::uint8_t>& out, const Range& range)
{
    const std::size_t n = std::min<std::size_t>(range.size(), kUiStateMaxCount);
    putCount(out, n);
    for (std::size_t i = 0; i < n; ++i)
        put(out, static_cast<std::uint8_t>(range[i]));
}

// A count that runs past the end of the chunk still gives that many entries, the lacking ones
// zero, and r.ok goes false. The one-byte count limits the list to 255.
std::vector<std::uint8_t> readCounted(ChunkReader& r)
{
    const std::size_t n = r.byte();
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = r.byte();
    return bytes;
}

std::string readString(ChunkReader& r)
{
    const std::size_t n = r.byte();
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(r.byte());
    return s;
}

bool isItemKey(std::int32_t key) noexcept { return key >= 0 && key <= 0xFFFF; }

// Track numbers index the track entries everywhere: a list keeps only panel tracks 1..8.
void keepPanelTracks(std::vector<std::uint8_t>& list)
{
    std::erase_if(list, [](std::uint8_t t) { return t < 1 || t > 8; });
}

// What a chunk may carry that the rest of the model would index with: brought into range before
// it is committed. A chunk this system wrote is left as it is.
void boundUntrusted(UiMemory& m)
{
    if (m.currentPreset < 0 || m.currentPreset > 79)
        m.currentPreset = 0;
    for (auto& p : m.presets)
        keepPanelTracks(p.selectedTracks);
    keepPanelTracks(m.editPreset.selectedTracks);
    keepPanelTracks(m.comparePreset.selectedTracks);
    keepPanelTracks(m.selectedTracks);
    // The live and the edit list play (PresetMode takes the edit list): never none. The compare
    // copy stays as saved, since the factory one names no track; it gets track 1 when it plays.
    for (auto* list : {&m.selectedTracks, &m.editPreset.selectedTracks})
        if (list->empty())
            *list = {1};
    // EditSound's selected voice (0..2, 3 = all) and selected key zone (0..17).
    if (m.editSoundState[3] > 3)
        m.editSoundState[3] = 0;
    if (m.editSoundState[4] > 17)
        m.editSoundState[4] = 1;
}

// The saved part, systemSettings through namedSettings, as a whole.
void assignSavedPart(UiMemory& to, UiMemory&& from)
{
    // The image pointer, noteActivity and the factory sound copies stay as they are in the target.
    // A new saved field has to be added here as well as in the writer and the parser, or a load
    // drops it.
    to.systemSettings = from.systemSettings;
    to.internalSounds = from.internalSounds;
    to.editBuffer = from.editBuffer;
    to.editBufferModified = from.editBufferModified;
    to.tracks = from.tracks;
    to.currentTrack = from.currentTrack;
    to.presets = std::move(from.presets);
    to.editPreset = std::move(from.editPreset);
    to.comparePreset = std::move(from.comparePreset);
    to.currentPreset = from.currentPreset;
    to.presetModified = from.presetModified;
    to.effectType = from.effectType;
    to.effectParams = from.effectParams;
    to.selectedTracks = std::move(from.selectedTracks);
    to.pageMemory = std::move(from.pageMemory);
    to.itemMemory = std::move(from.itemMemory);
    to.editSoundState = from.editSoundState;
    to.namedSettings = std::move(from.namedSettings);
}

// The display, glyphs, LEDs, screens, keys and timers every load starts from.
void startState(Ui& ui)
{
    // The edit buffer's contents survive, but no entry points to it any more, so trackSound() goes
    // by blockB's bank and number from here on.
    UiMemory& m = ui.memory;
    for (auto& entry : m.tracks)
        entry.usesEditBuffer = 0;
    m.editBufferModified = 0;
    m.editSoundState[21] = 0;

    PanelDisplay& d = ui.display;
    d.text.fill(' ');
    d.blink.fill(0);
    d.glyphs.fill(0);
    for (std::uint32_t address : kStartGlyphRecords)
    {
        // A record is nine bytes: the first picks one of eight glyph slots, and the other eight
        // are rows that keep their low five bits. An index byte of 10 would land in slot 2.
        const std::size_t g = byteAt(*ui.image, address) & 7u;
        for (std::uint32_t row = 0; row < 8; ++row)
            d.glyphs[8 * g + row] = static_cast<std::uint8_t>(byteAt(*ui.image, address + 1 + row) & 0x1F);
    }
    // Copies glyph 4 (bytes 32..39) over glyph 1 (bytes 8..15). It follows the loop so that it
    // picks up whatever the records put in glyph 4.
    std::copy_n(d.glyphs.begin() + 32, 8, d.glyphs.begin() + 8);
    d.leds.fill(0);
    d.cursor = 0;
    d.savedCursors.fill(0);
    d.attribute = 0;
    d.cursorVisible = 0;

    ui.clearOverlays();
    ui.releaseRetiredOverlays();
    ui.pressedKeys.clear();
    ui.repeatActive = 0;
    ui.oneShotDelay = 0;
    ui.oneShot = nullptr;
    ui.lastDrawnPage = -1;
    ui.currentBaseMode = 0;
    ui.lastMainMode = 0;
}

} // namespace

// Past the end it returns 0 and makes ok false without moving on. Neither read method sets ok back
// to true, so a parser can read straight through and test it once at the end.
std::uint8_t ChunkReader::byte() noexcept
{
    if (position >= data.size())
    {
        ok = false;
        return 0;
    }
    return data[position++];
}

void ChunkReader::bytes(std::uint8_t* dest, std::size_t n) noexcept
{
    // With 5 bytes left and n = 16, five are copied, eleven are zeroed and ok goes false, so dest
    // is fully written either way.
    const std::size_t available = position < data.size() ? std::min(n, data.size() - position) : 0;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), available, dest);
    std::fill_n(dest + available, n - available, std::uint8_t{0});
    position += available;
    if (available < n)
        ok = false;
}

void writeBlock16(std::vector<std::uint8_t>& out, const TrackBlock& block)
{
    for (std::uint8_t b : block.bytes())
        put(out, b);
}

void writeBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) { writeCounted(out, bytes); }

void writeString(std::vector<std::uint8_t>& out, const std::string& text) { writeCounted(out, text); }

void writePreset(std::vector<std::uint8_t>& out, const Preset& preset)
{
    writeString(out, preset.name);
    for (const TrackBlock& block : preset.tracks)
        writeBlock16(out, block);
    writeBytes(out, preset.selectedTracks);
    put(out, preset.effectType);
    for (std::uint8_t b : preset.effectParams)
        put(out, b);
}

std::vector<std::uint8_t> writeUiState(const UiMemory& m)
{
    std::vector<std::uint8_t> out;
    out.reserve(32768);
    out.insert(out.end(), std::begin(kUiStateMagic), std::end(kUiStateMagic));
    put(out, kUiStateVersion);
    for (int n = 0; n < kSystemSettingCount; ++n)
    {
        const std::uint8_t v = m.systemSettings[static_cast<std::size_t>(n)];
        put(out, isBoolSetting(n) ? static_cast<std::uint8_t>(v & 1) : v);
    }
    for (const SoundRecord& s : m.internalSounds)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), m.editBuffer.begin(), m.editBuffer.end());
    put(out, m.editBufferModified);
    for (const TrackEntry& e : m.tracks)
    {
        writeBlock16(out, e.blockA);
        writeBlock16(out, e.blockB);
        put(out, e.usesEditBuffer);
        put(out, e.programBank);
        put(out, e.takeSoundEffect);
    }
    put(out, static_cast<std::uint8_t>(m.currentTrack & 0xFF));

    for (const Preset& p : m.presets)
        writePreset(out, p);
    writePreset(out, m.editPreset);
    writePreset(out, m.comparePreset);

    put(out, static_cast<std::uint8_t>(m.currentPreset & 0xFF));
    put(out, m.presetModified);
    put(out, m.effectType);
    for (std::uint8_t b : m.effectParams)
        put(out, b);
    writeBytes(out, m.selectedTracks);
    writeBytes(out, m.pageMemory);

    // Keys outside 16 bits cannot be stored; of the rest the lowest 255 fit the count byte.
    std::size_t items = 0;
    // The count has to come before the entries, so one pass counts and a second writes. The map is
    // sorted by key, which makes the stored entries the lowest ones; negative keys come first and
    // are skipped.
    for (const auto& [key, value] : m.itemMemory)
        if (isItemKey(key) && items < kUiStateMaxCount)
            ++items;
    putCount(out, items);
    std::size_t written = 0;
    for (const auto& [key, value] : m.itemMemory)
    {
        if (!isItemKey(key) || written == items)
            continue;
        // High byte first: key 0x0123 is stored as 0x01, 0x23 and then its value.
        put(out, static_cast<std::uint8_t>(key >> 8));
        put(out, static_cast<std::uint8_t>(key & 0xFF));
        put(out, value);
        ++written;
    }

    out.insert(out.end(), m.editSoundState.begin(), m.editSoundState.end());

    // The map is sorted, so the names that come first are the ones kept when there are too many.
    // Each name and value is also cut to the length its own count byte can hold.
    const std::size_t named = std::min(m.namedSettings.size(), kUiStateMaxCount);
    putCount(out, named);
    std::size_t n = 0;
    for (const auto& [key, value] : m.namedSettings)
    {
        if (n++ == named)
            break;
        writeString(out, key);
        writeBytes(out, value);
    }
    return out;
}

// Three fields are narrowed on the way in: a bank byte of 5 becomes 1, a sustainEnabled of 64
// becomes 1, and midiStatus keeps its low two bits. The other thirteen pass unchanged.
TrackBlock readBlock16(ChunkReader& r)
{
    std::array<std::uint8_t, 16> raw{};
    r.bytes(raw.data(), raw.size());
    TrackBlock block = TrackBlock::fromBytes(raw);
    block.bank &= 3;
    block.sustainEnabled = block.sustainEnabled != 0 ? 1 : 0;
    block.midiStatus &= 3;
    return block;
}

Preset readPreset(ChunkReader& r)
{
    Preset p;
    p.name = readString(r);
    for (TrackBlock& block : p.tracks)
        block = readBlock16(r);
    p.selectedTracks = readCounted(r);
    p.effectType = r.byte();
    for (auto& b : p.effectParams)
        b = r.byte();
    return p;
}

// Fills s while reading, so a false result can leave it half changed and the caller must discard
// it, which is why loadUiState() passes a scratch object. A chunk that is too short for the
// header, or has a wrong magic or version, returns before s is touched. Bytes after the last field
// are not looked at.
bool parseUiState(std::span<const std::uint8_t> chunk, UiMemory& s)
{
    if (chunk.size() < 6 || !std::equal(std::begin(kUiStateMagic), std::end(kUiStateMagic), chunk.begin())
        || chunk[5] != kUiStateVersion)
        return false;

    ChunkReader r{chunk};
    for (int n = 0; n < kSystemSettingCount; ++n)
    {
        const std::uint8_t v = r.byte();
        s.systemSettings[static_cast<std::size_t>(n)] = isBoolSetting(n) ? (v != 0 ? 1 : 0) : v;
    }
    for (SoundRecord& sound : s.internalSounds)
        r.bytes(sound.data(), sound.size());
    r.bytes(s.editBuffer.data(), s.editBuffer.size());
    s.editBufferModified = r.flag() ? 1 : 0;
    for (TrackEntry& e : s.tracks)
    {
        e.blockA = readBlock16(r);
        e.blockB = readBlock16(r);
        e.usesEditBuffer = r.flag() ? 1 : 0;
        e.programBank = r.byte() & 3;
        e.takeSoundEffect = r.flag() ? 1 : 0;
    }
    s.currentTrack = r.byte();

    for (Preset& p : s.presets)
        p = readPreset(r);
    s.editPreset = readPreset(r);
    s.comparePreset = readPreset(r);

    s.currentPreset = r.byte();
    s.presetModified = r.flag() ? 1 : 0;
    s.effectType = r.byte();
    for (auto& b : s.effectParams)
        b = r.byte();
    s.selectedTracks = readCounted(r);
    s.pageMemory = readCounted(r);

    s.itemMemory.clear();
    const int items = r.byte();
    for (int i = 0; i < items; ++i)
    {
        // Both key bytes go into locals first: C++17 evaluates the right side of an assignment
        // before the left, so reading them inside the brackets would take the value byte first. A
        // repeated key keeps its last value.
        const int hi = r.byte();
        const int lo = r.byte();
        s.itemMemory[(hi << 8) | lo] = r.byte();
    }

    r.bytes(s.editSoundState.data(), s.editSoundState.size());

    s.namedSettings.clear();
    const int named = r.byte();
    for (int i = 0; i < named; ++i)
    {
        std::string key = readString(r);
        s.namedSettings[std::move(key)] = readCounted(r);
    }

    // One test of ok covers the reads above. A currentTrack of 0 or 9 rejects the whole chunk,
    // although the track array has 17 entries, because the current track must be a panel track.
    return r.ok && s.currentTrack >= 1 && s.currentTrack <= 8;
}

void loadUiState(Ui& ui, std::span<const std::uint8_t> chunk)
{
    bool wasReset = true;
    {
        const UiActivity activity(ui);
        // The scratch is large; it lives only for the load.
        auto scratch = std::make_unique<UiMemory>(*ui.image);
        if (parseUiState(chunk, *scratch))
        {
            boundUntrusted(*scratch);
            assignSavedPart(ui.memory, std::move(*scratch));
            wasReset = false;
        }
        else
        {
            ui.memory.reset();
        }
        scratch.reset();

        // By index and by copy: a listener may register another.
        for (std::size_t i = 0; i < ui.loadListeners.size(); ++i)
            if (auto listener = ui.loadListeners[i])
                listener(ui);
    }

    // Runs after the listeners, which therefore still see the loaded usesEditBuffer flags, and
    // before the callback or the mode change, which start from the cleared panel.
    startState(ui);

    const UiActivity activity(ui);
    if (ui.loadCallback)
    {
        // A copy: the callback may replace itself.
        auto callback = ui.loadCallback;
        // wasReset is true when the chunk was rejected. The callback takes over the rest of the
        // load: the effect and mode steps below are skipped.
        callback(ui, wasReset);
        return;
    }
    // Replaces the effect read from the chunk with that of the current track's sound. startState()
    // has cleared usesEditBuffer, so the sound comes from a bank and not from the edit buffer.
    ui.memory.takeEffectOf(trackSound(ui.memory, ui.memory.currentTrack));
    ui.enterMode(kSelectSoundMode);
}

} // namespace vek::ui
