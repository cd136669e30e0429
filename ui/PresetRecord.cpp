/*
 * Packs presets into fixed-layout byte records and back, and builds the image that holds all 80 of
 * them. encodePreset() and decodePreset() handle one record and leave its eight track parts to
 * encodeTrackRecord() and decodeTrackRecord(). makeAllDataImage() writes two blocks, each with an
 * offset table in front, and a trailer; the allData...Offset() functions decide where each preset
 * lands in them. No state is kept between calls.
 */
#include "ui/PresetRecord.h"

#include <algorithm>

#include "ui/Ui.h"

namespace vek::ui {

namespace {

constexpr std::array<std::uint8_t, 14> kRecordConstants{0x00, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00,
                                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The 14 constants fill bytes 18 to 31, right up to the first track record at 32.
constexpr std::size_t kRecordConstantsAt = 18;
constexpr std::size_t kRecordByte30 = 30;

constexpr std::array<std::uint8_t, 8> kHeaderBlockLead{0x00, 0x00, 0x5B, 0x6A, 0x00, 0x00, 0x00, 0x15};
constexpr std::size_t kHeaderOffsets = 8; // 80 big-endian 32-bit offsets
constexpr std::array<std::uint8_t, 10> kLongHeaderTail{0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x06, 0x80, 0xE9};
constexpr std::array<std::uint8_t, 8> kRecordBlockLead{0x00, 0x00, 0x35, 0x50, 0xFF, 0xFF, 0xE0, 0x7C};
constexpr std::array<std::uint8_t, kAllDataTrailerSize> kTrailer{0x00, 0x00, 0x00, 0x00, 0x10, 0xD4, 0x7F,
                                                                 0x00, 0x02, 0x00, 0x02, 0x02, 0x02, 0x01,
                                                                 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x35};

constexpr std::uint8_t u8(unsigned v) noexcept { return static_cast<std::uint8_t>(v & 0xFFu); }

} // namespace

// The ten 54-byte headers of presets 70..79 start at 408 and end at 948, where preset 0 begins;
// the 48-byte ones then run to 948 + 70 * 48 = 4308, exactly the header block's size. Changing a
// size or a start means changing the others with it.
std::size_t allDataHeaderOffset(int i) noexcept
{
    return i < 70 ? 948u + 48u * static_cast<std::size_t>(i) : 408u + 54u * static_cast<std::size_t>(i - 70);
}

std::size_t allDataHeaderSize(int i) noexcept { return i < 70 ? 48u : 54u; }

// Same order as the headers: presets 70..79 fill 208 to 1887, and preset 69 ends at 13648, the
// record block's size.
std::size_t allDataRecordOffset(int i) noexcept
{
    return i < 70 ? 1888u + 168u * static_cast<std::size_t>(i) : 208u + 168u * static_cast<std::size_t>(i - 70);
}

// Bytes 0, 6 and 8 pack several fields. With pressureMode 1, midiStatus 2 and channel 3, byte 8 is
// 0x40 | 0x20 | 0x03 = 0x63. midiStatus is not masked here, so it has to be within 0..3 to stay
// out of the pressure bits.
std::array<std::uint8_t, kTrackRecordSize> encodeTrackRecord(const TrackBlock& t, std::uint8_t extra) noexcept
{
    // The shifts are the firmware's byte-wide ones: bits pushed out of the byte are lost.
    return {u8(unsigned(t.bank) << 6 | (t.bankSelect & 0x3Fu)),
            t.number,
            t.volume,
            t.pan,
            t.timbre,
            t.release,
            u8(unsigned(t.sustainEnabled) << 7 | (t.program & 0x7Fu)),
            t.bus,
            u8(unsigned(t.pressureMode) << 6 | unsigned(t.midiStatus) << 4 | (t.channel & 0x0Fu)),
            extra,
            t.lowKey,
            t.transpose,
            t.highKey,
            0};
}

TrackBlock decodeTrackRecord(std::span<const std::uint8_t, kTrackRecordSize> r) noexcept
{
    TrackBlock t;
    t.bank = u8(r[0] >> 6);
    t.bankSelect = u8(r[0] & 0x3Fu);
    t.number = r[1];
    t.volume = r[2];
    t.pan = r[3];
    t.timbre = r[4];
    t.release = r[5];
    t.sustainEnabled = u8(r[6] >> 7);
    t.program = u8(r[6] & 0x7Fu);
    // Out-of-range values are pulled in rather than rejected: a bus above 4 becomes 4, and the
    // two-bit pressure value 3 becomes 2 below. Such a record therefore does not encode back to
    // the same bytes.
    t.bus = std::min<std::uint8_t>(r[7], 4);
    t.midiStatus = u8((r[8] >> 4) & 3u);
    const std::uint8_t pressure = u8(r[8] >> 6);
    t.pressureMode = pressure == 3 ? 2 : pressure;
    t.channel = u8(r[8] & 0x0Fu);
    t.lowKey = r[10];
    t.transpose = r[11];
    t.highKey = r[12];
    return t;
}

std::vector<std::uint8_t> encodePreset(int n, const std::string& name, const std::array<TrackBlock, 8>& tracks,
                                       const std::array<std::uint8_t, 8>& extra,
                                       const std::vector<std::uint8_t>& selectedTracks, const EffectSetting& effect,
                                       bool singleDump)
{
    std::vector<std::uint8_t> r(kPresetRecordSize, 0);
    r[0] = u8(static_cast<unsigned>(n));
    r[1] = n < 70 ? 0x0A : 0x0B;
    for (std::size_t i = 0; i < 16; ++i)
    {
        const bool present = i < name.size();
        const auto c = present ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0x20};
        // The first eight characters carry the top bit, so 'A' (0x41) is stored as 0xC1 there and
        // as 0x41 from the ninth on. Short names are padded with spaces, which get the bit too.
        r[2 + i] = i < 8 ? u8(c | 0x80u) : c;
    }
    std::copy(kRecordConstants.begin(), kRecordConstants.end(), r.begin() + kRecordConstantsAt);
    // Byte 30 lies inside the constants just copied, so it must be set after them.
    r[kRecordByte30] = (n < 70 || singleDump) ? 0x78 : 0x00;
    for (std::size_t i = 0; i < 8; ++i)
    {
        const auto tr = encodeTrackRecord(tracks[i], extra[i]);
        std::copy(tr.begin(), tr.end(),
                  r.begin() + static_cast<std::ptrdiff_t>(kPresetTrackRecords + kTrackRecordSize * i));
    }
    // The vector starts zeroed, so a list shorter than eight is ended by a 0. A full list has no
    // terminator and runs up to the effect parameters at 152.
    const std::size_t listed = std::min<std::size_t>(selectedTracks.size(), 8);
    std::copy_n(selectedTracks.begin(), listed, r.begin() + kPresetSelectedTracks);
    std::copy(effect.params.begin(), effect.params.end(), r.begin() + kPresetEffectParams);
    r[kPresetEffectType] = effect.type;
    return r;
}

// The preset number in byte 0 is not returned, so the caller has to know which preset the record
// is for.
Preset decodePreset(std::span<const std::uint8_t, kPresetRecordSize> record)
{
    Preset p;
    // The name comes back 16 characters long, with any padding spaces kept.
    p.name.resize(16);
    for (std::size_t i = 0; i < 16; ++i)
        p.name[i] = static_cast<char>(record[2 + i] & 0x7Fu);
    for (std::size_t i = 0; i < 8; ++i)
        p.tracks[i] =
            decodeTrackRecord(record.subspan(kPresetTrackRecords + kTrackRecordSize * i).first<kTrackRecordSize>());
    for (std::size_t i = 0; i < 8 && record[kPresetSelectedTracks + i] != 0; ++i)
        p.selectedTracks.push_back(record[kPresetSelectedTracks + i]);
    std::copy_n(record.begin() + kPresetEffectParams, 10, p.effectParams.begin());
    p.effectType = u8(record[kPresetEffectType] & 0x1Fu);
    return p;
}

std::vector<std::uint8_t> makeAllDataImage(const std::array<Preset, 80>& presets)
{
    std::vector<std::uint8_t> image(kAllDataImageSize, 0);
    auto at = [&image](std::size_t offset) { return image.begin() + static_cast<std::ptrdiff_t>(offset); };

    std::copy(kHeaderBlockLead.begin(), kHeaderBlockLead.end(), at(0));
    for (int i = 0; i < 80; ++i)
    {
        const std::size_t h = allDataHeaderOffset(i);
        // Header offsets count from the start of the image and take four bytes, high byte first.
        const std::size_t entry = kHeaderOffsets + 4u * static_cast<std::size_t>(i);
        image[entry] = u8(static_cast<unsigned>(h >> 24));
        image[entry + 1] = u8(static_cast<unsigned>(h >> 16));
        image[entry + 2] = u8(static_cast<unsigned>(h >> 8));
        image[entry + 3] = u8(static_cast<unsigned>(h));
        const std::size_t size = allDataHeaderSize(i);
        image[h + 3] = u8(static_cast<unsigned>(size));
        // The ten tail bytes fill 44 to 53, the end of a long header.
        if (size == 54)
            std::copy(kLongHeaderTail.begin(), kLongHeaderTail.end(), at(h + 44));
    }

    std::copy(kRecordBlockLead.begin(), kRecordBlockLead.end(), at(kAllDataRecordBlock));
    for (int j = 0; j < 80; ++j)
    {
        // Unlike the header offsets, this one counts from the start of the record block, hence the
        // added kAllDataRecordBlock when the record is copied. The largest, 13480 for preset 69,
        // fits the two bytes of its entry.
        const std::size_t o = allDataRecordOffset(j);
        const std::size_t entry = kAllDataRecordBlock + kAllDataRecordOffsets + 2u * static_cast<std::size_t>(j);
        image[entry] = u8(static_cast<unsigned>(o >> 8));
        image[entry + 1] = u8(static_cast<unsigned>(o));

        const Preset& p = presets[static_cast<std::size_t>(j)];
        std::array<std::uint8_t, 8> extra{};
        // Byte 9 of each track record holds the sustain flag in bit 7 and the track index from 0
        // below it: index 3 with sustain on gives 0x83.
        for (std::size_t i = 0; i < 8; ++i)
            extra[i] = u8((p.tracks[i].sustainEnabled & 1u) << 7 | i);
        EffectSetting effect{p.effectType, p.effectParams};
        const auto record = encodePreset(j, p.name, p.tracks, extra, p.selectedTracks, effect, false);
        std::copy(record.begin(), record.end(), at(kAllDataRecordBlock + o));
    }

    std::copy(kTrailer.begin(), kTrailer.end(), at(kAllDataTrailer));
    return image;
}

std::vector<std::uint8_t> makeAllDataImage(const Ui& ui) { return makeAllDataImage(ui.memory.presets); }

} // namespace vek::ui
