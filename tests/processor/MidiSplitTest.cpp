#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processor/MidiSplit.h"
#include "ui/PanelRig.h"
#include "ui/Sysex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<Bytes>;

// Feeds each pass's bytes and ends the pass, as the engine thread does; returns what was handed
// over in each pass.
std::vector<Messages> run(vek::MidiSplitter& splitter, const std::vector<Bytes>& passes)
{
    std::vector<Messages> out;
    for (const Bytes& pass : passes)
    {
        Messages got;
        auto deliver = [&](const std::uint8_t* m, int n) { got.emplace_back(m, m + n); };
        splitter.feed(pass.data(), static_cast<int>(pass.size()), deliver);
        splitter.finish(deliver);
        out.push_back(got);
    }
    return out;
}

std::string hex(std::uint8_t b)
{
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 15]};
}

std::string show(const std::vector<Messages>& passes)
{
    std::string s;
    for (const auto& pass : passes)
    {
        s += "|";
        for (const auto& m : pass)
        {
            s += " [";
            for (auto b : m)
                s += hex(b);
            s += "]";
        }
    }
    return s;
}

} // namespace

TEST(MidiSplitter, MessagesByTheirStatusBytes)
{
    struct Case
    {
        const char* what;
        std::vector<Bytes> passes;
        std::vector<Messages> expected;
    };
    const Case cases[] = {
        {"a clock byte, then a note-on", {{0xF8, 0x90, 0x3C, 0x64}}, {{{0xF8}, {0x90, 0x3C, 0x64}}}},
        {"program change and pitch bend", {{0xC5, 0x10, 0xE0, 0x00, 0x40}}, {{{0xC5, 0x10}, {0xE0, 0x00, 0x40}}}},
        {"system common lengths",
         {{0xF2, 0x01, 0x02, 0xF1, 0x05, 0xF3, 0x01, 0xF6, 0xF7}},
         {{{0xF2, 0x01, 0x02}, {0xF1, 0x05}, {0xF3, 0x01}, {0xF6}, {0xF7}}}},
        {"a SysEx over three passes reaches the listeners once, whole, in the last",
         {{0xF0, 0x0F, 0x06}, {0x00, 0x01}, {0x02, 0xF7, 0xC1, 0x05}},
         {{}, {}, {{0xF0, 0x0F, 0x06, 0x00, 0x01, 0x02, 0xF7}, {0xC1, 0x05}}}},
        // Real-time bytes may come at any point of a SysEx (a host's clock during a dump): they go
        // over on their own, at once, and the SysEx goes on without them.
        {"a clock byte inside a SysEx goes first, the SysEx stays whole",
         {{0xF0, 0x01, 0xF8, 0x02, 0xF7}},
         {{{0xF8}, {0xF0, 0x01, 0x02, 0xF7}}}},
        {"real-time bytes of a SysEx that waits for its F7 go over once, in their own pass",
         {{0xF0, 0x01, 0xF8}, {0x02, 0xFE}, {0xFF, 0x03, 0xF7}},
         {{{0xF8}}, {{0xFE}}, {{0xFF}, {0xF0, 0x01, 0x02, 0x03, 0xF7}}}},
        {"a clock byte before the status byte that breaks a SysEx off still goes over",
         {{0xF0, 0x01, 0xF8, 0x90, 0x3C, 0x64}},
         {{{0xF8}, {0x90, 0x3C, 0x64}}}},
        {"a short message at the end of the bytes goes over shortened", {{0x90, 0x3C}}, {{{0x90, 0x3C}}}},
        {"data bytes without status make a message of up to three",
         {{0x3C, 0x64, 0x01, 0x02}},
         {{{0x3C, 0x64, 0x01}, {0x02}}}},
        // The stream is untrusted; these keep one bad event from misframing everything after it.
        {"a short note-on ends at the next status byte",
         {{0x90, 0x3C, 0x80, 0x3C, 0x00}},
         {{{0x90, 0x3C}, {0x80, 0x3C, 0x00}}}},
        {"a clock byte inside a note-on goes first, the note stays whole",
         {{0x90, 0xF8, 0x3C, 0x64}},
         {{{0xF8}, {0x90, 0x3C, 0x64}}}},
        {"a SysEx broken off by a status byte is dropped; the message after it is not",
         {{0xF0, 0x01, 0x02}, {0x90, 0x3C, 0x64}},
         {{}, {{0x90, 0x3C, 0x64}}}},
    };
    for (const Case& c : cases)
    {
        vek::MidiSplitter splitter;
        const auto got = run(splitter, c.passes);
        EXPECT_EQ(got, c.expected) << c.what << ": got" << show(got);
        EXPECT_EQ(splitter.pending(), 0u) << c.what;
    }
}

