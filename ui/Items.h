#pragma once
// The value machinery of the parameter items: which bits of the stored byte hold the value, how a
// value steps, and the text each of the 31 display types shows for it.
#include <cstdint>
#include <string>

#include "common/FirmwareImage.h"
#include "ui/FirmwareText.h"

namespace vek::ui {

inline constexpr std::uint32_t kValueTableOffset = 0x1BCA5; // table T
inline constexpr std::uint32_t kNoteLettersOffset = 0x60E6;

// Descriptors with their own rules.
inline constexpr std::int32_t kEffectTypeItem = 0xC07AB0; // type 5 on bits 0..4
inline constexpr std::int32_t kFineTuneItem = 0xC07166;   // text at max
inline constexpr std::int32_t kFineTuneMaxText = 0xC05D1B;
inline constexpr std::int32_t kHourItem = 0xC06E5A; // "H" values from 13
inline constexpr std::int32_t kPanItem = 0xC0710E;  // text at min
inline constexpr std::int32_t kPanMinText = 0xC05D21;
inline constexpr std::int32_t kZonePanItem = 0xC0728E;  // "ZONE" at min
inline constexpr std::int32_t kVelocityItem = 0xC072BE; // "<=" / "> " prefix

// Entry i of table T (0 outside the image).
std::uint8_t tableValue(const FirmwareImage& image, std::int32_t index) noexcept;

std::int32_t extractValue(const Item& item, std::uint8_t stored);
std::uint8_t insertValue(const Item& item, std::uint8_t oldStored, std::int32_t value);
std::int32_t stepValue(const FirmwareImage& image, const Item& item, std::int32_t value, std::int32_t direction);
std::string valueText(const FirmwareImage& image, const Item& item, std::int32_t value);
std::string tableValueText(const FirmwareImage& image, std::int32_t value);
std::string noteName(const FirmwareImage& image, std::int32_t key);

// Number formats shared with the screens.
std::string nDigitNumber(std::int32_t x, int n);
std::string twoDigitNumber(std::int32_t x);
std::string threeDigitNumber(std::int32_t x);
int valueWidth(std::int32_t max) noexcept;

} // namespace vek::ui
