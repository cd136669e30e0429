#pragma once
// The built bundles as a host meets them: installed into the test's own home folder (its VST3
// folder and the instrument's ROM folder, with the synthetic ROM set), loaded through JUCE's VST3
// host, and played block by block.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "testrom/RomFolder.h"
#include "testrom/SyntheticRomSet.h"
#include "wrapper/FakeInstrument.h"

namespace nuvw::vst3test {

using nuvw::test::componentState;
using nuvw::test::hostStateCarrying;
using nuvw::test::pump;
using nuvw::test::pumpUntil;

inline juce::File bundleOf(const char* moduleFolder)
{
    return juce::File(moduleFolder).getParentDirectory().getParentDirectory();
}
inline juce::File instrumentBundle() { return bundleOf(NUV_INSTRUMENT_BUNDLE); }
inline juce::File wrapperBundle() { return bundleOf(NUV_WRAPPER_BUNDLE); }

inline juce::File home() { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }
inline juce::File userVst3Folder() { return home().getChildFile(".vst3"); }

// Copies a built bundle into the user's VST3 folder, as the README's run command does.
inline juce::File installBundle(const juce::File& bundle)
{
    return nuvw::test::copyBundleAs(bundle, userVst3Folder(), bundle.getFileNameWithoutExtension());
}

// The synthetic ROM set in the instrument's ROM folder, where its own lookup finds it.
inline void installDemoRoms()
{
    const auto folder = home().getChildFile(".config/Nuv/roms");
    std::string error;
    ASSERT_TRUE(
        vek::testrom::writeRomSet(folder.getFullPathName().toStdString(), vek::testrom::makeSyntheticRomSet(), error))
        << error;
}

inline std::unique_ptr<juce::PluginDescription> describeBundle(juce::VST3PluginFormat& vst3, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, bundle.getFullPathName());
    if (found.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription>(*found[0]);
}

inline std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::VST3PluginFormat& vst3,
                                                              const juce::PluginDescription& d, double rate, int block)
{
    juce::String error;
    auto instance = vst3.createInstanceFromDescription(d, rate, block, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// The index of the first sample of either channel that is not 0, or -1.
inline int firstSound(const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (b.getSample(ch, i) != 0.0f)
                return i;
    return -1;
}

inline bool allFiniteWithin(const juce::AudioBuffer<float>& b, float limit)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float v = b.getSample(ch, i);
            if (!std::isfinite(v) || std::abs(v) > limit)
                return false;
        }
    return true;
}

inline void noteOn(juce::MidiBuffer& midi, int key, int position)
{
    const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(key), 100};
    midi.addEvent(on, 3, position);
}

// Plays one block of a stereo output with the given MIDI.
inline juce::AudioBuffer<float> play(juce::AudioProcessor& p, int samples, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> b(2, samples);
    b.clear();
    p.processBlock(b, midi);
    return b;
}

// The index of the last sample of either channel that is not 0, or -1.
inline int lastSound(const juce::AudioBuffer<float>& b)
{
    for (int i = b.getNumSamples(); --i >= 0;)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (b.getSample(ch, i) != 0.0f)
                return i;
    return -1;
}

// A block-size pattern: a fixed size, or 0 for this varying cycle (empty blocks included).
inline std::vector<int> varyingBlocks() { return {1, 7, 0, 300, 4096, 13, 1000, 2, 511, 64}; }

// A MIDI message at an absolute sample of a run of blocks.
struct TimedMidi
{
    int at;
    juce::MidiMessage message;
};

// Plays `total` samples in blocks of the pattern, each message at its own sample of the block
// that holds it, and returns the stereo output joined.
inline juce::AudioBuffer<float> playBlocks(juce::AudioProcessor& p, int blockSize, int total,
                                           const std::vector<TimedMidi>& events = {})
{
    juce::AudioBuffer<float> out(2, total);
    out.clear();
    const auto cycle = varyingBlocks();
    std::size_t next = 0;
    int start = 0;
    while (start < total)
    {
        const int n = std::min(blockSize > 0 ? blockSize : cycle[next++ % cycle.size()], total - start);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            if (e.at >= start && e.at < start + n)
                midi.addEvent(e.message, e.at - start);
        const auto b = play(p, n, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, start, b, ch, 0, n);
        start += n;
    }
    return out;
}

// Plays blocks with a note at sample 100 until one sounds (a wrapper is silent while it loads);
// every block before it must be silent. Returns the first sounding sample of that block, or -1.
inline int firstSoundOfANote(juce::AudioProcessor& p, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (juce::Time::getMillisecondCounter() < end)
    {
        juce::MidiBuffer midi;
        noteOn(midi, 60, 100);
        const auto b = play(p, 512, midi);
        if (const int first = firstSound(b); first != -1)
            return first;
        // Each unheard note is ended by its own note-off: the instrument ignores all-notes-off,
        // and a note-on held twice needs two note-offs.
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        play(p, 512, off);
        pump(20);
    }
    return -1;
}

// Plays silent blocks for a while, letting the instrument's engine thread take what it was sent.
inline void settle(juce::AudioProcessor& p, int ms = 300)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::Time::getMillisecondCounter() < end)
    {
        play(p, 512);
        pump(10);
    }
}

// A host changes the panel memory: a program change on track 1's channel selects another sound.
inline void changePanelMemory(juce::AudioProcessor& p)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::programChange(1, 5), 0);
    play(p, 512, midi);
    settle(p);
}

