#pragma once
// The memory-card slot's file commands: loading a file of SysEx messages into the model, saving
// the bank (the 80 internal sounds and all 80 presets) or the current sound as a SysEx file.
// Message thread only; the model is read or fed only under the processor's engine mutex.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

class VEKAudioProcessor;

namespace vek {
namespace ui {
class Ui;
}

enum class SysexFile
{
    load = 0,
    saveBank = 1,
    saveSound = 2,
};

inline constexpr const char* kLoadSysexItem = "Load SysEx...";
inline constexpr const char* kSaveBankItem = "Save Bank as SysEx...";
inline constexpr const char* kSaveSoundItem = "Save Sound as SysEx...";
inline constexpr const char* kSysexPattern = "*.syx";
inline constexpr const char* kCouldNotRead = "Could not read ";
inline constexpr const char* kCouldNotWrite = "Could not write ";
// The largest file the instrument writes is 68,627 bytes; anything far above is not ours, and
// reading it whole would only hold the memory.
inline constexpr std::int64_t kMaxSysexFileSize = 16 * 1024 * 1024;
inline constexpr std::size_t kBankFileSize = 68627;

// The chooser title of each kind.
const char* sysexChooserTitle(SysexFile kind);

// The messages of a file, in file order: each runs from an F0 to the first F7 after it (another
// F0 does not end it), or to the end of the data without an end byte. Bytes outside messages are
// skipped. visit(begin, end) gets each message in turn, without copies.
void forEachSysexMessage(const std::uint8_t* data, std::size_t size,
                         const std::function<void(const std::uint8_t*, const std::uint8_t*)>& visit);
// The same messages as copies.
std::vector<std::vector<std::uint8_t>> splitSysexMessages(const std::uint8_t* data, std::size_t size);
// An instrument's own message (bytes 1 and 2 are 0F 06, at least 6 bytes) gets byte 4, its
// channel, set to channel & 0x0F, so a file recorded on any channel loads here; others stay.
void retargetChannel(std::vector<std::uint8_t>& message, std::uint8_t channel);

// The bank file: the 80 internal sounds (type 3), the all-presets announcement (command
// 07 00 00 10 D4 50) and the all-data image (type 5), all on the base channel.
std::vector<std::uint8_t> makeBankFile(const ui::Ui& ui);

// The file name (without extension) for a sound name: trimmed, made legal, "Nuv Sound" when
// nothing is left.
juce::String soundFileName(const std::string& soundName);

// chosen when its extension is "syx" in any case, else chosen with the extension ".syx".
juce::File withSysexExtension(const juce::File& chosen);

// Reads a whole regular file of at most kMaxSysexFileSize bytes; false for anything else
// (missing, a folder, a device or pipe, too large, a read error).
bool readSysexFile(const juce::File& file, std::vector<std::uint8_t>& out);

class CardMenu
{
public:
    struct ChooserSettings
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        int flags = 0;
    };
    // How the menu, the chooser and the boxes are shown; JUCE's own by default. Tests put
    // recorders here and call the continuations themselves.
    using ShowMenu = std::function<void(juce::PopupMenu)>;
    using LaunchChooser =
        std::function<void(juce::FileChooser&, const ChooserSettings&, std::function<void(const juce::FileChooser&)>)>;
    using ShowMessageBox = std::function<void(const juce::MessageBoxOptions&, std::function<void(int)>)>;
    // The model's SysEx receiver; the file's messages go nowhere else.
    using ReceiveMessage = std::function<void(ui::Ui&, const unsigned char*, int)>;

    // The chooser lives in `chooserHolder` (the editor's), replaced by each new one.
    CardMenu(VEKAudioProcessor& processor, std::unique_ptr<juce::FileChooser>& chooserHolder);
    ~CardMenu();

    // The three items, enabled only while the ROMs are loaded.
    juce::PopupMenu makeMenu();
    void showCardMenu();
    void chooseSysexFile(SysexFile kind);
    void loadSysexFile(const juce::File& chosen);
    void saveSysexFile(const juce::File& chosen, SysexFile kind);
    // The answer to "replace the existing file?" for a save whose name got the ".syx" extension:
    // 1 writes, anything else leaves the file alone.
    void replaceBoxFinished(int result);

    ShowMenu showMenu;
    LaunchChooser launchChooser;
    ShowMessageBox showMessageBox;
    ReceiveMessage receiveMessage;

private:
    void showError(const juce::String& message);
    void writeFile(const juce::File& target, SysexFile kind);

    VEKAudioProcessor& processor;
    std::unique_ptr<juce::FileChooser>& chooser;
    // A save waiting for the replace box.
    juce::File pendingTarget;
    SysexFile pendingKind = SysexFile::saveBank;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CardMenu)
    JUCE_DECLARE_NON_COPYABLE(CardMenu)
};

} // namespace vek
