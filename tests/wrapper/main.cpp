#include <cstdlib>

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// JUCE-using tests run with JUCE's message manager and leak detector initialised, and with a
// home folder of their own, so that no component installed for the user is found.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const auto home = juce::File::createTempFile("nuv-wrapper-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
