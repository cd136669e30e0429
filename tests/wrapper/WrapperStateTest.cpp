#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "FakeInstrument.h"
#include "wrapper/NUVWrapperAudioProcessor.h"
#include "wrapper/WrapperState.h"

using namespace nuvw;
using namespace nuvw::test;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// JUCE's binary XML form of the given text, with the length field as written.
juce::MemoryBlock binaryXml(const std::string& text, juce::uint32 magic = 0x21324356)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out(b, false);
    out.writeInt(static_cast<int>(magic));
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    out.flush();
    return b;
}

std::string xmlText(const juce::MemoryBlock& blob)
{
    return std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9);
}

void setState(NUVWrapperAudioProcessor& w, const juce::MemoryBlock& b)
{
    w.setStateInformation(b.getData(), static_cast<int>(b.getSize()));
}

constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

juce::MemoryBlock blobOf(std::initializer_list<int> bytes)
{
    juce::MemoryBlock b;
    for (int v : bytes)
        b.append(&v, 1); // little-endian: the low byte
    return b;
}

// Reads the blob on a thread of its own and waits at most a few seconds for it. A read that
// never returns is left behind (the thread is detached and the process ends it): the test fails
// instead of hanging the run.
struct TimedRead
{
    bool returned = false;
    bool isDocument = false;
    int width = -1, height = -1;
    juce::MemoryBlock hosted;
};
TimedRead readWithin(const juce::MemoryBlock& blob, std::chrono::seconds limit = std::chrono::seconds(5))
{
    auto data = std::make_shared<juce::MemoryBlock>(blob);
    auto result = std::make_shared<std::promise<TimedRead>>();
    auto done = result->get_future();
    std::thread([data, result] {
        TimedRead r;
        r.returned = true;
        if (const auto xml = readBinaryXml(data->getData(), data->getSize()))
            if (const auto content = readWrapperState(*xml))
            {
                r.isDocument = true;
                r.width = content->editorWidth;
                r.height = content->editorHeight;
                r.hosted = content->hostedState;
            }
        result->set_value(std::move(r));
    }).detach();
    if (done.wait_for(limit) != std::future_status::ready)
        return {};
    return done.get();
}

} // namespace

TEST(WrapperState, WritesTheDocumentInBinaryXmlForm)
{
    juce::MemoryBlock hosted("abc", 3);
    juce::MemoryBlock blob;
    writeWrapperState(blob, 1024, 96, hosted);

    ASSERT_GE(blob.getSize(), 9u);
    const auto* b = static_cast<const juce::uint8*>(blob.getData());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "VC2!");
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(b + 4), blob.getSize() - 9);
    EXPECT_EQ(b[blob.getSize() - 1], 0);
    EXPECT_EQ(xmlText(blob), std::string(declaration)
                                 + "<WrapperState><WrapperSettings savedWrapperEditorWidth=\"1024\" "
                                   "savedWrapperEditorHeight=\"96\"/><InternalPluginData>YWJj</InternalPluginData>"
                                   "</WrapperState>");

    writeWrapperState(blob, -1, -1, {});
    EXPECT_EQ(xmlText(blob), std::string(declaration)
                                 + "<WrapperState><WrapperSettings savedWrapperEditorWidth=\"-1\" "
                                   "savedWrapperEditorHeight=\"-1\"/></WrapperState>");
}

// Saved by one wrapper while loading, restored into another: the sizes and the hosted state
// come back, and the hosted state reaches the instance once it loads.
TEST(WrapperState, RoundTripThroughAFreshWrapper)
{
    RegisteredFake fake;
    juce::MemoryBlock blob;
    {
        NUVWrapperAudioProcessor first;
        first.setSavedEditorSize(1536, 144);
        const std::string hosted = std::string("2KEV\0\x01\xff", 7);
        first.setHostedOrPendingState(hosted.data(), hosted.size());
        first.getStateInformation(blob);
        juce::MemoryBlock again;
        first.getStateInformation(again);
        EXPECT_EQ(blob, again); // saving twice with no change gives the same blob
    }
    pump(50); // the first wrapper's creation step finds it gone

    NUVWrapperAudioProcessor second;
    setState(second, blob);
    EXPECT_EQ(second.getSavedEditorWidth(), 1536);
    EXPECT_EQ(second.getSavedEditorHeight(), 144);
    EXPECT_EQ(second.pendingStateForTesting(), bytesOf(std::string("2KEV\0\x01\xff", 7)));

    ASSERT_TRUE(pumpUntil([&] { return second.getLoadState() != 0; }));
    auto* instance = dynamic_cast<FakeInstrument*>(second.getHostedInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->state, juce::MemoryBlock("2KEV\0\x01\xff", 7));

    // Loaded, the saved state is the instance's own.
    instance->state = juce::MemoryBlock("xyz", 3);
    juce::MemoryBlock loadedBlob;
    second.getStateInformation(loadedBlob);
    EXPECT_NE(xmlText(loadedBlob).find("<InternalPluginData>eHl6</InternalPluginData>"), std::string::npos);
}

