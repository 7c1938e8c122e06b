/*
 * Stamps a message with the local time and its level and passes it to JUCE's current logger.
 */
#include "app/Log.h"

void writeLogLine (const juce::String& level, const juce::String& message)
{
    const auto now = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S");
    juce::Logger::writeToLog (now + "  " + level.paddedRight (' ', 5) + "  " + message);
}
