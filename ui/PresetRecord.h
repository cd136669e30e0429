#pragma once
// The firmware's packed preset record (168 bytes, carried by a preset dump) and the all-data image
// (17,977 bytes: the per-preset headers, the 80 preset records and a trailer).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/UiMemory.h"

namespace vek::ui {

class Ui;

inline constexpr std::size_t kPresetRecordSize = 168;
inline constexpr std::size_t kTrackRecordSize = 14;
inline constexpr std::size_t kPresetTrackRecords = 32;    // track i at 32 + 14 i
inline constexpr std::size_t kPresetSelectedTracks = 144; // up to 8 track numbers, 0 ends
inline constexpr std::size_t kPresetEffectParams = 152;
inline constexpr std::size_t kPresetEffectType = 162;

inline constexpr std::size_t kAllDataHeaderBlockSize = 4308;
inline constexpr std::size_t kAllDataRecordBlockSize = 13648;
inline constexpr std::size_t kAllDataTrailerSize = 21;
inline constexpr std::size_t kAllDataRecordBlock = kAllDataHeaderBlockSize; // image offset of the record block
inline constexpr std::size_t kAllDataTrailer = kAllDataHeaderBlockSize + kAllDataRecordBlockSize;
inline constexpr std::size_t kAllDataImageSize = kAllDataTrailer + kAllDataTrailerSize; // 17,977
// Inside the record block: the big-endian 16-bit offset of preset j's record at 8 + 2 j.
inline constexpr std::size_t kAllDataRecordOffsets = 8;

// Where the all-data image keeps preset i's header (image offset) and record (record-block offset):
// presets 70..79 come first in both.
std::size_t allDataHeaderOffset(int i) noexcept; // i = 0..79
std::size_t allDataHeaderSize(int i) noexcept;   // 48 or 54
std::size_t allDataRecordOffset(int i) noexcept; // i = 0..79

// Model preset -> record. `n` is the preset number (0..79); the name's characters past the 16th and
// the list's entries past the 8th are not stored; extra[i] is byte 9 of track record i. A record for
// a single-preset dump always carries 0x78 in byte 30.
std::vector<std::uint8_t> encodePreset(int n, const std::string& name, const std::array<TrackBlock, 8>& tracks,
                                       const std::array<std::uint8_t, 8>& extra,
                                       const std::vector<std::uint8_t>& selectedTracks, const EffectSetting& effect,
                                       bool singleDump);

// Record -> model preset: 16 seven-bit characters, every track field within its range, at most 8
// list entries (up to the first 0, taken as they are), the effect type's low five bits.
Preset decodePreset(std::span<const std::uint8_t, kPresetRecordSize> record);

// One track record <-> block (the decode ignores bytes 9 and 13).
std::array<std::uint8_t, kTrackRecordSize> encodeTrackRecord(const TrackBlock& block, std::uint8_t extra) noexcept;
TrackBlock decodeTrackRecord(std::span<const std::uint8_t, kTrackRecordSize> record) noexcept;

// The all-data image of the 80 stored presets (UiMemory::presets).
std::vector<std::uint8_t> makeAllDataImage(const Ui& ui);
std::vector<std::uint8_t> makeAllDataImage(const std::array<Preset, 80>& presets);

} // namespace vek::ui
