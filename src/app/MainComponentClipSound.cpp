/*
 * Carries out the commands that change the sound or the save options of listed clips: reset,
 * normalize, mono, spread, dither and crop. They take ids, look up each row when it is needed,
 * pass over ids that are no longer listed, and change a clip through changeClipInStep, which puts
 * the change into an undo step. Spread and crop make their new audio before touching a clip. Once
 * the clips are changed, the list is saved, the views are refreshed and a status text reports the
 * count; reset and crop also reload the device panels and restart a running preview.
 */
#include "app/MainComponent.h"
#include "clips/ClipSound.h"
#include "clips/ClipReset.h"
#include "clips/ClipRefresh.h"
#include "clips/ClipListOps.h"
#include "browser/PageCaptureHelpers.h"
#include "clips/ClipExportRequest.h"
#include "export/ClipExportRender.h"
#include "clips/MetadataLines.h"

#include <cmath>
#include <map>
#include <new>

namespace
{
    juce::String ditherName (int value)
    {
        // The clamp keeps the index inside the four names: 7 reads the last one and -1 the first.
        static const char* const names[] = { "no dither", "rectangular dither", "triangular dither", "noise-shaped dither" };
        return names[juce::jlimit (0, 3, value)];
    }
}

bool MainComponent::clipHasEdits (const Clip& c)
{
    // The float settings are compared with a small margin, so rounding does not count as an edit:
    // a volume of 0.9995 is untouched, 0.998 is an edit. The crop range is not looked at here;
    // cropClips tests it on its own.
    return c.pitch != 0 || std::abs (c.fine) >= 0.5f || c.editLength < 0.999f || c.fadeIn > 0 || c.fadeOut > 0
           || c.editAttack > 0.0005f || c.editRelease > 0.0005f || c.editSustain < 0.999f || c.editVolume < 0.999f
           || std::abs (c.editPan) >= 0.0005f || std::abs (c.editWidth - 1.0f) >= 0.001f;
}

// Runs one change between the begin and the commit of an edit step. While history is being
// restored no step is begun, so an undo does not record itself as a new edit.
void MainComponent::changeClipInStep (Clip& clip, const std::function<void (Clip&)>& change)
{
    if (! editHistory.restoringHistory)
    {
        // A step still open for another clip is closed first, so that two clips never share one
        // step. A step open for this same clip is left open and takes the change in.
        if (editHistory.clipEditPending && editHistory.pendingClipState.id != clip.id)
            commitPendingClipEdit();
        // A clip that is still capturing gets no step of its own, but the change is made all the
        // same.
        if (clip.status != "capturing")
            beginClipEditStep (clip);
    }
    change (clip);
    commitClipEditStep (clip);
}

