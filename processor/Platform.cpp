#include "processor/Platform.h"

#include <sys/stat.h>

namespace vek::platform {

juce::File groupContainerBase()
{
#if JUCE_MAC
    // The container's location comes from NSFileManager's
    // containerURLForSecurityApplicationGroupIdentifier: with the group identifier of the
    // application's entitlements; that Objective-C++ piece belongs to the macOS build. Until it is
    // there, no container is reported and Application Support is used.
    return {};
#else
    return {};
#endif
}

juce::File applicationDataBase()
{
    const auto userData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#if JUCE_MAC
    return userData.getChildFile("Application Support"); // JUCE's location is ~/Library there
#else
    return userData;
#endif
}

bool isRegularFile(const juce::File& file)
{
    struct stat st {};
    return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace vek::platform
