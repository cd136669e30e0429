/*
 * Turns the editor size and the hosted instance's state into one block of binary XML and reads
 * such a block back. Reading takes two steps: readBinaryXml checks the raw bytes and parses them,
 * then readWrapperState picks the values out of the document. The functions share no state. The
 * size comes back as stored, so the caller has to apply the editor bounds from the header.
 */
#include "wrapper/WrapperState.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace nuvw {

namespace {

constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!"

// The wrapper writes the XML declaration, then elements with attributes and text, and nothing
// else. Every other form (processing instructions, document types and other declarations,
// comments, CDATA, entity and character references) is refused before the parser sees it: JUCE's
// parser loops for ever on a processing instruction followed by text inside an element and reads
// past the end of the text on a character reference cut off there.
bool holdsOnlyTheWrittenForms(std::string_view text)
{
    constexpr std::string_view declarationStart = "<?xml";
    // The name must end after "<?xml": for "<?xmlfoo?>" nothing is cut off, and the search for
    // "<?" below refuses the text. A second declaration is refused the same way, as just one is
    // removed.
    if (text.substr(0, declarationStart.size()) == declarationStart && text.size() > declarationStart.size()
        && (text[declarationStart.size()] == '?'
            || juce::CharacterFunctions::isWhitespace(text[declarationStart.size()])))
    {
        const auto end = text.find("?>", declarationStart.size());
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix(end + 2);
    }
    return text.find("<?") == std::string_view::npos && text.find("<!") == std::string_view::npos
           && text.find('&') == std::string_view::npos;
}

} // namespace

void writeWrapperState(juce::MemoryBlock& destination, int editorWidth, int editorHeight,
                       const juce::MemoryBlock& hostedState)
{
    juce::XmlElement root("WrapperState");
    auto* settings = root.createNewChildElement("WrapperSettings");
    settings->setAttribute("savedWrapperEditorWidth", editorWidth);
    settings->setAttribute("savedWrapperEditorHeight", editorHeight);
    // An empty state writes no element at all, so reading it back leaves hasHostedState false.
    if (hostedState.getSize() > 0)
    {
        auto* data = root.createNewChildElement("InternalPluginData");
        data->addTextElement(juce::Base64::toBase64(hostedState.getData(), hostedState.getSize()));
    }
    destination.reset();
    juce::AudioProcessor::copyXmlToBinary(root, destination);
}

std::unique_ptr<juce::XmlElement> readBinaryXml(const void* data, std::size_t size)
{
    if (data == nullptr || size < 9)
        return nullptr;
    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != binaryXmlMagic)
        return nullptr;
    const std::size_t length = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (length < 1)
        return nullptr;

    const char* text = reinterpret_cast<const char*>(bytes + 8);
    // The stored length cannot reach past the block: with size 20 and a length of 100, 12 bytes of
    // text remain.
    std::size_t textLength = std::min(length, size - 8);
    if (const void* zero = std::memchr(text, 0, textLength))
        textLength = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
    // The upper limit has to be checked before the casts to int below.
    if (textLength == 0 || textLength > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    // The count covers closing tags and a leading declaration as well; 64 still passes, 65 does
    // not.
    if (std::count(text, text + textLength, '<') > maxXmlMarkup)
        return nullptr;
    if (!juce::CharPointer_UTF8::isValidString(text, static_cast<int>(textLength)))
        return nullptr;
    if (!holdsOnlyTheWrittenForms(std::string_view(text, textLength)))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text, static_cast<int>(textLength)));
}

std::unique_ptr<WrapperStateContent> readWrapperState(const juce::XmlElement& root)
{
    if (!root.getTagName().equalsIgnoreCase("WrapperState"))
        return nullptr;
    auto content = std::make_unique<WrapperStateContent>();
    for (auto* child : root.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase("WrapperSettings"))
        {
            content->hasSettings = true;
            content->editorWidth = child->getIntAttribute("savedWrapperEditorWidth", -1);
            content->editorHeight = child->getIntAttribute("savedWrapperEditorHeight", -1);
            // The first match counts; later duplicates are ignored.
            break;
        }
    }
    for (auto* child : root.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase("InternalPluginData"))
        {
            {
                // The stream trims the block to the decoded length when it is destroyed, so this
                // scope has to end before hostedState is reset or handed on.
                juce::MemoryOutputStream decoded(content->hostedState, false);
                content->hasHostedState = juce::Base64::convertFromBase64(decoded, child->getAllSubText());
            }
            // Decoding can fail with some bytes already written; those are dropped.
            if (!content->hasHostedState)
                content->hostedState.reset();
            break;
        }
    }
    return content;
}

} // namespace nuvw
