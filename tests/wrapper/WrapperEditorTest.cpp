#include <gtest/gtest.h>

#include <cstdlib>

#include "FakeInstrument.h"
#include "wrapper/LoadingComponent.h"
#include "wrapper/NUVWrapperAudioProcessor.h"
#include "wrapper/NUVWrapperAudioProcessorEditor.h"

using namespace nuvw;
using namespace nuvw::test;

namespace {

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

#define REQUIRE_DISPLAY()                                                                                              \
    if (!haveDisplay())                                                                                                \
    GTEST_SKIP() << "no display"

constexpr juce::uint32 probeColour = 0xff2266cc;

struct EditorLog
{
    int editorsAsked = 0;
    int editorsDeleted = 0;
    int deletedWhileActive = 0; // editors that were still their instance's active editor when deleted
};

// Paints one known colour over its whole area, and notes at deletion whether its instance had
// been told to let go of it.
class ProbeEditor : public juce::AudioProcessorEditor
{
public:
    ProbeEditor(juce::AudioProcessor& p, std::shared_ptr<EditorLog> l)
        : juce::AudioProcessorEditor(p), log(std::move(l))
    {
        setSize(1024, 96);
    }
    ~ProbeEditor() override
    {
        ++log->editorsDeleted;
        if (processor.getActiveEditor() == this)
            ++log->deletedWhileActive;
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(probeColour)); }

private:
    std::shared_ptr<EditorLog> log;
};

class InstrumentWithEditor : public FakeInstrument
{
public:
    InstrumentWithEditor(std::shared_ptr<FakeLog> l, std::shared_ptr<EditorLog> e, bool offersEditor)
        : FakeInstrument(std::move(l), 1, juce::AudioChannelSet::stereo()), editorLog(std::move(e)),
          withEditor(offersEditor)
    {}
    juce::AudioProcessorEditor* createEditor() override
    {
        ++editorLog->editorsAsked;
        return withEditor ? new ProbeEditor(*this, editorLog) : nullptr;
    }
    bool hasEditor() const override { return withEditor; }

private:
    std::shared_ptr<EditorLog> editorLog;
    bool withEditor;
};

// Registers the instrument, with or without an editor, or one that fails to open.
struct RegisteredInstrument
{
    enum Kind
    {
        withEditor,
        editorless,
        failing
    };
    std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
    std::shared_ptr<EditorLog> editors = std::make_shared<EditorLog>();

    explicit RegisteredInstrument(Kind kind)
    {
        ComponentRegistry::add(instrumentIdentity,
                               [this, kind](double, int) -> std::unique_ptr<juce::AudioPluginInstance> {
                                   if (kind == failing)
                                       return nullptr;
                                   return std::make_unique<InstrumentWithEditor>(log, editors, kind == withEditor);
                               });
    }
    ~RegisteredInstrument() { ComponentRegistry::remove(instrumentIdentity); }
};

std::unique_ptr<NUVWrapperAudioProcessor> settledWrapper()
{
    auto w = std::make_unique<NUVWrapperAudioProcessor>();
    EXPECT_TRUE(pumpUntil([&] { return w->getLoadState() != 0; }));
    return w;
}

// The editor as the processor hands it out; the processor is told before it goes.
struct OpenEditor
{
    NUVWrapperAudioProcessor& processor;
    std::unique_ptr<NUVWrapperAudioProcessorEditor> editor;
    explicit OpenEditor(NUVWrapperAudioProcessor& p)
        : processor(p), editor(dynamic_cast<NUVWrapperAudioProcessorEditor*>(p.createEditorIfNeeded()))
    {}
    ~OpenEditor()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }
    NUVWrapperAudioProcessorEditor* operator->() const { return editor.get(); }
};

bool settled(const NUVWrapperAudioProcessorEditor& e) { return !e.isResizePending(); }

juce::Rectangle<int> rect(const juce::Component* c) { return c != nullptr ? c->getBounds() : juce::Rectangle<int>(); }

// The extent of the pixels that are nearly white.
juce::Rectangle<int> whiteArea(const juce::Image& image)
{
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.9f)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
}

} // namespace

// The opening width is the saved one within the limits, the height the nearest at the ratio
// (halves to even in float).
TEST(WrapperEditor, OpensAtTheSavedWidthWithinTheLimits)
{
    REQUIRE_DISPLAY();
    RegisteredInstrument instrument(RegisteredInstrument::failing);
    const struct
    {
        int saved, width, height;
    } cases[] = {{-1, 1024, 96},    {0, 1024, 96},     {300, 512, 48},   {513, 513, 48},
                 {5000, 4096, 384}, {2000, 2000, 188}, {1536, 1536, 144}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.saved);
        NUVWrapperAudioProcessor w;
        w.setSavedEditorSize(c.saved, 1);
        OpenEditor e(w);
        ASSERT_NE(e.editor, nullptr);
        EXPECT_EQ(e->getWidth(), c.width);
        EXPECT_EQ(e->getHeight(), c.height);
    }
}

