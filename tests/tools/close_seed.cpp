// Fills a data folder for bench/close_time.sh through the program's own
// writers:
//   close_seed <folder> <clips> <seconds> [work file]
// - "session.json" with AI control on (port and key from ORVEX_SEED_PORT and
//   ORVEX_SEED_KEY when set);
// - a clip list of that many stereo clips of that many seconds each, a
//   sweep with some noise (an encoder has real work to do), each clip's
//   audio in its session WAV;
// - with a work file named: that work file holding those clips, tied to the
//   list as the program's last save ("workFile").
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "clips/ClipList.h"
#include "clips/WorkFile.h"

#include <cmath>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: close_seed <folder> <clips> <seconds> [work file]\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const int count = juce::jmax (1, juce::String (argv[2]).getIntValue());
    const double seconds = juce::jmax (0.1, juce::String (argv[3]).getDoubleValue());
    const juce::File work = argc > 4 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[4]) : juce::File();
    folder.createDirectory();
    DataFolders::setDataFolderOverride (folder);

    auto* settings = new juce::DynamicObject();
    const juce::var session (settings);
    const auto port = juce::SystemStats::getEnvironmentVariable ("ORVEX_SEED_PORT", "47110");
    const auto key = juce::SystemStats::getEnvironmentVariable ("ORVEX_SEED_KEY", "0123456789abcdef0123456789abcdef");
    settings->setProperty ("mcpOn", true);
    settings->setProperty ("mcpPort", port);
    settings->setProperty ("mcpKey", key);
    if (work != juce::File())
        settings->setProperty ("workFile", work.getFullPathName());
    SettingsStore::saveSession (session);

    constexpr double rate = 48000.0;
    const int frames = (int) std::lround (seconds * rate);
    juce::Random random (1);
    std::vector<Clip> clips;
    for (int i = 0; i < count; ++i)
    {
        Clip c;
        c.id = "close-" + juce::String (i);
        c.name = "Long take " + juce::String (i + 1);
        c.sampleRate = rate;
        c.channels = 2;
        c.status = "ready";
        c.analysisDetailed = true;
        c.bpm = 120.0;
        c.key = "A minor";
        c.audio = std::make_shared<juce::AudioBuffer<float>> (2, frames);
        double phase = 0.0;
        for (int s = 0; s < frames; ++s)
        {
            const double hz = 110.0 + 770.0 * std::fmod ((double) s / rate, 8.0) / 8.0;
            phase += juce::MathConstants<double>::twoPi * hz / rate;
            const float tone = 0.25f * (float) std::sin (phase);
            c.audio->setSample (0, s, tone + 0.05f * (random.nextFloat() - 0.5f));
            c.audio->setSample (1, s, tone + 0.05f * (random.nextFloat() - 0.5f));
        }
        c.cropEnd = frames;
        c.audioDirty = true;
        clips.push_back (std::move (c));
    }
    bool ok = ClipListFile::save (clips);
    if (ok && work != juce::File())
    {
        auto prepared = WorkFile::prepare (clips);
        ok = prepared.entries.size() == clips.size()
          && WorkFile::writeArchiveFile (work, prepared.json, prepared.entries, [] { return false; }).isEmpty();
    }
    DataFolders::setDataFolderOverride ({});
    std::cout << "seeded " << folder.getFullPathName() << ": " << count << " clips of " << seconds << " s"
              << (work != juce::File() ? ", work file " + work.getFullPathName() : juce::String()) << (ok ? "" : " (failed)")
              << std::endl;
    return ok ? 0 : 1;
}
