#pragma once
// Everything the instrument remembers: system settings, sounds, track entries, presets, the current
// effect, the selection and the screens' remembered state, plus the unsaved factory copies.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/FirmwareImage.h"

namespace vek::ui {

// The firmware's packed 204-byte sound.
inline constexpr std::size_t kSoundRecordSize = 204;
using SoundRecord = std::array<std::uint8_t, kSoundRecordSize>;

inline constexpr std::uint32_t kSystemSettingItems = 0xC06DFA; // descriptor of setting n at +8n
inline constexpr std::uint32_t kSystemDefaultTable = 0xC08084; // 19 x {key, value}
inline constexpr int kSystemDefaultEntries = 19;
inline constexpr int kSystemSettingCount = 18;
inline constexpr std::uint32_t kFactorySoundsOffset = 0x134;
inline constexpr std::uint32_t kMoreFactorySoundsOffset = 0x40F4;
inline constexpr std::uint32_t kInitVoiceBlock = 0xC1BD5F;     // 59 bytes
inline constexpr std::uint32_t kInitSoundTail = 0xC1BD28;      // bytes 177..203
inline constexpr std::uint32_t kPresetNameTemplate = 0xC06DBA; // 16 bytes
inline constexpr std::uint32_t kEffectDefaultRows = 0xC1D8E2;  // 16-byte rows, 10 used

struct TrackBlock
{
    std::uint8_t bank = 0;
    std::uint8_t number = 0;
    std::uint8_t bankSelect = 0;
    std::uint8_t volume = 0;
    std::uint8_t pan = 0;
    std::uint8_t timbre = 0;
    std::uint8_t release = 0;
    std::uint8_t sustainEnabled = 0;
    std::uint8_t program = 0;
    std::uint8_t bus = 0;
    std::uint8_t midiStatus = 0;
    std::uint8_t pressureMode = 0;
    std::uint8_t channel = 0;
    std::uint8_t lowKey = 0;
    std::uint8_t highKey = 0;
    std::uint8_t transpose = 0;

    // Byte i of the firmware's 16-byte layout (i & 15).
    std::uint8_t& operator[](int i) noexcept;
    std::uint8_t operator[](int i) const noexcept;
    std::array<std::uint8_t, 16> bytes() const noexcept;
    static TrackBlock fromBytes(const std::array<std::uint8_t, 16>& b) noexcept;
    bool operator==(const TrackBlock&) const = default;
};

// {bank, number, 0, 0x7F, 0x80, 0, 0, 1, 0, 4, 1, 1, channel, 21, 108, 0}
TrackBlock defaultTrackBlock(std::uint8_t number, std::uint8_t channel) noexcept;

struct TrackEntry
{
    TrackBlock blockA;
    TrackBlock blockB;
    std::uint8_t usesEditBuffer = 0;
    std::uint8_t programBank = 0;
    std::uint8_t takeSoundEffect = 0;
    std::uint8_t playsInternally = 0;
    bool operator==(const TrackEntry&) const = default;
};

struct Preset
{
    std::string name;
    std::array<TrackBlock, 8> tracks{};
    std::vector<std::uint8_t> selectedTracks;
    std::uint8_t effectType = 0;
    std::array<std::uint8_t, 10> effectParams{};
    bool operator==(const Preset&) const = default;
};

struct EffectSetting
{
    std::uint8_t type = 0;
    std::array<std::uint8_t, 10> params{};
};

class UiMemory
{
public:
    explicit UiMemory(const FirmwareImage& image);

    // The factory state of the saved part (factory copies and note activity are left alone).
    void reset();

    const FirmwareImage* image = nullptr;
    std::array<std::uint8_t, kSystemSettingCount> systemSettings{};
    std::array<SoundRecord, 80> internalSounds{};
    SoundRecord editBuffer{};
    std::uint8_t editBufferModified = 0;
    std::array<TrackEntry, 17> tracks{};
    std::int32_t currentTrack = 1;
    std::array<Preset, 80> presets{};
    Preset editPreset;
    Preset comparePreset;
    std::int32_t currentPreset = 0;
    std::uint8_t presetModified = 0;
    std::uint8_t effectType = 0;
    std::array<std::uint8_t, 10> effectParams{};
    std::vector<std::uint8_t> selectedTracks;
    std::vector<std::uint8_t> pageMemory;
    std::map<std::int32_t, std::uint8_t> itemMemory;
    std::array<std::uint8_t, 23> editSoundState{};
    std::map<std::string, std::vector<std::uint8_t>> namedSettings;
    std::array<std::uint8_t, 9> noteActivity{};
    std::array<SoundRecord, 80> factorySounds{};
    std::array<SoundRecord, 20> moreFactorySounds{};

    // The named system settings.
    std::uint8_t& baseChannel() noexcept { return systemSettings[0]; }
    std::uint8_t& midiMode() noexcept { return systemSettings[1]; }
    std::uint8_t& controllersEnabled() noexcept { return systemSettings[3]; }
    std::uint8_t& programChangeEnabled() noexcept { return systemSettings[4]; }
    std::uint8_t& sysexEnabled() noexcept { return systemSettings[6]; }
    std::uint8_t& forwardingEnabled() noexcept { return systemSettings[8]; }
    std::int8_t masterTune() const noexcept { return static_cast<std::int8_t>(systemSettings[11]); }
    std::uint8_t& bendRange() noexcept { return systemSettings[12]; }
    std::uint8_t baseChannel() const noexcept { return systemSettings[0]; }
    std::uint8_t midiMode() const noexcept { return systemSettings[1]; }
    std::uint8_t controllersEnabled() const noexcept { return systemSettings[3]; }
    std::uint8_t programChangeEnabled() const noexcept { return systemSettings[4]; }
    std::uint8_t sysexEnabled() const noexcept { return systemSettings[6]; }
    std::uint8_t forwardingEnabled() const noexcept { return systemSettings[8]; }
    std::uint8_t bendRange() const noexcept { return systemSettings[12]; }

    // Takes a sound's effect as the current effect (type = byte 203 & 0x1F, bytes 193..202).
    void takeEffectOf(const SoundRecord& sound) noexcept;
};

// Whether system setting n is a 0/1 setting.
bool isBoolSetting(int n) noexcept;
// The value of setting n before the firmware's default table is applied.
std::uint8_t settingFallback(int n) noexcept;

SoundRecord initSound(const FirmwareImage& image);
void initPresets(UiMemory& memory);
EffectSetting effectDefaults(const FirmwareImage& image, int type);
void setNameChar(SoundRecord& sound, int index, int code);
std::string soundName(const SoundRecord& sound);
const SoundRecord& trackSound(const UiMemory& memory, int entry);
void updatePlaysInternally(UiMemory& memory);

} // namespace vek::ui
