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
    // The one program is named after the product (hosts and validators refuse unnamed ones),
    // and renaming it changes nothing.
    EXPECT_EQ(p.getProgramName(0), "Nuv");
    p.changeProgramName(0, "Other");
    EXPECT_EQ(p.getProgramName(0), "Nuv");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.isMidiEffect());
}
