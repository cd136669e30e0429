/*
 * Drives the overlays, messages and questions, that the UI stacks over a base mode, and checks how
 * they end. A logging base mode sits under the stack; showMessage and ask put an overlay on top,
 * and advance or key events then move it on. Each test compares up to three traces: the log of
 * calls that reached the base mode, the text on the display and the size of the overlay stack. The
 * log is ordered, so it also proves sequence, such as a refresh before the key that caused it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testrom/UiData.h"
#include "tests/ui/PagedTestScreen.h"
#include "ui/Overlays.h"
#include "ui/Ui.h"

using namespace vek::ui;
using vek::ui::testing::PagedUi;

namespace {

constexpr std::int32_t kDone = 0xC0569B;      // "DONE"
constexpr std::int32_t kRefused = 0xC05733;   // "REFUSED"
constexpr std::int32_t kSaveSound = 0xC055CA; // "SAVE SOUND?"

using Log = std::shared_ptr<std::vector<std::string>>;

std::string keyLog(Key k, bool pressed)
{
    std::string s(1, pressed ? '+' : '-');
    s += std::to_string(static_cast<int>(k));
    return s;
}

// A base screen that draws its name and logs what reaches it.
class Base : public Mode
{
public:
    explicit Base(Log log) : log(std::move(log)) {}
    void enter(Ui& ui) override
    {
        log->push_back("enter");
        ui.display.clear();
        ui.display.write("BASE");
    }
    void refresh(Ui& ui) override
    {
        log->push_back("refresh");
        ui.display.clear();
        ui.display.write("BASE");
    }
    bool key(Ui&, Key k, bool pressed) override
    {
        log->push_back(keyLog(k, pressed));
        return true;
    }
    // With kept empty, as after each SetUp, no key is kept and a press may close the message.
    bool keepsOverlay(Key k) const override { return kept.contains(k); }

    // Shared with the fixture, which reads and empties the same vector while the Ui owns this
    // mode.
    Log log;
    std::set<Key> kept;
};

// Gives each test a fresh Ui with the logging mode already entered. Some tests call SetUp again
// inside a loop: that replaces the Ui, its overlays and the base mode, but goes on using the same
// log vector.
struct Overlays : ::testing::Test
{
    void SetUp() override
    {
        ui = std::make_unique<Ui>(vek::testrom::uiFirmware());
        auto b = std::make_unique<Base>(log);
        // Taken before the move, since b is empty afterwards. The Ui owns the object, so this
        // pointer holds only until SetUp builds the next Ui.
        base = b.get();
        ui->baseModes[kSelectSoundMode] = std::move(b);
        ui->enterMode(kSelectSoundMode);
        // Entering the mode logged "enter"; dropping it lets the tests compare against an empty
        // start.
        log->clear();
    }
    std::string row(int r) const
    {
        // A row is 16 cells, so row 1 covers cells 16 to 31, trailing blanks included.
        return std::string(ui->display.text.begin() + 16 * r, ui->display.text.begin() + 16 * r + 16);
    }
    std::vector<std::string> takeLog()
    {
        auto out = std::move(*log);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly before the
        // base mode logs into it again.
        log->clear();
        return out;
    }
    void press(Key k) { keyEvent(*ui, k, true); }
    void release(Key k) { keyEvent(*ui, k, false); }

    Log log = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<Ui> ui;
    Base* base = nullptr;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(Overlays, MessageWithoutContinuationEndsAfter1500MsAndTheScreenBelowIsRefreshed)
{
    showMessage(*ui, kDone);
    EXPECT_EQ(row(0), "DONE            ");
    EXPECT_EQ(ui->lastDrawnPage, -1);
    advance(*ui, 1499);
    EXPECT_EQ(ui->overlays.size(), 1u);
    EXPECT_EQ(row(0), "DONE            ");
    EXPECT_TRUE(takeLog().empty());
    advance(*ui, 1);
    EXPECT_TRUE(ui->overlays.empty());
    EXPECT_EQ(takeLog(), (Strings{"refresh"}));
    EXPECT_EQ(row(0), "BASE            ");
    // Nothing is left to retire once the step has returned.
    EXPECT_TRUE(ui->retiredOverlays.empty());
}

TEST_F(Overlays, MessageCountsOnlyWhileOnTop)
{
    showMessage(*ui, kDone);
    showMessage(*ui, kRefused);
    advance(*ui, 1500); // the upper one ends, the lower one has not counted
    ASSERT_EQ(ui->overlays.size(), 1u);
    // The cast relies on the one overlay left being the lower message.
    EXPECT_EQ(static_cast<Message&>(*ui->overlays.back()).remaining, 1500);
    EXPECT_EQ(row(0), "DONE            "); // refreshed, with its time left as it was
    advance(*ui, 1500);
    EXPECT_TRUE(ui->overlays.empty());
}

TEST_F(Overlays, KeyDuringMessageClosesItAndActsBelowUnlessTheBaseModeKeepsIt)
{
    struct Case
    {
        bool kept;
        Strings log;
        std::size_t overlays;
    };
    // "+3" is the press of Up. Not kept: the message closes, the base is refreshed, then gets the
    // press. Kept: nothing reaches the base and the message stays.
    const Case cases[] = {{false, {"refresh", "+3"}, 0}, {true, {}, 1}};
    for (const Case& c : cases)
    {
        SetUp();
        if (c.kept)
            base->kept = {Key::Up};
        showMessage(*ui, kDone);
        press(Key::Up);
        EXPECT_EQ(takeLog(), c.log) << c.kept;
        EXPECT_EQ(ui->overlays.size(), c.overlays) << c.kept;
        release(Key::Up);
        if (c.kept)
        {
            EXPECT_TRUE(takeLog().empty()); // the release stays with the message
        }
    }
}

TEST(OverlaysOnPages, KeyClosingAMessageChangesTheValueBelowInTheSameEvent)
{
    PagedUi p;
    p.pages->store[2] = 7;
    p.enter();
    p.show(0, 2);
    showMessage(*p.ui, kDone);
    p.press(Key::Up);
    EXPECT_TRUE(p.ui->overlays.empty());
    EXPECT_EQ(p.pages->store[2], 8);
    EXPECT_EQ(p.row(1).substr(0, 6), "AMT=08");
    // The re-delivered press armed the value key's repeat.
    EXPECT_EQ(p.ui->repeatActive, 1);
    p.release(Key::Up);
}

TEST_F(Overlays, ContinuationRunsOnceInsteadOfTheRefreshAndMayShowTheNextMessage)
{
    int runs = 0;
    // The message is already off the stack when its continuation runs, so the one pushed here is
    // the only overlay left.
    showMessage(*ui, kDone, [&runs](Ui& u) {
        runs += 1;
        EXPECT_TRUE(u.overlays.empty());
        showMessage(u, kRefused);
    });
    advance(*ui, 1500);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(ui->overlays.size(), 1u);
    EXPECT_EQ(row(0), "REFUSED         ");
    EXPECT_TRUE(takeLog().empty()); // the screen below was not refreshed
    advance(*ui, 1500);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ui->overlays.empty());
}

TEST_F(Overlays, ContinuationMayLeaveForAnotherModeFromInsideTheKey)
{
    int runs = 0;
    showMessage(*ui, kDone, [&runs](Ui& u) {
        runs += 1;
        u.enterMode(kSelectSoundMode);
    });
    press(Key::Write);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ui->overlays.empty());
    // "enter" comes from the continuation and replaces the refresh; the press that closed the
    // message follows it, reaching the mode just entered.
    EXPECT_EQ(takeLog(), (Strings{"enter", "+4"}));
}

TEST_F(Overlays, MessageEndsOnlyOnce)
{
    showMessage(*ui, kDone);
    auto* first = static_cast<Message*>(ui->overlays.back().get());
    showMessage(*ui, kRefused);
    // Not on top: closing it must not take the upper message with it.
    first->close(*ui);
    EXPECT_EQ(ui->overlays.size(), 2u);
    auto* second = static_cast<Message*>(ui->overlays.back().get());
    // The pointer is used again after this close, so no advance or key event may come in between:
    // a step empties retiredOverlays.
    second->close(*ui);
    second->close(*ui); // retired, no longer on top: nothing
    EXPECT_EQ(ui->overlays.size(), 1u);
    EXPECT_EQ(ui->overlays.back().get(), first);
}

TEST_F(Overlays, QuestionAnswersOnceAfterTheScreenBelowIsRefreshed)
{
    struct Case
    {
        Key key;
        bool yes;
    };
    for (const Case& c : {Case{Key::Down, false}, Case{Key::Up, true}, Case{Key::Write, true}})
    {
        SetUp();
        std::vector<bool> answers;
        ask(*ui, kSaveSound, [&](Ui& u, bool yes) {
            answers.push_back(yes);
            EXPECT_TRUE(u.overlays.empty());
            // Checked inside the answer to pin the order: a refresh coming later would draw over
            // whatever an answer puts on the display.
            EXPECT_EQ(*log, (Strings{"refresh"}));
            EXPECT_EQ(u.lastDrawnPage, -1);
        });
        EXPECT_EQ(row(0), "SAVE SOUND?     ");
        press(c.key);
        release(c.key);
        press(c.key);
        EXPECT_EQ(answers, (std::vector<bool>{c.yes})) << static_cast<int>(c.key);
        // The keys after the answer went to the base mode.
        EXPECT_EQ(takeLog(), (Strings{"refresh", keyLog(c.key, false), keyLog(c.key, true)}));
    }
}

TEST_F(Overlays, QuestionHintsFromTheThirdWrongKeyUntilAnyKeyEventOrItsTime)
{
    bool answered = false;
    ask(*ui, kSaveSound, [&](Ui&, bool) { answered = true; });
    auto& q = static_cast<Question&>(*ui->overlays.back());
    const std::string question = "SAVE SOUND?     ", hint = "USE UP OR DOWN  ";

    for (Key k : {Key::Left, Key::Edit})
    {
        press(k);
        release(k);
        EXPECT_EQ(row(0), question);
    }
    // The third shows the hint while its key is held, for 1500 ms.
    press(Key::Track);
    EXPECT_EQ(row(0), hint);
    advance(*ui, 1499);
    EXPECT_EQ(row(0), hint);
    advance(*ui, 1);
    EXPECT_EQ(row(0), question);
    EXPECT_EQ(q.hintRemaining, 0);
    // A later wrong key shows it again; its release already restores the question.
    press(Key::Right);
    EXPECT_EQ(row(0), hint);
    release(Key::Right);
    EXPECT_EQ(row(0), question);
    release(Key::Track);
    // Left, Edit, Track and Right make four wrong presses, yet the count reads 3: it stops there,
    // and later wrong keys still show the hint.
    EXPECT_EQ(q.wrongKeys, 3);
    // An answer key during the hint restores the question, then answers.
    press(Key::Sound);
    EXPECT_EQ(row(0), hint);
    EXPECT_FALSE(answered);
    press(Key::Up);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ui->overlays.empty());
    EXPECT_EQ(row(0), "BASE            ");
    // No key reached the base mode while the question was shown.
    EXPECT_EQ(takeLog(), (Strings{"refresh"}));
}

TEST_F(Overlays, LeavingTheModeDropsOverlaysWithoutRunningTheirContinuations)
{
    int calls = 0;
    showMessage(*ui, kDone, [&calls](Ui&) { calls += 1; });
    ask(*ui, kSaveSound, [&calls](Ui&, bool) { calls += 1; });
    ui->enterMode(kSelectSoundMode);
    EXPECT_TRUE(ui->overlays.empty());
    // Longer than the 1500 ms of a message, so one that had survived would end here; the Up after
    // it would answer a surviving question.
    advance(*ui, 2000);
    press(Key::Up);
    EXPECT_EQ(calls, 0);
}

TEST_F(Overlays, QuestionWithoutAnswerFunctionStillEnds)
{
    ask(*ui, kSaveSound, {});
    press(Key::Write);
    EXPECT_TRUE(ui->overlays.empty());
    EXPECT_EQ(takeLog(), (Strings{"refresh"}));
}

TEST_F(Overlays, AnswerMayAskTheNextQuestionFromInsideTheKey)
{
    std::vector<std::string> answers;
    ask(*ui, kSaveSound, [&answers](Ui& u, bool yes) {
        answers.push_back(yes ? "first yes" : "first no");
        // Captures the test's own vector, not the outer lambda, so it stays valid after the outer
        // answer has returned.
        ask(u, kRefused, [&answers](Ui&, bool y) { answers.push_back(y ? "second yes" : "second no"); });
    });
    press(Key::Up);
    ASSERT_EQ(ui->overlays.size(), 1u);
    EXPECT_EQ(row(0), "REFUSED         ");
    // The release of the key that answered the first question arrives at the second one and must
    // not answer it.
    release(Key::Up);
    press(Key::Down);
    EXPECT_EQ(answers, (Strings{"first yes", "second no"}));
    EXPECT_TRUE(ui->overlays.empty());
    // One refresh for each question; none of the presses or releases got through to the base mode.
    EXPECT_EQ(takeLog(), (Strings{"refresh", "refresh"}));
}