void MainComponent::resetClips (const juce::StringArray& ids)
{
    // An edit still in progress is closed first and so stays a separate undo step from the reset.
    commitPendingClipEdit();
    // Three counts choose the final message: ids that have a row, those of them still capturing,
    // and clips that really changed.
    int listed = 0, capturing = 0, counted = 0;
    juce::String lastName;
    bool restartPreview = false;

    for (auto& id : ids)
    {
        const int row = clipIndexById (id);
        if (row < 0)
            continue;
        ++listed;
        auto& clip = clips[(size_t) row];
        if (clip.status == "capturing")
        {
            ++capturing;
            continue;
        }

        // The state is read before anything is reset. The pad reset runs even for a clip at its
        // defaults, because edits on a pad count as a reset by themselves.
        const bool atDefaults = ClipReset::isAtDefaults (clip);
        const bool padChanged = drumRack.resetEditsForClip (clip.id, clip.name);
        if (atDefaults && ! padChanged)
            continue;
        // When only the pad changed, the clip gets no undo step, but it is still counted below.
        if (! atDefaults)
        {
            changeClipInStep (clip, [] (Clip& c)
            {
                ClipReset::giveDefaults (c);
                // The length is worked out again from the samples: 88200 samples at a rate of
                // 44100 give 2.0 seconds. Without samples or a rate the old value stays, which
                // also avoids a division by zero.
                if (c.numSamples() > 0 && c.sampleRate > 0)
                    c.seconds = (double) c.numSamples() / c.sampleRate;
                ClipRules::deriveKind (c);
                MainHelpers::writeClipInfoLines (c);
            });
        }
        ++counted;
        lastName = clip.name;
        // Only noted here. The preview restarts once, after the loop, when the panels and the
        // player have the new values.
        if (row == playingRow && previewTransport.isPlaying())
            restartPreview = true;
    }

    saveClipList();
    refreshClipViews();
    refreshWave();
    ClipRefresh::reloadClipPanels (*this);
    loadDrivePanel();
    syncPlayerFadesAndEnvelope();
    syncPlayerVolume();
    syncPlayerPanWidth();
    ClipRefresh::pushPlayingClipDevices (*this);
    if (restartPreview)
        playClip (playingRow, true, 0.0);

    // The capturing texts need every listed clip to be capturing. With three clips, two capturing
    // and one at its defaults, counted is 0 and capturing is not 3, so the last branch speaks.
    if (counted == 1)
        setStatus ("Reset sample " + lastName + ".");
    else if (counted > 1)
        setStatus ("Reset " + juce::String (counted) + " samples.");
    else if (listed > 0 && capturing == listed)
        setStatus (capturing == 1 ? "That clip is still being captured." : "Those clips are still being captured.");
    else
        setStatus (listed < 2 ? "That clip is already reset." : "Those clips are already reset.");
}

// The pointer to member lets normalize and mono share one loop. The result counts the clips found,
// including those that already had the value, so the callers' texts speak for all of them.
int MainComponent::setClipsFlag (const juce::StringArray& ids, bool Clip::* flag, bool on)
{
    const int found = ClipRefresh::forListedClips (*this, ids, [&] (Clip& clip)
    {
        if (clip.*flag != on)
            changeClipInStep (clip, [flag, on] (Clip& c)
            {
                c.*flag = on;
                // Mono and spread exclude each other; setClipsSpread clears mono in the same way.
                // Turning mono off leaves spread alone.
                if (flag == &Clip::mono && on)
                    c.spread = false;
            });
    });
    refreshClipViews();
    saveClipList();
    return found;
}

void MainComponent::setClipsNormalize (const juce::StringArray& ids, bool on)
{
    // With no clip found, neither branch below runs and the status text stays as it was.
    const int n = setClipsFlag (ids, &Clip::normalize, on);
    if (n == 1)
        setStatus (on ? "This clip will be normalized when you save it." : "This clip will be saved without normalizing.");
    else if (n > 1)
        setStatus (juce::String (n) + (on ? " clips will be normalized when you save them." : " clips will be saved without normalizing."));
}

void MainComponent::setClipsMono (const juce::StringArray& ids, bool on)
{
    const int n = setClipsFlag (ids, &Clip::mono, on);
    if (n == 1)
        setStatus (on ? "This clip will be mixed to mono when you save it." : "This clip will keep its channels when you save it.");
    else if (n > 1)
        setStatus (juce::String (n) + (on ? " clips will be mixed to mono when you save them." : " clips will keep their channels when you save them."));
    refreshEditControls();
}