// While the instance is being created the editor shows the loading screen over its whole area,
// then switches to the hosted editor, letterboxed, which becomes the instance's active editor.
TEST(WrapperEditor, LoadingScreenThenHostedEditor)
{
    REQUIRE_DISPLAY();
    RegisteredInstrument instrument(RegisteredInstrument::withEditor);
    NUVWrapperAudioProcessor w;
    OpenEditor e(w);
    ASSERT_EQ(w.getLoadState(), 0);
    auto* loading = e->getLoadingComponent();
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->getParentComponent(), e.editor.get());
    EXPECT_TRUE(loading->isVisible());
    EXPECT_EQ(rect(loading), juce::Rectangle<int>(0, 0, 1024, 96));
    EXPECT_EQ(rect(loading->getSpinner()), juce::Rectangle<int>(396, 32, 32, 32));
    EXPECT_EQ(rect(loading->getLabel()), juce::Rectangle<int>(448, 36, 160, 24));
    EXPECT_EQ(loading->getLabel()->getText(), "Loading plugin...");
    EXPECT_EQ(e->getHostedEditor(), nullptr);

    // The screen is black apart from the spinner and the label.
    const auto shot = e->createComponentSnapshot(e->getLocalBounds());
    const juce::Rectangle<int> spinnerArea(396, 32, 32, 32), labelArea(448, 36, 160, 24);
    int spinnerLit = 0, labelLit = 0, litElsewhere = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (shot.getPixelAt(x, y).getARGB() != 0xff000000u)
            {
                if (spinnerArea.contains(x, y))
                    ++spinnerLit;
                else if (labelArea.contains(x, y))
                    ++labelLit;
                else
                    ++litElsewhere;
            }
    EXPECT_GT(spinnerLit, 0);
    EXPECT_GT(labelLit, 0);
    EXPECT_EQ(litElsewhere, 0);

    ASSERT_TRUE(pumpUntil([&] { return e->getHostedEditor() != nullptr; }));
    EXPECT_EQ(e->getLoadingComponent(), nullptr);
    EXPECT_EQ(w.getHostedInstance()->getActiveEditor(), e->getHostedEditor());
    EXPECT_EQ(e->getHostedEditor()->getParentComponent(), e.editor.get());
    EXPECT_TRUE(e->getHostedEditor()->isVisible());
    EXPECT_EQ(rect(e->getHostedEditor()), juce::Rectangle<int>(0, 0, 1024, 96));
    EXPECT_EQ(instrument.editors->editorsAsked, 1);
}

// A resize while the loading screen is up neither hides it nor stops the poll; the switch to
// the hosted editor letterboxes it at the new size and the trim follows.
TEST(WrapperEditor, ResizeWhileLoading)
{
    REQUIRE_DISPLAY();
    RegisteredInstrument instrument(RegisteredInstrument::withEditor);
    NUVWrapperAudioProcessor w;
    OpenEditor e(w);
    ASSERT_EQ(w.getLoadState(), 0);
    e->setSize(1500, 200);
    ASSERT_NE(e->getLoadingComponent(), nullptr);
    EXPECT_EQ(rect(e->getLoadingComponent()), juce::Rectangle<int>(0, 0, 1500, 200));
    EXPECT_EQ(rect(e->getLoadingComponent()->getSpinner()), juce::Rectangle<int>(634, 84, 32, 32));
    EXPECT_EQ(rect(e->getLoadingComponent()->getLabel()), juce::Rectangle<int>(686, 88, 160, 24));

    ASSERT_TRUE(pumpUntil([&] { return e->getHostedEditor() != nullptr; }));
    EXPECT_EQ(e->getLoadingComponent(), nullptr);
    const bool trimmedAlready = !e->isResizePending();
    EXPECT_EQ(rect(e->getHostedEditor()),
              trimmedAlready ? juce::Rectangle<int>(0, 0, 1493, 140) : juce::Rectangle<int>(0, 30, 1500, 141));
    ASSERT_TRUE(pumpUntil([&] { return settled(*e.editor); }));
    EXPECT_EQ(e->getWidth(), 1493);
    EXPECT_EQ(e->getHeight(), 140);
    EXPECT_EQ(rect(e->getHostedEditor()), juce::Rectangle<int>(0, 0, 1493, 140));
    EXPECT_EQ(w.getSavedEditorWidth(), 1493);
}

