#pragma once
// The project's own front-panel data for the synthetic firmware: dictionary, texts, page table,
// page lists, item descriptors, option lists, value and note tables, factory sounds, system-setting
// descriptors with their default table, the initial sound, the preset template and the effect
// defaults, all at the firmware's addresses. The texts and layouts are invented; they are only
// well-formed and distinct.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/FirmwareImage.h"
#include "testrom/FirmwareBuilder.h"
#include "testrom/SoundRecordEncoder.h"
#include "testrom/UiEncoders.h"

namespace vek::testrom {

// Lays the front-panel data out in free pools of the first 64 KB (every text, option stream and
// entry list is addressed by a 16-bit word) and keeps the page table and the dictionary until
// `finish`, which gives every page nobody set count 0 and a lone end byte, and every dictionary
// word nobody set the empty text. A screen's fixture data is one more lay step in addUiData,
// before its `finish`.
class UiDataWriter
{
public:
    explicit UiDataWriter(FirmwareBuilder& builder);

    FirmwareBuilder& builder() { return b_; }

    // A text in the pool; returns its 16-bit word. `at` places it at a fixed address instead.
    std::uint16_t text(std::string_view bytes);
    void textAt(std::uint32_t address, std::string_view bytes, std::uint32_t slot = 0);
    void dictionaryWord(int n, std::string_view bytes);

    // An option list: the packed stream in the pool and its header at `headerOffset` (or the next
    // free header slot from 0x7500); returns the header's image offset.
    std::uint16_t optionList(const std::vector<std::string>& options, int charsPerOption, int firstShift = 1,
                             std::uint16_t headerOffset = 0);
    // A header only (for page titles), in the pool.
    std::uint16_t titleList(const std::vector<std::string>& titles, int charsPerOption, int firstShift = 1);

    void item(std::uint32_t address, ItemSpec spec, std::string_view label = {});

    // Page p: its entry words (count 0 or 1 inline, else a list in the pool) and default index.
    void page(int p, const std::vector<std::uint16_t>& entries, std::uint8_t defaultIndex = 0);
    // Page p written as a list even with one entry.
    void pageAsList(int p, const std::vector<std::uint16_t>& entries, std::uint8_t defaultIndex = 0);
    void pageList(std::uint32_t address, std::uint16_t titlesHeader, const std::vector<int>& pages);

    static std::uint16_t itemWord(std::uint32_t address);
    static std::uint16_t pageWord(int p) { return pageReferenceWord(p); }

    void finish();

private:
    std::uint32_t allocate(std::size_t size, const std::string& what);

