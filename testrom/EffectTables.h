#pragma once
// The effects processor's firmware data in the synthetic image: program bytes of the thirteen
// effect types, one definition per program byte, the index tables, level and pan tables, the
// effect type 4 rate list, the modulation descriptors with their handler tables, the modulation
// source words and algorithm 10's two wave tables. Positions are image offsets.
#include <array>
#include <cstdint>
#include <vector>

#include "testrom/FirmwareBuilder.h"

namespace vek::testrom {

inline constexpr std::uint32_t kEffectIndexTablesOffset = 0x1B6CE; // five tables of 20 bytes, 32 apart
inline constexpr std::uint32_t kModDescriptorsOffset = 0x1BAF4;
inline constexpr std::uint32_t kEffectType4ListOffset = 0x1BB94;
inline constexpr std::uint32_t kModSourceOffset = 0xA95A;          // 16 words
inline constexpr std::uint32_t kWaveTableAOffset = 0x1D9E6;        // 65 words
inline constexpr std::uint32_t kWaveTableBOffset = 0x1DA6A;        // 65 words
inline constexpr std::uint32_t kEffectDefinitionsOffset = 0x1DB00; // program byte 0's definition first
inline constexpr std::uint32_t kModHandlerTablesOffset = 0x1E000;  // the h1 table, then the h2 table

// Effect type -> program byte: 0..5 as they are, 6 and 7 -> 7, 8 -> 8, 9 and 10 -> 9, 11 -> 6, 12 -> 10.
inline constexpr std::array<std::uint8_t, 13> kEffectProgramBytes{0, 1, 2, 3, 4, 5, 7, 7, 8, 9, 9, 6, 10};

// Index tables by source: 0 types 0 and 2, 1 type 1, 2 the other types, 3 type 3, 4 type 12.
std::array<std::uint8_t, 20> effectIndexTable(int source);
// The value a program byte's definition gives block entry `entry` (about 0.25, told apart by
// the entry number).
std::int32_t effectDefinitionValue(int programByte, int entry);
// The block entries a program byte's definition sets: the coefficients its algorithm loads,
// without the level, pan and send entries that every program computes.
std::vector<std::uint8_t> effectDefinitionEntries(int programByte);
// Encoded definition (eight header bytes, the records, 0xFF).
std::vector<std::uint8_t> encodeEffectDefinition(int programByte);
std::int16_t waveTableAWord(int k); // odd soft-clip curve around entry 32
std::int16_t waveTableBWord(int k); // rising gain curve

// Handler codes per destination (p4 >> 4): the amount (h1) and the recomputation (h2).
inline constexpr std::array<std::uint16_t, 16> kModH1{0xB4A0, 0xB4D4, 0xB912, 0xB566, 0xB652, 0xB834, 0xB8F0, 0xB8F0,
                                                      0xB906, 0xB912, 0xB906, 0xBA4E, 0xBA9A, 0,      0,      0};
inline constexpr std::array<std::uint16_t, 16> kModH2{0xB4A0, 0xB4D4, 0xB4F6, 0xB566, 0xB642, 0xB834, 0xB8D2, 0xB8DE,
                                                      0xB92C, 0xB98A, 0xB994, 0xBA4E, 0xBA9A, 0,      0,      0};
// Modulation source words (p4 & 15): 0 none, CC1, bend, an accumulator (rise 5, fall 116),
// an index above the sources, CC4, CC64, CC71, pressure, key, velocity, the zero capture.
inline constexpr std::array<std::uint16_t, 16> kModSources{0,  12, 10, 0x8C05, 40, 18, 22, 26,
                                                           30, 34, 35, 16,     0,  0,  0,  0};

// The whole effects layer, in place of the bootstrap (it lays the same bytes and more).
void addEffectTables(FirmwareBuilder& builder);

} // namespace vek::testrom
