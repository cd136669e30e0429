/*
 * Exercises the ROM request against a real processor, with synthetic images in temporary folders
 * and no visible dialogs. RecordingRequest replaces the chooser and the message box with hooks
 * that keep their arguments and completion callbacks; the tests play the user by calling those
 * callbacks or by handing a folder straight to installRomsFrom. Outcomes are read from the
 * processor, the ROM folder and the recorded lists. Installing is checked as soon as the call
 * returns, while the engine start is awaited, and the engine's `ui` memory is touched under
 * `engineMutex`.
 */
#include <gtest/gtest.h>

#include "tests/support/Eventually.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "editor/RomRequest.h"
#include "ui/Ui.h"
#include "ui/UiState.h"
#include "processor/VEKAudioProcessor.h"
#include "testrom/SyntheticRomSet.h"
#include "vek/RomCheckValues.h"

using namespace std::chrono_literals;
using vek::test::eventually;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A temporary folder, removed with everything in it.
struct TempDir
{
    // createTempFile only picks an unused name, so the constructor still has to create the folder.
    juce::File dir = juce::File::createTempFile("vek-romreq");
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
};

// The fatal assertion leaves only this helper, not the calling test, and it compiles only because
// the return type is void.
void writeBytes(const juce::File& f, const std::vector<std::uint8_t>& data)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE(f.replaceWithData(data.data(), data.size()));
}

Bytes readBytes(const juce::File& f)
{
    // An unreadable file comes back as an empty vector, so a comparison with a ROM image fails
    // normally.
    juce::MemoryBlock b;
    if (!f.loadFileAsData(b))
        return {};
    const auto* d = static_cast<const std::uint8_t*>(b.getData());
    return Bytes(d, d + b.getSize());
}

// The synthetic set as a user might keep it: two loose images under other names, the other two
// inside a zip archive one folder down. With `slots` < 4 only that many images are there.
void fillSourceFolder(const juce::File& folder, const vek::testrom::SyntheticRomSet& set, int slots = 4)
{
    const auto images = set.slots();
    if (slots > 0)
        writeBytes(folder.getChildFile("hi.rom"), *images[0]);
    if (slots > 1)
        writeBytes(folder.getChildFile("lo.rom"), *images[1]);
    juce::ZipFile::Builder zip;
    // With `slots` = 3 this runs once, for image 2, and image 3 is left out. With 2 or fewer it
    // adds nothing and no archive is written.
    for (int s = 2; s < slots; ++s)
    {
        const auto* image = images[static_cast<std::size_t>(s)];
        // The builder takes ownership of the stream, and `true` makes the stream keep its own copy
        // of the image.
        zip.addEntry(new juce::MemoryInputStream(image->data(), image->size(), true), 9,
                     s == 2 ? "wave/a.bin" : "wave/b.bin", juce::Time());
    }
    if (slots > 2)
    {
        const juce::File archive = folder.getChildFile("sub").getChildFile("waves.zip");
        archive.getParentDirectory().createDirectory();
        juce::FileOutputStream out(archive);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(zip.writeToStream(out, nullptr));
    }
}

// Builds a state record by hand: 8 fixed bytes, the chunk size in 4 bytes, the chunk, then four
// 4-byte integers. The chunk therefore starts at byte 12 and 16 bytes follow it, so a chunk of one
// byte gives a record of 29.
Bytes stateRecordWithChunk(const Bytes& chunk)
{
    Bytes b{'2', 'K', 'E', 'V', 0x00, 0x00, 0x80, 0x3F};
    // Least significant byte first: 32 is appended as 20 00 00 00 in hex.
    auto putInt = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    putInt(static_cast<std::uint32_t>(chunk.size()));
    b.insert(b.end(), chunk.begin(), chunk.end());
    putInt(32);
    putInt(0);
    putInt(0);
    putInt(1);
    return b;
}

