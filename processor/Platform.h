#pragma once
// The few places where the ROM folder's location and file handling depend on the platform.
#include <memory>

#include <juce_core/juce_core.h>

namespace vek::platform {

// The application-group container shared by the application and its Audio Unit; no folder
// (an empty path) where there is none, as on Linux.
juce::File groupContainerBase();

// Where the application keeps its data when there is no group container: the user's
// Library/Application Support on macOS, JUCE's user application data folder (~/.config) on Linux.
juce::File applicationDataBase();

// True only for an existing regular file (symbolic links followed). Opening anything else (a FIFO,
// a device, a socket) may block or never end.
bool isRegularFile(const juce::File& file);

// Opens a file for reading only when it is a regular file at the moment of opening; the open
// itself never blocks, even when the name has meanwhile been replaced by a FIFO. The stream's
// length is the file's size at that moment. Null when the file cannot be opened or is not regular.
std::unique_ptr<juce::InputStream> openRegularFile(const juce::File& file);

} // namespace vek::platform