TEST(WrapperState, EmptyHostedStateWritesNoDataAndRestoresNothing)
{
    NUVWrapperAudioProcessor w;
    juce::MemoryBlock blob;
    w.getStateInformation(blob);
    EXPECT_EQ(xmlText(blob).find("InternalPluginData"), std::string::npos);

    NUVWrapperAudioProcessor other;
    const std::string old = "old";
    other.setHostedOrPendingState(old.data(), old.size());
    setState(other, blob);
    EXPECT_EQ(other.pendingStateForTesting(), bytesOf("old"));
    EXPECT_EQ(other.getSavedEditorWidth(), -1);
}

// Whatever is not the wrapper's document is the hosted instance's raw state, whole.
TEST(WrapperState, AnythingElseIsRawHostedState)
{
    // Well-formed, but deeper than a state document could be.
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "<a>";
    for (int i = 0; i < 200; ++i)
        deep += "</a>";
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    const std::string eight = "VC2!\x01\0\0\0";
    const Case cases[] = {
        {"three bytes", juce::MemoryBlock("abc", 3)},
        {"eight bytes with the magic", juce::MemoryBlock(eight.data(), eight.size())},
        {"another magic", binaryXml("<WrapperState/>", 0x21324357)},
        {"zero length",
         [] {
             auto b = binaryXml("<WrapperState/>");
             static_cast<char*>(b.getData())[4] = 0;
             return b;
         }()},
        {"text that does not parse", binaryXml("<WrapperState><WrapperSettings")},
        {"another root", binaryXml(std::string(declaration) + "<VEKState a=\"1\"/>")},
        {"nested beyond the parser's bound", binaryXml("<WrapperState>" + deep + "</WrapperState>")},
        {"not UTF-8", binaryXml("<WrapperState>\xff\xfe</WrapperState>")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NUVWrapperAudioProcessor w;
        setState(w, c.data);
        const auto* p = static_cast<const uint8_t*>(c.data.getData());
        EXPECT_EQ(w.pendingStateForTesting(), std::vector<uint8_t>(p, p + c.data.getSize()));
        EXPECT_EQ(w.getSavedEditorWidth(), -1);
    }

    // Loaded, the raw bytes go to the instance unchanged.
    RegisteredFake fake;
    NUVWrapperAudioProcessor w;
    ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }));
    const auto raw = binaryXml(std::string(declaration) + "<VEKState a=\"1\"/>");
    setState(w, raw);
    auto* instance = dynamic_cast<FakeInstrument*>(w.getHostedInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->state, raw);
}