    FirmwareBuilder& b_;
    struct Pool
    {
        std::uint32_t next, end;
    };
    std::vector<Pool> pools_;
    std::uint16_t nextHeader_ = 0x7500;
    std::map<int, std::array<std::uint8_t, 4>> pages_;
    std::map<int, std::uint16_t> dictionary_;
    std::uint16_t emptyText_ = 0;
};

// Lays the canonical front-panel data. Factory sounds 0..79 are laid only where no other table has
// put sounds yet; the further sounds 80..99 are always laid.
void addUiData(FirmwareBuilder& builder);

// A 16-character, LCD-code sound record for tests: voices (byte 203 bits 5..7), effect type and
// parameters, a name and a recognisable body.
SoundRecordBytes uiSoundRecord(std::string_view name, std::uint8_t byte203, std::uint8_t seed);

// What the canonical data holds, for tests.
namespace canonical {
inline constexpr std::uint32_t dictionaryWordCount = 4;
std::string factorySoundName(int i);     // 0..79
std::string moreFactorySoundName(int i); // 0..19
std::uint8_t factorySoundByte203(int i);
std::uint8_t moreFactorySoundByte203(int i);
inline constexpr std::string_view presetTemplate = "PRESET 00 LIVE  ";
inline constexpr std::string_view initSoundName = "FRESH VOICE   ..";
inline constexpr std::uint8_t initSoundByte203 = 0x23;
inline constexpr std::string_view defaultZoneSoundName = "ZONE DEFAULT  ..";
inline constexpr int envelopeDefaultRows = 4;
std::uint8_t initVoiceByte(int k); // 0..58
std::uint8_t effectDefault(int type, int k);
// The system settings after the default table: fallbacks overwritten by matching entries.
std::vector<std::uint8_t> systemDefaults();
inline constexpr std::uint32_t onOffHeader = 0x7500;           // "OFF", "ON"
inline constexpr std::uint32_t midiModeHeader = 0x7504;        // 5 modes, first shift 3
inline constexpr std::uint16_t voiceSelectorHeader = 0x7508;   // "1" "2" "3" "A"
inline constexpr std::uint16_t voiceStatesHeader = 0x750C;     // "-" "+" "S", first shift 2
inline constexpr std::uint16_t voiceGroupsHeader = 0x7510;     // "GR00".."GR10"
inline constexpr std::uint16_t zoneGroupsHeader = 0x7514;      // "ZG00".."ZG11", first shift 5
inline constexpr std::uint16_t waveNamesHeader = 0x7518;       // "W000".."W127"
inline constexpr std::uint16_t bankNamesHeader = 0x751C;       // "INT" "FAC" "BK2" "BK3" "XTR"
inline constexpr std::uint16_t midiStatusHeader = 0x7520;      // "INT" "MID" "BTH" "OFF"
inline constexpr std::uint16_t pressureHeader = 0x7524;        // "OFF" "CHN" "KEY", first shift 4
inline constexpr std::uint16_t envelopePresetsHeader = 0x7528; // "ENV0".."ENV3"
inline constexpr std::uint16_t trackStatusHeader = 0x752C;     // "MIDI" "INT "
inline constexpr std::uint16_t effectTypesHeader = 0x7530;     // 13 effect names, 6 characters
// Group page 100 (sub-pages 101..104, 105 nested in 102) and its page list.
inline constexpr std::uint32_t genericPageList = 0xC07C70;
// Group pages 100 and 106 (sub-pages 107 and 108) as two page groups with titles.
inline constexpr std::uint32_t genericGroupList = 0xC07C80;
// Group page 110: its one sub-page 109 nests itself.
inline constexpr int cyclicGroupPage = 110;
// The sound-editing screen: page lists for voice and zone sounds (group pages 40..47 and 50..53),
// wave class c starting at wave 10 c, voice classes 0..2 on page 40 and 3..10 on page 41, zone
// classes 0..5 on page 50 and 6..8 on page 51 (sub-pages 160 and 161, 170 and 175; the second of
// each pair carries the text "HI"). Pages 40 and 41 have second sub-pages 167 and 168 (168 with
// "HI"): the voice selector and enables again, then the voice pan 0xC0728E (type 3) at cell 24.
inline constexpr std::uint32_t editSoundVoiceList = 0xC07CAA;
inline constexpr std::uint32_t editSoundZoneList = 0xC07CBE;
constexpr int editSoundFirstWave(int waveClass) { return 10 * waveClass; }
constexpr int voiceWavePage(int waveClass) { return waveClass <= 2 ? 40 : 41; }
constexpr int zoneWavePage(int k) { return k <= 5 ? 50 : 51; }
// Sound actions: label-only items 0xC07404 (envelope defaults) and 0xC0740C (change of kind) on the
// voice ACTIONS sub-page 165 with 0xC07424 (no action); 0xC0740C, 0xC07414 (default zone sound) and
// 0xC0741C (zone range reset) on the zone tools sub-page 172; 0xC07404 again on sub-page 166, the
// second envelope group's second sub-page. The envelope defaults' group page 31 has sub-page 176
// with 0xC06EEA (envelope) and 0xC06EF2 (default row "ENV0".."ENV3", selected first).
// EditTrack's page list: group pages 60 (sub-pages 180..182) and 61 (183..187, 185 text only).
inline constexpr std::uint32_t editTrackPageList = 0xC07CCC;
// The effects screen: group page 144 + t for effect type t (page byte t); type 0 has the one
// sub-page effectSubPages[0] (the type alone), types 1, 4, 7 and 10 three sub-pages
// effectSubPages[1..3], the others two (effectSubPages[1..2]). Parameter item k (location k, 0..99)
// is at effectParamItem(k); the type item heads sub-pages effectSubPages[1] (with P0, P1) and
// effectSubPages[3] (with P4, P5); effectSubPages[2] shows a text with P2 and P3.
inline constexpr int effectSubPages[4] = {290, 291, 292, 293};
// SystemMode's fourth sub-page (20) holds only this label-only item "SEND PRESETS", its fifth (21)
// only the label-only item "SEND SOUNDS".
inline constexpr std::uint32_t systemStoreItem = 0xC06ECA;
inline constexpr std::uint32_t systemSoundStoreItem = 0xC07444;
// The store screens' items: the storage "STORAGE= " CARD / MIDI at cell 0; on row 2 the operation
// for sounds "SOUNDS " ONE / BANK / ALL (card) and "SOUNDS = " SOUND / BANK (MIDI), for presets
// "PRESETS=" ONE / ALL (card) and "PRESETS " SINGLE / ALL (MIDI). The sending text is
// "SENDING" on row 2.
inline constexpr std::uint32_t storageItem = 0xC06EFA;
inline constexpr std::uint32_t soundsOnCardItem = 0xC06F02;
inline constexpr std::uint32_t soundsOverMidiItem = 0xC06F0A;
inline constexpr std::uint32_t presetsOnCardItem = 0xC06F12;
inline constexpr std::uint32_t presetsOverMidiItem = 0xC06F1A;
// The analog test screen: group page 23, sub-pages 24 (IN1 at 0, IN2 at 8 with spaces around "="),
// 25 (the text "BATTERY", then IN2) and 26 (the text "THIRD", never shown).
inline constexpr int analogTestsPage = 23;
inline constexpr std::uint32_t analogSpecialItem = 0xC06EDA; // "IN1", shows 85
inline constexpr std::uint32_t analogOtherItem = 0xC06EE2;   // "IN2", shows 127
constexpr std::uint32_t effectParamItem(int k) { return 0xC07AB8 + 8u * static_cast<std::uint32_t>(k); }
constexpr int effectSubPageCount(int type) { return type == 0 ? 1 : type % 3 == 1 ? 3 : 2; }
// The processor value page (page 143): byte k's item at 0xC06F22 + 8 k, byte 0 ranging over
// processorValueMin..processorValueMax, and a label-only item "PV" with no byte.
constexpr std::uint32_t processorValueItem(int k) { return 0xC06F22 + 8u * static_cast<std::uint32_t>(k); }
inline constexpr std::uint32_t processorValueMarkItem = 0xC06F42;
inline constexpr int processorValueMin = 0x10;
inline constexpr int processorValueMax = 0x7F;
inline constexpr std::uint8_t tableBelowZero = 0xFF;
std::uint8_t tableEntry(int i); // T[i], i = 0..129
} // namespace canonical

// The canonical front-panel data alone in an otherwise empty image (built once per process).
const FirmwareImage& uiFirmware();

} // namespace vek::testrom
