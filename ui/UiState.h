#pragma once
// The "VEKUI" chunk, version 2: the saved part of the instrument's memory as one byte string, and
// the load that restores it (or the factory state) and restarts the whole front panel.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/UiMemory.h"

namespace vek::ui {

class Ui;

inline constexpr char kUiStateMagic[5] = {'V', 'E', 'K', 'U', 'I'};
inline constexpr std::uint8_t kUiStateVersion = 2;
// Every count and length in the chunk is one byte.
inline constexpr std::size_t kUiStateMaxCount = 255;

// Byte offsets of the fixed part.
inline constexpr std::size_t kUiStateSettingsOffset = 6;
inline constexpr std::size_t kUiStateSoundsOffset = 24;
inline constexpr std::size_t kUiStateEditBufferOffset = 16344;
inline constexpr std::size_t kUiStateEditModifiedOffset = 16548;
inline constexpr std::size_t kUiStateTracksOffset = 16549;
inline constexpr std::size_t kUiStateTrackSize = 35;
inline constexpr std::size_t kUiStateCurrentTrackOffset = 17144;
inline constexpr std::size_t kUiStateVariableOffset = 17145;

// Reads the chunk byte by byte; a read at or past the end yields 0, stays put and clears ok.
struct ChunkReader
{
    std::span<const std::uint8_t> data;
    std::size_t position = 6;
    bool ok = true;

    std::uint8_t byte() noexcept;
    // n bytes into dest, as n calls of byte() would give them.
    void bytes(std::uint8_t* dest, std::size_t n) noexcept;
    bool flag() noexcept { return byte() != 0; }
};

// The chunk of the memory's saved part.
std::vector<std::uint8_t> writeUiState(const UiMemory& memory);

// Reads a chunk into `scratch` (a memory in its factory state); returns whether it was read to its
// end and passed the check, in which case `scratch` holds what the chunk saved.
bool parseUiState(std::span<const std::uint8_t> chunk, UiMemory& scratch);

// Restores the memory from the chunk (an empty or bad one gives the factory state), then puts the
// panel into its start state and hands over to the load callback. Never throws for bad data.
void loadUiState(Ui& ui, std::span<const std::uint8_t> chunk);

// The chunk's writers, each appending to `out`.
void writeBlock16(std::vector<std::uint8_t>& out, const TrackBlock& block);
void writeBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes);
void writeString(std::vector<std::uint8_t>& out, const std::string& text);
void writePreset(std::vector<std::uint8_t>& out, const Preset& preset);

// The chunk's readers.
TrackBlock readBlock16(ChunkReader& reader);
Preset readPreset(ChunkReader& reader);

} // namespace vek::ui
