/*
 * Builds the instrument's remembered state from the firmware image and packs and unpacks the
 * records it holds. The constructor decodes the factory sounds first, because reset() copies them
 * into the internal sounds. reset() then rebuilds settings, edit buffer, track entries and
 * presets, and ends by taking the effect from the sound trackSound() finds for track 1. Track
 * blocks move between named fields and the firmware's byte order through one table of member
 * pointers, and sound names are edited in place as 7-bit characters.
 */
#include "ui/UiMemory.h"

namespace vek::ui {

namespace {

using Field = std::uint8_t TrackBlock::*;
// The order is the byte layout itself: indexing, bytes() and fromBytes() go through it, and so
// does the saved chunk, so moving an entry changes what stored blocks mean.
constexpr std::array<Field, 16> kBlockFields{
    &TrackBlock::bank,    &TrackBlock::number, &TrackBlock::bankSelect, &TrackBlock::volume,
    &TrackBlock::pan,     &TrackBlock::timbre, &TrackBlock::release,    &TrackBlock::sustainEnabled,
    &TrackBlock::program, &TrackBlock::bus,    &TrackBlock::midiStatus, &TrackBlock::pressureMode,
    &TrackBlock::channel, &TrackBlock::lowKey, &TrackBlock::highKey,    &TrackBlock::transpose};

constexpr std::array<std::uint8_t, kSystemSettingCount> kFallbacks{0, 0, 2, 1, 1, 0, 0, 0, 0,
                                                                   0, 0, 0, 2, 0, 0, 0, 0, 0};

// Sound i of the 204-byte records the firmware keeps split over its two halves, from `base`:
// the first `perHalf` in the even bytes, the rest in the odd bytes.
SoundRecord interleavedSound(const FirmwareImage& image, std::uint32_t base, int i, int perHalf)
{
    // Two records share each 408-byte stretch, one on even and one on odd bytes. With perHalf 40,
    // sound 1 starts at base + 408 and sound 41 at base + 409.
    const std::uint32_t start = i < perHalf ? base + 408u * static_cast<std::uint32_t>(i)
                                            : base + 1u + 408u * static_cast<std::uint32_t>(i - perHalf);
    SoundRecord s{};
    for (std::uint32_t j = 0; j < kSoundRecordSize; ++j)
        s[j] = byteAtOffset(image, start + 2u * j);
    return s;
}

// Where character i of the packed name lies: the big-endian word at bytes p, p + 1, shifted by s.
struct NameSlot
{
    std::size_t p;
    int s;
};

// Eight characters take seven bytes, so 16 fill bytes 177..190. Character 0 is the top seven bits
// of its word (shift 9), character 1 also starts in byte 177 (shift 2), character 7 sits at byte
// 183 (shift 8), and character 8 begins the pattern again at byte 184.
NameSlot nameSlot(int i) noexcept
{
    return {177u + static_cast<std::size_t>(7 * i / 8), (i & 7) != 0 ? (i & 7) + 1 : 9};
}

} // namespace

std::uint8_t& TrackBlock::operator[](int i) noexcept { return this->*kBlockFields[static_cast<std::size_t>(i & 15)]; }

std::uint8_t TrackBlock::operator[](int i) const noexcept
{
    return this->*kBlockFields[static_cast<std::size_t>(i & 15)];
}

std::array<std::uint8_t, 16> TrackBlock::bytes() const noexcept
{
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 16; ++i)
        b[static_cast<std::size_t>(i)] = (*this)[i];
    return b;
}

TrackBlock TrackBlock::fromBytes(const std::array<std::uint8_t, 16>& b) noexcept
{
    TrackBlock t;
    for (int i = 0; i < 16; ++i)
        t[i] = b[static_cast<std::size_t>(i)];
    return t;
}

TrackBlock defaultTrackBlock(std::uint8_t number, std::uint8_t channel) noexcept
{
    return TrackBlock::fromBytes({0, number, 0, 0x7F, 0x80, 0, 0, 1, 0, 4, 1, 1, channel, 21, 108, 0});
}

bool isBoolSetting(int n) noexcept { return (n >= 3 && n <= 10) || n == 16 || n == 17; }

std::uint8_t settingFallback(int n) noexcept
{
    return n >= 0 && n < kSystemSettingCount ? kFallbacks[static_cast<std::size_t>(n)] : 0;
}

