// Both bundles put through what a plug-in validator does to a VST3 plug-in, with JUCE's VST3
// hosting as the host: every usual sample rate and block size, prepare and release over and
// over, state saved and restored while the audio thread plays, the editor opened and closed
// while it plays, parameters and programs enumerated with their names, and damaged state that
// must neither crash nor hang the plug-in. Each check runs on the instrument alone and inside
// the wrapper, and on both in their failure states (no ROM set, no instrument installed).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "Vst3TestSupport.h"
#include "wrapper/Vst3Units.h"
#include "wrapper/WrapperState.h"

using namespace nuvw::vst3test;

namespace {

// What the test home holds when the bundle is loaded, and what the host should then meet.
struct Subject
{
    const char* name;
    bool wrapper;             // the wrapper's bundle, else the instrument's
    bool romSet;              // the synthetic ROM set in the instrument's ROM folder
    bool instrumentInstalled; // Nuv.vst3 in the user's VST3 folder
    bool sounds;              // a note is heard
    const char* programName;  // the name of the one program
};

const Subject subjects[] = {
    {"Instrument", false, true, false, true, "Nuv"},
    {"InstrumentWithoutRoms", false, false, false, false, "Nuv"},
    // Through JUCE's VST3 hosting the instrument lists no programs of its own (its one program
    // has no program-change parameter), so the wrapper names its one program itself.
    {"Wrapper", true, true, true, true, "Nuv (Wrapped)"},
    {"WrapperWithNothingInstalled", true, false, false, false, "Nuv (Wrapped)"},
};

std::string subjectName(const testing::TestParamInfo<Subject>& s) { return s.param.name; }
void PrintTo(const Subject& s, std::ostream* os) { *os << s.name; }

// No output of one note (or of a host's parameter changes) comes near this: full scale is 1,
// and the rate converter's overshoot is a few per cent of it.
constexpr float saneLimit = 4.0f;

// The test home set up for the subject, and the bundle described from there.
struct Host
{
    juce::VST3PluginFormat vst3;
    std::unique_ptr<juce::PluginDescription> description;

    explicit Host(const Subject& s)
    {
        if (s.romSet)
            installDemoRoms();
        if (s.instrumentInstalled)
            installBundle(instrumentBundle());
        description = describeBundle(vst3, s.wrapper ? wrapperBundle() : instrumentBundle());
        EXPECT_NE(description, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> create(double rate = 48000.0, int block = 512)
    {
        return description != nullptr ? instantiate(vst3, *description, rate, block) : nullptr;
    }
};

juce::MidiMessage on(int key = 60) { return juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)); }
juce::MidiMessage off(int key = 60) { return juce::MidiMessage::noteOff(1, key); }

// Plays blocks of 512 until four in a row are silent; false when that takes more than two
// seconds (a note that never ends).
bool playUntilSilent(juce::AudioProcessor& p)
{
    int silentBlocks = 0;
    for (int i = 0; i < 200 && silentBlocks < 4; ++i)
    {
        const auto b = play(p, 512);
        EXPECT_TRUE(allFiniteWithin(b, saneLimit));
        silentBlocks = firstSound(b) == -1 ? silentBlocks + 1 : 0;
    }
    return silentBlocks == 4;
}

// A sounding subject plays a note (the wrapper once it has loaded its instrument, within the
// time given) and the note ends once released; a silent one stays silent with a note.
bool answersANote(juce::AudioProcessor& p, const Subject& s, int timeoutMs = 20000)
{
    juce::MidiBuffer release;
    release.addEvent(off(), 0);
    if (s.sounds)
    {
        if (firstSoundOfANote(p, timeoutMs) == -1)
            return false;
        play(p, 512, release);
        return playUntilSilent(p);
    }
    juce::MidiBuffer midi;
    midi.addEvent(on(), 100);
    bool silent = firstSound(play(p, 512, midi)) == -1;
    for (int i = 0; i < 3; ++i)
        silent = firstSound(play(p, 512)) == -1 && silent;
    play(p, 512, release);
    return silent;
}

// Brings a new, prepared instance to where a host would start playing: a sounding subject has
// played a note (the wrapper once it has loaded its instrument) and it has ended; a silent one
// has stayed silent with notes for 400 ms, long enough for the wrapper's creation step to fail.
void ready(juce::AudioProcessor& p, const Subject& s)
{
    if (s.sounds)
    {
        ASSERT_TRUE(answersANote(p, s));
        return;
    }
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(answersANote(p, s));
        pump(80);
    }
}