// The instrument's state record as the host keeps it, taken apart by hand: magic "2KEV", then
// little-endian 32-bit fields: gain (float), chunk length, the panel memory's chunk, voices,
// editor width, editor height and a constant 1. Whatever JUCE's client appends follows it.
struct InstrumentRecord
{
    float gain = 0;
    std::vector<std::uint8_t> chunk;
    std::int32_t voices = 0, width = 0, height = 0, constant = 0;
    juce::MemoryBlock trailer;

    static std::int32_t readInt(const std::uint8_t* p)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
                                         | static_cast<std::uint32_t>(p[2]) << 16
                                         | static_cast<std::uint32_t>(p[3]) << 24);
    }
    static void writeInt(juce::MemoryBlock& out, std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                   static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
        out.append(b, 4);
    }

    // False when the bytes do not begin with a whole record.
    bool read(const juce::MemoryBlock& component)
    {
        const auto* p = static_cast<const std::uint8_t*>(component.getData());
        const auto size = component.getSize();
        if (size < 12 || std::memcmp(p, "2KEV", 4) != 0)
            return false;
        const auto g = static_cast<std::uint32_t>(readInt(p + 4));
        std::memcpy(&gain, &g, 4);
        const auto n = readInt(p + 8);
        if (n < 0 || size < 12 + static_cast<std::size_t>(n) + 16)
            return false;
        chunk.assign(p + 12, p + 12 + n);
        const auto* tail = p + 12 + n;
        voices = readInt(tail);
        width = readInt(tail + 4);
        height = readInt(tail + 8);
        constant = readInt(tail + 12);
        const auto used = 12 + static_cast<std::size_t>(n) + 16;
        trailer = juce::MemoryBlock(p + used, size - used);
        return true;
    }

    juce::MemoryBlock write() const
    {
        juce::MemoryBlock out("2KEV", 4);
        std::uint32_t g;
        std::memcpy(&g, &gain, 4);
        writeInt(out, static_cast<std::int32_t>(g));
        writeInt(out, static_cast<std::int32_t>(chunk.size()));
        out.append(chunk.data(), chunk.size());
        writeInt(out, voices);
        writeInt(out, width);
        writeInt(out, height);
        writeInt(out, constant);
        out.append(trailer.getData(), trailer.getSize());
        return out;
    }
};

inline InstrumentRecord recordOf(juce::AudioPluginInstance& instrument)
{
    juce::MemoryBlock state;
    instrument.getStateInformation(state);
    InstrumentRecord r;
    EXPECT_TRUE(r.read(componentState(state)));
    return r;
}

inline bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// The native windows below a window, depth first, each with its place relative to that window.
struct NativeWindow
{
    unsigned long id;
    int x, y, width, height, depth;
    // Windows of one X connection share their identifier's upper bits: each JUCE copy in the
    // process (the host's, the wrapper's, the instrument's) has a connection of its own.
    unsigned long client() const noexcept { return id >> 21; }
};
std::vector<NativeWindow> nativeWindowsBelow(void* window);

// A desktop window holding an editor, as a host's plug-in window holds it.
struct EditorWindow
{
    juce::Component holder;
    juce::AudioProcessorEditor* editor;
    explicit EditorWindow(juce::AudioProcessorEditor* e) : editor(e)
    {
        holder.setSize(e->getWidth(), e->getHeight());
        holder.addAndMakeVisible(e);
        holder.setTopLeftPosition(100, 100);
        holder.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        holder.setVisible(true);
    }
    ~EditorWindow()
    {
        // As with a person at a host, the window is not closed in the same turn as its last
        // resize: JUCE's X11 embedding posts a step for each change of an embedded window, which
        // must run while that window lives.
        pump(300);
        holder.removeChildComponent(editor);
        delete editor;
        holder.removeFromDesktop();
    }
    std::vector<NativeWindow> nativeWindows() const
    {
        auto* peer = holder.getPeer();
        return peer != nullptr ? nativeWindowsBelow(peer->getNativeHandle()) : std::vector<NativeWindow>{};
    }
    // The outermost window that another X client than the host's (and than the n clients met
    // on the way down) made below this window: n = 0 gives the plug-in's window, n = 1 the
    // window of the plug-in that plug-in hosts.
    std::optional<NativeWindow> windowOfAnotherClient(int n) const
    {
        auto* peer = holder.getPeer();
        if (peer == nullptr)
            return std::nullopt;
        std::vector<unsigned long> seen{reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()) >> 21};
        for (const auto& w : nativeWindows())
        {
            if (std::find(seen.begin(), seen.end(), w.client()) != seen.end())
                continue;
            if (static_cast<int>(seen.size()) == n + 1)
                return w;
            seen.push_back(w.client());
        }
        return std::nullopt;
    }
};

// Plays on while waiting until the window of the n-th other client inside the editor's window (see
// windowOfAnotherClient) has the bounds given; `seen` tells the bounds last found.
inline bool instrumentWindowAt(const EditorWindow& window, int clientsAbove, juce::Rectangle<int> expected,
                               juce::AudioProcessor& keepPlaying, juce::String& seen)
{
    return pumpUntil([&] {
        play(keepPlaying, 512);
        const auto w = window.windowOfAnotherClient(clientsAbove);
        seen = w ? juce::Rectangle<int>(w->x, w->y, w->width, w->height).toString() : juce::String("none");
        return w && juce::Rectangle<int>(w->x, w->y, w->width, w->height) == expected;
    });
}

} // namespace nuvw::vst3test
