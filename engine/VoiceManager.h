#pragma once
// The 128 voice records and who plays what: the four voice lists and the update ring, allocation
// and stealing, the start of a note's blocks or zone, delayed starts, freeing, the voice count
// and panic. The 17 track states and the MIDI globals live here too.
#include <array>
#include <cstdint>
#include <vector>

#include "common/FirmwareImage.h"
#include "engine/Oscillator.h"
#include "engine/TrackState.h"
#include "engine/Voice.h"

namespace vek {

struct DecodedSound;
struct VoiceBlock;

inline constexpr int kVoiceCount = 128;
inline constexpr int kDefaultVoiceCount = 32;
inline constexpr int kMaxDelayedStarts = 64;

struct VoiceList
{
    std::array<std::uint8_t, kVoiceCount> voices{};
    std::int32_t count = 0;

    bool contains(int v) const;
    int front() const { return count > 0 ? voices[0] : -1; }
};

struct DelayedStart
{
    std::int64_t due = 0; // ms clock value; -1 = start on key release
    std::int32_t soundTrack = 0;
    std::int32_t sourceTrack = 0;
    std::int32_t block = 0;
    std::int32_t velocity = 0; // bit 0 replaced by noReleaseFlag
    std::int32_t key = 0;
    std::int32_t noteSerial = 0;
    std::uint8_t active = 1;
    std::uint8_t noReleaseFlag = 0;
    std::uint8_t onRelease = 0;
};

// The note being started.
struct NoteContext
{
    std::int32_t soundTrack = 0;
    std::int32_t sourceTrack = 0;
    std::int32_t key = 0; // received key & 0x7F
    std::int32_t velocity = 0;
    std::int32_t rawKey = 0;     // (key + transpose) as a byte
    std::int32_t clampedKey = 0; // raw key limited to 21..108
    std::int32_t keyLevel = 0;   // raw key level 0..127 (the set-up looks it up in the level table)
    std::int32_t serial = 0;
    std::uint8_t pressureFlag = 0;
    std::int32_t glideTime = 0;   // 0: no glide
    std::int16_t glideOrigin = 0; // pitch the new voice glides from
    std::int16_t previousPitch = 0;
    std::uint8_t playMode = 0;   // play mode of the most recent block start
    std::int32_t lastVoice = -1; // last voice set up
};

enum VoiceListId : int
{
    listFree = 0,
    listActive = 1,
    listStarted = 2,
    listReleased = 3
};

class VoiceManager
{
public:
    VoiceManager(const FirmwareImage* image, Oscillator* oscillators, const DecodedSound* romSounds,
                 std::int32_t* activeOscillatorCount);
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    // --- data, in the firmware's order -------------------------------------------------------
    std::int32_t voiceCount = kDefaultVoiceCount;
    std::array<TrackState, kTrackCount> tracks{};

    // MIDI globals (set by the settings record and RPNs)
    std::int16_t masterTune = 0;
    std::uint8_t bendRange = 2;
    std::uint8_t midiMode = 0;
    std::uint8_t baseChannel = 0;
    std::uint8_t controllersEnabled = 1;
    std::uint8_t programChangeEnabled = 1;
    std::uint8_t layerFilter = 0;
    std::uint8_t firstSelectedTrack = 0;
    std::uint8_t currentTrack = 1;
    std::array<std::uint8_t, 16> layerTracks{1};
    std::int32_t layerCount = 1;
    std::uint8_t layerBase = 1;
    std::uint8_t trackBank = 0;
    std::uint8_t rpnMsb = 127;
    std::uint8_t rpnLsb = 127;

    std::array<VoiceList, 4> lists{}; // free, active, started, released
    std::array<std::uint8_t, kVoiceCount> ringNext{};
    std::array<std::uint8_t, kVoiceCount> ringPrevious{};
    std::int32_t ringPosition = 0;

    const FirmwareImage* image;
    OscillatorRecords oscillators;
    const DecodedSound* romSounds;
    std::int32_t* activeOscillatorCount;
    const std::vector<std::int16_t>* waveMemory = nullptr; // the engine's wave memory (zero-crossing search)

    std::array<Voice, kVoiceCount> voiceRecords{};

    // control tick and interpolation counters, random generator, effects flag
    std::int32_t tickPhase = 0;
    std::int32_t interpolationCounter = 4;
    std::int16_t random1 = 0x06E1;
    std::int16_t random2 = 0x000A;
    std::int16_t timbreSource = 0;
    std::uint8_t effectsFlag = 0;

    NoteContext note{};
    std::int32_t noteSerialCounter = 0; // serial given to the next note-on
    std::int32_t newestNoteSerial = -1; // serial of the newest note-on

    std::array<DelayedStart, kMaxDelayedStarts> delayedStarts{};
    std::int32_t delayedCount = 0;
    std::int64_t clock = 0; // ms, +1 per control tick

    // --- operations ---------------------------------------------------------------------------
    const FirmwareImage& firmware() const { return *image; }
    VoiceList& freeList() { return lists[listFree]; }
    VoiceList& activeList() { return lists[listActive]; }
    VoiceList& startedList() { return lists[listStarted]; }
    VoiceList& releasedList() { return lists[listReleased]; }
    const VoiceList& list(VoiceListId id) const { return lists[id]; }
    // Which list holds the voice (-1: none).
    int listOf(int voice) const;

    // Hands out the serial of a new note-on (the note start uses it).
    std::int32_t takeNoteSerial();

    // Starts the track's sound for a key; the note's serial is the one takeNoteSerial handed out
    // last. The caller ends the event with finishNoteEvent.
    void startNote(int track, int sourceTrack, int key, int velocity);
    void startBlock(int block);
    void allocateVoice(int block, int mode);
    // The end of a note event: un-halts the voices started by it, links them into the update
    // ring and moves them on to their lists.
    void finishNoteEvent();

    void freeVoice(int voice);
    void moveVoiceToList(VoiceListId list, int voice, bool atFront);
    void resetVoiceLists();
    void setVoiceCount(int count);
    void releaseAllVoices();

    // Starts every delayed start that is due (control tick, after the clock advanced).
    void startDueDelayedStarts();
    // Key release of the note with this serial: delayed starts are dropped, marked inactive or,
    // when waiting for the release, started at once in release.
    void releaseDelayedStarts(std::int32_t serial);
    // Queues a block start of the note context; false when the queue is full.
    bool queueBlockStart(int block, std::uint8_t delay);

    // Single-voice reuse of a found voice for the note context (from startBlock and the
    // single-mode key release).
    void reuseSingleVoice(int voice, int block, int mode);

    // Note context keys: received key, raw key with the sound track's transpose, clamped key.
    void setNoteKeys(int soundTrack, int key);

    // The current sound of the note context (null when the track has none).
    const DecodedSound* noteSound() const;

private:
    void setupVoice(int voice, int block, int mode);
    void startZone(const DecodedSound& sound);
    void unlinkFromRing(int voice);
    void linkBefore(int voice, int next);
    void startDelayed(const DelayedStart& entry);
    // The first voice of the list with the given steal priority, or -1.
    int firstWithPriority(VoiceListId id, int priority) const;
    int stealVoice(int priority);
};

// Raw key level 0..127 of a block for the raw key; -1 when a hard key range excludes the key.
int blockKeyLevel(const VoiceBlock& block, int rawKey);
// Whether the velocity passes the block's threshold.
bool velocityPasses(int velocityThreshold, int velocity);

} // namespace vek