TEST(MidiSplitter, AnEndlessSysExIsDroppedAtTheLimitAndTheBufferStaysWithinIt)
{
    vek::MidiSplitter splitter;
    // Longer than the limit, in pieces of any size, across passes.
    Bytes start{0xF0};
    start.resize(vek::MidiSplitter::kLimit - 10, 0x11);
    Bytes more(0x3000, 0x22);
    Bytes clocked = more;
    clocked[0x100] = 0xF8; // the clock goes on while the tail is skipped
    Bytes end{0x33, 0xF7, 0x90, 0x3C, 0x64};
    const auto got = run(splitter, {start, more, clocked, end});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[0].empty() && got[1].empty());
    EXPECT_EQ(got[2], (Messages{{0xF8}}));
    EXPECT_EQ(got[3], (Messages{{0x90, 0x3C, 0x64}})) << "the tail up to F7 is skipped, not read as data";
    EXPECT_EQ(splitter.pending(), 0u);

    // The longest SysEx that fits is still handed over whole.
    Bytes longest(vek::MidiSplitter::kLimit, 0x01);
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    Messages whole;
    splitter.feed(longest.data(), static_cast<int>(longest.size()),
                  [&](const std::uint8_t* m, int n) { whole.emplace_back(m, m + n); });
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], longest);
}

TEST(MidiSplitter, ClearForgetsAPartialSysEx)
{
    vek::MidiSplitter splitter;
    run(splitter, {{0xF0, 0x01, 0x02}});
    EXPECT_EQ(splitter.pending(), 3u);
    splitter.clear();
    EXPECT_EQ(run(splitter, {{0x03, 0xF7, 0xC0, 0x01}}), (std::vector<Messages>{{{0x03}, {0xF7}, {0xC0, 0x01}}}))
        << "the old bytes are gone; what follows no longer ends a SysEx";
}

// The road of a dump into the model: a host that sends its clock during a sound dump.
TEST(MidiSplitter, ASoundDumpWithClockBytesInsideReachesTheModelWhole)
{
    vek::ui::test::PanelRig r;
    r.start();
    vek::ui::UiMemory& m = r.ui->memory;
    m.sysexEnabled() = 1;
    m.baseChannel() = 0;
    vek::ui::SoundRecord sound{};
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::uint8_t>(i * 5 + 1);
    sound[203] = 0x62; // two voices, effect type 2
    Bytes dump = vek::ui::makeSysex(0, 2, sound.data(), sound.data() + sound.size());
    Bytes stream;
    int clocks = 0;
    for (std::size_t i = 0; i < dump.size(); ++i)
    {
        stream.push_back(dump[i]);
        if (i % 37 == 5 && i + 1 < dump.size())
        {
            stream.push_back(i % 2 ? 0xF8 : 0xFE);
            ++clocks;
        }
    }

    vek::MidiSplitter splitter;
    int realTime = 0;
    auto deliver = [&](const std::uint8_t* msg, int n) {
        if (n == 1 && msg[0] >= 0xF8)
            ++realTime;
        r.midi(std::vector<unsigned char>(msg, msg + n));
    };
    // Over three passes, as the audio thread queues it.
    const std::size_t third = stream.size() / 3;
    for (std::size_t from : {std::size_t{0}, third, 2 * third})
    {
        const std::size_t to = from == 2 * third ? stream.size() : from + third;
        splitter.feed(stream.data() + from, static_cast<int>(to - from), deliver);
        splitter.finish(deliver);
    }
    EXPECT_EQ(realTime, clocks);
    EXPECT_EQ(m.editBuffer, sound);
    EXPECT_EQ(m.editBufferModified, 1);
    EXPECT_EQ(r.ui->currentBaseMode, vek::ui::kEditSoundMode);
}