// Ends the test process with a message when `call` has not returned within the limit: a call
// hanging inside a plug-in cannot be interrupted, only reported (ctest's time-out would come
// much later and say less). The call runs on this thread, where a VST3 host makes state calls.
void returnsWithin(const juce::String& what, const std::function<void()>& call,
                   std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, limit, [&] { return returned; }))
        {
            std::fprintf(stderr, "\n%s: did not return within %lld ms\n", what.toRawUTF8(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    call();
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_one();
    watchdog.join();
}

juce::MemoryBlock stateOf(juce::AudioProcessor& p)
{
    juce::MemoryBlock state;
    returnsWithin("getStateInformation", [&] { p.getStateInformation(state); });
    return state;
}

void setState(juce::AudioProcessor& p, const juce::MemoryBlock& state, const juce::String& what = "a saved state")
{
    returnsWithin("setStateInformation with " + what,
                  [&] { p.setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
}

// A state of the instrument's kind, made by hand, with every field away from its default; the
// variants differ in every field.
juce::MemoryBlock handMadeRecord(int variant = 0)
{
    InstrumentRecord r;
    r.gain = variant == 0 ? 0.5f : 0.25f;
    r.chunk.assign(static_cast<std::size_t>(64 + variant), static_cast<std::uint8_t>(0x5A + variant));
    r.voices = 48 + variant;
    r.width = 1536 + variant;
    r.height = 144 + variant;
    r.constant = 1;
    return r.write();
}

// What a host gives a subject so that its state is no longer the one it had: a program change
// on track 1 where an instrument plays; otherwise a state made by hand, which a silent subject
// keeps for the instrument it does not have (the wrapper in its own document, as it would
// carry the state of its hosted instrument).
void changeState(juce::AudioProcessor& p, const Subject& s, int variant = 0)
{
    if (s.sounds)
    {
        changePanelMemory(p);
        return;
    }
    auto component = handMadeRecord(variant);
    if (s.wrapper)
    {
        juce::MemoryBlock document;
        nuvw::writeWrapperState(document, 2048 - variant, 192 - variant, hostStateCarrying(component));
        component = document;
    }
    setState(p, hostStateCarrying(component));
}

// JUCE's VST3 client appends a record of its own to the plug-in's state: a 64-bit 0, a value
// tree, the tree's size (64 bits, little-endian) and the text "JUCEPrivateData". The number of
// bytes before it, the plug-in's own; all of them when there is no such record.
std::size_t ownBytesOf(const juce::MemoryBlock& component)
{
    constexpr std::size_t idLength = 15;
    const auto size = component.getSize();
    const auto* bytes = static_cast<const char*>(component.getData());
    if (size < idLength + 16 || std::memcmp(bytes + size - idLength, "JUCEPrivateData", idLength) != 0)
        return size;
    std::uint64_t treeSize = 0;
    for (int i = 7; i >= 0; --i)
        treeSize = treeSize << 8 | static_cast<std::uint8_t>(bytes[size - idLength - 8 + static_cast<std::size_t>(i)]);
    if (treeSize > size - idLength - 16)
        return size;
    return size - idLength - 16 - static_cast<std::size_t>(treeSize);
}

// What the wrapper's own bytes (its state without JUCE's record) carry; null when they are not
// its document.
std::unique_ptr<nuvw::WrapperStateContent> wrapperContentOf(const void* own, std::size_t size)
{
    const auto xml = nuvw::readBinaryXml(own, size);
    return xml != nullptr ? nuvw::readWrapperState(*xml) : nullptr;
}

// The subject's state (as its host saved it) with another editor size saved in it: in the
// instrument's record, or in the wrapper's document.
juce::MemoryBlock withEditorSize(const juce::MemoryBlock& hostState, const Subject& s, int width, int height)
{
    const auto component = componentState(hostState);
    const juce::MemoryBlock own(component.getData(), ownBytesOf(component));
    if (s.wrapper)
    {
        const auto content = wrapperContentOf(own.getData(), own.getSize());
        EXPECT_NE(content, nullptr);
        juce::MemoryBlock document;
        nuvw::writeWrapperState(document, width, height,
                                content != nullptr ? content->hostedState : juce::MemoryBlock());
        return hostStateCarrying(document);
    }
    InstrumentRecord r;
    EXPECT_TRUE(r.read(own));
    r.width = width;
    r.height = height;
    return hostStateCarrying(r.write());
}

// A host's audio thread: plays blocks of 256 with a note on and off now and then until it is
// stopped (ending the note it holds), and notes whether every block was finite and within
// bounds, and which sounded.
struct AudioThread
{
    juce::AudioProcessor& p;
    std::atomic<bool> stop{false}, sane{true};
    std::atomic<int> blocks{0}, soundingBlocks{0};
    std::thread thread;

    explicit AudioThread(juce::AudioProcessor& processor) : p(processor), thread([this] { run(); }) {}
    ~AudioThread() { finish(); }
    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    void run()
    {
        int held = -1;
        for (int n = 0; !stop.load(); ++n)
        {
            juce::MidiBuffer midi;
            if (n % 16 == 0)
                midi.addEvent(on(held = 48 + n / 16 % 24), 10);
            if (n % 16 == 8)
                midi.addEvent(off(std::exchange(held, -1)), 10);
            const auto b = play(p, 256, midi);
            if (!allFiniteWithin(b, saneLimit))
                sane = false;
            if (firstSound(b) != -1)
                ++soundingBlocks;
            ++blocks;
        }
        if (held != -1)
        {
            juce::MidiBuffer release;
            release.addEvent(off(held), 0);
            play(p, 256, release);
        }
    }
    // Waits until the thread has played `n` more blocks (true), at most a few seconds.
    bool playsOn(int n = 32)
    {
        const int target = blocks.load() + n;
        return pumpUntil([&] { return blocks.load() >= target; }, 10000);
    }
};

} // namespace

// The watchdog itself: a call that does not return ends the process with its message.
TEST(ConformanceWatchdog, EndsTheProcessWhenACallHangs)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(returnsWithin(
                    "a call that sleeps", [] { std::this_thread::sleep_for(std::chrono::seconds(30)); },
                    std::chrono::milliseconds(200)),
                testing::ExitedWithCode(1), "a call that sleeps: did not return within 200 ms");
    returnsWithin(
        "a call that returns", [] {}, std::chrono::milliseconds(200));
}

namespace {

struct RateCase
{
    Subject subject;
    double rate;
};

std::vector<RateCase> rateCases()
{
    std::vector<RateCase> cases;
    for (const auto& s : subjects)
        for (double rate : {22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
            cases.push_back({s, rate});
    return cases;
}

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.subject.name << " at " << c.rate << " Hz"; }

std::string rateCaseName(const testing::TestParamInfo<RateCase>& c)
{
    return std::string(c.param.subject.name) + "_" + std::to_string(static_cast<int>(c.param.rate)) + "Hz";
}

class ConformanceRates : public testing::TestWithParam<RateCase>
{};

} // namespace

// At each rate, one instance plays every block size a host may use (one sample, odd sizes, the
// largest, and sizes varying from block to block with empty ones), each between its own
// prepare and release: silence until a note, the note heard from its own sample on (within
// one 1 ms control tick and the rate converter's few samples), and silence again once it is
// released. Silent subjects stay exactly silent.
TEST_P(ConformanceRates, EveryBlockSizeBetweenPrepareAndRelease)
{
    const auto& [s, rate] = GetParam();
    Host host(s);
    auto p = host.create(rate, 512);
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(rate, 512);
    ready(*p, s);
    p->releaseResources();

    const int at = static_cast<int>(rate / 100.0) + 3; // 10 ms of silence first
    const int released = at + static_cast<int>(rate / 50.0);
    const int total = released + static_cast<int>(rate / 10.0);
    const int latest = at + static_cast<int>(std::ceil(rate / 1000.0)) + 12;
    for (int block : {1, 7, 64, 512, 4096, 0})
    {
        SCOPED_TRACE(block > 0 ? "block " + std::to_string(block) : std::string("varying blocks"));
        p->prepareToPlay(rate, block > 0 ? block : 4096);
        const auto out = playBlocks(*p, block, total, {{at, on()}, {released, off()}});
        EXPECT_TRUE(allFiniteWithin(out, saneLimit));
        const int first = firstSound(out);
        if (s.sounds)
        {
            EXPECT_GE(first, at);
            EXPECT_LE(first, latest);
            EXPECT_GT(lastSound(out), released);
            EXPECT_LT(lastSound(out), total - static_cast<int>(rate / 20.0)) << "the released note ends";
        }
        else
        {
            EXPECT_EQ(first, -1);
        }
        p->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P(Conformance, ConformanceRates, testing::ValuesIn(rateCases()), rateCaseName);

namespace {

class Conformance : public testing::TestWithParam<Subject>
{
protected:
    const Subject& s = GetParam();
    Host host{s};

    // A new instance, prepared for blocks of 512 at 48 kHz and ready to play.
    std::unique_ptr<juce::AudioPluginInstance> readyInstance()
    {
        auto p = host.create();
        if (p != nullptr)
        {
            p->prepareToPlay(48000.0, 512);
            ready(*p, s);
        }
        return p;
    }
};

} // namespace

// Hosts prepare and release in every order their device and transport settings produce:
// cycles with no processing between them, preparing twice, releasing twice. Afterwards the
// instance still plays a note (or stays silent).
TEST_P(Conformance, RepeatedPrepareAndRelease)
{
    auto p = host.create();
    ASSERT_NE(p, nullptr);
    const std::pair<double, int> settings[] = {{44100.0, 512}, {192000.0, 1},  {22050.0, 4096}, {96000.0, 64},
                                               {48000.0, 7},   {88200.0, 512}, {32000.0, 256},  {176400.0, 4096}};
    for (int round = 0; round < 3; ++round)
        for (const auto& [rate, block] : settings)
        {
            p->prepareToPlay(rate, block);
            p->releaseResources();
        }
    p->prepareToPlay(44100.0, 512);
    p->prepareToPlay(96000.0, 512);
    p->releaseResources();
    p->releaseResources();

    p->prepareToPlay(48000.0, 512);
    ready(*p, s);
    juce::MidiBuffer midi;
    midi.addEvent(on(), 100);
    const auto b = play(*p, 512, midi);
    EXPECT_TRUE(allFiniteWithin(b, saneLimit));
    EXPECT_EQ(firstSound(b) != -1, s.sounds);
    p->releaseResources();
}

// A host offers output layouts before it prepares: 5.1 is refused, mono and stereo are taken.
// In mono (set while the wrapper still loads its stereo instrument) and back in stereo, a note
// sounds (or the subject stays silent) in finite output within bounds. A host may also switch
// the output bus off (VST3 lets it, whatever the plug-in would say): the plug-in then takes its
// notes with no output and does not fail.
TEST_P(Conformance, OutputLayouts)
{
    auto p = host.create();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getMainBusNumOutputChannels(), 2);
    const auto layoutWith = [&](const juce::AudioChannelSet& output) {
        auto layout = p->getBusesLayout();
        layout.getChannelSet(false, 0) = output;
        return layout;
    };
    EXPECT_FALSE(p->checkBusesLayoutSupported(layoutWith(juce::AudioChannelSet::create5point1())));
    if (p->setBusesLayout(layoutWith(juce::AudioChannelSet::disabled())))
    {
        p->prepareToPlay(48000.0, 512);
        const auto out = playBlocks(*p, 512, 48000, {{100, on()}, {24000, off()}});
        EXPECT_TRUE(allFiniteWithin(out, saneLimit));
        p->releaseResources();
    }
    for (const auto& output : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
    {
        SCOPED_TRACE(output.getDescription());
        ASSERT_TRUE(p->setBusesLayout(layoutWith(output)));
        EXPECT_EQ(p->getMainBusNumOutputChannels(), output.size());
        p->prepareToPlay(48000.0, 512);
        ready(*p, s);
        juce::AudioBuffer<float> b(output.size(), 512);
        b.clear();
        juce::MidiBuffer midi;
        midi.addEvent(on(), 100);
        p->processBlock(b, midi);
        EXPECT_TRUE(allFiniteWithin(b, saneLimit));
        EXPECT_EQ(firstSound(b) != -1, s.sounds);
        midi.clear();
        midi.addEvent(off(), 0);
        p->processBlock(b, midi);
        p->releaseResources();
    }
}

// The host saves and restores while its audio thread plays: each state comes back byte for
// byte, the last one set is the one kept, and a fresh instance restored while it plays holds
// the state saved (also after its engine has run for a while), as does one given the state
// before it is prepared.
TEST_P(Conformance, StateRestoredWhilePlaying)
{
    auto p = readyInstance();
    ASSERT_NE(p, nullptr);
    // A silent subject keeps the panel memory it was last given when a state brings none (as
    // it keeps the wrapper's hosted state): both its states bring one.
    if (!s.sounds)
        changeState(*p, s, 1);
    const auto first = stateOf(*p);
    changeState(*p, s);
    const auto changed = stateOf(*p);
    ASSERT_NE(first, changed);

    {
        AudioThread audio(*p);
        for (int i = 0; i < 8; ++i)
        {
            const auto& state = i % 2 == 0 ? first : changed;
            setState(*p, state);
            EXPECT_EQ(stateOf(*p), state) << "round " << i;
            ASSERT_TRUE(audio.playsOn(8));
        }
        ASSERT_TRUE(audio.playsOn(100));
        EXPECT_EQ(stateOf(*p), changed);
        audio.finish();
        EXPECT_TRUE(audio.sane.load());
        EXPECT_EQ(audio.soundingBlocks.load() > 0, s.sounds);
    }
    p->releaseResources();

    auto fresh = readyInstance();
    ASSERT_NE(fresh, nullptr);
    AudioThread audio(*fresh);
    ASSERT_TRUE(audio.playsOn());
    setState(*fresh, changed);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(audio.playsOn(20));
        EXPECT_EQ(stateOf(*fresh), changed) << "after " << (i + 1) * 20 << " blocks";
    }
    audio.finish();
    EXPECT_TRUE(audio.sane.load());
    fresh->releaseResources();

    // As a host opens a project: the state first (the wrapper still loading), then prepare.
    auto opened = host.create();
    ASSERT_NE(opened, nullptr);
    setState(*opened, changed);
    opened->prepareToPlay(48000.0, 512);
    ready(*opened, s);
    EXPECT_EQ(stateOf(*opened), changed);
    opened->releaseResources();
}

namespace {

juce::MemoryBlock randomBytes(juce::Random& random, int n)
{
    juce::MemoryBlock b(static_cast<std::size_t>(n));
    random.fillBitsRandomly(b.getData(), b.getSize());
    return b;
}

juce::MemoryBlock prefix(const juce::MemoryBlock& b, std::size_t n)
{
    return juce::MemoryBlock(b.getData(), std::min(n, b.getSize()));
}

// JUCE's binary XML form of a text as it stands: the magic, the text's length (32 bits,
// little-endian), the text and a 0 byte.
juce::MemoryBlock binaryXml(const char* text)
{
    juce::MemoryBlock b("VC2!", 4);
    const auto n = static_cast<std::uint32_t>(std::strlen(text));
    const std::uint8_t length[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    b.append(length, 4);
    b.append(text, n);
    b.append("", 1);
    return b;
}

struct Garbage
{
    juce::String name;
    juce::MemoryBlock hostState; // as the host gives it to JUCE's VST3 host
};

// The instrument's own record, damaged field by field: lengths that do not fit, gains that are
// no number, counts and sizes at the ends of their range, a panel memory of noise or cut short.
std::vector<std::pair<juce::String, juce::MemoryBlock>> damagedRecords(const InstrumentRecord& good,
                                                                       juce::Random& random)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> out;
    const auto withLength = [&](std::int32_t n) {
        auto bytes = good.write();
        auto* p = static_cast<std::uint8_t*>(bytes.getData()) + 8;
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * i));
        return bytes;
    };
    const auto chunkSize = static_cast<std::int32_t>(good.chunk.size());
    out.emplace_back("a chunk length of 2^31 - 1", withLength(std::numeric_limits<std::int32_t>::max()));
    out.emplace_back("a chunk length of -1", withLength(-1));
    out.emplace_back("a chunk length past the end", withLength(chunkSize + 17));
    out.emplace_back("a chunk length 16 short", withLength(chunkSize - 16));
    const float gains[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0f};
    for (float g : gains)
    {
        auto r = good;
        r.gain = g;
        out.emplace_back("a gain of " + juce::String(g), r.write());
    }
    for (std::int32_t v : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()})
    {
        auto r = good;
        r.voices = r.width = r.height = v;
        r.constant = v;
        out.emplace_back("voices and editor size " + juce::String(v), r.write());
    }
    {
        auto r = good;
        random.fillBitsRandomly(r.chunk.data(), r.chunk.size());
        out.emplace_back("a panel memory of noise", r.write());
    }
    {
        auto r = good;
        for (int i = 0; i < 64 && !r.chunk.empty(); ++i)
            r.chunk[static_cast<std::size_t>(random.nextInt(static_cast<int>(r.chunk.size())))] =
                static_cast<std::uint8_t>(random.nextInt(256));
        out.emplace_back("a panel memory with 64 bytes changed", r.write());
    }
    {
        auto r = good;
        r.chunk.resize(r.chunk.size() / 2);
        out.emplace_back("a panel memory cut to half", r.write());
    }
    {
        auto r = good;
        r.chunk.resize(5);
        out.emplace_back("a panel memory of 5 bytes", r.write());
    }
    {
        auto r = good;
        for (int i = 0; i < 1000; ++i)
            r.chunk.push_back(static_cast<std::uint8_t>(random.nextInt(256)));
        out.emplace_back("a panel memory with 1000 bytes of noise after it", r.write());
    }
    return out;
}

// Damaged state for a subject whose good state (as its host saved it) is given: the host's blob
// itself cut or replaced, and, carried whole to the plug-in, nothing, noise, its own state cut
// short or with bytes changed, and the instrument's record damaged (inside the wrapper's
// document, where the wrapper is the plug-in). Every state the plug-in sees either ends without
// JUCE's own record or with that record as JUCE wrote it: JUCE 7's client reads the record before
// the plug-in sees anything and trusts it (a record size larger than the state crashes it, a
// tree claiming 2^31 - 1 properties keeps it busy for minutes), which no plug-in can mend.
std::vector<Garbage> garbageFor(const Subject& s, const juce::MemoryBlock& goodHostState)
{
    juce::Random random(20240611);
    std::vector<Garbage> out;
    const auto raw = [&](juce::String name, juce::MemoryBlock b) { out.push_back({"host: " + name, std::move(b)}); };
    const auto carried = [&](juce::String name, const juce::MemoryBlock& component) {
        out.push_back({name, hostStateCarrying(component)});
    };

    raw("no bytes", {});
    raw("cut to half", prefix(goodHostState, goodHostState.getSize() / 2));
    raw("one byte short", prefix(goodHostState, goodHostState.getSize() - 1));
    raw("1000 bytes of noise", randomBytes(random, 1000));

    const auto good = componentState(goodHostState);
    const auto own = ownBytesOf(good);
    EXPECT_LT(own, good.getSize()) << "JUCE's record ends the saved state";
    if (own >= good.getSize())
        return out;
    const juce::MemoryBlock juceRecord(static_cast<const char*>(good.getData()) + own, good.getSize() - own);

    carried("no bytes", {});
    carried("one 0 byte", juce::MemoryBlock(1, true));
    carried("one 0xFF byte", juce::MemoryBlock("\xff", 1));
    carried("the magic alone", juce::MemoryBlock(s.wrapper ? "VC2!" : "2KEV", 4));
    for (std::size_t n : {std::size_t{3}, std::size_t{8}, std::size_t{9}, std::size_t{11}, std::size_t{12},
                          std::size_t{16}, std::size_t{27}, own / 2, own - 1, own, good.getSize() - 1})
        carried("the state cut to " + juce::String(n) + " bytes", prefix(good, n));
    for (int n : {7, 64, 4096, 65536})
        carried(juce::String(n) + " bytes of noise", randomBytes(random, n));
    {
        juce::MemoryBlock b(s.wrapper ? "VC2!" : "2KEV", 4);
        // The wrapper reads 256 as its text's length, the instrument as its gain's bits.
        const std::uint8_t length[4] = {0x00, 0x01, 0x00, 0x00};
        b.append(length, 4);
        b.append(randomBytes(random, 256).getData(), 256);
        carried("the magic, 256 and 256 bytes of noise", b);
    }
    for (int changes : {1, 16, 256})
        for (int round = 0; round < 2; ++round)
        {
            juce::MemoryBlock b(good.getData(), own);
            for (int i = 0; i < changes; ++i)
                b[random.nextInt(static_cast<int>(own))] = static_cast<char>(random.nextInt(256));
            b.append(juceRecord.getData(), juceRecord.getSize());
            carried("its own bytes with " + juce::String(changes) + " changed (" + juce::String(round) + ")", b);
        }

    // The instrument's record: the subject's own, or (where no instrument has made one) the
    // hand-made one.
    juce::MemoryBlock record;
    if (!s.wrapper)
        record = good;
    else if (const auto content = wrapperContentOf(good.getData(), own); content != nullptr && content->hasHostedState)
        record = componentState(content->hostedState);
    if (record.isEmpty())
        record = handMadeRecord();
    InstrumentRecord parsed;
    const bool isRecord = parsed.read(record);
    EXPECT_TRUE(isRecord) << "the instrument's record to damage";
    if (!isRecord)
        return out;
    for (auto& [name, damaged] : damagedRecords(parsed, random))
    {
        if (!s.wrapper)
        {
            carried("a record with " + name, damaged);
            continue;
        }
        juce::MemoryBlock document;
        nuvw::writeWrapperState(document, 1024, 96, hostStateCarrying(damaged));
        carried("a wrapper state carrying a record with " + name, document);
    }
    if (s.wrapper)
    {
        const char* documents[] = {
            "<WrapperState><WrapperSettings savedWrapperEditorWidth=\"2147483647\" "
            "savedWrapperEditorHeight=\"-2147483648\"/></WrapperState>",
            "<WrapperState><WrapperSettings savedWrapperEditorWidth=\"99999999999999999999\" "
            "savedWrapperEditorHeight=\"x\"/></WrapperState>",
            "<WrapperState><InternalPluginData>not Base64!</InternalPluginData></WrapperState>",
            "<WrapperState><InternalPluginData>QUJD</InternalPluginData></WrapperState>",
            "<WrapperState><InternalPluginData></InternalPluginData><InternalPluginData>QUJD</InternalPluginData>"
            "</WrapperState>",
            "<wrapperstate><a><b><c><d><e><f><g><h/></g></f></e></d></c></b></a></wrapperstate>",
            "<WrapperState>",
        };
        for (const char* text : documents)
            carried(juce::String("the document ") + text, binaryXml(text));
        {
            juce::MemoryBlock document;
            nuvw::writeWrapperState(document, 1024, 96, randomBytes(random, 4096));
            carried("a wrapper state carrying 4096 bytes of noise", document);
        }
    }
    return out;
}

} // namespace

// Damaged state from the host neither crashes nor hangs the plug-in (every call is given ten
// seconds): after each one it still saves its state, plays finite output within bounds, and
// takes its good state back byte for byte, after which a note sounds again; so does an
// instance given noise before the host prepares it.
TEST_P(Conformance, DamagedStateNeitherCrashesNorHangs)
{
    auto p = readyInstance();
    ASSERT_NE(p, nullptr);
    changeState(*p, s);
    const auto good = stateOf(*p);
    const auto table = garbageFor(s, good);
    ASSERT_FALSE(table.empty());
    for (const auto& g : table)
    {
        SCOPED_TRACE(g.name);
        setState(*p, g.hostState, g.name);
        stateOf(*p);
        juce::MidiBuffer midi;
        midi.addEvent(on(), 0);
        for (int i = 0; i < 4; ++i)
        {
            const auto b = play(*p, 512, midi);
            EXPECT_TRUE(allFiniteWithin(b, saneLimit));
            if (!s.sounds)
            {
                EXPECT_EQ(firstSound(b), -1);
            }
            midi.clear();
        }
        pump(5);
        setState(*p, good);
        EXPECT_EQ(stateOf(*p), good);
        juce::MidiBuffer release;
        release.addEvent(off(), 0);
        play(*p, 512, release);
        EXPECT_TRUE(playUntilSilent(*p));
        EXPECT_TRUE(answersANote(*p, s, 5000));
    }
    p->releaseResources();

    // Noise given to fresh instances before the host prepares them (the wrapper keeps it for
    // its instrument while it loads): each still comes up, plays finite output within bounds and
    // takes the good state, after which a note sounds.
    for (const auto& g : table)
    {
        if (!g.name.contains("noise"))
            continue;
        SCOPED_TRACE("before preparing: " + g.name);
        auto fresh = host.create();
        ASSERT_NE(fresh, nullptr);
        setState(*fresh, g.hostState, g.name);
        fresh->prepareToPlay(48000.0, 512);
        const auto out = playBlocks(*fresh, 512, 24000, {{100, on()}, {12000, off()}});
        EXPECT_TRUE(allFiniteWithin(out, saneLimit));
        pump(200);
        setState(*fresh, good);
        ready(*fresh, s);
        EXPECT_EQ(stateOf(*fresh), good);
        fresh->releaseResources();
    }
}

// What a host lists: every parameter has a name, an identifier of its own and a default within
// 0..1, and shows a text for its values; every unit and program list has a name, and so has
// the one program, while the wrapper loads and after. Then the host bypasses the plug-in and
// moves every parameter while playing.
TEST_P(Conformance, ParametersAndProgramsHaveNames)
{
    auto p = host.create();
    ASSERT_NE(p, nullptr);
    if (s.wrapper)
    {
        const std::vector<std::vector<juce::String>> loading{{"Nuv (Wrapped)"}};
        EXPECT_EQ(nuvw::test::programLists(*p), loading) << "while the wrapper loads";
    }
    p->prepareToPlay(48000.0, 512);
    ready(*p, s);

    const auto& parameters = p->getParameters();
    EXPECT_FALSE(parameters.isEmpty());
    std::set<juce::String> ids;
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = p->getHostedParameter(i);
        ASSERT_NE(parameter, nullptr);
        SCOPED_TRACE(parameter->getName(1024));
        EXPECT_TRUE(parameter->getName(1024).isNotEmpty()) << "parameter " << i;
        EXPECT_TRUE(ids.insert(parameter->getParameterID()).second) << "parameter " << i;
        EXPECT_GE(parameter->getDefaultValue(), 0.0f);
        EXPECT_LE(parameter->getDefaultValue(), 1.0f);
        for (float v : {0.0f, 0.5f, 1.0f})
            EXPECT_TRUE(parameter->getText(v, 64).isNotEmpty()) << "parameter " << i << " at " << v;
    }
    for (int i = 0; i < p->getNumPrograms(); ++i)
        EXPECT_TRUE(p->getProgramName(i).isNotEmpty()) << "program " << i;

    const auto units = nuvw::test::unitsOf(*p);
    ASSERT_TRUE(units.present);
    EXPECT_FALSE(units.unitNames.empty());
    for (const auto& name : units.unitNames)
        EXPECT_TRUE(name.isNotEmpty());
    EXPECT_EQ(std::set<Steinberg::int32>(units.unitIds.begin(), units.unitIds.end()).size(), units.unitIds.size());
    for (const auto& name : units.programListNames)
        EXPECT_TRUE(name.isNotEmpty());
    const std::vector<std::vector<juce::String>> programs{{s.programName}};
    EXPECT_EQ(units.programLists, programs);

    // The bypass silences the instrument; once it is off again a note sounds.
    auto* bypass = p->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(1024), "Bypass");
    bypass->setValue(1.0f);
    play(*p, 512);
    for (int i = 0; i < 8; ++i)
    {
        juce::MidiBuffer midi;
        midi.addEvent(on(), 100);
        EXPECT_EQ(firstSound(play(*p, 512, midi)), -1) << "bypassed";
    }
    bypass->setValue(0.0f);
    play(*p, 512);
    EXPECT_TRUE(answersANote(*p, s, 5000)) << "after the bypass";

    // Every other parameter moved while playing, with notes (JUCE's client turns most of the
    // parameters into controller messages): the output stays finite and within bounds.
    const auto beforeMoves = stateOf(*p);
    juce::Random random(77);
    bool sane = true;
    for (int i = 0; i < parameters.size(); ++i)
    {
        if (parameters[i] != bypass)
            parameters[i]->setValue(random.nextFloat());
        if (i % 64 == 63 || i == parameters.size() - 1)
        {
            const int key = 40 + i % 48;
            sane = allFiniteWithin(playBlocks(*p, 256, 512, {{0, on(key)}, {300, off(key)}}), saneLimit) && sane;
        }
    }
    EXPECT_TRUE(sane);

    // The moves have left the controllers anywhere: the host restores the state and sets the
    // controllers the instrument follows back (pedals up first), and once the notes have ended
    // a note sounds again.
    setState(*p, beforeMoves);
    juce::MidiBuffer reset;
    for (int ch = 1; ch <= 16; ++ch)
    {
        for (const auto& [number, value] :
             {std::pair{66, 0}, std::pair{64, 0}, std::pair{1, 0}, std::pair{7, 127}, std::pair{72, 64}})
            reset.addEvent(juce::MidiMessage::controllerEvent(ch, number, value), 0);
        reset.addEvent(juce::MidiMessage::pitchWheel(ch, 8192), 0);
    }
    play(*p, 512, reset);
    EXPECT_TRUE(playUntilSilent(*p));
    EXPECT_TRUE(answersANote(*p, s, 5000)) << "after the moves";
    p->releaseResources();
}

