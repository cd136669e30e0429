#pragma once
// The instrument's SysEx exchange: the message frame, the receiver the Ui's MIDI listeners and the
// editor's file loading call, the remote commands, the dumps it applies and the ones it sends,
// and the handshake that precedes a preset dump.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/Ui.h"

namespace vek::ui {

inline constexpr std::uint32_t kRemoteKeyCodes = 0x7C90; // image offset, 25 bytes: code of Key k
inline constexpr int kRemoteKeyCount = 25;
inline constexpr std::int32_t kDumpErrorText = 0xC056DB;
inline constexpr std::int32_t kSoundReceivedText = 0xC05678;
inline constexpr std::int32_t kSysexWaitTime = 1000;
inline constexpr std::size_t kSoundBankSize = 80 * kSoundRecordSize; // 16,320

// F0 0F 06 00, channel & 0x0F, type, every byte as high and low nibble, F7.
std::vector<std::uint8_t> makeSysex(int channel, int type, const std::uint8_t* begin, const std::uint8_t* end);

// One message that starts with F0 (normally ending with F7); anything foreign is ignored.
void receive(Ui& ui, const unsigned char* message, int size);
void runCommand(Ui& ui, const std::vector<std::uint8_t>& payload);
// {code} as a status message, only while SysEx reception is on.
void sendStatus(Ui& ui, std::uint8_t code);
// The payload size a dump of this type should have; none for commands, statuses and a preset
// dump nobody announced.
std::optional<std::uint64_t> expectedDumpSize(const Ui& ui, int type);
void showReceiveScreen(Ui& ui, int type, std::function<void(Ui&)> continuation);
// Runs step after 1000 ms in the Ui's one-shot, replacing a pending one.
void scheduleDeferred(Ui& ui, std::function<void(Ui&)> step);

void receiveSound(Ui& ui, const std::vector<std::uint8_t>& payload);
void receiveAllSounds(Ui& ui, const std::vector<std::uint8_t>& payload);
void receivePreset(Ui& ui, const std::vector<std::uint8_t>& payload);
void receiveAllData(Ui& ui, const std::vector<std::uint8_t>& payload);

// Announces, waits for the peer's status and then sends the current preset (all = false) or the
// all-data image; done gets the dump sent, or nullptr when the peer refused.
void sendPresets(Ui& ui, bool all, std::function<void(Ui&, const std::vector<std::uint8_t>* sent)> done);

// The sound commands and the file saving send: the edit buffer while it is modified, otherwise the
// current track's sound.
const SoundRecord& currentSound(const Ui& ui);
// The current sound as one sound dump on the base channel; nameOut := its name.
std::vector<std::uint8_t> makeSoundDump(const Ui& ui, std::string& nameOut);
// The 80 internal sounds as one bank dump on the base channel.
std::vector<std::uint8_t> makeSoundBankDump(const Ui& ui);

// The remote code of Key k (bytes outside the image read as 0).
std::array<std::uint8_t, kRemoteKeyCount> remoteKeyCodes(const FirmwareImage& image);

// Shows the dump error text; the first press is passed on to the screen below and then runs the
// continuation.
class ErrorScreen : public Mode
{
public:
    explicit ErrorScreen(std::function<void(Ui&)> continuation) : continuation_(std::move(continuation)) {}

    void enter(Ui& ui) override;
    bool key(Ui& ui, Key key, bool pressed) override;

private:
    std::function<void(Ui&)> continuation_;
};

} // namespace vek::ui
