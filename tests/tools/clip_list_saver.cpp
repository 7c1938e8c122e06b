// Saves the clip list of a data folder over and over, changing one clip's
// name and audio each time, until it is killed. Tests kill it at random
// moments and check that the list left behind still loads.
#include "base/DataFolders.h"
#include "clips/ClipList.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: clip_list_saver <data folder>\n";
        return 2;
    }
    DataFolders::setDataFolderOverride (juce::File (juce::String::fromUTF8 (argv[1])));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<Clip> clips;
    ClipListFile::Hooks hooks;
    hooks.loadAudio = [&] (Clip& c, const juce::File& f) { return ClipListFile::loadClipAudio (formats, c, f); };
    ClipListFile::load (clips, hooks);
    if (clips.empty())
        return 3;

    for (juce::int64 round = 0;; ++round)
    {
        auto& clip = clips[(size_t) (round % (juce::int64) clips.size())];
        clip.name = "Round " + juce::String (round);
        auto audio = std::make_shared<juce::AudioBuffer<float>> (*clip.audio);
        audio->applyGain (0.999f);
        clip.audio = audio;
        clip.audioDirty = true;
        ClipListFile::save (clips);
    }
}