// A load that fails while the loading screen is up leaves the failure text, centred, with no
// loading screen and no spinner; an editor opened after the failure never shows the screen.
TEST(WrapperEditor, FailedLoadShowsTheFailureText)
{
    REQUIRE_DISPLAY();
    RegisteredInstrument instrument(RegisteredInstrument::failing);
    for (const bool openBeforeFailure : {true, false})
    {
        SCOPED_TRACE(openBeforeFailure);
        std::unique_ptr<NUVWrapperAudioProcessor> w;
        std::unique_ptr<OpenEditor> e;
        if (openBeforeFailure)
        {
            w = std::make_unique<NUVWrapperAudioProcessor>();
            e = std::make_unique<OpenEditor>(*w);
            ASSERT_NE((*e)->getLoadingComponent(), nullptr);
            ASSERT_TRUE(pumpUntil([&] { return (*e)->getLoadingComponent() == nullptr; }));
        }
        else
        {
            w = settledWrapper();
            e = std::make_unique<OpenEditor>(*w);
        }
        auto& editor = *e->editor;
        if (openBeforeFailure)
        {
            // The poll stopped with the loading screen: the opening trim waits for a resize.
            EXPECT_TRUE(editor.isResizePending());
            EXPECT_EQ(w->getSavedEditorWidth(), -1);
        }
        EXPECT_EQ(w->getLoadState(), -1);
        EXPECT_EQ(editor.getLoadingComponent(), nullptr);
        EXPECT_EQ(editor.getHostedEditor(), nullptr);
        EXPECT_EQ(editor.getNumChildComponents(), 0);

        const auto shot = editor.createComponentSnapshot(editor.getLocalBounds());
        const auto text = whiteArea(shot);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_LE(text.getHeight(), 20);
        EXPECT_NEAR(text.getCentreX(), editor.getWidth() / 2, 3);
        EXPECT_NEAR(text.getCentreY(), editor.getHeight() / 2, 3);
        const auto background = editor.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
        EXPECT_EQ(shot.getPixelAt(2, 2).getARGB(), background.getARGB());

        editor.setSize(1500, 200);
        ASSERT_TRUE(pumpUntil([&] { return settled(editor); }));
        EXPECT_EQ(w->getSavedEditorWidth(), 1493);
        EXPECT_EQ(w->getSavedEditorHeight(), 140);
        e.reset();
    }
}

// The hosted editor is centred at the ratio; once resizes have been quiet for 150 ms the editor
// trims itself to the ratio and stores that size. The trim is not a fixed point for every size.
TEST(WrapperEditor, LetterboxesThenTrimsAfterResizesSettle)
{
    REQUIRE_DISPLAY();
    RegisteredInstrument instrument(RegisteredInstrument::withEditor);
    auto w = settledWrapper();
    ASSERT_EQ(w->getLoadState(), 1);
    OpenEditor e(*w);
    ASSERT_NE(e->getHostedEditor(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return settled(*e.editor); }));

    const struct
    {
        int w, h;
        juce::Rectangle<int> hosted;
        int trimmedW, trimmedH;
    } cases[] = {
        {1500, 200, {0, 30, 1500, 141}, 1493, 140}, {600, 48, {44, 0, 512, 48}, 512, 48},
        {1024, 96, {0, 0, 1024, 96}, 1024, 96},     {2048, 192, {0, 0, 2048, 192}, 2048, 192},
        {4096, 384, {0, 0, 4096, 384}, 4096, 384},  {1493, 140, {0, 0, 1493, 140}, 1482, 139},
        {1994, 187, {0, 0, 1994, 187}, 1984, 186},  {1472, 138, {0, 0, 1472, 138}, 1472, 138},
        {2048, 96, {512, 0, 1024, 96}, 1024, 96},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.w) + " x " + juce::String(c.h));
        w->setSavedEditorSize(-1, -1);
        const auto resizedAt = juce::Time::getMillisecondCounter();
        e->setSize(c.w, c.h);
        EXPECT_EQ(rect(e->getHostedEditor()), c.hosted);

        // Right after a resize the settle check does nothing.
        e->timerCallback();
        EXPECT_TRUE(e->isResizePending());
        EXPECT_EQ(e->getWidth(), c.w);
        EXPECT_EQ(w->getSavedEditorWidth(), -1);

        ASSERT_TRUE(pumpUntil([&] { return settled(*e.editor); }));
        EXPECT_GE(juce::Time::getMillisecondCounter() - resizedAt, 150u);
        EXPECT_EQ(e->getWidth(), c.trimmedW);
        EXPECT_EQ(e->getHeight(), c.trimmedH);
        EXPECT_EQ(w->getSavedEditorWidth(), c.trimmedW);
        EXPECT_EQ(w->getSavedEditorHeight(), c.trimmedH);
        EXPECT_EQ(rect(e->getHostedEditor()), NUVWrapperAudioProcessorEditor::letterbox(c.trimmedW, c.trimmedH));
    }

    // The bars are the window background, the middle the hosted editor.
    e->setSize(2048, 96);
    const auto shot = e->createComponentSnapshot(e->getLocalBounds());
    const auto background = e->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    EXPECT_EQ(shot.getPixelAt(100, 50).getARGB(), background.getARGB());
    EXPECT_EQ(shot.getPixelAt(1900, 50).getARGB(), background.getARGB());
    EXPECT_EQ(shot.getPixelAt(1024, 50).getARGB(), probeColour);
}