TEST(WrapperState, ReadsTheDocumentLeniently)
{
    struct Case
    {
        const char* name;
        std::string xml;
        int width, height;
        std::vector<uint8_t> pending; // starts as "old"
    };
    const Case cases[] = {
        {"lower-case tags",
         "<wrapperstate><wrappersettings savedWrapperEditorWidth=\"600\" savedWrapperEditorHeight=\"50\"/>"
         "<internalplugindata>YWJj</internalplugindata></wrapperstate>",
         600, 50, bytesOf("abc")},
        {"settings without attributes", "<WrapperState><WrapperSettings/></WrapperState>", -1, -1, bytesOf("old")},
        {"attribute names are exact",
         "<WrapperState><WrapperSettings SavedWrapperEditorWidth=\"600\" "
         "savedWrapperEditorHeight=\"12px\"/></WrapperState>",
         -1, 12, bytesOf("old")},
        {"Base64 broken by a line break",
         "<WrapperState><InternalPluginData>YW\nJj</InternalPluginData></WrapperState>", -1, -1, bytesOf("old")},
        {"Base64 ending inside a group", "<WrapperState><InternalPluginData>YWJ</InternalPluginData></WrapperState>",
         -1, -1, bytesOf("old")},
        {"padding too early", "<WrapperState><InternalPluginData>Y===</InternalPluginData></WrapperState>", -1, -1,
         bytesOf("old")},
        {"first children count",
         "<WrapperState><WrapperSettings savedWrapperEditorWidth=\"700\"/>"
         "<WrapperSettings savedWrapperEditorWidth=\"800\"/>"
         "<InternalPluginData>eA==</InternalPluginData><InternalPluginData>eQ==</InternalPluginData>"
         "</WrapperState>",
         700, -1, bytesOf("x")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NUVWrapperAudioProcessor w;
        w.setHostedOrPendingState("old", 3);
        setState(w, binaryXml(std::string(declaration) + c.xml));
        EXPECT_EQ(w.getSavedEditorWidth(), c.width);
        EXPECT_EQ(w.getSavedEditorHeight(), c.height);
        EXPECT_EQ(w.pendingStateForTesting(), c.pending);
    }
}

// A failed load keeps what the host stored and saves it again.
TEST(WrapperState, SurvivesAFailedLoad)
{
    NUVWrapperAudioProcessor w;
    ASSERT_TRUE(pumpUntil([&] { return w.getLoadState() != 0; }));
    ASSERT_EQ(w.getLoadState(), -1);
    juce::MemoryBlock blob;
    writeWrapperState(blob, 2048, 192, juce::MemoryBlock("abc", 3));
    setState(w, blob);
    juce::MemoryBlock saved;
    w.getStateInformation(saved);
    EXPECT_EQ(saved, blob);
}

TEST(WrapperState, RestoredSizeResizesAnOpenEditor)
{
    struct Case
    {
        int width, height;
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {2048, 192, 2048, 192},
        {1500, 200, 1500, 200},      // off the ratio: applied as stored
        {100000, 100000, 4096, 384}, // no stored size asks for an enormous window
        {1, 1, 512, 48},
    };
    NUVWrapperAudioProcessor w;
    std::unique_ptr<juce::AudioProcessorEditor> editor(w.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(10, 20);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        juce::MemoryBlock blob;
        writeWrapperState(blob, c.width, c.height, {});
        setState(w, blob);
        EXPECT_EQ(w.getSavedEditorWidth(), c.width);
        EXPECT_EQ(w.getSavedEditorHeight(), c.height);
        // Checked as soon as the posted step has run: the editor trims an off-ratio size later.
        EXPECT_TRUE(pumpUntil(
            [&] { return editor->getWidth() == c.expectedWidth && editor->getHeight() == c.expectedHeight; }, 2000));
        EXPECT_EQ(editor->getWidth(), c.expectedWidth);
        EXPECT_EQ(editor->getHeight(), c.expectedHeight);
        EXPECT_EQ(editor->getPosition(), juce::Point<int>(10, 20));
    }

    // A size of 0 or -1 is remembered but not applied.
    const auto before = editor->getBounds();
    juce::MemoryBlock blob;
    writeWrapperState(blob, 0, 192, {});
    setState(w, blob);
    pump(30);
    EXPECT_EQ(editor->getBounds(), before);
    EXPECT_EQ(w.getSavedEditorWidth(), 0);

    // An editor closed before the posted step runs is left alone.
    writeWrapperState(blob, 2048, 192, {});
    setState(w, blob);
    w.editorBeingDeleted(editor.get());
    editor.reset();
    pump(30);

    // No editor open: only the saved values change.
    writeWrapperState(blob, 1024, 96, {});
    setState(w, blob);
    pump(30);
    EXPECT_EQ(w.getSavedEditorWidth(), 1024);
}

// Blobs found by fuzzing, against one the wrapper wrote itself: the parser loops for ever on a
// processing instruction followed by text inside an element, and reads past the end of its text
// on a character reference cut off at the end. Neither is the wrapper's document.
TEST(WrapperState, HostileTextsReturnAndAreNotTheDocument)
{
    juce::MemoryBlock control;
    writeWrapperState(control, 1024, 96, juce::MemoryBlock("abc", 3));
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool isDocument;
    };
    const Case cases[] = {
        // "VC2!", 10, "<a><?x?>y", 0
        {"processing instruction before text",
         blobOf({0x56, 0x43, 0x32, 0x21, 0x0A, 0x00, 0x00, 0x00, 0x3C, 0x61, 0x3E, 0x3C, 0x3F, 0x78, 0x3F, 0x3E, 0x79,
                 0x00}),
         false},
        // "VC2!", 7, "<e>&#x", 0
        {"cut-off character reference",
         blobOf({0x56, 0x43, 0x32, 0x21, 0x07, 0x00, 0x00, 0x00, 0x3C, 0x65, 0x3E, 0x26, 0x23, 0x78, 0x00}), false},
        {"the wrapper's own", control, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto r = readWithin(c.blob);
        ASSERT_TRUE(r.returned) << "the read did not return within the limit";
        EXPECT_EQ(r.isDocument, c.isDocument);
        if (c.isDocument)
        {
            EXPECT_EQ(r.width, 1024);
            EXPECT_EQ(r.height, 96);
            EXPECT_EQ(r.hosted, juce::MemoryBlock("abc", 3));
            continue;
        }
        // Not the wrapper's: the whole blob is the hosted instance's raw state.
        NUVWrapperAudioProcessor w;
        setState(w, c.blob);
        const auto* p = static_cast<const uint8_t*>(c.blob.getData());
        EXPECT_EQ(w.pendingStateForTesting(), std::vector<uint8_t>(p, p + c.blob.getSize()));
        EXPECT_EQ(w.getSavedEditorWidth(), -1);
    }
}

// The wrapper writes the XML declaration, elements, attributes and text, nothing else. A text
// with any other markup is not its document, however well-formed: it goes to the hosted
// instance whole, and none of its values is applied.
TEST(WrapperState, MarkupTheWrapperNeverWritesIsNotTheDocument)
{
    const std::string settings = "<WrapperSettings savedWrapperEditorWidth=\"600\" savedWrapperEditorHeight=\"50\"/>";
    struct Case
    {
        const char* name;
        std::string xml;
    };
    const Case cases[] = {
        {"processing instruction", std::string(declaration) + "<WrapperState><?x y?>" + settings + "</WrapperState>"},
        {"processing instruction first", "<?x?><WrapperState>" + settings + "</WrapperState>"},
        {"declaration not at the start", " <?xml version=\"1.0\"?><WrapperState>" + settings + "</WrapperState>"},
        {"document type",
         std::string(declaration) + "<!DOCTYPE WrapperState><WrapperState>" + settings + "</WrapperState>"},
        {"entity declared and used", "<!DOCTYPE WrapperState [<!ENTITY d \"YWJj\">]><WrapperState>" + settings
                                         + "<InternalPluginData>&d;</InternalPluginData></WrapperState>"},
        {"comment", std::string(declaration) + "<WrapperState><!-- c -->" + settings + "</WrapperState>"},
        {"CDATA section", std::string(declaration) + "<WrapperState>" + settings
                              + "<InternalPluginData><![CDATA[YWJj]]></InternalPluginData></WrapperState>"},
        {"character reference in text", std::string(declaration) + "<WrapperState>" + settings
                                            + "<InternalPluginData>&#x59;WJj</InternalPluginData></WrapperState>"},
        {"decimal character reference in an attribute",
         std::string(declaration)
             + "<WrapperState><WrapperSettings savedWrapperEditorWidth=\"&#54;00\" "
               "savedWrapperEditorHeight=\"50\"/></WrapperState>"},
        {"named reference", std::string(declaration) + "<WrapperState>" + settings
                                + "<InternalPluginData>YWJj&amp;</InternalPluginData></WrapperState>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto blob = binaryXml(c.xml);
        NUVWrapperAudioProcessor w;
        setState(w, blob);
        const auto* p = static_cast<const uint8_t*>(blob.getData());
        EXPECT_EQ(w.pendingStateForTesting(), std::vector<uint8_t>(p, p + blob.getSize()));
        EXPECT_EQ(w.getSavedEditorWidth(), -1);
        EXPECT_EQ(w.getSavedEditorHeight(), -1);
    }

    // The same document without the foreign markup is read.
    NUVWrapperAudioProcessor w;
    setState(w, binaryXml(std::string(declaration) + "<WrapperState>" + settings
                          + "<InternalPluginData>YWJj</InternalPluginData></WrapperState>"));
    EXPECT_EQ(w.getSavedEditorWidth(), 600);
    EXPECT_EQ(w.getSavedEditorHeight(), 50);
    EXPECT_EQ(w.pendingStateForTesting(), bytesOf("abc"));
}
