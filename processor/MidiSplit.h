#pragma once
// Reassembles the raw MIDI bytes that the audio thread queues into whole messages for the model's
// MIDI listeners. The bytes are untrusted (any host, any device), so besides the usual lengths by
// status byte:
// - a message other than SysEx ends early at the next status byte, so a short event cannot shift
//   the framing of everything after it;
// - a real-time byte (F8..FF) met inside a channel message or a SysEx message is handed over on
//   its own first and the message goes on without it (a host's clock during a dump must not
//   damage the dump);
// - a SysEx message that is interrupted by a status byte other than real-time, or that grows past
//   the buffer's limit, is dropped (the rest of an oversized one up to its F7 is skipped), so one
//   unterminated F0 can neither hold back the messages after it for ever nor grow the buffer.
// Engine thread only.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek {

class MidiSplitter
{
public:
    // The longest SysEx message handed over, F0 and F7 included: above the largest message the
    // model takes (the all-data image, about 36 KB nibblised) and JUCE's 64 KB event limit.
    static constexpr std::size_t kLimit = 0x10000;

    MidiSplitter() { buffer_.reserve(kLimit); }

    // Forgets everything held back (a partial SysEx of an earlier thread).
    void clear() noexcept
    {
        buffer_.clear();
        skippingSysex_ = false;
    }

    // Bytes waiting for the rest of their message.
    std::size_t pending() const noexcept { return buffer_.size(); }

    // Takes `count` more bytes and hands every message completed so far to
    // deliver(const std::uint8_t*, int). A message whose bytes may still follow waits.
    template <typename Fn>
    void feed(const std::uint8_t* data, int count, Fn&& deliver)
    {
        std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
        while (left > 0)
        {
            if (buffer_.size() >= kLimit)
            {
                // Only an unfinished SysEx stays behind, and this one is too long to take.
                buffer_.clear();
                skippingSysex_ = true;
            }
            const std::size_t take = std::min(left, kLimit - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + take);
            data += take;
            left -= take;
            split(false, deliver);
        }
    }

    // End of a pass: a channel or system message cut short by the end of the bytes is handed
    // over shortened (the audio thread queues whole events, so nothing more of it comes); an
    // unfinished SysEx keeps waiting for its F7.
    template <typename Fn>
    void finish(Fn&& deliver)
    {
        split(true, deliver);
    }

private:
    static constexpr bool isRealTime(std::uint8_t b) noexcept { return b >= 0xF8; }
    static constexpr bool isStatus(std::uint8_t b) noexcept { return b >= 0x80; }

    static constexpr int lengthFor(std::uint8_t v) noexcept
    {
        if (v == 0xF2)
            return 3;
        if (v == 0xF1 || v == 0xF3)
            return 2;
        if (v >= 0xF4)
            return 1;
        if (v >= 0xC0 && v <= 0xDF)
            return 2;
        return 3; // 0x80..0xBF, 0xE0..0xEF, or a data byte without status
    }

    template <typename Fn>
    void split(bool final, Fn& deliver)
    {
        const std::uint8_t* const b = buffer_.data();
        const std::size_t n = buffer_.size();
        std::size_t i = 0;
        while (i < n)
        {
            const std::uint8_t v = b[i];
            if (skippingSysex_)
            {
                // The tail of a dropped SysEx: up to its F7, or to the next status that is not
                // real-time (which then starts a message of its own). Real-time bytes in it still
                // go over.
                if (v == 0xF7)
                {
                    skippingSysex_ = false;
                    ++i;
                }
                else if (isStatus(v) && !isRealTime(v))
                    skippingSysex_ = false;
                else
                {
                    if (isRealTime(v))
                        deliver(b + i, 1);
                    ++i;
                }
                continue;
            }
            if (v == 0xF0)
            {
                // Real-time bytes inside go over at once, on their own; the SysEx is closed up
                // over them in place (w never passes j), so it goes on without them.
                std::size_t j = i + 1;
                std::size_t w = i + 1;
                for (; j < n && b[j] != 0xF7 && !(isStatus(b[j]) && !isRealTime(b[j])); ++j)
                {
                    if (isRealTime(b[j]))
                        deliver(b + j, 1);
                    else
                        buffer_[w++] = b[j];
                }
                if (j == n)
                {
                    // Waits for its F7, without the real-time bytes already handed over.
                    buffer_.resize(w);
                    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(i));
                    return;
                }
                if (b[j] == 0xF7)
                {
                    buffer_[w] = 0xF7;
                    deliver(b + i, static_cast<int>(w + 1 - i));
                }
                // else: interrupted by a status byte, dropped; that byte starts the next message.
                i = b[j] == 0xF7 ? j + 1 : j;
                continue;
            }

            const int length = lengthFor(v);
            std::array<std::uint8_t, 3> message{v, 0, 0};
            int have = 1;
            std::size_t j = i + 1;
            while (have < length && j < n && !(isStatus(b[j]) && !isRealTime(b[j])))
            {
                if (isRealTime(b[j]))
                    deliver(b + j, 1);
                else
                    message[static_cast<std::size_t>(have++)] = b[j];
                ++j;
            }
            if (have < length && j == n && !final)
            {
                // More of it may come with the next bytes of this pass. The real-time bytes
                // already handed over are taken out so they are not handed over twice.
                std::size_t w = i + 1;
                for (std::size_t k = i + 1; k < n; ++k)
                    if (!isRealTime(b[k]))
                        buffer_[w++] = b[k];
                buffer_.resize(w);
                buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
            deliver(message.data(), have);
            i = j;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(std::min(i, n)));
    }

    std::vector<std::uint8_t> buffer_;
    bool skippingSysex_ = false;
};

} // namespace vek