// Host resizes go through the editor's constrainer: within 512 x 48 ... 4096 x 384 at the ratio.
TEST(WrapperEditor, HostResizesStayWithinTheLimits)
{
    REQUIRE_DISPLAY();
    RegisteredInstrument instrument(RegisteredInstrument::withEditor);
    auto w = settledWrapper();
    OpenEditor e(*w);
    EXPECT_TRUE(e->isResizable());
    auto* c = e->getConstrainer();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getMinimumWidth(), 512);
    EXPECT_EQ(c->getMinimumHeight(), 48);
    EXPECT_EQ(c->getMaximumWidth(), 4096);
    EXPECT_EQ(c->getMaximumHeight(), 384);
    EXPECT_EQ(c->getFixedAspectRatio(), 10.666666984558105);

    const struct
    {
        int w, h, minW, maxW;
    } cases[] = {{100, 10, 512, 512}, {20000, 2000, 4096, 4096}, {1024, 96, 1024, 1024}, {3000, 100, 512, 4096}};
    for (const auto& r : cases)
    {
        SCOPED_TRACE(juce::String(r.w) + " x " + juce::String(r.h));
        e->setBoundsConstrained({0, 0, r.w, r.h});
        EXPECT_GE(e->getWidth(), r.minW);
        EXPECT_LE(e->getWidth(), r.maxW);
        EXPECT_GE(e->getHeight(), 48);
        EXPECT_LE(e->getHeight(), 384);
        EXPECT_NEAR(static_cast<double>(e->getWidth()) / e->getHeight(), 10.666667, 0.25);
    }
}

// An instance without an editor is asked once per opened editor, and the failure text shows.
TEST(WrapperEditor, EditorlessInstanceIsAskedOncePerEditor)
{
    REQUIRE_DISPLAY();
    RegisteredInstrument instrument(RegisteredInstrument::editorless);
    auto w = std::make_unique<NUVWrapperAudioProcessor>();
    {
        OpenEditor e(*w); // opened while loading: the poll asks
        ASSERT_TRUE(pumpUntil([&] { return e->getLoadingComponent() == nullptr; }));
        ASSERT_TRUE(pumpUntil([&] { return settled(*e.editor); }));
        e->setSize(1500, 200);
        ASSERT_TRUE(pumpUntil([&] { return settled(*e.editor); }));
        EXPECT_EQ(instrument.editors->editorsAsked, 1);
        EXPECT_EQ(e->getHostedEditor(), nullptr);
        EXPECT_FALSE(whiteArea(e->createComponentSnapshot(e->getLocalBounds())).isEmpty());
    }
    {
        OpenEditor e(*w);
        EXPECT_EQ(instrument.editors->editorsAsked, 2);
        EXPECT_EQ(e->getHostedEditor(), nullptr);
        EXPECT_EQ(e->getLoadingComponent(), nullptr);
    }
}

// The instance lets go of the hosted editor before it is deleted, whichever way it was made.
TEST(WrapperEditor, HostedEditorIsReleasedBeforeDeletion)
{
    REQUIRE_DISPLAY();
    RegisteredInstrument instrument(RegisteredInstrument::withEditor);
    auto w = std::make_unique<NUVWrapperAudioProcessor>();
    {
        OpenEditor e(*w); // made by the poll
        ASSERT_TRUE(pumpUntil([&] { return e->getHostedEditor() != nullptr; }));
    }
    {
        OpenEditor e(*w); // made by the constructor
        ASSERT_NE(e->getHostedEditor(), nullptr);
    }
    EXPECT_EQ(instrument.editors->editorsAsked, 2);
    EXPECT_EQ(instrument.editors->editorsDeleted, 2);
    EXPECT_EQ(instrument.editors->deletedWhileActive, 0);
    EXPECT_EQ(w->getHostedInstance()->getActiveEditor(), nullptr);
}