// A request whose chooser and box only record what they were asked to show.
struct RecordingRequest
{
    // The hooks capture `this`, so the object must stay where it was constructed.
    explicit RecordingRequest(VEKAudioProcessor& p) : request(std::make_unique<vek::RomRequest>(p))
    {
        request->launchChooser = [this](juce::FileChooser&, const vek::RomRequest::ChooserSettings& settings,
                                        std::function<void(const juce::FileChooser&)> done) {
            // Only records; the test decides later whether and when `done` runs.
            choosersShown.push_back(settings);
            chooserDone = std::move(done);
        };
        request->showMessageBox = [this](const juce::MessageBoxOptions& options, std::function<void(int)> done) {
            boxes.push_back(options);
            boxDone = std::move(done);
        };
    }

    // Held by pointer so that a test can destroy the request while its recorded callbacks live on.
    std::unique_ptr<vek::RomRequest> request;
    std::vector<vek::RomRequest::ChooserSettings> choosersShown;
    std::function<void(const juce::FileChooser&)> chooserDone;
    std::vector<juce::MessageBoxOptions> boxes;
    std::function<void(int)> boxDone;
};

// Runs the message loop until the condition holds (bounded).
template <typename Fn>
bool pumpUntil(Fn&& condition, int limitMs = 5000)
{
    // The condition is tested before the deadline, so one that already holds returns true without
    // dispatching anything, and one fulfilled during the last 5 ms slice still counts.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limitMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// The names the images are stored under, in slot order.
const char* const kStoredNames[4] = {"vek-102-upper.bin", "vek-102-lower.bin", "zif-u25.bin", "zif-u26.bin"};

} // namespace

TEST(RomRequest, AFolderOfRenamedAndZippedImagesIsStoredLoadedAndStartsWithThePendingChunk)
{
    const auto set = vek::testrom::makeSyntheticRomSet();
    TempDir source, romHome;
    fillSourceFolder(source.dir, set);
    const juce::File romFolder = romHome.dir.getChildFile("roms"); // not there yet

    // A state saved by an instrument whose memory differs from the factory state.
    Bytes saved;
    {
        TempDir earlier;
        fillSourceFolder(earlier.dir, set);
        VEKAudioProcessor before(earlier.dir.getChildFile("roms"));
        RecordingRequest setUp(before);
        setUp.request->installRomsFrom(earlier.dir);
        // The engine starts asynchronously, so its memory is edited only once it reports running.
        ASSERT_TRUE(eventually([&] { return before.engineRunning.load(); }));
        {
            // The inner scope releases the mutex before the state is saved.
            const std::lock_guard<std::mutex> lock(before.engineMutex);
            before.ui->memory.presets[7].name = "SAVED PRESET 8  ";
        }
        juce::MemoryBlock block;
        before.getStateInformation(block);
        const auto* d = static_cast<const std::uint8_t*>(block.getData());
        saved.assign(d, d + block.getSize());
    }
    // 28 is the 12 bytes before the chunk plus the 16 after it. A larger record has a non-empty
    // chunk, which also keeps the iterator range below valid.
    ASSERT_GT(saved.size(), 28u);
    const Bytes chunk(saved.begin() + 12, saved.end() - 16);

    VEKAudioProcessor p(romFolder);
    ASSERT_FALSE(p.areRomsLoaded());
    // State arrives while there are no ROMs, so the chunk has to wait in `pendingUiState` until
    // the images are installed.
    p.setStateInformation(saved.data(), static_cast<int>(saved.size()));
    ASSERT_EQ(p.pendingUiState, chunk);

    RecordingRequest r(p);
    r.request->installRomsFrom(source.dir);

    EXPECT_TRUE(r.boxes.empty()) << "success ends without a message";
    ASSERT_TRUE(p.areRomsLoaded());
    const auto images = set.slots();
    for (std::size_t s = 0; s < 4; ++s)
        EXPECT_EQ(readBytes(romFolder.getChildFile(kStoredNames[s])), *images[s]) << kStoredNames[s];
    EXPECT_EQ(p.firmwareImage(), set.firmware());

    EXPECT_EQ(p.startedChunk(), chunk) << "the engine starts from the chunk that waited";
    EXPECT_TRUE(p.pendingUiState.empty()) << "consumed exactly once";
    ASSERT_TRUE(eventually([&] { return p.engineRunning.load(); }));
    {
        const std::lock_guard<std::mutex> lock(p.engineMutex);
        EXPECT_EQ(p.ui->memory.presets[7].name, "SAVED PRESET 8  ") << "the saved memory, not the factory's";
    }
    juce::MemoryBlock state;
    p.getStateInformation(state);
    Bytes expected;
    {
        const std::lock_guard<std::mutex> lock(p.engineMutex);
        expected = vek::ui::writeUiState(p.ui->memory);
    }
    // Guards the memcmp, which starts at byte 12 and must not run past the block.
    ASSERT_GE(state.getSize(), 28u + expected.size());
    EXPECT_EQ(0, std::memcmp(static_cast<const char*>(state.getData()) + 12, expected.data(), expected.size()))
        << "the state now comes from the model";

    // A second result after the ROMs are loaded does nothing: nothing is written again.
    for (const char* name : kStoredNames)
        romFolder.getChildFile(name).deleteFile();
    // The source folder is still complete, so the stored files, deleted just before, would
    // reappear if the request did its work again.
    r.request->installRomsFrom(source.dir);
    EXPECT_TRUE(r.boxes.empty());
    for (const char* name : kStoredNames)
        EXPECT_FALSE(romFolder.getChildFile(name).exists()) << name;
    EXPECT_TRUE(p.engineRunning.load());
}