// The editor opens before the host prepares (the wrapper still loading its instrument), then
// again and again while the host's audio thread plays: it shows a window of the plug-in's own
// inside the host's (the instrument's inside the wrapper's, once loaded), is the active editor
// while open and none once closed, and the audio plays on, finite, within bounds. A state
// restored while it is open brings an editor size: the wrapper's open editor takes it at once,
// and the next editor opens at it (1536 x 144 for the instrument; 2048 x 192 for the wrapper,
// whose height follows from the width at the panel's ratio 1024 : 96).
TEST_P(Conformance, EditorOpensAndClosesWhilePlaying)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    auto p = host.create();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->hasEditor());
    {
        auto* editor = p->createEditorIfNeeded();
        ASSERT_NE(editor, nullptr);
        EditorWindow window(editor);
        EXPECT_TRUE(pumpUntil([&] { return window.windowOfAnotherClient(0).has_value(); }))
            << "the plug-in's own window, before the host prepares";
    }
    p->prepareToPlay(48000.0, 512);
    ready(*p, s);
    const int width = s.wrapper ? 2048 : 1536, height = s.wrapper ? 192 : 144;
    AudioThread audio(*p);
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(round);
        auto* editor = p->createEditorIfNeeded();
        ASSERT_NE(editor, nullptr);
        {
            EditorWindow window(editor);
            EXPECT_GT(editor->getWidth(), 0);
            EXPECT_GT(editor->getHeight(), 0);
            EXPECT_EQ(p->getActiveEditor(), editor);
            EXPECT_TRUE(pumpUntil([&] { return window.windowOfAnotherClient(0).has_value(); }))
                << "the plug-in's own window";
            if (s.wrapper && s.sounds)
            {
                EXPECT_TRUE(pumpUntil([&] { return window.windowOfAnotherClient(1).has_value(); }))
                    << "the instrument's window inside the wrapper's";
            }
            if (round == 3)
            {
                EXPECT_TRUE(pumpUntil([&] { return editor->getWidth() == width && editor->getHeight() == height; }))
                    << "opened at " << editor->getWidth() << " x " << editor->getHeight();
            }
            if (round == 2)
            {
                setState(*p, withEditorSize(stateOf(*p), s, width, height), "an editor size");
                if (s.wrapper)
                {
                    EXPECT_TRUE(pumpUntil([&] { return editor->getWidth() == width && editor->getHeight() == height; }))
                        << "now " << editor->getWidth() << " x " << editor->getHeight();
                }
            }
            if (round % 2 == 1)
                pump(200); // left open a while: the editor's timers run
        }
        EXPECT_EQ(p->getActiveEditor(), nullptr);
        ASSERT_TRUE(audio.playsOn(8));
    }
    const int sounding = audio.soundingBlocks.load();
    ASSERT_TRUE(audio.playsOn(64));
    audio.finish();
    EXPECT_TRUE(audio.sane.load());
    EXPECT_EQ(audio.soundingBlocks.load() > sounding, s.sounds) << "notes after the editor has closed";
    p->releaseResources();
}

