#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One JUCE message manager for the whole test process; GUI tests run on
// the test's own thread, which becomes the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