void MainComponent::setClipsSpread (const juce::StringArray& ids, bool on)
{
    // The new sounds are made before any clip changes, so running out of
    // memory leaves every clip as it was.
    std::map<juce::String, Clip::SharedAudio> both;
    // Only turning spread on needs new audio, so only that way can run out of memory here.
    if (on)
    {
        try
        {
            // The sounds are kept by id and not by row, so the second loop can match them to its
            // clips. Clips without audio get no entry.
            for (auto& id : ids)
                if (const int row = clipIndexById (id); row >= 0 && clips[(size_t) row].audio != nullptr)
                    both[id] = std::make_shared<juce::AudioBuffer<float>> (MainHelpers::toBothEars (*clips[(size_t) row].audio));
        }
        catch (const std::bad_alloc&)
        {
            // Sounds already made for other clips are dropped too: either all listed clips change
            // or none does.
            both.clear();
            setStatus (MainHelpers::notEnoughMemoryText (ids.size() == 1 ? "make the clip stereo" : "make those clips stereo"));
            return;
        }
    }

    const int found = ClipRefresh::forListedClips (*this, ids, [&] (Clip& clip)
    {
        // A clip without audio only needs the flag, and is passed over if it has it. One with
        // audio goes through even when the flag is already set.
        if (on && (! clip.spread || clip.audio != nullptr))
        {
            // The sound is moved out of the map. If the same id is listed twice, the second pass
            // finds an empty pointer and the audio set by the first pass stays.
            auto made = both.count (clip.id) > 0 ? std::move (both[clip.id]) : Clip::SharedAudio();
            changeClipInStep (clip, [&made] (Clip& c)
            {
                c.spread = true;
                c.mono = false;
                if (c.audio != nullptr && made != nullptr)
                {
                    c.audio = std::move (made);
                    c.channels = c.audio->getNumChannels();
                    c.audioDirty = true;
                    // The peaks were drawn from the buffer just replaced.
                    c.peaks.clear();
                    // The delivered file no longer holds these samples.
                    c.sourceBytes.reset();
                }
            });
        }
        else if (! on && clip.spread)
        {
            changeClipInStep (clip, [] (Clip& c) { c.spread = false; });
        }
    });
    refreshClipViews();
    saveClipList();
    if (found == 1)
        setStatus (on ? "This clip plays in both ears. A single input is copied to both channels." : "This clip keeps the channels it was recorded with.");
    else if (found > 1)
        setStatus (juce::String (found) + (on ? " clips play in both ears." : " clips keep the channels they were recorded with."));
}

void MainComponent::setClipsDither (const juce::StringArray& ids, int value)
{
    // Clamped once up front, so the comparison, the stored value and the name in the status text
    // all use the same number.
    value = juce::jlimit (0, 3, value);
    const int found = ClipRefresh::forListedClips (*this, ids, [&] (Clip& clip)
    {
        if (clip.dither != value)
            changeClipInStep (clip, [value] (Clip& c) { c.dither = value; });
    });
    refreshClipViews();
    saveClipList();
    if (found == 0)
        return;
    if (value == 0)
        setStatus (found == 1 ? juce::String ("This clip will be saved without dither.")
                              : juce::String (found) + " clips will be saved without dither.");
    else
        setStatus (found == 1 ? "This clip will use " + ditherName (value) + " when you save it as 16-bit or 24-bit."
                              : juce::String (found) + " clips will use " + ditherName (value) + " when you save them as 16-bit or 24-bit.");
}

namespace
{
    // The devices of a save request that change the sound. The de-esser and
    // the arpeggiator do not count; the glitch does.
    bool requestDevicesOn (const ClipExportRequest& r)
    {
        const auto& colour = r.color.color;
        return r.eqActive || r.driveActive || colour.ampOn || colour.tapeOn || colour.exciterOn || colour.crushOn
               || r.compressor.compOn || r.limiter.limitOn || r.fxActive || r.glitchActive;
    }
}

bool MainComponent::clipDevicesOn (const Clip& clip) const
{
    // Made with false because only the settings are read here. cropClips leaves that argument out
    // when it needs the request's sound.
    return clip.hasAudio() && requestDevicesOn (makeExportRequest (clip, false));
}

