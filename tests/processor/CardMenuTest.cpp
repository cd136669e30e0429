/*
 * Exercises the SysEx side of the card menu: splitting a file into messages, moving them to the
 * base channel, and loading and saving through menus, choosers and message boxes. Instrument
 * supplies a processor with a model that the tests read and change under its mutex, and
 * RecordingMenu replaces the dialogs with callbacks that store each request, so a test can inspect
 * it and give the answer itself. Files live in a TempDir, and tests that depend on the user's home
 * put a ScratchHome in place before they make the processor. Saved files are compared byte for
 * byte with dumps taken straight from the model, and loads are judged by the messages received or
 * by the model's state afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/CardMenu.h"
#include "editor/VEKAudioProcessorEditor.h"
#include "processor/VEKAudioProcessor.h"
#include "tests/processor/ProcessorFixtures.h"
#include "ui/PresetRecord.h"
#include "ui/Sysex.h"
#include "ui/Ui.h"
#include "ui/UiMemory.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// A folder of its own for one scope. createTempFile only picks an unused name, so the constructor
// has to make the folder; the destructor removes it with whatever the test left inside.
struct TempDir
{
    juce::File dir = juce::File::createTempFile("vek-card");
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
};

// A home folder of the test's own for the length of a scope (JUCE finds "~" through $HOME).
struct ScratchHome
{
    TempDir home;
    // Only tested against null later: setenv may invalidate the text that getenv points to. The
    // value to restore is therefore copied into previous, and both members are filled before the
    // constructor body changes HOME.
    const char* const set = std::getenv("HOME");
    const std::string previous = set != nullptr ? set : "";
    ScratchHome() { setenv("HOME", home.dir.getFullPathName().toRawUTF8(), 1); }
    ~ScratchHome()
    {
        // A HOME that was not set must be unset again; restoring it as an empty string would leave
        // a different environment for the tests that follow.
        if (set != nullptr)
            setenv("HOME", previous.c_str(), 1);
        else
            unsetenv("HOME");
    }
};

// A file that cannot be read gives an empty vector, so a failed read shows up in the caller's size
// or content comparison.
Bytes readBytes(const juce::File& f)
{
    juce::MemoryBlock b;
    if (!f.loadFileAsData(b))
        return {};
    const auto* d = static_cast<const std::uint8_t*>(b.getData());
    return Bytes(d, d + b.getSize());
}

// Returns void because ASSERT_TRUE needs that. A failed write marks the test as failed but leaves
// only this helper, not the calling test.
void writeBytes(const juce::File& f, const Bytes& data) { ASSERT_TRUE(f.replaceWithData(data.data(), data.size())); }

// Joins the parts in the given order with nothing between them, which lets a case put stray bytes
// or a cut message at an exact place in a file.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A processor on the canonical synthetic ROMs whose engine thread is not started: the test is the
// engine thread, stepping the model under the mutex, and says whether the engine counts as running.
struct Instrument
{
    explicit Instrument(bool running = true) : processor(roms.folder(), {.startThread = false, .clock = {}})
    {
        // EXPECT and not ASSERT, since googletest's fatal assertions cannot be used in a
        // constructor. The running flag is set last and by hand, so a test can also have a loaded
        // model whose engine counts as stopped.
        EXPECT_TRUE(processor.areRomsLoaded());
        processor.runStartPhase({});
        processor.engineRunning.store(running);
    }
    ~Instrument() { processor.engineRunning.store(false); }

    // Runs fn on the model with the engine mutex held and hands back its result by value, so what
    // a test keeps is a copy that stays valid after the lock is released. The mutex is not
    // recursive: fn must not call withModel again.
    template <typename Fn>
    auto withModel(Fn&& fn)
    {
        const std::lock_guard<std::mutex> lock(processor.engineMutex);
        return fn(*processor.ui);
    }

    // Declared before processor, which is built from this folder: members are constructed in this
    // order and destroyed in reverse, so the ROM files are there for the processor's whole life.
    vek::test::SyntheticRomFolder roms{vek::test::SyntheticRomFolder::Canonical};
    VEKAudioProcessor processor;
};

// A card menu whose menu, chooser and boxes only record what they were asked to show.
struct RecordingMenu
{
    // The callbacks capture this, so a RecordingMenu must stay where it was built and not be
    // copied or moved. Nothing is answered here: the completion functions are only kept, and a
    // test that wants to go on calls them.
    explicit RecordingMenu(VEKAudioProcessor& p) : menu(p, chooser)
    {
        menu.showMenu = [this](juce::PopupMenu m) { menusShown.push_back(std::move(m)); };
        menu.launchChooser = [this](juce::FileChooser&, const vek::CardMenu::ChooserSettings& s,
                                    std::function<void(const juce::FileChooser&)> done) {
            choosers.push_back(s);
            chooserDone = std::move(done);
        };
        menu.showMessageBox = [this](const juce::MessageBoxOptions& o, std::function<void(int)> done) {
            boxes.push_back(o);
            boxDone = std::move(done);
        };
    }

    // Reduces the boxes to their texts, so that one comparison checks both how many were shown and
    // what they said.
    std::vector<juce::String> boxMessages() const
    {
        std::vector<juce::String> out;
        for (const auto& b : boxes)
            out.push_back(b.getMessage());
        return out;
    }

    // Stands before menu because the menu's constructor receives it, and so it also outlives the
    // menu. It is filled when a chooser is opened.
    std::unique_ptr<juce::FileChooser> chooser;
    vek::CardMenu menu;
    std::vector<juce::PopupMenu> menusShown;
    std::vector<vek::CardMenu::ChooserSettings> choosers;
    std::function<void(const juce::FileChooser&)> chooserDone;
    std::vector<juce::MessageBoxOptions> boxes;
    std::function<void(int)> boxDone;
};

// Builds the expected message from an unpacked payload with the model's own makeSysex, which takes
// the payload as a begin and an end pointer.
Bytes frame(int channel, int type, const Bytes& payload)
{
    return vek::ui::makeSysex(channel, type, payload.data(), payload.data() + payload.size());
}

// Writes all 16 characters: a shorter name is padded with spaces, so nothing of the old name
// remains, and a longer one is cut. An empty name becomes 16 spaces.
void setName(vek::SoundRecord& sound, const std::string& name)
{
    for (int i = 0; i < 16; ++i)
        vek::ui::setNameChar(sound, i, i < static_cast<int>(name.size()) ? name[static_cast<std::size_t>(i)] : ' ');
}

} // namespace

TEST(CardMenu, FilesSplitIntoMessagesFromEachF0ToTheNextF7)
{
    struct Case
    {
        const char* what;
        Bytes file;
        std::vector<Bytes> messages;
    };
    // Bytes outside a message are dropped, an F7 among them: in the second case the 0x55 0xF7
    // between the two messages belongs to neither. A message cut off by the end of the file is
    // kept as it is, with no F7 added.
    const Case cases[] = {
        {"no F0 at all", {0x01, 0xF7, 0x7F}, {}},
        {"stray bytes before, between and after",
         {0x00, 0xF0, 0x01, 0xF7, 0x55, 0xF7, 0xF0, 0x02, 0xF7, 0x66},
         {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}},
        {"another F0 does not end a message", {0xF0, 0x01, 0xF0, 0x02, 0xF7}, {{0xF0, 0x01, 0xF0, 0x02, 0xF7}}},
        {"the last message without F7 runs to the end",
         {0xF0, 0x01, 0xF7, 0xF0, 0x0F, 0x06, 0x00},
         {{0xF0, 0x01, 0xF7}, {0xF0, 0x0F, 0x06, 0x00}}},
        {"a lone F0 at the end", {0x11, 0xF0}, {{0xF0}}},
        {"back to back", {0xF0, 0xF7, 0xF0, 0xF7}, {{0xF0, 0xF7}, {0xF0, 0xF7}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vek::splitSysexMessages(c.file.data(), c.file.size()), c.messages) << c.what;
}

TEST(CardMenu, OnlyTheInstrumentsOwnMessagesAreMovedToTheBaseChannel)
{
    struct Case
    {
        const char* what;
        Bytes message;
        std::uint8_t channel;
        Bytes expected;
    };
    // The channel is byte 4, and only the low four bits of the base channel go there: 0x13 gives
    // 3. Byte 1 tells whose message it is, so the one with 0x41 there keeps its 0x05. Six bytes
    // are enough even without an F7; with five nothing is changed.
    const Case cases[] = {
        {"ours, channel 5 to 0",
         {0xF0, 0x0F, 0x06, 0x00, 0x05, 0x02, 0xF7},
         0,
         {0xF0, 0x0F, 0x06, 0x00, 0x00, 0x02, 0xF7}},
        {"ours, low four bits of the base channel",
         {0xF0, 0x0F, 0x06, 0x00, 0x00, 0x02},
         0x13,
         {0xF0, 0x0F, 0x06, 0x00, 0x03, 0x02}},
        {"another manufacturer's",
         {0xF0, 0x41, 0x06, 0x00, 0x05, 0x02, 0xF7},
         0,
         {0xF0, 0x41, 0x06, 0x00, 0x05, 0x02, 0xF7}},
        {"ours but shorter than 6 bytes", {0xF0, 0x0F, 0x06, 0x00, 0x05}, 0, {0xF0, 0x0F, 0x06, 0x00, 0x05}},
    };
    for (const auto& c : cases)
    {
        Bytes m = c.message;
        vek::retargetChannel(m, c.channel);
        EXPECT_EQ(m, c.expected) << c.what;
    }
}

TEST(CardMenu, WithoutRomsTheMenuShowsItsThreeItemsDisabledAndWithThemEnabled)
{
    for (const bool roms : {false, true})
    {
        TempDir empty;
        // Made only in the round with ROMs, but declared out here so that the folder outlives the
        // processor built on it. The other round points the processor at an empty folder.
        std::unique_ptr<vek::test::SyntheticRomFolder> folder;
        if (roms)
            folder = std::make_unique<vek::test::SyntheticRomFolder>(vek::test::SyntheticRomFolder::Canonical);
        VEKAudioProcessor p(roms ? folder->folder() : empty.dir, {.startThread = false, .clock = {}});
        ASSERT_EQ(p.areRomsLoaded(), roms);
        RecordingMenu r(p);
        r.menu.showCardMenu();
        ASSERT_EQ(r.menusShown.size(), 1u);

        std::vector<std::string> texts;
        // These point into the recorded menu itself, so r.menusShown must not grow or change until
        // the actions have been called.
        std::vector<juce::PopupMenu::Item*> items;
        for (juce::PopupMenu::MenuItemIterator it(r.menusShown[0]); it.next();)
        {
            auto& item = it.getItem();
            texts.push_back(item.isSeparator ? "---" : item.text.toStdString());
            if (!item.isSeparator)
            {
                items.push_back(&item);
                EXPECT_EQ(item.isEnabled, roms) << item.text;
                EXPECT_FALSE(item.isTicked) << item.text;
            }
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"Load SysEx...", "---", "Save Bank as SysEx...",
                                                   "Save Sound as SysEx..."}));

        // Each item's action opens the chooser of its kind.
        ASSERT_EQ(items.size(), 3u);
        // Calling an action directly bypasses the disabled state, which is only a flag on the
        // item. Three choosers are therefore expected in both rounds, with and without ROMs.
        for (auto* item : items)
        {
            ASSERT_TRUE(item->action);
            item->action();
        }
        ASSERT_EQ(r.choosers.size(), 3u);
        EXPECT_EQ(r.choosers[0].title, "Load SysEx");
        EXPECT_EQ(r.choosers[1].title, "Save Bank as SysEx");
        EXPECT_EQ(r.choosers[2].title, "Save Sound as SysEx");
    }
}

TEST(CardMenu, TheChooserOfEachKindHasItsTitleStartFilePatternAndMode)
{
    const int open = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    const int save = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;
    struct Case
    {
        vek::SysexFile kind;
        const char* soundName; // the current sound's, through the edit buffer
        bool running;
        const char* title;
        const char* file;
        int flags;
    };
    // Only saveSound takes its file name from the sound. Outer spaces and characters that do not
    // belong in a file name are dropped, so "  Pad/Air?  " proposes PadAir.syx. A blank name falls
    // back to "Nuv Sound", and so does any name while the engine is not running, as the last case
    // shows with "Strings 1".
    const Case cases[] = {
        {vek::SysexFile::load, "Strings 1", true, "Load SysEx", "Nuv.syx", open},
        {vek::SysexFile::saveBank, "Strings 1", true, "Save Bank as SysEx", "Nuv.syx", save},
        {vek::SysexFile::saveSound, "Strings 1", true, "Save Sound as SysEx", "Strings 1.syx", save},
        {vek::SysexFile::saveSound, "  Pad/Air?  ", true, "Save Sound as SysEx", "PadAir.syx", save},
        {vek::SysexFile::saveSound, "", true, "Save Sound as SysEx", "Nuv Sound.syx", save},
        {vek::SysexFile::saveSound, "Strings 1", false, "Save Sound as SysEx", "Nuv Sound.syx", save},
    };
    // The home has to be replaced before the documents folder is looked up. Making Documents in it
    // fixes the expected start folder, whatever the machine running the test has.
    const ScratchHome scratch;
    const juce::File documents = scratch.home.dir.getChildFile("Documents");
    ASSERT_TRUE(documents.createDirectory());
    for (const auto& c : cases)
    {
        Instrument instrument(c.running);
        instrument.withModel([&](vek::ui::Ui& ui) {
            setName(ui.memory.editBuffer, c.soundName);
            // Marks the edit buffer as changed, so that it is the current sound and the name just
            // written is the one proposed.
            ui.memory.editBufferModified = 1;
            return 0;
        });
        RecordingMenu r(instrument.processor);
        r.menu.chooseSysexFile(c.kind);
        ASSERT_EQ(r.choosers.size(), 1u) << c.file;
        const auto& s = r.choosers[0];
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.start, documents.getChildFile(c.file)) << s.start.getFullPathName();
        EXPECT_EQ(s.pattern, "*.syx");
        EXPECT_EQ(s.flags, c.flags) << c.file;
        // The chooser has to live on after chooseSysexFile returns, because a real one reports its
        // result later. Its result is still the empty file, as nothing was picked.
        ASSERT_NE(r.chooser, nullptr) << "the chooser is kept alive";
        EXPECT_EQ(r.chooser->getResult(), juce::File());
    }
}

TEST(CardMenu, TheChooserStartsInTheDocumentsFolderWhereThereIsOneElseAtHome)
{
    // A fresh home has no documents folder, and saving into a missing folder fails.
    struct Case
    {
        const char* what;
        const char* makeFolder;   // made inside the home, or null
        const char* userDirsLine; // ~/.config/user-dirs.dirs, or null
        const char* startFolder;  // expected, inside the home ("" for the home itself)
    };
    // A folder counts only if it exists. In the last case the desktop's setting names Papers but
    // nobody made it, so the start falls back to the home itself and not to the missing path.
    const Case cases[] = {
        {"fresh home", nullptr, nullptr, ""},
        {"~/Documents", "Documents", nullptr, "Documents"},
        {"documents folder named by the desktop", "Papers", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", "Papers"},
        {"named folder missing", nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ScratchHome scratch;
        const juce::File home = scratch.home.dir;
        if (c.makeFolder != nullptr)
        {
            ASSERT_TRUE(home.getChildFile(c.makeFolder).createDirectory());
        }
        if (c.userDirsLine != nullptr)
        {
            ASSERT_TRUE(home.getChildFile(".config").createDirectory());
            ASSERT_TRUE(
                home.getChildFile(".config/user-dirs.dirs").replaceWithText(juce::String(c.userDirsLine) + "\n"));
        }
        Instrument instrument;
        RecordingMenu r(instrument.processor);
        r.menu.chooseSysexFile(vek::SysexFile::saveBank);
        ASSERT_EQ(r.choosers.size(), 1u);
        const juce::File folder = juce::String(c.startFolder).isEmpty() ? home : home.getChildFile(c.startFolder);
        EXPECT_EQ(r.choosers[0].start.getFullPathName(), folder.getChildFile("Nuv.syx").getFullPathName());

        // Accepting the proposed file saves it.
        r.menu.saveSysexFile(r.choosers[0].start, vek::SysexFile::saveBank);
        EXPECT_TRUE(r.boxes.empty()) << (r.boxes.empty() ? "" : r.boxes[0].getMessage());
        // The size is written out as a number here, while other tests compare with kBankFileSize.
        // A change to the bank format has to be made in both places.
        EXPECT_EQ(folder.getChildFile("Nuv.syx").getSize(), 68627);
    }
}

TEST(CardMenu, TheBankFileHoldsTheThreeMessagesAndLoadsBackIntoAnotherInstrument)
{
    TempDir temp;
    Instrument source;
    Bytes sounds;
    std::array<vek::ui::Preset, 80> presets;
    source.withModel([&](vek::ui::Ui& ui) {
        // Channel 5 must show up in byte 4 of all three messages. The edits below give the bank
        // recognisable content: a name in sound 4, a flipped byte in the very last sound (the XOR
        // changes it whatever it held) and a preset name. The copies taken afterwards, under the
        // same lock, are what the file and the second instrument are compared with.
        ui.memory.baseChannel() = 5;
        setName(ui.memory.internalSounds[3], "BANK SOUND 4");
        ui.memory.internalSounds[79][100] ^= 0x11;
        ui.memory.presets[7].name = "SAVED PRESET 8  ";
        for (const auto& s : ui.memory.internalSounds)
            sounds.insert(sounds.end(), s.begin(), s.end());
        presets = ui.memory.presets;
        return 0;
    });
    RecordingMenu save(source.processor);
    const juce::File file = temp.dir.getChildFile("bank.syx");
    save.menu.saveSysexFile(file, vek::SysexFile::saveBank);
    EXPECT_TRUE(save.boxes.empty());

    const Bytes bytes = readBytes(file);
    ASSERT_EQ(bytes.size(), vek::kBankFileSize);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0xF0, 0x0F, 0x06, 0x00, 0x05, 0x03}));
    // The order is part of the format: the sounds as type 3, a short type 0 message, then the
    // presets' image as type 5. Comparing the whole file also rules out extra bytes between or
    // after them.
    const Bytes expected = cat({frame(5, 3, sounds), frame(5, 0, {0x07, 0x00, 0x00, 0x10, 0xD4, 0x50}),
                                frame(5, 5, vek::ui::makeAllDataImage(presets))});
    EXPECT_EQ(bytes, expected);

    // Into an instrument on base channel 0 with SysEx reception switched off.
    Instrument target;
    // With reception off, the load succeeds only if it switches reception on for itself. The check
    // after the load then makes sure that the user's setting was put back.
    target.withModel([](vek::ui::Ui& ui) {
        ui.memory.sysexEnabled() = 0;
        return 0;
    });
    // Shows that the target's preset 8 differs from the saved one beforehand; otherwise the
    // comparison at the end could pass without anything having been loaded.
    ASSERT_NE(target.withModel([](vek::ui::Ui& ui) { return ui.memory.presets[7]; }), presets[7]);
    RecordingMenu load(target.processor);
    load.menu.loadSysexFile(file);
    EXPECT_TRUE(load.boxes.empty()) << "no message on success";
    EXPECT_EQ(target.withModel([](vek::ui::Ui& ui) { return ui.memory.sysexEnabled(); }), 0)
        << "the reception setting is off again";
    // Let the model finish whatever its receive screens wait for.
    for (int step = 0; step < 50; ++step)
        target.withModel([](vek::ui::Ui& ui) {
            vek::ui::advance(ui, 100);
            return 0;
        });
    target.withModel([&](vek::ui::Ui& ui) {
        Bytes got;
        for (const auto& s : ui.memory.internalSounds)
            got.insert(got.end(), s.begin(), s.end());
        EXPECT_EQ(got, sounds) << "the 80 internal sounds";
        for (std::size_t i = 0; i < presets.size(); ++i)
            EXPECT_EQ(ui.memory.presets[i], presets[i]) << "preset " << i;
        // The file was written on channel 5 but arrived here, so the messages were moved to this
        // instrument's channel and its base channel was left alone.
        EXPECT_EQ(ui.memory.baseChannel(), 0);
        return 0;
    });
}

TEST(CardMenu, ASoundFileIsTheOneSoundDumpOfTheCurrentSound)
{
    TempDir temp;
    Instrument instrument;
    // Taken from the model before saving. No engine thread is running, so the model does not
    // change in between and the file must match this dump exactly, from header to F7.
    const Bytes dump = instrument.withModel([](vek::ui::Ui& ui) {
        std::string name;
        return vek::ui::makeSoundDump(ui, name);
    });
    RecordingMenu r(instrument.processor);
    const juce::File file = temp.dir.getChildFile("one.syx");
    r.menu.saveSysexFile(file, vek::SysexFile::saveSound);
    EXPECT_TRUE(r.boxes.empty());
    const Bytes bytes = readBytes(file);
    // One sound makes 415 bytes, and byte 5 is the message type: 2 for a single sound, where the
    // bank's sounds have 3.
    ASSERT_EQ(bytes.size(), 415u);
    EXPECT_EQ(bytes[5], 0x02);
    EXPECT_EQ(bytes, dump);
}

TEST(CardMenu, LoadingFeedsEveryMessageInFileOrderOnTheBaseChannelWithReceptionForcedOn)
{
    Instrument instrument;
    const auto [soundAt5, bank] = instrument.withModel([](vek::ui::Ui& ui) {
        std::string name;
        // The base channel is 5 only while the sound is dumped, so that dump carries channel 5 and
        // the bank file channel 0. Reception is switched off last and stays off, the starting
        // state for each case below.
        ui.memory.baseChannel() = 5;
        Bytes sound = vek::ui::makeSoundDump(ui, name);
        ui.memory.baseChannel() = 0;
        Bytes bankFile = vek::makeBankFile(ui);
        ui.memory.sysexEnabled() = 0;
        return std::pair{sound, bankFile};
    });
    const auto bankMessages = vek::splitSysexMessages(bank.data(), bank.size());
    ASSERT_EQ(bankMessages.size(), 3u);
    Bytes soundAt0 = soundAt5;
    // Byte 4 is the channel, so this is the dump as it should arrive after being moved to base
    // channel 0. The truncated pair only lacks the final F7.
    soundAt0[4] = 0;
    const Bytes foreign{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const Bytes truncated(soundAt5.begin(), soundAt5.end() - 1);
    const Bytes truncatedAt0(soundAt0.begin(), soundAt0.end() - 1);

    struct Case
    {
        const char* what;
        Bytes file;
        std::vector<Bytes> received;
    };
    // In the first case 0x01 0x02 0xF7 is skipped and four messages arrive: the sound, then the
    // bank's three, which are on channel 0 already. In the second the cut dump is still moved to
    // channel 0 and passed on without its F7. The foreign message keeps its byte 4, 0x12.
    const Case cases[] = {
        {"a sound on channel 5, stray bytes, then a bank",
         cat({soundAt5, {0x01, 0x02, 0xF7}, bank}),
         {soundAt0, bankMessages[0], bankMessages[1], bankMessages[2]}},
        {"the last message lacks its F7", cat({{0x7F}, soundAt5, truncated}), {soundAt0, truncatedAt0}},
        {"another manufacturer's message is passed on unchanged", foreign, {foreign}},
        {"no F0 at all", {0x00, 0x01, 0xF7}, {}},
    };
    for (const auto& c : cases)
    {
        TempDir temp;
        const juce::File file = temp.dir.getChildFile("in.syx");
        writeBytes(file, c.file);
        RecordingMenu r(instrument.processor);
        std::vector<Bytes> received;
        std::vector<int> enabledDuring;
        // Takes the place of the model's own receiver, so the dumps are recorded but not applied
        // and the cases can share one instrument. Each message is copied, and the reception
        // setting is noted at the moment of the call.
        r.menu.receiveMessage = [&](vek::ui::Ui& ui, const unsigned char* m, int size) {
            received.emplace_back(m, m + size);
            enabledDuring.push_back(ui.memory.sysexEnabled());
        };
        r.menu.loadSysexFile(file);
        EXPECT_TRUE(r.boxes.empty()) << c.what;
        EXPECT_EQ(received, c.received) << c.what;
        // One entry of 1 per message: reception was on for each of them, not just the first. A
        // file without any F0 gives two empty vectors.
        EXPECT_EQ(enabledDuring, std::vector<int>(c.received.size(), 1)) << c.what;
        EXPECT_EQ(instrument.withModel([](vek::ui::Ui& ui) { return ui.memory.sysexEnabled(); }), 0) << c.what;
    }
}

TEST(CardMenu, AnotherManufacturersFileChangesNothing)
{
    TempDir temp;
    Instrument instrument;
    // A bank file serves as a snapshot of the sounds and presets. receiveMessage is left in place
    // here, so the foreign messages really reach the model's receiver, which has to ignore them.
    const auto before = instrument.withModel([](vek::ui::Ui& ui) { return vek::makeBankFile(ui); });
    const juce::File file = temp.dir.getChildFile("foreign.syx");
    writeBytes(file, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, 0xF0, 0x43, 0x00, 0xF7});
    RecordingMenu r(instrument.processor);
    r.menu.loadSysexFile(file);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(instrument.withModel([](vek::ui::Ui& ui) { return vek::makeBankFile(ui); }), before);
}

TEST(CardMenu, SavesGetTheSyxExtensionAndReplaceAnExistingFileWhole)
{
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // A missing extension is added and a different one replaced, while .SYX already counts as
    // right and keeps its capitals.
    const Case cases[] = {
        {"bank", "bank.syx"}, {"bank.SYX", "bank.SYX"}, {"bank.txt", "bank.syx"}, {"bank.syx", "bank.syx"}};
    Instrument instrument;
    for (const auto& c : cases)
    {
        TempDir temp;
        RecordingMenu r(instrument.processor);
        r.menu.saveSysexFile(temp.dir.getChildFile(c.chosen), vek::SysexFile::saveBank);
        EXPECT_TRUE(r.boxes.empty()) << c.chosen;
        const auto files = temp.dir.findChildFiles(juce::File::findFiles, false);
        // Exactly one file also proves that nothing was written under the chosen name, such as an
        // empty bank.txt beside bank.syx.
        ASSERT_EQ(files.size(), 1) << c.chosen;
        EXPECT_EQ(files[0].getFileName(), c.written);
        EXPECT_EQ(files[0].getSize(), static_cast<juce::int64>(vek::kBankFileSize));
    }

    // Over a longer file the chooser already asked about: nothing of the old file is left.
    TempDir temp;
    const juce::File existing = temp.dir.getChildFile("bank.syx");
    // Far longer than the 415 bytes of a sound: writing over the start without cutting the file
    // would leave its size at 100000.
    writeBytes(existing, Bytes(100000, 0x5A));
    RecordingMenu r(instrument.processor);
    r.menu.saveSysexFile(existing, vek::SysexFile::saveSound);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(readBytes(existing).size(), 415u);
    EXPECT_EQ(temp.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "no temporary left";
}

TEST(CardMenu, AnExistingFileReachedOnlyThroughTheAddedExtensionIsReplacedOnlyAfterAsking)
{
    Instrument instrument;
    for (const int answer : {0, 1})
    {
        TempDir temp;
        // The user picks bank.txt, which does not exist, so the chooser had no reason to warn. The
        // write would go to bank.syx, which does, and the menu has to ask for itself.
        const juce::File existing = temp.dir.getChildFile("bank.syx");
        const Bytes old(1000, 0x33);
        writeBytes(existing, old);
        RecordingMenu r(instrument.processor);
        r.menu.saveSysexFile(temp.dir.getChildFile("bank.txt"), vek::SysexFile::saveBank);
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].getTitle(), "Nuv");
        EXPECT_TRUE(r.boxes[0].getMessage().contains("bank.syx")) << r.boxes[0].getMessage();
        EXPECT_EQ(r.boxes[0].getNumButtons(), 2);
        EXPECT_EQ(readBytes(existing), old) << "nothing written before the answer";
        ASSERT_TRUE(r.boxDone);
        // saveSysexFile has returned by now, and the write waits for this call. Answer 1 replaces
        // the 1000 old bytes with the bank; 0 leaves them as they were.
        r.boxDone(answer);
        EXPECT_EQ(readBytes(existing).size(), answer == 1 ? vek::kBankFileSize : old.size()) << answer;
        EXPECT_FALSE(temp.dir.getChildFile("bank.txt").exists());
    }
}

TEST(CardMenu, FailuresShowTheErrorBoxAndCancelledChoosersNothing)
{
    TempDir temp;
    const juce::File good = temp.dir.getChildFile("good.syx");
    // Readable and well formed, so when the load with this file fails, the stopped engine is the
    // only reason.
    writeBytes(good, {0xF0, 0x41, 0xF7});
    const juce::File huge = temp.dir.getChildFile("huge.syx");
    writeBytes(huge, {0xF0});
    // Grows the one-byte file to a single byte over the limit without writing the data out, which
    // tests the boundary itself and stays quick.
    std::filesystem::resize_file(huge.getFullPathName().toStdString(),
                                 static_cast<std::uintmax_t>(vek::kMaxSysexFileSize) + 1);
    const juce::File folder = temp.dir.getChildFile("folder.syx");
    folder.createDirectory();
    // The parent folder is never made: a save has to report the failure and not create the folder.
    const juce::File unwritable = temp.dir.getChildFile("missing").getChildFile("x.syx");

    struct Case
    {
        const char* what;
        bool running;
        bool load;
        juce::File file;
        vek::SysexFile kind;
        juce::String box; // empty: none
    };
    // A cancelled chooser hands back an empty juce::File, which must stay silent. /dev/zero needs
    // a case of its own because it reports no useful size: a check of the size beforehand would
    // let it through, and reading to its end would never finish.
    const Case cases[] = {
        {"load cancelled", true, true, juce::File(), vek::SysexFile::load, {}},
        {"save cancelled", true, false, juce::File(), vek::SysexFile::saveBank, {}},
        {"load, engine not running", false, true, good, vek::SysexFile::load,
         "Could not read " + good.getFullPathName()},
        {"load, missing file", true, true, temp.dir.getChildFile("none.syx"), vek::SysexFile::load,
         "Could not read " + temp.dir.getChildFile("none.syx").getFullPathName()},
        {"load, a folder", true, true, folder, vek::SysexFile::load, "Could not read " + folder.getFullPathName()},
        {"load, over the size limit", true, true, huge, vek::SysexFile::load,
         "Could not read " + huge.getFullPathName()},
        {"load, a device that never ends", true, true, juce::File("/dev/zero"), vek::SysexFile::load,
         "Could not read /dev/zero"},
        {"save, engine not running", false, false, temp.dir.getChildFile("off.syx"), vek::SysexFile::saveBank,
         "Could not write " + temp.dir.getChildFile("off.syx").getFullPathName()},
        {"save, folder missing", true, false, unwritable, vek::SysexFile::saveSound,
         "Could not write " + unwritable.getFullPathName()},
    };
    for (const auto& c : cases)
    {
        Instrument instrument(c.running);
        const auto before = instrument.withModel([](vek::ui::Ui& ui) { return vek::makeBankFile(ui); });
        RecordingMenu r(instrument.processor);
        int received = 0;
        r.menu.receiveMessage = [&](vek::ui::Ui&, const unsigned char*, int) { ++received; };
        if (c.load)
            r.menu.loadSysexFile(c.file);
        else
            r.menu.saveSysexFile(c.file, c.kind);
        if (c.box.isEmpty())
            EXPECT_TRUE(r.boxes.empty()) << c.what;
        else
        {
            // Fatal, because the lines after it read boxes[0]. The comparison demands exactly one
            // box with exactly this text.
            ASSERT_EQ(r.boxMessages(), std::vector<juce::String>{c.box}) << c.what;
            EXPECT_EQ(r.boxes[0].getTitle(), "Nuv");
            EXPECT_EQ(r.boxes[0].getIconType(), juce::MessageBoxIconType::WarningIcon);
            ASSERT_EQ(r.boxes[0].getNumButtons(), 1);
            EXPECT_EQ(r.boxes[0].getButtonText(0), "OK");
        }
        // A refused file must not be fed in part: no message arrives, and the snapshot taken
        // before the call still matches.
        EXPECT_EQ(received, 0) << c.what;
        EXPECT_EQ(instrument.withModel([](vek::ui::Ui& ui) { return vek::makeBankFile(ui); }), before) << c.what;
    }
    EXPECT_FALSE(temp.dir.getChildFile("off.syx").exists()) << "no file without a running engine";
}

TEST(CardMenu, TheEditorsCardSlotOpensTheMenuAndItsChooserGoesThroughTheEditor)
{
    Instrument instrument;
    VEKAudioProcessorEditor editor(instrument.processor);
    // Replaces the ROM request's chooser with one that does nothing, so that the editor cannot
    // open a real file dialog during the test.
    editor.getRomRequest().launchChooser = [](juce::FileChooser&, const vek::RomRequest::ChooserSettings&,
                                              std::function<void(const juce::FileChooser&)>) {};
    auto& menu = editor.getCardMenu();
    int menus = 0;
    std::vector<juce::String> titles;
    std::function<void(const juce::FileChooser&)> done;
    menu.showMenu = [&](juce::PopupMenu) { ++menus; };
    menu.launchChooser = [&](juce::FileChooser& c, const vek::CardMenu::ChooserSettings& s,
                             std::function<void(const juce::FileChooser&)> d) {
        titles.push_back(s.title);
        done = std::move(d);
        EXPECT_EQ(c.getResult(), juce::File());
    };
    ASSERT_TRUE(editor.getPanel().onCardClicked);
    // Goes through the panel's own callback, as a click on the card slot would. It shows one menu
    // and opens no chooser, so the single title checked below comes from chooseSysexFile alone.
    editor.getPanel().onCardClicked();
    EXPECT_EQ(menus, 1);
    editor.chooseSysexFile(VEKAudioProcessorEditor::SysexFile::saveSound);
    EXPECT_EQ(titles, std::vector<juce::String>{"Save Sound as SysEx"});
    ASSERT_TRUE(done);
}
