#pragma once
// Where the sound editors find things: the sound record's layout and the bytes of the memory's
// editSoundState that EditSound and its actions share.
#include <cstddef>

namespace vek::ui::soundlayout {

inline constexpr int kVoiceBlockSize = 59; // three voice blocks from byte 0
inline constexpr int kZoneSize = 10;       // or 17 key zones from byte 0
inline constexpr int kZoneCount = 17;
inline constexpr std::size_t kKindByte = 203; // effect type and voice enables

// editSoundState bytes.
inline constexpr std::size_t kPageIndexByte = 0;
inline constexpr std::size_t kVoiceByte = 3;
inline constexpr std::size_t kZoneByte = 4;
inline constexpr std::size_t kSoloByte = 21;

} // namespace vek::ui::soundlayout