TEST(RomRequest, AnIncompleteFolderShowsTheWarningWhoseFirstButtonAsksAgain)
{
    const auto set = vek::testrom::makeSyntheticRomSet();
    TempDir source, romHome;
    // Three slots: two loose images and one in the archive; the image of slot 3 is missing.
    fillSourceFolder(source.dir, set, 3);
    VEKAudioProcessor p(romHome.dir);
    RecordingRequest r(p);

    r.request->askForRoms();
    ASSERT_EQ(r.choosersShown.size(), 1u);
    // This reference is good only until another chooser is recorded, because push_back may move
    // the elements.
    const auto& settings = r.choosersShown[0];
    EXPECT_EQ(settings.title, "Select the folder containing the Vek ROMs");
    EXPECT_EQ(settings.start, juce::File::getSpecialLocation(juce::File::userHomeDirectory));
    EXPECT_TRUE(settings.pattern.isEmpty());
    EXPECT_EQ(settings.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);
    ASSERT_NE(r.request->chooser(), nullptr);

    r.request->installRomsFrom(source.dir);
    ASSERT_EQ(r.boxes.size(), 1u);
    const auto& box = r.boxes[0];
    EXPECT_EQ(box.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(box.getTitle(), "Vek ROMs not found");
    EXPECT_EQ(box.getMessage(), "The folder must contain vek-102-upper.bin, vek-102-lower.bin, zif-u25.bin and "
                                "zif-u26.bin (loose or in a zip).");
    ASSERT_EQ(box.getNumButtons(), 2);
    // Button positions differ from result codes: the button at position 0 answers 1 and the one at
    // position 1 answers 0, as the boxDone calls below use them.
    EXPECT_EQ(box.getButtonText(0), "Choose Again");
    EXPECT_EQ(box.getButtonText(1), "Cancel");
    EXPECT_EQ(box.getAssociatedComponent(), nullptr);
    EXPECT_FALSE(p.areRomsLoaded());
    EXPECT_FALSE(romHome.dir.getChildFile("vek-102-upper.bin").exists()) << "nothing stored from a partial set";

    // "Cancel" (0) ends the request; "Choose Again" (1) opens the chooser once more.
    r.boxDone(0);
    EXPECT_EQ(r.choosersShown.size(), 1u);
    r.boxDone(1);
    EXPECT_EQ(r.choosersShown.size(), 2u);
    EXPECT_FALSE(p.areRomsLoaded());

    // The box outliving its request (the editor closed) does nothing.
    auto late = r.boxDone;
    // Destroying the request must disarm the copied callback; otherwise the answer 1 would record
    // a third chooser.
    r.request.reset();
    late(1);
    EXPECT_EQ(r.choosersShown.size(), 2u);
}

TEST(RomRequest, ACancelledChooserChangesNothingAndShowsNoBox)
{
    TempDir romHome;
    VEKAudioProcessor p(romHome.dir);
    const Bytes saved = stateRecordWithChunk({'c'});
    p.setStateInformation(saved.data(), static_cast<int>(saved.size()));
    RecordingRequest r(p);

    r.request->askForRoms();
    // Calling an empty std::function throws, so the test stops here if no callback was captured.
    ASSERT_TRUE(r.chooserDone);
    // The chooser's own result: nothing chosen.
    r.chooserDone(*r.request->chooser());
    // An empty File is what a JUCE chooser returns when nothing was picked; passing it directly
    // covers the same case without the callback.
    r.request->installRomsFrom(juce::File());
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_FALSE(p.areRomsLoaded());
    EXPECT_EQ(p.pendingUiState, Bytes{'c'});
    EXPECT_EQ(romHome.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST(RomRequest, AStoreThatCannotBeWrittenEndsInTheWarningAndKeepsThePendingChunk)
{
    const auto set = vek::testrom::makeSyntheticRomSet();
    TempDir source, romHome;
    fillSourceFolder(source.dir, set);
    // The ROM folder's path runs through a regular file, so no image can be written there.
    const juce::File blocker = romHome.dir.getChildFile("file");
    // The ROM folder becomes `file/roms` below a one-byte regular file, so creating it must fail
    // although all four images are found.
    writeBytes(blocker, {1});
    VEKAudioProcessor p(blocker.getChildFile("roms"));
    const Bytes saved = stateRecordWithChunk({'k'});
    p.setStateInformation(saved.data(), static_cast<int>(saved.size()));
    RecordingRequest r(p);

    r.request->installRomsFrom(source.dir);
    EXPECT_EQ(r.boxes.size(), 1u);
    EXPECT_FALSE(p.areRomsLoaded());
    EXPECT_FALSE(p.engineRunning.load());
    // The chunk is used up by a successful start, so after a failed store it must still be
    // waiting.
    EXPECT_EQ(p.pendingUiState, Bytes{'k'});
}

TEST(RomRequest, AnEditorOpeningWithoutRomsAsksFromTheMessageLoop)
{
    TempDir romHome;
    VEKAudioProcessor p(romHome.dir);
    RecordingRequest r(p);
    r.request->askForRomsIfMissing();
    EXPECT_TRUE(r.choosersShown.empty()) << "not inside the call";
    ASSERT_TRUE(pumpUntil([&] { return !r.choosersShown.empty(); }));
    EXPECT_EQ(r.choosersShown.size(), 1u);

    // Closed before its step ran: nothing is asked.
    r.request->askForRomsIfMissing();
    r.request.reset();
    // An event that must not happen cannot be waited for, so the loop runs for a fixed 50 ms to
    // give a leftover step its chance.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(r.choosersShown.size(), 1u);

    // With ROMs there is nothing to ask.
    const auto set = vek::testrom::makeSyntheticRomSet();
    TempDir source;
    fillSourceFolder(source.dir, set);
    VEKAudioProcessor loaded(source.dir.getChildFile("roms"));
    RecordingRequest withRoms(loaded);
    withRoms.request->installRomsFrom(source.dir);
    ASSERT_TRUE(loaded.areRomsLoaded());
    // Same wait as above, but here the request is alive and the loaded ROMs are the reason for
    // silence.
    withRoms.request->askForRomsIfMissing();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(withRoms.choosersShown.empty());
}