// Hosts make and drop instances freely: dropped at once after creation (the wrapper still
// loading), two side by side on threads of their own, one dropped while the other plays.
// Each keeps its own state: what changes one leaves the other as it was.
TEST_P(Conformance, InstancesComeAndGo)
{
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(host.create(), nullptr);
        if (i % 2 == 1)
            pump(20);
    }
    pump(200);

    auto first = host.create(), second = host.create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (auto* p : {first.get(), second.get()})
    {
        p->prepareToPlay(48000.0, 512);
        ready(*p, s);
    }
    const auto secondState = stateOf(*second);
    changeState(*first, s);
    EXPECT_NE(stateOf(*first), secondState);
    EXPECT_EQ(stateOf(*second), secondState);
    {
        AudioThread one(*first), two(*second);
        ASSERT_TRUE(one.playsOn(64));
        ASSERT_TRUE(two.playsOn(64));
        one.finish();
        two.finish();
        EXPECT_TRUE(one.sane.load());
        EXPECT_TRUE(two.sane.load());
        EXPECT_EQ(one.soundingBlocks.load() > 0, s.sounds);
        EXPECT_EQ(two.soundingBlocks.load() > 0, s.sounds);
    }
    EXPECT_EQ(stateOf(*second), secondState);

    AudioThread audio(*second);
    ASSERT_TRUE(audio.playsOn(16));
    first->releaseResources();
    first.reset();
    const int sounding = audio.soundingBlocks.load();
    ASSERT_TRUE(audio.playsOn(64));
    audio.finish();
    EXPECT_TRUE(audio.sane.load());
    EXPECT_EQ(audio.soundingBlocks.load() > sounding, s.sounds) << "the other instance plays on";
    EXPECT_TRUE(answersANote(*second, s));
    second->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Conformance, Conformance, testing::ValuesIn(subjects), subjectName);
