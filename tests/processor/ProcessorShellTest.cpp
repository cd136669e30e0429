#include <gtest/gtest.h>

#include "processor/VEKAudioProcessor.h"

TEST(ProcessorShell, DeclaresOneStereoOutputAndNoInput)
{
    const juce::TemporaryFile emptyRoms;
    VEKAudioProcessor p(emptyRoms.getFile());
    EXPECT_EQ(p.getName(), "Nuv");
    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBusCount(true), 0);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.isMidiEffect());
}
