/*
 * Drives the MIDI side of a Ui built on test firmware and checks the bytes it sends and the state
 * it leaves behind. Messages enter through the registered listeners, or by a direct call when a
 * test wants one function alone, and output collects in midiOut until a test takes it. Running
 * status, the controller and program caches and the held notes live in the system area and outlast
 * a taken output, so expected bytes depend on what was sent before. decode puts the status bytes
 * back where that history is not the point. Recorders replace screens to log which calls reach
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SysexBytes.h"
#include "testrom/UiData.h"
#include "ui/MidiModel.h"
#include "ui/PresetSelection.h"
#include "ui/Ui.h"
#include "ui/UiWiring.h"

using namespace vek::ui;

namespace {

using vek::ui::test::Bytes;
using vek::ui::test::hex;

// Output is compared as text so that a failed check prints readable bytes. The digits are upper
// case with single spaces between bytes, and the expected strings must be written the same way.
std::string hexText(const Bytes& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes)
    {
        if (!s.empty())
            s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The output stream as whole messages, each with its status byte restored; fails the test when
// the stream is not valid MIDI (a data byte without a running status, a short message).
std::vector<std::string> decode(const Bytes& stream)
{
    std::vector<std::string> messages;
    // Zero stands for no running status; it can't be mistaken for a real one, since a status byte
    // has bit 7 set.
    std::uint8_t running = 0;
    std::size_t i = 0;
    while (i < stream.size())
    {
        std::uint8_t status = stream[i];
        if (status == 0xF0)
        {
            // Looks for the end byte F7. When there is none, end stops at the stream's size and
            // the check fails, and the min below keeps the copied range inside the stream.
            std::size_t end = i;
            while (end < stream.size() && stream[end] != 0xF7)
                ++end;
            EXPECT_LT(end, stream.size()) << "unterminated SysEx";
            messages.push_back(
                hexText(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(i),
                              stream.begin() + static_cast<std::ptrdiff_t>(std::min(end + 1, stream.size())))));
            // A SysEx message cancels running status, so a data byte directly after it counts as
            // an error.
            running = 0;
            i = end + 1;
            continue;
        }
        // A status byte is consumed here and becomes the running status; otherwise the byte is
        // left in place as the first data byte of a message that reuses the last status.
        if (status >= 0x80)
        {
            EXPECT_LT(status, 0xF0) << "unexpected system byte at " << i;
            running = status;
            ++i;
        }
        else
        {
            EXPECT_NE(running, 0) << "data byte without status at " << i;
            status = running;
        }
        const int kind = status & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const std::size_t dataBytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        Bytes m{status};
        // The index moves on with each data byte taken, so the outer loop makes progress even on a
        // stream that has already failed a check.
        for (std::size_t k = 0; k < dataBytes; ++k, ++i)
        {
            EXPECT_LT(i, stream.size()) << "short message at the end";
            if (i >= stream.size())
                break;
            EXPECT_LT(stream[i], 0x80) << "status bit in a data byte at " << i;
            m.push_back(stream[i]);
        }
        messages.push_back(hexText(m));
    }
    return messages;
}

// Lets the expected messages be written as a plain list of literals and compared directly with
// what decode returns.
std::vector<std::string> list(std::initializer_list<const char*> messages)
{
    return {messages.begin(), messages.end()};
}

// A base screen that records what the MIDI side asks of it.
class Recorder : public Mode
{
public:
    // Keeps a reference, so several recorders write to one log and the entries show the order of
    // calls across screens. The log has to outlive the calls made to the recorder.
    explicit Recorder(std::vector<std::string>& log) : log_(log) {}
    void enter(Ui&) override { log_.push_back("enter"); }
    bool key(Ui&, Key, bool) override { return false; }
    void refresh(Ui&) override { log_.push_back("refresh"); }
    void soundChanged(Ui&) override { log_.push_back("soundChanged"); }

private:
    std::vector<std::string>& log_;
};

class MidiModel : public ::testing::Test
{
protected:
    // Tests that loop over cases call this again to get a new Ui for each row. That replaces the
    // old Ui, so a reference into its memory or system area must not be used afterwards. The log
    // is not cleared here.
    void SetUp() override
    {
        ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
        UiMemory& m = ui->memory;
        m.baseChannel() = 0;
        // In mode 0 messages are taken on any channel, so a test that doesn't care about channels
        // needs no further set-up.
        m.midiMode() = 0;
        m.controllersEnabled() = 1;
        m.programChangeEnabled() = 1;
        m.forwardingEnabled() = 1;
        // Setting 2 names an extra controller that a track set-up resets, with 0 adding none.
        // Setting 5 lets program changes select presets when it is exactly 1, and setting 9 lets
        // controller 123 release held notes when it is not zero.
        m.systemSettings[2] = 0;
        m.systemSettings[5] = 1;
        m.systemSettings[9] = 1;
    }

    UiMemory& mem() { return ui->memory; }
    // The panel's tracks are entries 1 to 8. Entry 0 exists as well and gives the channel for
    // releasing held notes.
    TrackEntry& track(int t) { return ui->memory.tracks[static_cast<std::size_t>(t)]; }

    // Track t as a default track that sends MIDI on the channel.
    void sendingTrack(int t, int channel)
    {
        TrackEntry& e = track(t);
        e.blockA = defaultTrackBlock(0, static_cast<std::uint8_t>(channel));
        // Status 0 sends MIDI only; 1 is internal only, 2 is both and 3 is off. It is set before
        // the copy so that both blocks start out the same, and a test can then change one of them
        // to see which block is used.
        e.blockA.midiStatus = 0;
        e.blockB = e.blockA;
    }

    // One complete message through every listener, in the Ui's order.
    void midiIn(const Bytes& m)
    {
        // Goes through the whole chain, so one message can count a note, forward it and change a
        // program. Tests of a single step call its function directly.
        for (auto& listener : ui->midiListeners)
            listener(*ui, m.data(), static_cast<int>(m.size()));
    }
    void midiIn(const std::string& text) { midiIn(hex(text)); }

    Bytes takeOut()
    {
        // The clear after the move makes the buffer certainly empty, as a moved-from vector has no
        // promised contents. Taking the output leaves the running status alone, so the next
        // message may begin without a status byte.
        Bytes out = std::move(ui->midiOut);
        ui->midiOut.clear();
        return out;
    }

    // Replaces base mode n with a recorder; the log is shared by all recorders.
    void record(int n) { ui->baseModes[static_cast<std::size_t>(n)] = std::make_unique<Recorder>(log); }

    std::unique_ptr<Ui> ui;
    std::vector<std::string> log;
};

// ---- output composition ----

TEST_F(MidiModel, RunningStatusIsKeptUntilTheStatusChangesOrSysexIsAppended)
{
    // The first status is 90 and the second message repeats it, so its status byte is left out and
    // the stream reads 90 3C 64 3E 00.
    sendMessage(*ui, 0x90, 60, 100);
    sendMessage(*ui, 0x90, 62, 0);
    sendShortMessage(*ui, 0xC3, 5);
    sendShortMessage(*ui, 0xC3, 5); // program changes are never suppressed
    const Bytes sysex = hex("F0 0F 06 00 00 01 00 00 F7");
    // The SysEx cancels running status. This is why C3 has to appear again after F7, although it
    // was the last channel status before it.
    sendSysexBytes(*ui, sysex.data(), sysex.data() + sysex.size());
    sendShortMessage(*ui, 0xC3, 6);
    sendMessage(*ui, 0xB3, 7, 127);
    EXPECT_EQ(hexText(takeOut()), "90 3C 64 3E 00 C3 05 05 F0 0F 06 00 00 01 00 00 F7 C3 06 B3 07 7F");
    // The cache holds the last program sent on each channel, and -1 means none has been sent yet.
    EXPECT_EQ(systemArea(*ui).programCache[3], 6);
    EXPECT_EQ(systemArea(*ui).programCache[4], -1);
    // Channel pressure is not a program.
    sendShortMessage(*ui, 0xD4, 9);
    EXPECT_EQ(systemArea(*ui).programCache[4], -1);
    EXPECT_EQ(hexText(takeOut()), "D4 09");
    // A status with the wrong number of data bytes, or no channel status, would break the stream.
    sendShortMessage(*ui, 0x94, 9);
    // The checks go by the status: C4 takes one data byte and not two, F2 is not a channel
    // message, and 14 is no status at all. Nothing may be written for them, not even part of a
    // message.
    sendMessage(*ui, 0xC4, 1, 2);
    sendMessage(*ui, 0xF2, 1, 2);
    sendMessage(*ui, 0x14, 1, 2);
    EXPECT_TRUE(takeOut().empty());
    // A value past a data byte's range goes out as 127, the nearest one.
    sendMessage(*ui, 0xB4, 7, 0x80);
    sendShortMessage(*ui, 0xC4, 0xFF);
    EXPECT_EQ(hexText(takeOut()), "B4 07 7F C4 7F");
    // The cache keeps the value as it went out, 127, and not the 0xFF that was asked for.
    EXPECT_EQ(systemArea(*ui).programCache[4], 127);
}

TEST_F(MidiModel, ControllerCacheSkipsValuesTheReceiverHasPerChannelAndController)
{
    struct Case
    {
        int channel, controller, value;
        const char* out;
    };
    // The rows build on each other, through both the cache and the running status. The third row
    // shows only 07 65 because B2 is still running. The sixth is empty because channel 2 still has
    // 101, although channel 3 was used in between; the seventh then needs B2 again.
    const Case cases[] = {
        {2, 7, 100, "B2 07 64"},
        {2, 7, 100, ""},
        {2, 7, 101, "07 65"},
        {3, 7, 100, "B3 07 64"},
        {3, 10, 100, "0A 64"},
        {2, 7, 101, ""},
        {2, 7, 0, "B2 07 00"},
        // Only real channels and controller numbers: a stored setting can name anything.
        {2, 128, 5, ""},
        {2, 255, 5, ""},
        {16, 7, 5, ""},
        {-1, 7, 5, ""},
    };
    for (const Case& c : cases)
    {
        sendController(*ui, c.channel, c.controller, c.value);
        EXPECT_EQ(hexText(takeOut()), c.out) << c.channel << "/" << c.controller << "=" << c.value;
    }
    // After a load the caches start afresh.
    ui->loadCallback(*ui, false);
    // Drops whatever the load itself may have sent, so that only the controller below is compared.
    takeOut();
    sendController(*ui, 2, 7, 101);
    // B2 was the running status before the load, so its return in the output shows that running
    // status does not survive a load.
    EXPECT_EQ(hexText(takeOut()), "B2 07 65");
}

TEST_F(MidiModel, ALoadResetsTheMidiStateButKeepsTheSystemReleaseAndPresetRecord)
{
    // The reference is used on both sides of the load. This holds only because a load resets the
    // area in place and does not replace it, which the last check confirms.
    SystemArea& area = systemArea(*ui);
    sendShortMessage(*ui, 0xC1, 4);
    sendController(*ui, 1, 7, 3);
    // Each field gets a value different from its reset state, so that a field the load forgets, or
    // one it wrongly clears, shows up below.
    area.heldNotes.push_back({0, 60});
    area.lastSystemRelease = 1234;
    area.announcedHeaderSize = 9;
    area.presetBuffer[5] = 0x55;
    area.replyContinuation = [](Ui&, bool) {};
    area.lastReplyStatus = 1;
    area.peerRequestedDump = true;

    ui->loadCallback(*ui, true);

    EXPECT_EQ(area.runningStatus, 0);
    EXPECT_EQ(area.programCache[1], -1);
    EXPECT_EQ(area.controllerCache[1][7], -1);
    EXPECT_TRUE(area.heldNotes.empty());
    // The release time and the preset buffer are the two fields here that a load must leave alone.
    EXPECT_EQ(area.lastSystemRelease, 1234);
    EXPECT_EQ(area.announcedHeaderSize, 0u);
    EXPECT_EQ(area.presetBuffer[5], 0x55);
    EXPECT_FALSE(area.replyContinuation);
    EXPECT_EQ(area.lastReplyStatus, -1);
    EXPECT_FALSE(area.peerRequestedDump);
    EXPECT_EQ(ui->systemAreaPtr.get(), &area);
}

TEST_F(MidiModel, OutputNeverGrowsPastItsLimitAndDropsMessagesWhole)
{
    sendMessage(*ui, 0x91, 1, 1);
    // Leaves room for exactly two bytes while 91 stays the running status. The message on 92 would
    // need three and is dropped; the next one on 91 needs two and fills the buffer to the limit.
    ui->midiOut.resize(kMidiOutLimit - 2);
    sendMessage(*ui, 0x92, 60, 1); // needs its status byte: 3 bytes do not fit
    EXPECT_EQ(ui->midiOut.size(), kMidiOutLimit - 2);
    sendMessage(*ui, 0x91, 60, 1); // running status: 2 bytes fit
    EXPECT_EQ(ui->midiOut.size(), kMidiOutLimit);
    const Bytes sysex = hex("F0 7E F7");
    sendSysexBytes(*ui, sysex.data(), sysex.data() + sysex.size());
    // The buffer is full, so the controller is dropped. Had the cache stored 5 all the same, a
    // later attempt to send 5 would be suppressed and the receiver would never get it.
    sendController(*ui, 1, 7, 5);
    EXPECT_EQ(ui->midiOut.size(), kMidiOutLimit);
    EXPECT_EQ(systemArea(*ui).controllerCache[1][7], -1) << "a dropped controller is not what the receiver has";
    // Drained: the stream goes on with the status of what was really sent.
    takeOut();
    sendMessage(*ui, 0x91, 61, 1);
    // 91 can still be left out: the messages on 92 and B1 never went out, so they must not have
    // changed the running status.
    EXPECT_EQ(hexText(takeOut()), "3D 01");
}

// ---- track set-ups ----

TEST_F(MidiModel, TrackSetupAfterALoadSendsEveryControllerThenOnlyTheProgram)
{
    sendingTrack(3, 2);
    ui->loadCallback(*ui, false);
    takeOut();
    // Set again after the load, so that the set-up runs on known blocks whatever the load does to
    // the tracks.
    sendingTrack(3, 2);
    sendTrackSetup(*ui, 3);
    // Controllers 0 and 32 go before the program change, because a receiver applies a bank choice
    // at the next program change. The program's own status C2 interrupts the run, so B2 is written
    // once more for the controllers that follow. Controller 72 goes out as 40 because the release
    // of 0 is sent with 64 added.
    EXPECT_EQ(hexText(takeOut()), "B2 00 00 20 00 C2 00 B2 48 40 47 00 42 00 40 00 07 7F 04 00 01 00");
    sendTrackSetup(*ui, 3);
    // The controller values are in the cache and are held back, while a program change is sent
    // again each time.
    EXPECT_EQ(hexText(takeOut()), "C2 00");
}

TEST_F(MidiModel, TrackSetupFollowsTheSettingsAndTheTracksBlocks)
{
    struct Case
    {
        const char* what;
        // Changes the prepared track and memory just before the set-up is sent, so a row lists
        // only what differs from the default.
        std::function<void(UiMemory&, TrackEntry&)> set;
        std::vector<std::string> out;
    };
    // Block A decides whether and on which channel the track sends, and block B supplies the
    // values. In the row with both, the release of 20 goes out as 20 + 64 = 84, or 54 in hex, the
    // volume of 90 as 5A and program 17 as 11, while block A's volume of 1 is ignored. A release
    // of 0x85 has bit 7 set, so its low seven bits, 5, go to controller 18 instead.
    const Case cases[] = {
        {"internal only", [](UiMemory&, TrackEntry& e) { e.blockA.midiStatus = 1; }, {}},
        {"off", [](UiMemory&, TrackEntry& e) { e.blockA.midiStatus = 3; }, {}},
        {"block B's status does not count",
         [](UiMemory&, TrackEntry& e) {
             e.blockB.midiStatus = 3;
             e.blockB.channel = 9;
         },
         list({"B5 00 00", "B5 20 00", "C5 00", "B5 48 40", "B5 47 00", "B5 42 00", "B5 40 00", "B5 07 7F", "B5 04 00",
               "B5 01 00"})},
        {"both, values from block B",
         [](UiMemory&, TrackEntry& e) {
             e.blockA.midiStatus = 2;
             e.blockA.volume = 1;
             e.blockB.bankSelect = 3;
             e.blockB.program = 17;
             e.blockB.timbre = 9;
             e.blockB.release = 20;
             e.blockB.volume = 90;
         },
         list({"B5 00 00", "B5 20 03", "C5 11", "B5 48 54", "B5 47 09", "B5 42 00", "B5 40 00", "B5 07 5A", "B5 04 00",
               "B5 01 00"})},
        {"release with bit 7 goes out as controller 18", [](UiMemory&, TrackEntry& e) { e.blockB.release = 0x85; },
         list({"B5 00 00", "B5 20 00", "C5 00", "B5 12 05", "B5 47 00", "B5 42 00", "B5 40 00", "B5 07 7F", "B5 04 00",
               "B5 01 00"})},
        {"no sustain reset unless enabled is exactly 1", [](UiMemory&, TrackEntry& e) { e.blockB.sustainEnabled = 2; },
         list({"B5 00 00", "B5 20 00", "C5 00", "B5 48 40", "B5 47 00", "B5 42 00", "B5 07 7F", "B5 04 00",
               "B5 01 00"})},
        {"controllers on only when exactly 1", [](UiMemory& m, TrackEntry&) { m.controllersEnabled() = 2; },
         list({"C5 00"})},
        {"programs on only when exactly 1", [](UiMemory& m, TrackEntry&) { m.programChangeEnabled() = 2; },
         list({"B5 00 00", "B5 20 00", "B5 48 40", "B5 47 00", "B5 42 00", "B5 40 00", "B5 07 7F", "B5 04 00",
               "B5 01 00"})},
        {"the end controller of setting 2", [](UiMemory& m, TrackEntry&) { m.systemSettings[2] = 11; },
         list({"B5 00 00", "B5 20 00", "C5 00", "B5 48 40", "B5 47 00", "B5 42 00", "B5 40 00", "B5 07 7F", "B5 04 00",
               "B5 0B 00", "B5 01 00"})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        systemArea(*ui).reset();
        // The new Ui starts with empty caches. Without it, controllers sent by the row before
        // would be missing from this row's output.
        SetUp();
        sendingTrack(4, 5);
        c.set(mem(), track(4));
        sendTrackSetup(*ui, 4);
        EXPECT_EQ(decode(takeOut()), c.out);
    }
}

TEST_F(MidiModel, ControllerEighteenBypassesTheCacheAndTheOthersRepeatOnlyWhenChanged)
{
    sendingTrack(1, 0);
    // Bit 7 is set, so the low bits, 1, go out as controller 18 (12 in hex) and controller 72 is
    // not sent at all.
    track(1).blockB.release = 0x81;
    sendTrackSetup(*ui, 1);
    takeOut();
    sendTrackSetup(*ui, 1);
    EXPECT_EQ(decode(takeOut()), list({"C0 00", "B0 12 01"}));
    track(1).blockB.release = 1;
    track(1).blockB.volume = 50;
    sendTrackSetup(*ui, 1);
    // Controller 72 has not been sent before, so 1 + 64 = 65 (41 in hex) goes out, and so does the
    // changed volume of 50 (32 in hex). The unchanged controllers stay silent, and without bit 7
    // there is no controller 18.
    EXPECT_EQ(decode(takeOut()), list({"C0 00", "B0 48 41", "B0 07 32"}));
}

TEST_F(MidiModel, StoredValuesOutsideMidiRangeStillGiveAValidStream)
{
    // A stored state can hold any byte in a block and any controller number in setting 2.
    sendingTrack(2, 1);
    TrackBlock& b = track(2).blockB;
    // Each of these bytes would read as a status byte if it were sent as stored, and the receiver
    // would misread the rest of the stream.
    b.bankSelect = 0xC3;
    b.program = 0x90;
    b.timbre = 0xFF;
    b.release = 0x70; // 0x70 + 64 is above a data byte
    b.volume = 0x80;
    track(2).blockA.channel = 0x31; // channel by its low 4 bits
    // No controller has the number 200, so this extra reset has to be left out altogether and not
    // sent under another number.
    mem().systemSettings[2] = 200;
    sendTrackSetup(*ui, 2);
    // Each value past 127 goes out as 127, as EditTrack sends it when the value is edited.
    EXPECT_EQ(decode(takeOut()), list({"B1 00 00", "B1 20 7F", "C1 7F", "B1 48 7F", "B1 47 7F", "B1 42 00", "B1 40 00",
                                       "B1 07 7F", "B1 04 00", "B1 01 00"}));
    // Tracks outside the panel's eight send nothing.
    sendingTrack(9, 1);
    sendTrackSetup(*ui, 0);
    // Track 9 is set up to send, so its silence comes from the range check and not from its
    // settings.
    sendTrackSetup(*ui, 9);
    sendTrackSetup(*ui, -3);
    EXPECT_TRUE(takeOut().empty());
}

TEST_F(MidiModel, ActiveSetupsGoOutInTrackOrderForTheSelectedTracks)
{
    // With controllers off, each set-up shrinks to its program change, which makes the order of
    // tracks easy to read.
    mem().controllersEnabled() = 0;
    for (int t = 1; t <= 8; ++t)
        sendingTrack(t, t + 7);
    // Out of order, with track 2 twice and with numbers that are not panel tracks. The result has
    // track 2 (channel 9) before track 6 (channel 13), each once.
    mem().selectedTracks = {6, 2, 0, 9, 2, 200};
    sendActiveTrackSetups(*ui);
    EXPECT_EQ(decode(takeOut()), list({"C9 00", "CD 00"}));
}

// ---- forwarding ----

struct ForwardCase
{
    const char* what;
    // Runs after the common set-up, so it can override the track list and the blocks of both
    // tracks.
    std::function<void(UiMemory&)> set; // after tracks 1 (channel 3) and 2 (channel 5) send
    // Used mainly to make a note held, since a note-off is forwarded only for a note that was seen
    // going on.
    const char* before;                 // messages first, their output discarded ("|" between)
    const char* message;
    std::vector<std::string> out;
};

TEST_F(MidiModel, ForwardingTable)
{
    auto none = [](UiMemory&) {};
    // Unless a row changes it, track 1 alone is selected and sends on channel 3, so a forwarded 90
    // comes out as 93. Controller 72 turns into 18 with 64 added: 0A becomes 4A, while 64 would
    // give A4 and is capped at 7F.
    const ForwardCase cases[] = {
        {"note on to the track's channel", none, "", "90 40 64", list({"93 40 64"})},
        {"on any channel in mode 0", none, "", "9C 40 64", list({"93 40 64"})},
        {"mode 1: base channel only",
         [](UiMemory& m) {
             m.midiMode() = 1;
             m.baseChannel() = 4;
         },
         "",
         "90 40 64",
         {}},
        {"mode 1 on the base channel",
         [](UiMemory& m) {
             m.midiMode() = 1;
             m.baseChannel() = 4;
         },
         "", "94 40 64", list({"93 40 64"})},
        {"mode 3: base channel only",
         [](UiMemory& m) {
             m.midiMode() = 3;
             m.baseChannel() = 4;
         },
         "",
         "95 40 64",
         {}},
        {"forwarding off", [](UiMemory& m) { m.forwardingEnabled() = 0; }, "", "90 40 64", {}},
        {"forwarding on is any non-zero value", [](UiMemory& m) { m.forwardingEnabled() = 2; }, "", "90 40 64",
         list({"93 40 64"})},
        {"two tracks in list order",
         [](UiMemory& m) {
             // Here the output follows the list, track 2 on channel 5 first; track set-ups, by
             // contrast, go out in track order.
             m.selectedTracks = {2, 1};
         },
         "", "90 40 64", list({"95 40 64", "93 40 64"})},
        {"internal and off tracks do not send",
         [](UiMemory& m) {
             m.selectedTracks = {1, 2};
             m.tracks[1].blockA.midiStatus = 1;
             m.tracks[2].blockA.midiStatus = 3;
         },
         "",
         "90 40 64",
         {}},
        {"a track sending both ways sends", [](UiMemory& m) { m.tracks[1].blockA.midiStatus = 2; }, "", "90 40 64",
         list({"93 40 64"})},
        {"list entries outside 1..8 are skipped",
         [](UiMemory& m) {
             m.selectedTracks = {0, 9, 17, 200, 1};
         },
         "", "90 40 64", list({"93 40 64"})},
        {"below the key range", [](UiMemory& m) { m.tracks[1].blockA.lowKey = 0x41; }, "", "90 40 64", {}},
        {"above the key range", [](UiMemory& m) { m.tracks[1].blockA.highKey = 0x3F; }, "", "90 40 64", {}},
        {"range is on the untransposed key",
         [](UiMemory& m) {
             // The key 40 (hex) passes the upper limit of 40 and is then raised by 12 to 4C. Had
             // the range been checked after the transpose, the note would be lost.
             m.tracks[1].blockA.highKey = 0x40;
             m.tracks[1].blockA.transpose = 12;
         },
         "", "90 40 64", list({"93 4C 64"})},
        {"transpose clamps at 127",
         [](UiMemory& m) {
             // Key 120 plus 12 is 132, which no data byte can hold, so the note goes out as 127.
             // The key limit is raised first so that 120 passes the range.
             m.tracks[1].blockA.transpose = 12;
             m.tracks[1].blockA.highKey = 127;
         },
         "", "90 78 64", list({"93 7F 64"})},
        {"transpose clamps at 0",
         [](UiMemory& m) {
             // The transpose byte is read as signed: -24 is stored as 232. Key 16 minus 24 is -8,
             // which goes out as 0.
             m.tracks[1].blockA.transpose = static_cast<std::uint8_t>(-24);
             m.tracks[1].blockA.lowKey = 0;
         },
         "", "90 10 64", list({"93 00 64"})},
        {"note off only for a held note", none, "", "80 40 20", {}},
        {"note off for a held note", none, "90 40 64", "80 40 20", list({"83 40 20"})},
        {"held is per channel", none, "91 40 64", "80 40 20", {}},
        {"velocity 0 is a note off with 64", none, "90 40 64", "90 40 00", list({"83 40 40"})},
        {"velocity 0 of a note not held", none, "", "90 40 00", {}},
        {"released note is no longer held", none, "90 40 64|80 40 00", "80 40 00", {}},
        {"poly pressure never", none, "90 40 64", "A0 40 10", {}},
        {"controller", none, "", "B0 0A 20", list({"B3 0A 20"})},
        {"controllers off", [](UiMemory& m) { m.controllersEnabled() = 0; }, "", "B0 0A 20", {}},
        {"controller 72 becomes 18, capped", none, "", "B0 48 64", list({"B3 12 7F"})},
        {"controller 72 becomes 18", none, "", "B0 48 0A", list({"B3 12 4A"})},
        {"sustain when enabled", none, "", "B0 40 7F", list({"B3 40 7F"})},
        {"sustain not when disabled", [](UiMemory& m) { m.tracks[1].blockB.sustainEnabled = 0; }, "", "B0 40 7F", {}},
        {"volume 127 at track volume 127", none, "", "B0 07 7F", list({"B3 07 7F"})},
        {"volume 127 at track volume 64", [](UiMemory& m) { m.tracks[1].blockB.volume = 64; }, "", "B0 07 7F",
         list({"B3 07 40"})},
        {"volume capped at a stored track volume of 255", [](UiMemory& m) { m.tracks[1].blockB.volume = 255; }, "",
         "B0 07 7F", list({"B3 07 7F"})},
        {"program change", none, "", "C0 21", list({"C3 21"})},
        {"program change only when exactly 1", [](UiMemory& m) { m.programChangeEnabled() = 2; }, "", "C0 21", {}},
        {"channel pressure in pressure mode 2", [](UiMemory& m) { m.tracks[1].blockA.pressureMode = 2; }, "", "D0 33",
         list({"D3 33"})},
        {"channel pressure otherwise not", none, "", "D0 33", {}},
        {"pitch bend", none, "", "E0 01 40", list({"E3 01 40"})},
        {"pitch bend with controllers off", [](UiMemory& m) { m.controllersEnabled() = 0; }, "", "E0 01 40", {}},
        {"a shortened note", none, "", "90 40", {}},
        {"a shortened controller", none, "", "B0 07", {}},
        {"a note whose velocity is a status byte", none, "", "90 40 90", {}},
        {"a controller whose number is a status byte", none, "", "B0 F8 00", {}},
        {"not a channel message", none, "", "F2 01 02", {}},
        {"a data byte alone", none, "", "40 40 40", {}},
    };
    for (const ForwardCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
        SetUp();
        sendingTrack(1, 3);
        sendingTrack(2, 5);
        // Track 2 is ready to send but not selected, so a message on channel 5 appears only when a
        // row adds it to the list.
        mem().selectedTracks = {1};
        c.set(mem());
        std::string before = c.before;
        std::size_t start = 0;
        // Splits at the bars and feeds one message at a time. An empty string skips the loop, and
        // the last piece has no bar after it, so substr takes all that remains.
        while (start < before.size())
        {
            const std::size_t bar = before.find('|', start);
            // hex is called twice, once for the data and once for the size. The temporary behind
            // the pointer lives until the whole call has ended.
            forwardToTracks(*ui, hex(before.substr(start, bar - start)).data(),
                            static_cast<int>(hex(before.substr(start, bar - start)).size()));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        // Drops the output of the preparing messages but keeps the held notes they left, which is
        // what the row depends on.
        takeOut();
        const Bytes m = hex(c.message);
        forwardToTracks(*ui, m.data(), static_cast<int>(m.size()));
        EXPECT_EQ(decode(takeOut()), c.out);
    }
}

TEST_F(MidiModel, HeldNotesAreKeptOnceEachOnTheForwardingChannelOnly)
{
    mem().midiMode() = 1;
    mem().baseChannel() = 2;
    // Held notes are tracked even with forwarding off, so they can still be released later.
    mem().forwardingEnabled() = 0;
    // 3C comes twice and is kept once, and 3E is released by its note-off. The note on channel 3
    // is off the base channel, 41 comes with velocity 0 and is a release, and the last message is
    // too short to count.
    for (const char* m : {"92 3C 40", "92 3E 40", "92 3C 41", "93 30 40", "92 40 40", "82 3E 00", "92 41 00", "92 40"})
        midiIn(m);
    const std::vector<HeldNote> expected = {{2, 0x3C}, {2, 0x40}};
    EXPECT_EQ(systemArea(*ui).heldNotes, expected);
}

TEST_F(MidiModel, AllNotesOffReleasesHeldNotesLastFirstOnTrackZerosChannel)
{
    mem().midiMode() = 1;
    mem().baseChannel() = 2;
    mem().systemSettings[9] = 2; // any non-zero value
    // Only the low four bits name the channel: 0x1B gives channel 11, so the releases start with
    // 8B.
    track(0).blockA.channel = 0x1B;
    sendingTrack(1, 6);
    // The forwarded notes are five keys higher, which shows that the releases below use the keys
    // as received.
    track(1).blockA.transpose = 5;
    mem().selectedTracks = {1};
    for (const char* m : {"92 3C 40", "92 40 40", "92 43 40"})
        midiIn(m);
    // In mode 1 notes on the base channel move counter 0, so the three note-ons are seen here and
    // the releases have to bring it back to 0.
    EXPECT_EQ(mem().noteActivity[0], 3);
    takeOut();

    midiIn("B2 7B 00");

    // The controller itself is forwarded; the note-offs go to track 0's channel, untransposed,
    // and are not forwarded to the tracks again.
    EXPECT_EQ(decode(takeOut()), list({"B6 7B 00", "8B 43 40", "8B 40 40", "8B 3C 40"}));
    EXPECT_TRUE(systemArea(*ui).heldNotes.empty());
    EXPECT_EQ(mem().noteActivity[0], 0);
}

TEST_F(MidiModel, AllNotesOffReleasesNothingInModeZeroOffTheBaseChannelOrWithoutTheSetting)
{
    struct Case
    {
        int mode, setting9;
        const char* message;
    };
    // One condition fails in each row: mode 0 has no release, setting 9 is off, the channel is not
    // the base channel 0, and the last message lacks its value byte.
    for (const Case c : {Case{0, 1, "B0 7B 00"}, Case{1, 0, "B0 7B 00"}, Case{1, 1, "B1 7B 00"}, Case{1, 1, "B0 7B"}})
    {
        SCOPED_TRACE(c.message);
        mem().midiMode() = static_cast<std::uint8_t>(c.mode);
        mem().systemSettings[9] = static_cast<std::uint8_t>(c.setting9);
        // Keeps the controller itself from being passed on, so output of any kind means that a
        // note was released.
        mem().forwardingEnabled() = 0;
        systemArea(*ui).heldNotes = {{0, 60}};
        midiIn(c.message);
        EXPECT_TRUE(takeOut().empty());
        EXPECT_EQ(systemArea(*ui).heldNotes.size(), 1u);
    }
}

TEST_F(MidiModel, ReleasingEveryPossibleNoteIsBounded)
{
    mem().forwardingEnabled() = 0;
    for (int ch = 0; ch < 16; ++ch)
        for (int key = 0; key < 128; ++key)
            for (int repeat = 0; repeat < 2; ++repeat)
                midiIn(Bytes{static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(key), 1});
    EXPECT_EQ(systemArea(*ui).heldNotes.size(), 16u * 128u);
    releaseHeldNotes(*ui);
    // The releases share track 0's channel and so one status byte: 1 + 2 * 2048 = 4097 bytes,
    // which have to fit within the output limit.
    EXPECT_EQ(decode(takeOut()).size(), 16u * 128u);
    EXPECT_EQ(mem().noteActivity[0], 0);
    EXPECT_TRUE(systemArea(*ui).heldNotes.empty());
}

// ---- note activity ----

TEST_F(MidiModel, NoteActivityCountsPerModeAndChannel)
{
    struct Case
    {
        const char* what;
        int mode, base;
        const char* message;
        // Counter 0 serves modes 0, 1 and 3; in modes 2 and 4 the index is the number of the
        // track.
        int index; // counter that moves, -1 none
    };
    // Mode 3 covers eight channels from the base and wraps after 15. With base 12 these are 12 to
    // 15 and 0 to 3, so channel 2 counts and channel 11 does not.
    const Case cases[] = {
        {"mode 0, any channel", 0, 4, "9F 30 10", 0},
        {"mode 1, base channel", 1, 4, "94 30 10", 0},
        {"mode 1, other channel", 1, 4, "95 30 10", -1},
        {"mode 3, base + 7", 3, 4, "9B 30 10", 0},
        {"mode 3, base + 8", 3, 4, "9C 30 10", -1},
        {"mode 3, wrapping past 15", 3, 12, "92 30 10", 0},
        {"mode 3, below the base", 3, 12, "9B 30 10", -1},
        {"mode 2, the first track on the channel", 2, 0, "96 30 10", 3},
        {"mode 4, the first track on the channel", 4, 0, "92 30 10", 1},
        {"mode 2, no track on the channel", 2, 0, "9F 30 10", -1},
        {"an unknown mode", 7, 0, "90 30 10", -1},
        {"not a note", 0, 0, "B0 30 10", -1},
        {"poly pressure", 0, 0, "A0 30 10", -1},
        {"a shortened note", 0, 0, "90 30", -1},
        {"a status byte as velocity", 0, 0, "90 30 F8", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starting from 5 and not 0 makes a wrong decrease or reset visible as well as a wrong
        // increase.
        mem().noteActivity.fill(5);
        mem().midiMode() = static_cast<std::uint8_t>(c.mode);
        mem().baseChannel() = static_cast<std::uint8_t>(c.base);
        // Tracks 3 and 5 share channel 6, so the row for mode 2 shows that only the first match
        // counts. Track 1 is on channel 2, and no track is on channel 15.
        for (int t = 1; t <= 8; ++t)
            track(t).blockA.channel = static_cast<std::uint8_t>(t == 3 || t == 5 ? 6 : t == 1 ? 2 : 10 + t);
        const Bytes m = hex(c.message);
        countTrackNotes(*ui, m.data(), static_cast<int>(m.size()));
        std::array<std::uint8_t, 9> expected;
        expected.fill(5);
        if (c.index >= 0)
            expected[static_cast<std::size_t>(c.index)] = 6;
        EXPECT_EQ(mem().noteActivity, expected);
    }
}

TEST_F(MidiModel, NoteActivitySaturatesAndIsNotCountedWhileBooting)
{
    struct Case
    {
        int start;
        const char* message;
        int booting, end;
    };
    // The counter stops at 255 and at 0, since a byte that wrapped would turn a busy track silent
    // or a silent one busy. A note-on with velocity 0 counts down like a note-off. While booting
    // is set, neither kind of note changes it.
    const Case cases[] = {
        {255, "90 30 10", 0, 255}, {254, "90 30 10", 0, 255}, {0, "80 30 10", 0, 0}, {0, "90 30 00", 0, 0},
        {3, "90 30 00", 0, 2},     {3, "80 30 7F", 0, 2},     {3, "90 30 10", 1, 3}, {3, "80 30 10", 1, 3},
    };
    for (const Case& c : cases)
    {
        mem().noteActivity[0] = static_cast<std::uint8_t>(c.start);
        ui->booting = static_cast<std::uint8_t>(c.booting);
        midiIn(c.message);
        EXPECT_EQ(mem().noteActivity[0], c.end) << c.start << " " << c.message << " booting " << c.booting;
    }
}

TEST_F(MidiModel, CountedNotesRedrawTheActivityScreensWithoutAnOverlay)
{
    for (int n = 0; n < kBaseModeCount; ++n)
        record(n);
    for (int n = 0; n < kBaseModeCount; ++n)
    {
        log.clear();
        // Set directly and not through a screen change, so nothing but the note can write to the
        // log.
        ui->currentBaseMode = n;
        midiIn("90 30 10");
        const bool shows = n == kSelectSoundMode || n == kEditTrackMode || n == kPresetMode;
        EXPECT_EQ(log, shows ? std::vector<std::string>{"refresh"} : std::vector<std::string>{}) << "mode " << n;
    }
    ui->currentBaseMode = kPresetMode;
    // With an overlay on top the base screen is not visible and must not draw over it, although
    // PresetMode would refresh otherwise.
    ui->overlays.push_back(std::make_unique<Recorder>(log));
    log.clear();
    midiIn("90 30 10");
    EXPECT_TRUE(log.empty());
}

// ---- program changes ----

TEST_F(MidiModel, ProgramChangesInPerTrackModesChangeTheTrackOnThatChannel)
{
    struct Case
    {
        const char* what;
        std::function<void(TrackEntry&)> set; // track 3, on channel 6, current track 3
        int program;
        // Gets the track and the memory, so a row can check just the fields that its program
        // number concerns.
        std::function<void(const TrackEntry&, const UiMemory&)> check;
    };
    const Case cases[] = {
        {"a sound of the track's program bank", [](TrackEntry& e) { e.programBank = 1; }, 12,
         [](const TrackEntry& e, const UiMemory& m) {
             EXPECT_EQ(e.blockA.bank, 1);
             EXPECT_EQ(e.blockA.number, 12);
             EXPECT_EQ(e.blockB.bank, 1);
             EXPECT_EQ(e.blockB.number, 12);
             EXPECT_EQ(m.presetModified, 1);
         }},
        {"bank 2 or 3 plays bank 0", [](TrackEntry& e) { e.programBank = 3; }, 12,
         [](const TrackEntry& e, const UiMemory&) {
             EXPECT_EQ(e.blockB.bank, 0);
             EXPECT_EQ(e.programBank, 3);
         }},
        {"block B's settings go to block A",
         [](TrackEntry& e) {
             // Gives block B's bytes 2 to 8 recognisable values, 42 to 48, which have to turn up
             // in block A. Block A's status and channel are set apart because they must stay as
             // they are.
             for (int i = 2; i <= 8; ++i)
                 e.blockB[i] = static_cast<std::uint8_t>(40 + i);
             e.blockA.midiStatus = 2;
             e.blockA.channel = 6;
             e.usesEditBuffer = 1;
             e.playsInternally = 1;
         },
         30,
         [](const TrackEntry& e, const UiMemory&) {
             for (int i = 2; i <= 8; ++i)
                 EXPECT_EQ(e.blockA[i], 40 + i) << i;
             EXPECT_EQ(e.blockA.midiStatus, 2);
             EXPECT_EQ(e.blockA.channel, 6);
             EXPECT_EQ(e.usesEditBuffer, 0);
             EXPECT_EQ(e.playsInternally, 0);
         }},
        {"a further factory sound", [](TrackEntry&) {}, 95,
         [](const TrackEntry& e, const UiMemory&) { EXPECT_EQ(e.blockB.number, 95); }},
        {"124 chooses bank 0 for the track's number",
         [](TrackEntry& e) {
             e.programBank = 1;
             e.blockB.bank = 1;
             e.blockB.number = 33;
         },
         124,
         [](const TrackEntry& e, const UiMemory&) {
             EXPECT_EQ(e.programBank, 0);
             EXPECT_EQ(e.blockA.bank, 0);
             EXPECT_EQ(e.blockA.number, 33);
         }},
        {"125 chooses bank 1", [](TrackEntry& e) { e.blockB.number = 33; }, 125,
         [](const TrackEntry& e, const UiMemory&) {
             EXPECT_EQ(e.programBank, 1);
             EXPECT_EQ(e.blockA.bank, 1);
             EXPECT_EQ(e.blockA.number, 33);
         }},
        {"a bank for a number above 79 only remembers the bank",
         [](TrackEntry& e) {
             // 85 lies above the last number that can change bank, 79. The track remembers bank 1
             // for later, but its sound, including block A's 7, and the modified flag stay
             // untouched.
             e.blockB.number = 85;
             e.blockA.number = 7;
         },
         125,
         [](const TrackEntry& e, const UiMemory& m) {
             EXPECT_EQ(e.programBank, 1);
             EXPECT_EQ(e.blockA.number, 7);
             EXPECT_EQ(m.presetModified, 0);
         }},
        {"122 does nothing", [](TrackEntry&) {}, 122,
         [](const TrackEntry& e, const UiMemory& m) {
             EXPECT_EQ(e.blockA.number, 2);
             EXPECT_EQ(m.presetModified, 0);
         }},
        {"123 only marks the next change to take the sound's effect", [](TrackEntry&) {}, 123,
         [](const TrackEntry& e, const UiMemory& m) {
             EXPECT_EQ(e.takeSoundEffect, 1);
             EXPECT_EQ(e.blockA.number, 2);
             EXPECT_EQ(m.presetModified, 0);
         }},
        {"100..121 are ignored", [](TrackEntry&) {}, 110,
         [](const TrackEntry& e, const UiMemory&) { EXPECT_EQ(e.blockA.number, 2); }},
    };
    // Modes 2 and 4 treat program changes alike, so each row runs in both.
    for (const int mode : {2, 4})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(mode));
            ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
            SetUp();
            mem().midiMode() = static_cast<std::uint8_t>(mode);
            mem().baseChannel() = 6;
            mem().currentTrack = 3;
            mem().presetModified = 0;
            track(3) = TrackEntry{};
            // Sound number 2 is the starting point; rows that expect nothing to happen check that
            // it is still there.
            track(3).blockA = defaultTrackBlock(2, 6);
            track(3).blockB = track(3).blockA;
            track(5).blockA.channel = 6; // a later track on the same channel is not the one
            // A copy for the check after the message: track 5 listens on the same channel but
            // comes later, so it has to stay exactly as it was.
            const TrackEntry five = track(5);
            c.set(track(3));
            midiIn(Bytes{0xC6, static_cast<std::uint8_t>(c.program)});
            c.check(track(3), mem());
            EXPECT_EQ(track(5), five);
        }
}

TEST_F(MidiModel, ProgramChangeAfter123TakesTheChosenSoundsEffect)
{
    mem().midiMode() = 2;
    mem().currentTrack = 1;
    track(4).blockA.channel = 9;
    track(4).takeSoundEffect = 0;
    mem().editBufferModified = 1;
    // The byte holds the effect type in its low five bits. The upper three are set here to prove
    // that taking over an effect keeps them: the result is 0xE0 with the sound's type below.
    mem().editBuffer[203] = 0xE0 | 3;
    ui->soundMode = 0;

    // 7B is program 123, which changes no sound by itself but arms the track; the following change
    // to sound 5 then uses up the mark.
    midiIn("C9 7B");
    midiIn("C9 05"); // internal sound 5

    const SoundRecord& chosen = mem().internalSounds[5];
    EXPECT_EQ(track(4).takeSoundEffect, 0);
    EXPECT_EQ(track(4).blockA.bus, 4);
    EXPECT_EQ(track(4).blockB.bus, 4);
    EXPECT_EQ(mem().effectType, chosen[203] & 0x1F);
    // The effect parameters start at byte 193 of a sound record. They have to match in the live
    // effect, the edit buffer and the edit preset, as otherwise the panel would show an effect
    // that is not playing.
    EXPECT_TRUE(std::equal(mem().effectParams.begin(), mem().effectParams.end(), chosen.begin() + 193));
    EXPECT_EQ(mem().editBuffer[203], 0xE0 | (chosen[203] & 0x1F));
    EXPECT_TRUE(std::equal(mem().effectParams.begin(), mem().effectParams.end(), mem().editBuffer.begin() + 193));
    EXPECT_EQ(mem().editPreset.effectType, mem().effectType);
    EXPECT_EQ(mem().editPreset.effectParams, mem().effectParams);

    // The next change keeps the current effect.
    const auto effect = mem().effectParams;
    // Moved away from 4, so that a second takeover would be noticed: an unmarked change must leave
    // both the bus and the effect alone.
    track(4).blockA.bus = 1;
    midiIn("C9 06");
    EXPECT_EQ(track(4).blockA.bus, 1);
    EXPECT_EQ(mem().effectParams, effect);
}

TEST_F(MidiModel, PerTrackProgramChangeFollowsTheSelectionAndTellsTheCurrentScreen)
{
    record(kSelectSoundMode);
    record(kPresetMode);
    mem().midiMode() = 4;
    mem().currentTrack = 2;
    track(2).blockA.channel = 1;
    track(6).blockA.channel = 7;
    // The two lists differ on purpose: the preset's list holds both tracks and the playing list
    // one, so the result tells which rule was applied.
    mem().editPreset.selectedTracks = {6, 2};
    mem().selectedTracks = {2};

    // SelectSound last: only the current track plays.
    ui->lastMainMode = kSelectSoundMode;
    // Channel 7 belongs to track 6, which is not the current track 2. Its sound changes without a
    // word to the screen, which shows the current track.
    midiIn("C7 03");
    EXPECT_EQ(mem().selectedTracks, (std::vector<std::uint8_t>{2}));
    EXPECT_TRUE(log.empty()) << "not the current track";
    midiIn("C1 03");
    EXPECT_EQ(log, std::vector<std::string>{"soundChanged"});

    // Preset-style: the edit preset's list plays.
    log.clear();
    ui->lastMainMode = kPresetMode;
    ui->currentBaseMode = kPresetMode;
    midiIn("C7 04");
    // The playing list now takes both tracks, in the edit preset's order and not sorted.
    EXPECT_EQ(mem().selectedTracks, (std::vector<std::uint8_t>{6, 2}));
    EXPECT_TRUE(log.empty());
    ui->overlays.push_back(std::make_unique<Recorder>(log));
    midiIn("C1 04");
    EXPECT_TRUE(log.empty()) << "an overlay is shown";
}

TEST_F(MidiModel, ProgramChangesInPresetModeSelectPresets)
{
    record(kSelectSoundMode);
    record(kPresetMode);
    ui->soundMode = 0;
    ui->currentBaseMode = kPresetMode;
    ui->lastMainMode = kPresetMode;
    mem().midiMode() = 1;
    mem().baseChannel() = 4;
    Preset& p = mem().presets[7];
    p.name = "SEVENTH PRESET  ";
    // Only 3 and 5 are panel tracks. The other two entries have to be dropped, and the first one
    // left, 3, becomes the current track.
    p.selectedTracks = {9, 3, 0, 5};
    p.effectType = 4;
    p.effectParams.fill(11);
    for (std::size_t k = 0; k < 8; ++k)
    {
        // Sound numbers and channels differ from track to track: track t gets channel 8 - t, so
        // the order of the set-ups can be read from the output.
        p.tracks[k] = defaultTrackBlock(static_cast<std::uint8_t>(k + 20), static_cast<std::uint8_t>(7 - k));
        p.tracks[k].midiStatus = 0;
    }
    mem().presetModified = 1;
    // The modified flags and the track's use of the edit buffer belong to the preset being left,
    // so selecting a new one has to clear them.
    mem().editBufferModified = 1;
    track(2).usesEditBuffer = 1;

    midiIn("C4 07");

    EXPECT_EQ(mem().currentPreset, 7);
    EXPECT_EQ(mem().presetModified, 0);
    EXPECT_EQ(mem().editBufferModified, 0);
    EXPECT_EQ(mem().editPreset.name, p.name);
    EXPECT_EQ(mem().editPreset.selectedTracks, (std::vector<std::uint8_t>{3, 5}));
    EXPECT_EQ(mem().selectedTracks, (std::vector<std::uint8_t>{3, 5}));
    EXPECT_EQ(mem().currentTrack, 3);
    EXPECT_EQ(mem().effectType, 4);
    EXPECT_EQ(mem().editPreset.effectParams, p.effectParams);
    for (int t = 1; t <= 8; ++t)
    {
        EXPECT_EQ(track(t).blockA, p.tracks[static_cast<std::size_t>(t - 1)]) << t;
        EXPECT_EQ(track(t).blockB, p.tracks[static_cast<std::size_t>(t - 1)]) << t;
    }
    EXPECT_EQ(track(2).usesEditBuffer, 0);
    EXPECT_EQ(log, std::vector<std::string>{"soundChanged"});
    // Set-ups of the preset's tracks for 8..1, then again for the selected tracks in order.
    std::vector<std::string> programs;
    // Keeps the program changes only; controllers depend on the cache and would hide the order.
    for (const std::string& m : decode(takeOut()))
        if (m[0] == 'C')
            programs.push_back(m);
    // Tracks 8 down to 1 sit on channels 0 to 7. The two selected tracks, 3 and 5, follow on
    // channels 5 and 3.
    EXPECT_EQ(programs,
              list({"C0 00", "C1 00", "C2 00", "C3 00", "C4 00", "C5 00", "C6 00", "C7 00", "C5 00", "C3 00"}));
}

TEST_F(MidiModel, SelectedPresetPlaysItsPanelTracksOrOnlyTheCurrentTrack)
{
    struct Case
    {
        int lastMainMode;
        std::vector<std::uint8_t> stored, editList, selected;
        int currentTrack;
    };
    // A stored list without any panel track becomes track 1 alone. Duplicates are kept as stored.
    // After SelectSound or EditTrack the current track, 5, goes on playing alone while the edit
    // preset still takes the list.
    const Case cases[] = {
        {kPresetMode, {0, 9}, {1}, {1}, 1},
        {kEditSoundMode, {}, {1}, {1}, 1},
        {kPresetMode, {7, 2, 7}, {7, 2, 7}, {7, 2, 7}, 7},
        {kSelectSoundMode, {7, 2}, {7, 2}, {5}, 5},
        {kEditTrackMode, {0, 9}, {1}, {5}, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "last main mode " << c.lastMainMode);
        ui->lastMainMode = c.lastMainMode;
        mem().currentTrack = 5;
        mem().presets[40].selectedTracks = c.stored;
        mem().presetModified = 1;
        selectPreset(*ui, 40);
        EXPECT_EQ(mem().currentPreset, 40);
        EXPECT_EQ(mem().presetModified, 1) << "left to the caller";
        EXPECT_EQ(mem().editPreset.selectedTracks, c.editList);
        EXPECT_EQ(mem().selectedTracks, c.selected);
        EXPECT_EQ(mem().currentTrack, c.currentTrack);
    }
    // Numbers outside the stored presets select nothing.
    selectPreset(*ui, 80);
    // 80 is just past the last stored preset, 79, and -1 just before the first. Both must leave
    // preset 40 in place.
    selectPreset(*ui, -1);
    EXPECT_EQ(mem().currentPreset, 40);
}

TEST_F(MidiModel, PresetModeProgramChangeTable)
{
    struct Case
    {
        const char* what;
        int setting5, program;
        int preset;   // current preset afterwards
        int baseMode; // afterwards
        bool soundChanged;
    };
    // A number that selects no preset can still notify the screen: 85, 122 and 123 do, while 100
    // to 121 are dropped earlier. Numbers from 124 up leave PresetMode, even with setting 5 off.
    const Case cases[] = {
        {"79 is the last preset", 1, 79, 79, kPresetMode, true},
        {"80..99 select nothing", 1, 85, 2, kPresetMode, true},
        {"122 selects nothing", 1, 122, 2, kPresetMode, true},
        {"123 selects nothing", 1, 123, 2, kPresetMode, true},
        {"100..121 are ignored", 1, 110, 2, kPresetMode, false},
        {"124 and above go to SelectSound", 1, 124, 2, kSelectSoundMode, false},
        {"127 goes to SelectSound", 0, 127, 2, kSelectSoundMode, false},
        {"setting 5 must be exactly 1", 2, 7, 2, kPresetMode, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
        SetUp();
        log.clear();
        record(kSelectSoundMode);
        record(kPresetMode);
        ui->soundMode = 0;
        ui->currentBaseMode = kPresetMode;
        ui->lastMainMode = kPresetMode;
        mem().currentPreset = 2;
        mem().systemSettings[5] = static_cast<std::uint8_t>(c.setting5);
        midiIn(Bytes{0xC0, static_cast<std::uint8_t>(c.program)});
        EXPECT_EQ(mem().currentPreset, c.preset);
        EXPECT_EQ(ui->currentBaseMode, c.baseMode);
        // Counts this one entry and doesn't compare the whole log, because a switch to another
        // screen can log an enter as well.
        EXPECT_EQ(std::count(log.begin(), log.end(), "soundChanged"), c.soundChanged ? 1 : 0);
    }
}

TEST_F(MidiModel, ProgramChangesInSoundModeChooseTheCurrentTracksSound)
{
    struct Case
    {
        const char* what;
        int program;
        bool assigns;
        int bank, number; // afterwards
        int baseMode;
    };
    // In the track's bank 1, number 12 is taken as it is. 124 and 125 keep the number 33 and
    // change the bank only, and 122 changes no sound but switches the screen.
    const Case cases[] = {
        {"a number in the track's bank", 12, true, 1, 12, kSelectSoundMode},
        {"a further factory sound", 99, true, 1, 99, kSelectSoundMode},
        {"124 keeps the number and switches to bank 0", 124, true, 0, 33, kSelectSoundMode},
        {"125 keeps the number and switches to bank 1", 125, true, 1, 33, kSelectSoundMode},
        {"126 does nothing", 126, false, 1, 33, kSelectSoundMode},
        {"127 does nothing", 127, false, 1, 33, kSelectSoundMode},
        {"123 does nothing", 123, false, 1, 33, kSelectSoundMode},
        {"110 does nothing", 110, false, 1, 33, kSelectSoundMode},
        {"122 goes to PresetMode", 122, false, 1, 33, kPresetMode},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
        SetUp();
        log.clear();
        record(kSelectSoundMode);
        record(kPresetMode);
        mem().midiMode() = 3;
        mem().baseChannel() = 9;
        mem().currentTrack = 4;
        mem().presetModified = 0;
        // Channel 3 and program 5 are unlike the default values, so it shows that assigning a
        // sound sets the channel to 0 but keeps the MIDI program.
        track(4).blockA = defaultTrackBlock(33, 3);
        track(4).blockA.bank = 1;
        track(4).blockA.program = 5;
        track(4).blockB = track(4).blockA;
        midiIn(Bytes{0xC9, static_cast<std::uint8_t>(c.program)});
        EXPECT_EQ(track(4).blockB.bank, c.bank);
        EXPECT_EQ(track(4).blockB.number, c.number);
        EXPECT_EQ(track(4).blockA.number, c.number);
        EXPECT_EQ(track(4).blockB.program, 5) << "the track's MIDI program stays";
        EXPECT_EQ(track(4).blockA.channel, c.assigns ? 0 : 3);
        EXPECT_EQ(track(4).blockB.channel, c.assigns ? 0 : 3);
        EXPECT_EQ(mem().presetModified, c.assigns ? 1 : 0);
        EXPECT_EQ(ui->currentBaseMode, c.baseMode);
        // An assignment is reported as a sound change, a switch to PresetMode as entering it, and
        // an ignored number must leave no entry at all.
        const std::vector<std::string> expected = c.assigns                   ? std::vector<std::string>{"soundChanged"}
                                                  : c.baseMode == kPresetMode ? std::vector<std::string>{"enter"}
                                                                              : std::vector<std::string>{};
        EXPECT_EQ(log, expected);
    }
}

TEST_F(MidiModel, ProgramChangesAreGatedByTheSettingAndTheChannel)
{
    struct Case
    {
        const char* what;
        int mode, enabled;
        const char* message;
        bool changes;
    };
    // The base channel is 3 and the tracks are on channel 8, so in mode 2 no track matches and
    // only C3 gets through. Number 0x85 loses bit 7 and becomes 5, the same number the other rows
    // use.
    const Case cases[] = {
        {"enabled must be exactly 1", 0, 2, "C0 05", false},
        {"disabled", 0, 0, "C0 05", false},
        {"mode 0 takes any channel", 0, 1, "CD 05", true},
        {"mode 1 only the base channel", 1, 1, "CD 05", false},
        {"mode 1 on the base channel", 1, 1, "C3 05", true},
        {"mode 3 only the base channel", 3, 1, "C4 05", false},
        {"mode 2 without a track on the channel falls back to the base channel", 2, 1, "C3 05", true},
        {"mode 2 without a track, other channel", 2, 1, "CD 05", false},
        {"a shortened program change", 0, 1, "C0", false},
        {"the number by its low 7 bits", 0, 1, "C0 85", true},
        {"not a program change", 0, 1, "D0 05", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
        SetUp();
        mem().midiMode() = static_cast<std::uint8_t>(c.mode);
        mem().baseChannel() = 3;
        mem().programChangeEnabled() = static_cast<std::uint8_t>(c.enabled);
        mem().currentTrack = 1;
        for (int t = 1; t <= 8; ++t)
            track(t).blockA.channel = 8;
        // Starts away from 5, so that a change to sound 5 can be told from no change.
        track(1).blockB.number = 40;
        midiIn(c.message);
        EXPECT_EQ(track(1).blockB.number, c.changes ? 5 : 40);
    }
}

TEST_F(MidiModel, ListenersSurviveEveryShortAndMalformedMessage)
{
    // Every status with every length up to 3 and data bytes with and without bit 7, in modes
    // that take every path; the state must stay in range (the sanitizer tree checks the reads).
    for (const int mode : {0, 1, 2, 3, 4, 9})
    {
        mem().midiMode() = static_cast<std::uint8_t>(mode);
        // The lists and numbers hold values that are not panel tracks: 0 and 250 among the
        // selected tracks, 77 as the current one. The listeners have to check them before using
        // them as an index.
        mem().selectedTracks = {1, 0, 250, 8};
        mem().currentTrack = 77;
        track(1).blockB.number = 200;
        for (int status = 0x80; status <= 0xFF; ++status)
            for (const std::uint8_t d : {0x00, 0x7B, 0x7F, 0x80, 0xF7})
                for (int size = 0; size <= 3; ++size)
                {
                    const unsigned char m[3] = {static_cast<unsigned char>(status), d, d};
                    // The size is varied apart from the buffer, so a listener has to go by the
                    // size and treat 0 to 2 bytes as a short message.
                    for (auto& listener : ui->midiListeners)
                        listener(*ui, m, size);
                }
        // One entry for each channel and key is the most the held list can have, however many
        // messages came in.
        EXPECT_LE(systemArea(*ui).heldNotes.size(), 16u * 128u);
        EXPECT_GE(ui->currentBaseMode, 0);
        EXPECT_LT(ui->currentBaseMode, kBaseModeCount);
    }
    // Null goes with size 0, so the size has to be checked before the first byte is read.
    for (auto& listener : ui->midiListeners)
        listener(*ui, nullptr, 0);
    // decode does the real check, as it fails the test on any stray data byte, short message or
    // unexpected system byte. The stream must also not be empty, or nothing would have been
    // checked.
    EXPECT_FALSE(decode(takeOut()).empty()); // all of it one valid stream
}

} // namespace