// Keeps a pointer to the firmware image, and reset() reads through it again later, so the image
// must outlive this object.
UiMemory::UiMemory(const FirmwareImage& firmware) : image(&firmware)
{
    selectedTracks = {1};
    for (int i = 0; i < 80; ++i)
        factorySounds[static_cast<std::size_t>(i)] = interleavedSound(firmware, kFactorySoundsOffset, i, 40);
    for (int i = 0; i < 20; ++i)
        moreFactorySounds[static_cast<std::size_t>(i)] = interleavedSound(firmware, kMoreFactorySoundsOffset, i, 10);
    reset();
}

void UiMemory::takeEffectOf(const SoundRecord& sound) noexcept
{
    effectType = sound[203] & 0x1F;
    for (std::size_t k = 0; k < 10; ++k)
        effectParams[k] = sound[193 + k];
}

void UiMemory::reset()
{
    const FirmwareImage& img = *image;

    systemSettings = kFallbacks;
    for (int n = 0; n < kSystemSettingCount; ++n)
    {
        // The first word of the setting's 8-byte descriptor is its key, looked up among the 4-byte
        // default entries. The search goes on after a match, so a later entry with the same key
        // wins; with no match the fallback stays.
        const std::uint16_t key = wordAt(img, kSystemSettingItems + 8u * static_cast<std::uint32_t>(n));
        for (int k = 0; k < kSystemDefaultEntries; ++k)
        {
            const std::uint32_t entry = kSystemDefaultTable + 4u * static_cast<std::uint32_t>(k);
            if (wordAt(img, entry) != key)
                continue;
            // A 0/1 setting tests the whole word while the others keep its low byte: 0x0100 gives
            // 1 for the first kind and 0 for the second.
            const std::uint16_t value = wordAt(img, entry + 2u);
            systemSettings[static_cast<std::size_t>(n)] =
                isBoolSetting(n) ? std::uint8_t{value != 0} : static_cast<std::uint8_t>(value & 0xFF);
        }
    }

    internalSounds = factorySounds;
    editBuffer = initSound(img);
    editBufferModified = 0;

    {
        TrackEntry& e = tracks[0];
        e = TrackEntry{};
        e.blockA = defaultTrackBlock(0, 0);
        e.blockB = e.blockA;
        e.playsInternally = 1;
    }
    for (int n = 1; n <= 16; ++n)
    {
        TrackEntry& e = tracks[static_cast<std::size_t>(n)];
        e = TrackEntry{};
        // Entries 1..8 and 9..16 both run through channels 0..7. For entry 12, c is 3: both blocks
        // get channel 3, then blockA's number returns to 0 while blockB keeps number 3 and gets
        // program 3.
        const auto c = static_cast<std::uint8_t>((n - 1) & 7);
        e.blockA = defaultTrackBlock(c, c);
        e.blockB = e.blockA;
        e.playsInternally = 1;
        if (n >= 9)
        {
            e.blockA.number = 0;
            e.blockB.program = static_cast<std::uint8_t>(n - 9);
        }
    }

    currentTrack = 1;
    initPresets(*this);

    comparePreset = Preset{};
    comparePreset.name = std::string(16, '\0');
    comparePreset.tracks.fill(defaultTrackBlock(0, 0));

    // Needs the tracks, internal sounds and current track set above: entry 1 has bank 0 and number
    // 0, so this reads internal sound 0.
    takeEffectOf(trackSound(*this, currentTrack));
    selectedTracks = {1};

    pageMemory.clear();
    itemMemory.clear();
    editSoundState.fill(0);
    editSoundState[2] = 0xFF;
    editSoundState[4] = 1;
    editSoundState[5] = 21;
    namedSettings.clear();
}

SoundRecord initSound(const FirmwareImage& image)
{
    SoundRecord s{};
    for (std::uint32_t v = 0; v < 3; ++v)
        for (std::uint32_t k = 0; k < 59; ++k)
            s[59 * v + k] = byteAt(image, kInitVoiceBlock + k);
    for (std::uint32_t k = 0; k < 27; ++k)
        s[177 + k] = byteAt(image, kInitSoundTail + k);
    // The name lies in the tail copied just above, so its last two characters must be set after
    // that copy.
    setNameChar(s, 14, '0');
    setNameChar(s, 15, '0');
    return s;
}

