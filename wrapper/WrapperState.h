#pragma once
#include <cstddef>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

namespace nuvw {

// The wrapper's saved state: JUCE's binary XML form ("VC2!", the text length, the single-line
// XML text, a 0 byte) of a "WrapperState" document that carries the editor size and, as Base64,
// the hosted instance's opaque state.
void writeWrapperState(juce::MemoryBlock& destination, int editorWidth, int editorHeight,
                       const juce::MemoryBlock& hostedState);

// Reads binary XML: only with at least 9 bytes, the magic and a text length of at least 1; the
// text is the first min(length, size - 8) bytes after offset 8, ending early at a 0 byte. Text
// that is not UTF-8, does not parse, has more markup than a state document could need (a bound
// on the parser's recursion) or holds any form the wrapper never writes (anything but a leading
// XML declaration, elements, attributes and plain text) gives no document.
std::unique_ptr<juce::XmlElement> readBinaryXml(const void* data, std::size_t size);

// What a "WrapperState" document holds; null for any other document.
struct WrapperStateContent
{
    bool hasSettings = false; // a "WrapperSettings" child was found
    int editorWidth = -1, editorHeight = -1;
    bool hasHostedState = false; // an "InternalPluginData" child whose Base64 text decoded
    juce::MemoryBlock hostedState;
};
std::unique_ptr<WrapperStateContent> readWrapperState(const juce::XmlElement&);

// The most '<' characters a text may hold to be parsed as XML. JUCE's parser recurses once per
// nesting level, and nesting cannot exceed the number of tags; our document has three elements.
inline constexpr int maxXmlMarkup = 64;

// The saved editor size is limited to these bounds before it is applied, so that no stored
// value asks for an enormous window.
inline constexpr int minEditorWidth = 512, maxEditorWidth = 4096;
inline constexpr int minEditorHeight = 48, maxEditorHeight = 384;

} // namespace nuvw
