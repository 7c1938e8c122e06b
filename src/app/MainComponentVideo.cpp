// Video import: the sound of a local video file becomes a clip at the end
// of the list.

#include "app/MainComponent.h"
#include "base/BackgroundWork.h"
#include "browser/VideoImport.h"
#include "clips/Clip.h"
#include "browser/ToolRunner.h"

// Judges by the extension alone, with case ignored, so "Trip.MP4" counts; the file is not opened.
bool MainComponent::isVideoFile (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    for (const auto* v : { ".mp4", ".m4v", ".mov", ".webm", ".mkv", ".avi", ".wmv", ".flv", ".mpg", ".mpeg", ".ts", ".3gp" })
        if (ext == v)
            return true;
    return false;
}

void MainComponent::importVideoFiles (const juce::Array<juce::File>& files)
{
    importTogether ({}, files, {});
}

// Runs on in three stages for each new file: the job reads the sound, a message-thread callback
// adds the clip, and the last callback reports the batch. The tally is shared so that it outlives
// this call.
void MainComponent::importVideoSounds (const juce::Array<juce::File>& files, const std::shared_ptr<ImportTally>& tally)
{
    if (closeBegun)
        return;
    for (const auto& file : files)
    {
        // The id comes from the file, which is how a video imported earlier is recognised without
        // reading it again.
        const auto id = VideoImport::clipIdFor (file);
        if (const int row = clipIndexById (id); row >= 0)
        {
            selectClipRow (row);
            revealClipRow (row);
            ++tally->listed;
            tally->videoText = "That video's sound is already in the list.";
            continue;
        }
        setStatus ("Reading the sound of " + file.getFileName() + ".");
        // Three new files raise this to 3; the callbacks lower it, and the one that reaches 0
        // makes the report.
        ++tally->videosReading;
        juce::WeakReference<MainComponent> weak (this);
        // Stop for takes and the close stop every stage from here on.
        const int generation = cancelGeneration.load();
        downloadPool.addJob (new BackgroundWork::FnJob ([weak, file, id, generation, tally]
        {
            // Held by a shared pointer so that the callback can take the result over without
            // copying the samples.
            auto sound = std::make_shared<VideoImport::Sound> (VideoImport::readSound (file, generation));
            juce::MessageManager::callAsync ([weak, file, id, sound, tally]
            {
                auto* main = weak.get();
                // During a close the result is dropped and no report follows.
                if (main == nullptr || ! main->alive || main->closeBegun)
                    return;
                --tally->videosReading;
                main->takeVideoSound (file, id, *sound, *tally);
                if (tally->videosReading == 0)
                    main->reportImport (*tally);
            });
        }), true);
    }
}

void MainComponent::takeVideoSound (const juce::File& file, const juce::String& id, const VideoImport::Sound& sound,
                                    ImportTally& tally)
{
    if (sound.error.isNotEmpty())
    {
        tally.videoText = sound.error + ": " + file.getFileName();
        tally.refused.add (tally.videoText + ".");
        return;
    }
    // Checked again because the same file may have been queued twice before either read was
    // finished.
    if (clipIndexById (id) >= 0)
    {
        ++tally.listed;
        tally.videoText = "That video's sound is already in the list.";
        return;
    }
    Clip clip;
    clip.id = id;
    // "my_trip.mp4" becomes "my trip".
    clip.name = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ');
    if (clip.name.isEmpty())
        clip.name = "video";
    clip.description = clip.name;
    clip.status = "ready";
    clip.sampleRate = sound.sampleRate;
    clip.bitDepth = 32;
    clip.bitFloat = true;
    clip.channels = sound.audio->getNumChannels();
    // Sample frames divided by the rate: 480000 at 48000 Hz is 10 seconds. The automatic kind
    // below depends on it.
    clip.seconds = sound.audio->getNumSamples() / sound.sampleRate;
    clip.kind = ClipRules::automaticKind (false, clip.seconds);
    clip.cropStart = 0;
    clip.cropEnd = sound.audio->getNumSamples();
    clip.quality = "From video " + juce::String (sound.probe.width) + "x" + juce::String (sound.probe.height);
    clip.audio = sound.audio;
    // The clip is moved from and must not be used after this. It becomes the last row, which is
    // why the calls below use size() - 1.
    insertClip ((int) clips.size(), std::move (clip));
    refreshClipViews();
    selectClipRow ((int) clips.size() - 1);
    revealClipRow ((int) clips.size() - 1);
    saveClipList();
    ++tally.added;
    tally.videoText = "Added the sound of " + file.getFileName() + ". The video file stays in "
                      + file.getParentDirectory().getFileName() + ".";
}
