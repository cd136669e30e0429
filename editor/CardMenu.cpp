/*
 * Moves SysEx data between files and the synthesizer's model. A menu choice opens a chooser, whose
 * answer arrives later in loadSysexFile or saveSysexFile. Loading splits the file into messages
 * and feeds them one by one to receiveMessage; saving may first ask about replacing a file and
 * ends in writeFile, which builds the bytes and stores them. The callbacks given to the menu,
 * chooser and replace box hold weak references, so an answer that comes after this object is gone
 * does nothing. File access stays outside engineMutex, which is held just while the model is used.
 */
#include "editor/CardMenu.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "processor/VEKAudioProcessor.h"
#include "ui/PresetRecord.h"
#include "ui/Sysex.h"
#include "ui/Ui.h"

namespace vek {

namespace {

constexpr const char* kBoxTitle = "Nuv";
constexpr int kWriteBufferSize = 16384;
constexpr std::array<std::uint8_t, 6> kAllPresetsAnnouncement{0x07, 0x00, 0x00, 0x10, 0xD4, 0x50};

juce::String defaultName(SysexFile kind) { return kind == SysexFile::saveSound ? "Nuv Sound" : "Nuv"; }

} // namespace

const char* sysexChooserTitle(SysexFile kind)
{
    switch (kind)
    {
    case SysexFile::load: return "Load SysEx";
    case SysexFile::saveBank: return "Save Bank as SysEx";
    case SysexFile::saveSound: return "Save Sound as SysEx";
    }
    // Reached only by a value outside the enum, since each listed kind returns above.
    return "Load SysEx";
}

void forEachSysexMessage(const std::uint8_t* data, std::size_t size,
                         const std::function<void(const std::uint8_t*, const std::uint8_t*)>& visit)
{
    // Null data yields no messages, whatever size says.
    if (data == nullptr)
        return;
    const std::uint8_t* const end = data + size;
    const std::uint8_t* p = std::find(data, end, std::uint8_t{0xF0});
    while (p != end)
    {
        // The search starts after the F0, and q + 1 takes the F7 into the message. For 01 F0 05 F7
        // F0 07, visit gets F0 05 F7 and then F0 07, which has no end byte.
        const std::uint8_t* q = std::find(p + 1, end, std::uint8_t{0xF7});
        visit(p, q == end ? end : q + 1);
        // The next message starts at the next F0 at or after the end byte.
        p = q == end ? end : std::find(q, end, std::uint8_t{0xF0});
    }
}

std::vector<std::vector<std::uint8_t>> splitSysexMessages(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::vector<std::uint8_t>> messages;
    // Each range is copied, so the result stays valid after data is freed.
    forEachSysexMessage(data, size,
                        [&messages](const std::uint8_t* b, const std::uint8_t* e) { messages.emplace_back(b, e); });
    return messages;
}

void retargetChannel(std::vector<std::uint8_t>& message, std::uint8_t channel)
{
    // The size test comes first, so bytes 1, 2 and 4 exist before they are touched. A channel of
    // 0x13 is stored as 3.
    if (message.size() >= 6 && message[1] == 0x0F && message[2] == 0x06)
        message[4] = static_cast<std::uint8_t>(channel & 0x0F);
}

// Reads the model several times, so the caller must hold engineMutex throughout for the three
// parts to agree.
std::vector<std::uint8_t> makeBankFile(const ui::Ui& model)
{
    const int channel = model.memory.baseChannel();
    const auto image = ui::makeAllDataImage(model);

    std::vector<std::uint8_t> file = ui::makeSoundBankDump(model);
    const auto command = ui::makeSysex(channel, 0, kAllPresetsAnnouncement.data(),
                                       kAllPresetsAnnouncement.data() + kAllPresetsAnnouncement.size());
    const auto all = ui::makeSysex(channel, 5, image.data(), image.data() + image.size());
    file.insert(file.end(), command.begin(), command.end());
    file.insert(file.end(), all.begin(), all.end());
    return file;
}

juce::String soundFileName(const std::string& soundName)
{
    // Trimming comes first, so a name of spaces alone ends up empty and takes the default.
    const juce::String legal = juce::File::createLegalFileName(juce::String(soundName).trim());
    return legal.isEmpty() ? defaultName(SysexFile::saveSound) : legal;
}

juce::File withSysexExtension(const juce::File& chosen)
{
    if (chosen.getFileExtension().equalsIgnoreCase(".syx"))
        return chosen;
    // An extension already there is replaced, not extended: "a.mid" and "a" both become "a.syx",
    // while "A.SYX" is returned as it is above.
    return chosen.withFileExtension("syx");
}

bool readSysexFile(const juce::File& file, std::vector<std::uint8_t>& out)
{
    // A later failure can leave part of the file in out, so its content counts only when the
    // result is true.
    out.clear();
    // Only a regular file: a device never ends and opening a pipe waits for a writer.
    std::error_code error;
    const std::filesystem::path path(file.getFullPathName().toStdString());
    // With an error_code, a missing path or a failed lookup ends in false here instead of an
    // exception.
    if (!std::filesystem::is_regular_file(path, error) || error)
        return false;
    if (file.getSize() > kMaxSysexFileSize)
        return false;
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    // Bounded whatever the size claims: at most one byte past the limit is read.
    std::array<std::uint8_t, 65536> chunk{};
    while (true)
    {
        const int got = in.read(chunk.data(), static_cast<int>(chunk.size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        // A short read fills only the first got bytes of chunk; the rest is left from the pass
        // before and must not be appended.
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        if (static_cast<std::int64_t>(out.size()) > kMaxSysexFileSize)
            return false;
    }
    // A failed read can look like the end of the file, so the stream's status decides the result.
    return in.getStatus().wasOk();
}

// Keeps references to both arguments, so the processor and the chooser holder must outlive this
// object. The four hooks get working defaults here and can be replaced afterwards.
CardMenu::CardMenu(VEKAudioProcessor& p, std::unique_ptr<juce::FileChooser>& chooserHolder)
    : processor(p), chooser(chooserHolder)
{
    showMenu = [](juce::PopupMenu menu) { menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition()); };
    launchChooser = [](juce::FileChooser& c, const ChooserSettings& settings,
                       std::function<void(const juce::FileChooser&)> done) {
        c.launchAsync(settings.flags, std::move(done));
    };
    showMessageBox = [](const juce::MessageBoxOptions& options, std::function<void(int)> done) {
        juce::AlertWindow::showAsync(options, std::move(done));
    };
    receiveMessage = [](ui::Ui& model, const unsigned char* message, int size) { ui::receive(model, message, size); };
}

CardMenu::~CardMenu() = default;

juce::PopupMenu CardMenu::makeMenu()
{
    // Sampled once while the menu is built, so ROMs loaded while it is open do not enable its
    // items.
    const bool enabled = processor.romsLoaded.load();
    juce::WeakReference<CardMenu> self(this);
    // The action runs after makeMenu has returned, so it captures the weak reference and the kind
    // by value.
    auto choose = [self](SysexFile kind) {
        return [self, kind] {
            if (auto* menu = self.get())
                menu->chooseSysexFile(kind);
        };
    };
    juce::PopupMenu menu;
    menu.addItem(kLoadSysexItem, enabled, false, choose(SysexFile::load));
    menu.addSeparator();
    menu.addItem(kSaveBankItem, enabled, false, choose(SysexFile::saveBank));
    menu.addItem(kSaveSoundItem, enabled, false, choose(SysexFile::saveSound));
    return menu;
}

void CardMenu::showCardMenu() { showMenu(makeMenu()); }

void CardMenu::chooseSysexFile(SysexFile kind)
{
    juce::String name = defaultName(kind);
    // With the engine stopped, the default name stands.
    if (kind == SysexFile::saveSound && processor.engineRunning.load())
    {
        std::string soundName;
        {
            // The dump's bytes are dropped: makeSoundDump is called here for the name it stores in
            // soundName. Without a model soundName stays empty, and soundFileName then supplies
            // the default.
            const std::lock_guard<std::mutex> lock(processor.engineMutex);
            if (processor.ui != nullptr)
                ui::makeSoundDump(*processor.ui, soundName);
        }
        name = soundFileName(soundName);
    }

    ChooserSettings settings;
    settings.title = sysexChooserTitle(kind);
    // A fresh home may have no documents folder, and a file proposed inside a missing folder
    // cannot be written.
    auto folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    if (!folder.isDirectory())
        folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    settings.start = folder.getChildFile(name + ".syx");
    settings.pattern = kSysexPattern;
    settings.flags = kind == SysexFile::load
                         ? juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                         : juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                               | juce::FileBrowserComponent::warnAboutOverwriting;

    // The chooser must live until its answer arrives, so it goes into the holder and not into a
    // local variable. The assignment also destroys the previous chooser.
    chooser = std::make_unique<juce::FileChooser>(settings.title, settings.start, settings.pattern);
    juce::WeakReference<CardMenu> self(this);
    launchChooser(*chooser, settings, [self, kind](const juce::FileChooser& c) {
        auto* menu = self.get();
        if (menu == nullptr)
            return;
        if (kind == SysexFile::load)
            menu->loadSysexFile(c.getResult());
        else
            menu->saveSysexFile(c.getResult(), kind);
    });
}

void CardMenu::loadSysexFile(const juce::File& chosen)
{
    // A cancelled chooser answers with an empty file, which ends here without an error box.
    if (chosen.getFullPathName().isEmpty())
        return;
    std::vector<std::uint8_t> data;
    // The engine is tested first, so when it is stopped the file is not opened and the user gets
    // the same error box as for an unreadable file.
    if (!processor.engineRunning.load() || !readSysexFile(chosen, data))
    {
        showError(kCouldNotRead + chosen.getFullPathName());
        return;
    }
    // Read outside the lock: the engine thread waits only while the model is fed. Each message
    // is copied into one reused buffer, so a file of many tiny messages costs no more memory.
    const std::lock_guard<std::mutex> lock(processor.engineMutex);
    // Tested under the lock, because engineRunning was read before the lock was taken.
    if (processor.ui == nullptr)
        return;
    ui::Ui& model = *processor.ui;
    // Received even with SysEx reception off in the settings; the engine thread never sees the
    // forced value, because it is restored before the lock goes.
    const std::uint8_t saved = model.memory.sysexEnabled();
    model.memory.sysexEnabled() = 1;
    std::vector<std::uint8_t> message;
    forEachSysexMessage(data.data(), data.size(), [&](const std::uint8_t* begin, const std::uint8_t* end) {
        message.assign(begin, end);
        // Each message's channel is the base channel at its turn: a dump earlier in the file may
        // have changed it.
        retargetChannel(message, model.memory.baseChannel());
        receiveMessage(model, message.data(), static_cast<int>(message.size()));
    });
    // Written back after the last message, so a value that one of them stored in this setting is
    // overwritten too.
    model.memory.sysexEnabled() = saved;
}

void CardMenu::saveSysexFile(const juce::File& chosen, SysexFile kind)
{
    if (chosen.getFullPathName().isEmpty())
        return;
    const juce::File target = withSysexExtension(chosen);
    // The chooser asked about the name typed, not about the one with the extension added.
    if (target != chosen && target.exists())
    {
        // Kept in members because the box is answered after this call has returned; nothing is
        // written until then.
        pendingTarget = target;
        pendingKind = kind;
        const auto options = juce::MessageBoxOptions()
                                 .withIconType(juce::MessageBoxIconType::WarningIcon)
                                 .withTitle(kBoxTitle)
                                 .withMessage(target.getFileName() + " already exists. Do you want to replace it?")
                                 .withButton("Replace")
                                 .withButton("Cancel");
        juce::WeakReference<CardMenu> self(this);
        showMessageBox(options, [self](int result) {
            if (auto* menu = self.get())
                menu->replaceBoxFinished(result);
        });
        return;
    }
    writeFile(target, kind);
}

void CardMenu::replaceBoxFinished(int result)
{
    // Copied and cleared before use, so a pending save is written at most once; a second call
    // finds an empty path. An answer other than 1 also drops the save.
    const juce::File target = pendingTarget;
    pendingTarget = juce::File();
    if (result == 1 && target.getFullPathName().isNotEmpty())
        writeFile(target, pendingKind);
}

void CardMenu::writeFile(const juce::File& target, SysexFile kind)
{
    std::vector<std::uint8_t> bytes;
    // Stays false when there is no model to read. The target is then left untouched and the error
    // box appears.
    bool built = false;
    if (processor.engineRunning.load())
    {
        // The bytes go into a local vector under the lock and are written after its release, so a
        // slow disk does not hold up the engine.
        const std::lock_guard<std::mutex> lock(processor.engineMutex);
        if (processor.ui != nullptr)
        {
            std::string name;
            // makeSoundDump also returns the sound's name through its second argument; it is
            // ignored here, as target is already chosen.
            bytes = kind == SysexFile::saveBank ? makeBankFile(*processor.ui) : ui::makeSoundDump(*processor.ui, name);
            built = true;
        }
    }

    bool written = false;
    if (built)
    {
        // Written beside the target and moved over it only when complete, so a failed write
        // leaves the old file as it was.
        juce::TemporaryFile temporary(target);
        {
            // The inner block destroys the stream, and so closes the file, before it is moved over
            // the target.
            juce::FileOutputStream out(temporary.getFile(), kWriteBufferSize);
            if (out.openedOk())
            {
                // FileOutputStream starts at the end of an existing file, so rewinding and
                // truncating removes any older content.
                out.setPosition(0);
                out.truncate();
                written = out.write(bytes.data(), bytes.size());
                out.flush();
                // Asked after the flush, because buffered bytes may fail to reach the disk only
                // then.
                written = written && out.getStatus().wasOk();
            }
        }
        // The && skips the replacement after a failed write; the TemporaryFile then deletes its
        // file as it goes out of scope.
        written = written && temporary.overwriteTargetFileWithTemporary();
    }
    if (!written)
        showError(kCouldNotWrite + target.getFullPathName());
}

void CardMenu::showError(const juce::String& message)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::WarningIcon)
                             .withTitle(kBoxTitle)
                             .withMessage(message)
                             .withButton("OK");
    // The null continuation becomes an empty function, since nothing waits for this answer. A
    // replacement for showMessageBox must test it before calling it.
    showMessageBox(options, nullptr);
}

} // namespace vek
