#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// JUCE-using tests run with JUCE's message manager and leak detector initialised.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
