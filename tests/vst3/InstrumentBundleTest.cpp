// Nuv.vst3 on its own, loaded the way a VST3 host loads it (JUCE's VST3 hosting), on the
// synthetic ROM set in the test's own home folder.
#include <atomic>
#include <thread>

#include "Vst3TestSupport.h"
#include "wrapper/InstrumentFormat.h"

using namespace nuvw::vst3test;

namespace {

struct LoadedInstrument
{
    juce::VST3PluginFormat vst3;
    std::unique_ptr<juce::PluginDescription> description;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    explicit LoadedInstrument(double rate = 48000.0, int block = 512)
    {
        installDemoRoms();
        description = describeBundle(vst3, instrumentBundle());
        if (description != nullptr)
            instance = instantiate(vst3, *description, rate, block);
    }
};

} // namespace

TEST(InstrumentBundle, AHostSeesAStereoInstrumentWithMidiInput)
{
    LoadedInstrument nuv;
    ASSERT_NE(nuv.description, nullptr);
    const auto& d = *nuv.description;
    EXPECT_EQ(d.name, "Nuv");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_EQ(d.category, "Instrument|Synth");
    EXPECT_EQ(d.manufacturerName, "Nuv");
    EXPECT_EQ(d.version, "0.0.1");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 2);
    EXPECT_EQ(d.uniqueId, nuvw::ComponentFormat::vst3ClassHash({"aumu", "VekP", "Kzor"}));
    ASSERT_NE(nuv.instance, nullptr);
    EXPECT_TRUE(nuv.instance->acceptsMidi());
    EXPECT_EQ(nuv.instance->getTotalNumOutputChannels(), 2);
}

namespace {

// Plays `total` samples in blocks of the pattern with one note-on at absolute sample `at`, and
// returns the left and right output joined.
std::vector<float> playWithNoteAt(juce::AudioProcessor& p, int blockSize, int total, int at)
{
    const auto b =
        playBlocks(p, blockSize, total, {{at, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100))}});
    std::vector<float> out;
    for (int i = 0; i < total; ++i)
        out.push_back(b.getSample(0, i) != 0.0f ? b.getSample(0, i) : b.getSample(1, i));
    return out;
}

} // namespace

// Silence until a note, and the note heard from its own sample on (within one control tick and
// the rate converter's few samples), at the usual rates and whatever blocks the host cuts,
// one sample, the largest or varying from block to block (empty blocks included).
TEST(InstrumentBundle, ANoteSoundsFromItsSampleAtEveryRateAndBlockSize)
{
    installDemoRoms();
    juce::VST3PluginFormat vst3;
    const auto d = describeBundle(vst3, instrumentBundle());
    ASSERT_NE(d, nullptr);
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int block : {1, 64, 512, 4096, 0})
        {
            SCOPED_TRACE(juce::String(rate) + " Hz, block " + (block > 0 ? juce::String(block) : "varying"));
            auto p = instantiate(vst3, *d, rate, 4096);
            ASSERT_NE(p, nullptr);
            p->prepareToPlay(rate, 4096);
            const int at = static_cast<int>(rate / 10.0); // 0.1 s of no MIDI first
            const auto out = playWithNoteAt(*p, block, at + static_cast<int>(rate / 20.0), at);
            const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; }) - out.begin();
            EXPECT_GE(first, at);
            EXPECT_LE(first, at + static_cast<int>(rate / 1000.0) + 12);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
            p->releaseResources();
        }
}

// A host prepares and releases as its transport and device settings change: after every cycle,
// at a new rate and block size, the instrument plays a note.
TEST(InstrumentBundle, KeepsPlayingThroughPrepareAndReleaseCycles)
{
    LoadedInstrument nuv(44100.0, 512);
    ASSERT_NE(nuv.instance, nullptr);
    auto& p = *nuv.instance;
    struct Cycle
    {
        double rate;
        int block;
    };
    const Cycle cycles[] = {{44100.0, 512}, {96000.0, 64}, {48000.0, 4096}, {44100.0, 1}, {48000.0, 512}};
    for (const auto& c : cycles)
    {
        SCOPED_TRACE(juce::String(c.rate) + " Hz, block " + juce::String(c.block));
        p.prepareToPlay(c.rate, c.block);
        // Each cycle lets the last one's note end: all notes off, then a second of no MIDI.
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::allNotesOff(1), 0);
        play(p, 1, off);
        const int rest = static_cast<int>(c.rate);
        for (int done = 0; done < rest; done += c.block)
            play(p, c.block);
        const auto out = playWithNoteAt(p, c.block, static_cast<int>(c.rate / 20.0), 0);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
        p.releaseResources();
    }
}

