/*
 * Lays firmware texts over the current screen and takes them away on a key, on a timeout or on an
 * answer. Both kinds sit on ui.overlays, and each ends itself only while it is on top. Callbacks
 * are moved into locals before the overlay is removed, because the removal can destroy the object
 * that holds them. Drawing a text sets lastDrawnPage to -1, so that a paged screen below clears
 * the display rather than drawing over old cells.
 */
#include "ui/Overlays.h"

#include <memory>
#include <utility>

#include "ui/FirmwareText.h"

namespace vek::ui {

namespace {

void drawText(Ui& ui, std::int32_t address)
{
    ui.display.clear();
    if (ui.image != nullptr)
        ui.display.write(readRomText(*ui.image, address));
    ui.lastDrawnPage = -1;
}

bool isTop(const Ui& ui, const Mode* mode) { return !ui.overlays.empty() && ui.overlays.back().get() == mode; }

// Takes the overlay off the stack and lets the screen now on top redraw itself.
void removeAndRefresh(Ui& ui)
{
    ui.removeTopOverlay();
    ui.lastDrawnPage = -1;
    topMode(ui).refresh(ui);
}

} // namespace

Message::Message(std::int32_t textAddress, std::function<void(Ui&)> continuation)
    : text(textAddress), onClose(std::move(continuation))
{}

void Message::enter(Ui& ui) { drawText(ui, text); }

bool Message::key(Ui& ui, Key key, bool pressed)
{
    if (!pressed)
        return true;
    // The base mode decides, not the screen right below the message.
    if (currentMode(ui).keepsOverlay(key))
        return true;
    // The message has ended after close: only the arguments are used from here on.
    close(ui);
    dispatchKey(ui, key, true);
    return true;
}

void Message::tick(Ui& ui, int ms)
{
    // With 1500 left, ticks of 600 leave 900 and then 300; the third one ends the message because
    // 600 >= 300. Nothing may touch the members after close, which can destroy the message.
    const std::int32_t before = remaining;
    remaining -= ms;
    if (ms >= before)
        close(ui);
}

void Message::close(Ui& ui)
{
    // A message that is no longer on top has already ended; it must not take another screen with it.
    if (!isTop(ui, this))
        return;
    if (onClose)
    {
        auto continuation = std::move(onClose);
        onClose = nullptr;
        ui.removeTopOverlay();
        continuation(ui);
        return;
    }
    removeAndRefresh(ui);
}

Question::Question(std::int32_t textAddress, std::function<void(Ui&, bool)> onAnswer)
    : text(textAddress), answer(std::move(onAnswer))
{}

void Question::enter(Ui& ui)
{
    drawText(ui, text);
    hintRemaining = 0;
}

bool Question::key(Ui& ui, Key key, bool pressed)
{
    // A press or a release ends the hint and brings the question back, and the same event is then
    // still handled below.
    if (hintRemaining > 0)
    {
        hintRemaining = 0;
        enter(ui);
    }
    if (!pressed)
        return true;
    if (key == Key::Down || key == Key::Up || key == Key::Write)
    {
        if (!isTop(ui, this))
            return true;
        auto reply = std::move(answer);
        answer = nullptr;
        const bool yes = key != Key::Down;
        // The lower screen is redrawn before the reply runs, so whatever the reply puts on the
        // display stays.
        removeAndRefresh(ui);
        if (reply)
            reply(ui, yes);
        return true;
    }
    // n counts the earlier wrong presses: 0 and 1 show nothing, 2 brings up the hint. The count
    // then stays at 3, so a further wrong press shows it again at once.
    const std::int32_t n = wrongKeys;
    wrongKeys = n + 1;
    if (n >= 2)
    {
        wrongKeys = 3;
        ui.display.clear();
        if (ui.image != nullptr)
            ui.display.write(readRomText(*ui.image, kQuestionHintText));
        hintRemaining = kQuestionHintTime;
    }
    return true;
}

void Question::tick(Ui& ui, int ms)
{
    if (hintRemaining < 1)
        return;
    const std::int32_t before = hintRemaining;
    hintRemaining -= ms;
    if (ms >= before)
        enter(ui);
}

void runShortcut(Ui& ui, Key k)
{
    const auto it = ui.shortcuts.find(k);
    const std::function<void(Ui&)> shortcut = it != ui.shortcuts.end() ? it->second : nullptr;
    ui.removeTopOverlay();
    if (shortcut)
        shortcut(ui);
}

void showMessage(Ui& ui, std::int32_t textAddress, std::function<void(Ui&)> onClose)
{
    ui.push(std::make_unique<Message>(textAddress, std::move(onClose)));
}

void ask(Ui& ui, std::int32_t textAddress, std::function<void(Ui&, bool)> answer)
{
    ui.push(std::make_unique<Question>(textAddress, std::move(answer)));
}

} // namespace vek::ui
