#pragma once
// The two small overlays every mode uses: a message that shows a firmware text for 1500 ms (or
// until a key is pressed) and then resumes the screen below or runs a continuation, and a question
// that waits for yes (Up, Write) or no (Down) and hints at those keys when others are pressed.
#include <cstdint>
#include <functional>

#include "ui/Ui.h"

namespace vek::ui {

// The hint a question shows from the third key that is no answer.
inline constexpr std::int32_t kQuestionHintText = 0xC05835;
inline constexpr std::int32_t kMessageTime = 1500;
inline constexpr std::int32_t kQuestionHintTime = 1500;

class Message : public Mode
{
public:
    Message(std::int32_t textAddress, std::function<void(Ui&)> onClose);

    void enter(Ui& ui) override;
    bool key(Ui& ui, Key key, bool pressed) override;
    void tick(Ui& ui, int ms) override;

    // Ends the message: with a continuation the continuation runs (the screen below is not
    // redrawn), without one the screen below is refreshed. Only a message on top can end.
    void close(Ui& ui);

    std::int32_t text = 0;
    std::int32_t remaining = kMessageTime;
    std::function<void(Ui&)> onClose;
};

class Question : public Mode
{
public:
    Question(std::int32_t textAddress, std::function<void(Ui&, bool yes)> answer);

    void enter(Ui& ui) override;
    bool key(Ui& ui, Key key, bool pressed) override;
    void tick(Ui& ui, int ms) override;

    std::int32_t text = 0;
    std::function<void(Ui&, bool yes)> answer;
    std::int32_t wrongKeys = 0;
    std::int32_t hintRemaining = 0;
};

// Shows the text at a firmware address as a message over the current screen.
void showMessage(Ui& ui, std::int32_t textAddress, std::function<void(Ui&)> onClose = {});
// Removes the top screen, then runs the shortcut of key k, if any (copied first: the screen that
// goes may own or replace the shortcuts).
void runShortcut(Ui& ui, Key k);
// Asks the question at a firmware address; the answer runs once, after the screen below is redrawn.
void ask(Ui& ui, std::int32_t textAddress, std::function<void(Ui&, bool yes)> answer);

} // namespace vek::ui