// Dense MIDI on every channel (notes, controllers, bend, pressure, program changes, a SysEx
// message in every block) for two seconds: the output stays finite, and once the host has
// restored the earlier state and reset the controllers the instrument answers notes again.
TEST(InstrumentBundle, SurvivesDenseMidi)
{
    LoadedInstrument nuv(48000.0, 512);
    ASSERT_NE(nuv.instance, nullptr);
    auto& p = *nuv.instance;
    p.prepareToPlay(48000.0, 512);
    settle(p);
    juce::MemoryBlock before;
    p.getStateInformation(before);
    juce::Random random(1234);
    bool finite = true, sounded = false;
    for (int block = 0; block < 2 * 48000 / 512; ++block)
    {
        juce::MidiBuffer midi;
        for (int pos = 0; pos < 512; pos += 4)
        {
            const int ch = 1 + random.nextInt(16);
            switch (random.nextInt(7))
            {
            case 0:
                midi.addEvent(
                    juce::MidiMessage::noteOn(ch, random.nextInt(128), static_cast<juce::uint8>(random.nextInt(128))),
                    pos);
                break;
            case 1: midi.addEvent(juce::MidiMessage::noteOff(ch, random.nextInt(128)), pos); break;
            case 2:
                midi.addEvent(juce::MidiMessage::controllerEvent(ch, random.nextInt(128), random.nextInt(128)), pos);
                break;
            case 3: midi.addEvent(juce::MidiMessage::pitchWheel(ch, random.nextInt(16384)), pos); break;
            case 4: midi.addEvent(juce::MidiMessage::channelPressureChange(ch, random.nextInt(128)), pos); break;
            case 5: midi.addEvent(juce::MidiMessage::programChange(ch, random.nextInt(128)), pos); break;
            default:
                midi.addEvent(juce::MidiMessage::aftertouchChange(ch, random.nextInt(128), random.nextInt(128)), pos);
                break;
            }
        }
        const std::uint8_t sysex[] = {0xF0, 0x0F, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0xF7};
        midi.addEvent(sysex, sizeof sysex, 256);
        const auto out = play(p, 512, midi);
        finite = finite && allFiniteWithin(out, 1.0e6f);
        sounded = sounded || firstSound(out) != -1;
        if (block % 16 == 0)
            pump(1);
    }
    EXPECT_TRUE(finite);
    EXPECT_TRUE(sounded);

    // Bank selects and program changes may have left the tracks on silent sounds: the host
    // reloads the state saved before, resets the controllers, and a note on every channel sounds.
    p.setStateInformation(before.getData(), static_cast<int>(before.getSize()));
    settle(p);
    juce::MidiBuffer reset, on;
    for (int ch = 1; ch <= 16; ++ch)
    {
        reset.addEvent(juce::MidiMessage::allNotesOff(ch), 0);
        reset.addEvent(juce::MidiMessage::controllerEvent(ch, 121, 0), 0);
        reset.addEvent(juce::MidiMessage::controllerEvent(ch, 7, 127), 0);
        reset.addEvent(juce::MidiMessage::controllerEvent(ch, 11, 127), 0);
        on.addEvent(juce::MidiMessage::noteOn(ch, 64, static_cast<juce::uint8>(100)), 0);
    }
    play(p, 512, reset);
    bool answered = firstSound(play(p, 512, on)) != -1;
    for (int i = 0; i < 8 && !answered; ++i)
        answered = firstSound(play(p, 512)) != -1;
    EXPECT_TRUE(answered);
    p.releaseResources();
}

namespace {

// The record of an instrument whose panel memory a host has changed.
InstrumentRecord changedRecord(juce::AudioPluginInstance& p)
{
    p.prepareToPlay(48000.0, 512);
    settle(p);
    changePanelMemory(p);
    return recordOf(p);
}

} // namespace