void initPresets(UiMemory& memory)
{
    const FirmwareImage& img = *memory.image;
    Preset tmpl;
    tmpl.name.resize(16);
    for (std::uint32_t k = 0; k < 16; ++k)
        tmpl.name[k] = static_cast<char>(byteAt(img, kPresetNameTemplate + k));
    for (int k = 0; k < 8; ++k)
        tmpl.tracks[static_cast<std::size_t>(k)] =
            defaultTrackBlock(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k));
    tmpl.selectedTracks = {1};
    tmpl.effectType = 0;
    for (std::uint32_t k = 0; k < 10; ++k)
        tmpl.effectParams[k] = byteAt(img, kEffectDefaultRows + k);

    for (int n = 0; n < 80; ++n)
    {
        Preset& p = memory.presets[static_cast<std::size_t>(n)];
        p = tmpl;
        // Characters 7 and 8 carry the preset number, so preset 37 gets '3' and '7'.
        p.name[7] = static_cast<char>('0' + n / 10);
        p.name[8] = static_cast<char>('0' + n % 10);
    }
    memory.editPreset = memory.presets[0];
    memory.currentPreset = 0;
    memory.presetModified = 0;
}

EffectSetting effectDefaults(const FirmwareImage& image, int type)
{
    EffectSetting e;
    e.type = static_cast<std::uint8_t>(type);
    const std::uint32_t row = kEffectDefaultRows + 16u * static_cast<std::uint32_t>(type);
    for (std::uint32_t k = 0; k < 10; ++k)
        e.params[k] = byteAt(image, row + k);
    return e;
}

void setNameChar(SoundRecord& sound, int index, int code)
{
    // Only the 16 characters exist; a wider code would spill into the neighbouring character.
    if (index < 0 || index > 15)
        return;
    const auto c = static_cast<std::uint32_t>(code < 0 ? 0 : code > 127 ? 127 : code);
    const NameSlot slot = nameSlot(index);
    // The other bits of the word are kept because they can belong to neighbouring characters.
    // Setting character 1 to '0' (48) clears bits 2..8 and puts in 48 << 2, which is 0xC0.
    std::uint32_t w = (std::uint32_t{sound[slot.p]} << 8) | sound[slot.p + 1];
    w = (w & ~(0x7Fu << slot.s)) | (c << slot.s);
    sound[slot.p] = static_cast<std::uint8_t>(w >> 8);
    sound[slot.p + 1] = static_cast<std::uint8_t>(w);
}

std::string soundName(const SoundRecord& sound)
{
    std::string name(16, ' ');
    for (int i = 0; i < 16; ++i)
    {
        const NameSlot slot = nameSlot(i);
        const std::uint32_t w = (std::uint32_t{sound[slot.p]} << 8) | sound[slot.p + 1];
        name[static_cast<std::size_t>(i)] = static_cast<char>((w >> slot.s) & 0x7F);
    }
    return name;
}

// Chooses by blockB, not blockA. The reference points into memory, so it shows later edits and
// must not outlive that object.
const SoundRecord& trackSound(const UiMemory& memory, int entry)
{
    const TrackEntry& e = memory.tracks[static_cast<std::size_t>(entry < 0 ? 0 : entry > 16 ? 16 : entry)];
    if (e.usesEditBuffer)
        return memory.editBuffer;
    const int n = e.blockB.number;
    // Numbers from 80 up ignore the bank and wrap over the 20 further sounds: 85 gives 5, 100
    // gives 0 and 255 gives 15.
    if (n >= 80)
        return memory.moreFactorySounds[static_cast<std::size_t>((n - 80) % 20)];
    if (e.blockB.bank == 1)
        return memory.factorySounds[static_cast<std::size_t>(n)];
    return memory.internalSounds[static_cast<std::size_t>(n)];
}

void updatePlaysInternally(UiMemory& memory)
{
    // Entries 9..16 are left as they are.
    for (std::size_t e = 0; e <= 8; ++e)
        memory.tracks[e].playsInternally = memory.tracks[e].blockA.midiStatus < 2 ? 1 : 0;
}

} // namespace vek::ui