// Works in two passes: the first bakes a new sound for each clip that needs one, the second puts
// the sounds into the clips. Returns false only when memory ran out; an empty selection or nothing
// to crop still returns true.
bool MainComponent::cropClips (const juce::StringArray& ids)
{
    if (ids.isEmpty())
    {
        setStatus ("Select a clip to crop.");
        return true;
    }
    commitPendingClipEdit();

    // Every new sound is made first; the clips change only once all of them
    // are, so running out of memory leaves every clip as it was.
    struct Baked
    {
        // Holds what the second pass needs for one clip. The id is kept instead of a row, and the
        // row is looked up again before the change.
        juce::String id;
        Clip::SharedAudio audio;
        std::vector<float> peaks;
        ClipExportRequest request;   // the settings that went into the sound
        bool edits = false, devices = false, fadesCarry = true;
    };
    std::vector<Baked> baked;
    juce::String failedName;
    bool outOfMemory = false;
    try
    {
        for (auto& id : ids)
        {
            const int row = clipIndexById (id);
            if (row < 0)
                continue;
            const auto& clip = clips[(size_t) row];
            // Clips that are being captured or saved are left alone, as are clips without audio.
            if (! clip.hasAudio() || clip.status == "capturing" || clip.status == "saving")
                continue;

            Baked b;
            b.id = clip.id;
            b.request = makeExportRequest (clip, false);
            b.edits = clipHasEdits (clip);
            b.devices = requestDevicesOn (b.request);
            const int length = clip.numSamples();
            // Both ends are brought inside the clip, and a negative crop end stands for the end of
            // the clip. With 1000 samples, a start of 0 and an end of -1, the range is 0 to 1000,
            // which is the whole clip.
            const int start = juce::jlimit (0, length - 1, clip.cropStart);
            const int end = juce::jlimit (1, length, clip.cropEnd < 0 ? length : clip.cropEnd);
            if (! b.edits && ! b.devices && start == 0 && end == length)
                continue;

            // Set before the work that may run out of memory, so the failure text can name the
            // clip it stopped at.
            failedName = clip.name.isNotEmpty() ? clip.name : juce::String ("the clip");
            // Three ways to the new sound: a full render when devices are on, the request's own
            // audio when only Edit was used, and the bare crop region when neither was.
            if (b.devices)
            {
                // The clip's own devices go into the sound; the list's save
                // options and the arpeggiator stay what they are.
                auto request = makeExportRequest (clip);
                request.normalize = request.mono = request.spread = false;
                request.arpOn = false;
                auto rendered = renderClipForExport (request);
                if (rendered.getNumSamples() > 0 && rendered.getNumChannels() > 0)
                    b.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (rendered));
                b.fadesCarry = ! b.edits;
            }
            else if (b.edits)
            {
                // The request's sound is made for this crop alone: it is taken, not copied.
                b.audio = makeExportRequest (clip).audio;
                b.fadesCarry = false;
            }
            else
            {
                b.audio = MainHelpers::shareCropRegion (clip);
            }
            if (b.audio == nullptr || b.audio->getNumSamples() == 0 || b.audio->getNumChannels() == 0)
                continue;   // left as it was, as a render without samples is
            // The peaks need memory as well, so they are made inside the try and not while clips
            // are being changed.
            b.peaks = MainHelpers::wavePeaks (*b.audio, 480);
            baked.push_back (std::move (b));
        }
    }
    catch (const std::bad_alloc&)
    {
        outOfMemory = true;
    }
    if (outOfMemory)
    {
        // Finished sounds are thrown away as well, so no clip is cropped while others fail.
        baked.clear();
        setStatus (ids.size() == 1 ? MainHelpers::notEnoughMemoryText ("crop " + failedName)
                                   : MainHelpers::notEnoughMemoryText ("crop those clips"));
        return false;
    }

    int cropped = 0;
    juce::String lastName;
    bool restartPreview = false, stopPreview = false;
    for (auto& b : baked)
    {
        const int row = clipIndexById (b.id);
        if (row < 0)
            continue;
        auto& clip = clips[(size_t) row];
        // The settings stored with the render decide what is switched off below, since they are
        // the ones that went into the sound.
        const auto& request = b.request;
        const bool edits = b.edits, devices = b.devices, fadesCarry = b.fadesCarry;
        // Read now, because the buffer moves into the clip below and b.audio is empty after that.
        const int newLength = b.audio->getNumSamples();

        changeClipInStep (clip, [&] (Clip& c)
        {
            const int fadeIn = fadesCarry ? std::min (c.fadeIn, newLength) : 0;
            int fadeOut = fadesCarry ? std::min (c.fadeOut, newLength) : 0;
            if (fadeIn + fadeOut > newLength)
                fadeOut = std::max (0, newLength - fadeIn);

            c.audio = std::move (b.audio);
            // The old range counted samples of the old buffer. The new buffer holds just the
            // cropped part, so the range opens to all of it.
            c.cropStart = 0;
            c.cropEnd = -1;
            c.fadeIn = fadeIn;
            c.fadeOut = fadeOut;
            // Edit goes back to neutral because its effect is in the samples now. Left as it was,
            // it would apply twice: a volume of 0.5 would sound like 0.25.
            if (edits)
            {
                c.pitch = 0;
                c.fine = 0.0f;
                c.editVolume = 1.0f;
                c.editAttack = 0.0f;
                c.editDecay = 0.0f;
                c.editSustain = 1.0f;
                c.editRelease = 0.0f;
                c.editLength = 1.0f;
                c.editPan = 0.0f;
                c.editWidth = 1.0f;
            }
            if (devices)
            {
                // What the render put into the sound is switched off.
                if (request.eqActive)
                    c.eqPointOn.fill (false);
                if (request.driveActive)
                    c.driveOn = false;
                const auto& colour = request.color.color;
                if (colour.ampOn) c.color.ampOn = false;
                if (colour.tapeOn) c.color.tapeOn = false;
                if (colour.exciterOn) c.color.exciterOn = false;
                if (colour.crushOn) c.color.crushOn = false;
                if (request.limiter.limitOn)
                    c.limitOn = false;
                if (request.compressor.compOn)
                    c.compOn = false;
                // The de-esser alone does not lead to a render, but when another device does, it
                // is rendered along and must be switched off too.
                if (request.compressor.deEssOn)
                    c.deEssOn = false;
                if (request.glitchActive)
                    c.glitchOn = false;
                if (request.fxActive)
                {
                    // Only the four switches change; the other effect settings are read from the
                    // clip and stored back as they were.
                    auto fx = MainHelpers::clipFxSettings (c);
                    fx.reverb.on = fx.delay.on = fx.chorus.on = false;
                    fx.harmony.on = false;
                    MainHelpers::storeClipFxSettings (c, fx, c.fxShown);
                }
            }

            c.channels = std::max (1, c.audio->getNumChannels());
            if (c.sampleRate > 0)
                c.seconds = (double) newLength / c.sampleRate;
            ClipRules::deriveKind (c);
            c.lengthText = {};
            c.peaks = std::move (b.peaks);
            c.capturePeaks.clear();
            // The source bytes and the saved file belong to the sound before the crop, so both
            // links are cut and the audio is marked as changed.
            c.sourceBytes.reset();
            c.savedFile = {};
            c.audioDirty = true;
            MainHelpers::writeClipInfoLines (c);
        });

        ++cropped;
        lastName = clip.name;
        // The player may still hold the old sound. A running preview is started again after the
        // loop; one that is not running is stopped.
        if (row == playingRow)
        {
            if (previewTransport.isPlaying())
                restartPreview = true;
            else
                stopPreview = true;
        }
    }

    // If nothing was cropped, the panels, the list and the preview stay untouched.
    if (cropped > 0)
    {
        ClipRefresh::reloadClipPanels (*this);
        loadGatePanel();
        loadDrivePanel();
        if (stopPreview)
            stopPlayback();
        refreshClipViews();
        saveClipList();
        // Comes last, so playback starts with the clip, the panels and the saved list already up
        // to date.
        if (restartPreview)
            playClip (playingRow, true, 0.0);
    }

    if (cropped == 1)
        setStatus ("Cropped " + lastName + ": the loop, Edit, and its devices are in the sound now. Undo brings it back.");
    else if (cropped > 1)
        setStatus ("Cropped " + juce::String (cropped) + " clips: each loop, Edit, and the devices are in the sound now. Undo brings them back.");
    else
        setStatus ("Nothing to crop: no loop set, no Edit changes, and no devices on.");
    return true;
}