// The host's state holds the processor record (gain, voices, editor size) and the panel memory:
// restored into a fresh instance, it comes back byte for byte, and stays so while the restored
// engine runs.
TEST(InstrumentBundle, StateRestoresIntoAFreshInstance)
{
    LoadedInstrument first;
    ASSERT_NE(first.instance, nullptr);
    auto record = changedRecord(*first.instance);
    LoadedInstrument fresh;
    ASSERT_NE(fresh.instance, nullptr);
    fresh.instance->prepareToPlay(48000.0, 512);
    settle(*fresh.instance);
    const auto untouched = recordOf(*fresh.instance);
    ASSERT_FALSE(record.chunk.empty());
    EXPECT_EQ(record.chunk.size(), untouched.chunk.size());
    EXPECT_NE(record.chunk, untouched.chunk) << "the program change is in the panel memory";
    EXPECT_EQ(untouched.gain, 1.0f);
    EXPECT_EQ(untouched.voices, 32);
    EXPECT_EQ(untouched.constant, 1);

    record.gain = 0.5f;
    record.voices = 64;
    record.width = 1536;
    record.height = 144;
    const auto saved = record.write();
    const auto hostState = hostStateCarrying(saved);
    fresh.instance->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    for (int i = 0; i < 20; ++i)
    {
        settle(*fresh.instance, 50);
        juce::MemoryBlock state;
        fresh.instance->getStateInformation(state);
        ASSERT_EQ(componentState(state), saved) << "after " << (i + 1) * 50 << " ms";
    }
    fresh.instance->releaseResources();
    first.instance->releaseResources();
}

// A host may set state from its own thread while the audio thread plays: the output stays
// finite, and the last state set is the one kept.
TEST(InstrumentBundle, StateSetWhilePlaying)
{
    LoadedInstrument source;
    ASSERT_NE(source.instance, nullptr);
    const auto changed = changedRecord(*source.instance).write();
    juce::MemoryBlock plain;
    {
        LoadedInstrument other;
        ASSERT_NE(other.instance, nullptr);
        other.instance->prepareToPlay(48000.0, 512);
        settle(*other.instance);
        plain = recordOf(*other.instance).write();
    }

    LoadedInstrument nuv;
    ASSERT_NE(nuv.instance, nullptr);
    auto& p = *nuv.instance;
    p.prepareToPlay(48000.0, 256);
    std::atomic<bool> stop{false}, finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        int n = 0;
        while (!stop.load())
        {
            juce::MidiBuffer midi;
            if (n++ % 8 == 0)
                noteOn(midi, 48 + n % 24, 10);
            juce::AudioBuffer<float> b(2, 256);
            b.clear();
            p.processBlock(b, midi);
            if (!allFiniteWithin(b, 1.0e6f))
                finite = false;
            ++blocks;
        }
    });
    for (int i = 0; i < 12; ++i)
    {
        const auto state = hostStateCarrying(i % 2 == 0 ? changed : plain);
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        pump(20);
    }
    const auto last = hostStateCarrying(changed);
    p.setStateInformation(last.getData(), static_cast<int>(last.getSize()));
    pump(200);
    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 0);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    EXPECT_EQ(componentState(state), changed);
    p.releaseResources();
}

// The instrument's editor opens in the host's window at the panel's size as a native child
// window, closes cleanly and opens again, while the host keeps playing.
TEST(InstrumentBundle, EditorOpensAndClosesRepeatedly)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    LoadedInstrument nuv;
    ASSERT_NE(nuv.instance, nullptr);
    auto& p = *nuv.instance;
    p.prepareToPlay(48000.0, 512);
    EXPECT_TRUE(p.hasEditor());
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        auto* editor = p.createEditorIfNeeded();
        ASSERT_NE(editor, nullptr);
        {
            EditorWindow window(editor);
            juce::String seen;
            ASSERT_TRUE(instrumentWindowAt(window, 0, {0, 0, 1024, 96}, p, seen))
                << "the instrument's own panel window inside the host's: " << seen;
            EXPECT_EQ(editor->getWidth(), 1024);
            EXPECT_EQ(editor->getHeight(), 96);
            EXPECT_EQ(p.getActiveEditor(), editor);
        }
        EXPECT_EQ(p.getActiveEditor(), nullptr);
        juce::MidiBuffer midi;
        noteOn(midi, 60 + round, 0);
        EXPECT_NE(firstSound(play(p, 512, midi)), -1);
    }
    p.releaseResources();
}
