/*
 * Chooses one sound and hands its peaks, region, loop state and fades to the wave strip.
 * refreshWave makes the choice and calls a show method; one that finds no sound gives up its
 * claim, and the choice moves on to the next candidate. waveSourceKey names what the strip was
 * last given ("sampler", "beat", "pad-" with an index, or a clip id), and comparing it decides
 * whether the current view is kept. setupWaveStrip has to run before anything is drawn, since the
 * show methods return early while waveStrip is null.
 */
#include "app/MainComponent.h"
#include "browser/PageCaptureHelpers.h"
#include "clips/WaveStrip.h"

#include <cmath>

// What the wave strip shows: a take in progress, the Sampler's sample, the
// looper beat, a drum pad or the selected clip, in that order. waveView keeps
// the clip choice for the rest of the program; the strip gets every sound.

void MainComponent::refreshWave()
{
    // Read before waveView is replaced below, because clipChanged compares the new clip with it.
    const auto shownBefore = waveView.clipId;
    WaveView view;

    // A take in progress: the newest page or input take with live peaks.
    for (auto it = clips.rbegin(); it != clips.rend(); ++it)
    {
        // A capturing clip without peaks is passed over, so the strip goes on with the next choice
        // until the first peaks arrive.
        if (it->status == "capturing" && ! it->capturePeaks.empty() && (it->id.startsWith ("play-") || it->id.startsWith ("in-")))
        {
            view.source = WaveView::Source::take;
            view.livePeaks = it->capturePeaks;
            waveView = std::move (view);
            showWaveView();
            return;
        }
    }

    // The instruments' sounds; each chooses again itself when it has none.
    if (waveShowsSampler)
    {
        // The key is read before the call because showSamplerWave empties it when the sample is
        // gone. If it was "sampler", that method has already run refreshWave and going on here
        // would choose twice. With another key it only cleared the flag, so the choice continues
        // below.
        const auto key = waveSourceKey;
        showSamplerWave();
        if (waveShowsSampler || key == "sampler")
            return;
    }
    if (waveShowsBeat)
    {
        const auto key = waveSourceKey;
        showLooperBeatWave();
        if (waveShowsBeat || key == "beat")
            return;
    }
    if (shownPad >= 0)
    {
        // No key test is needed here: without a sample, showPadWave resets shownPad and calls
        // refreshWave whatever the key was.
        showPadWave();
        return;
    }

    const int row = clipIndexById (selectedClipId);
    if (selectedClipId.isEmpty() || row < 0 || ! clips[(size_t) row].hasAudio())
    {
        waveView = std::move (view);
        showWaveView();
        return;
    }

    auto& clip = clips[(size_t) row];
    ClipRules::normaliseCrop (clip);
    // A list of any other size, an empty one included, is measured again over the whole buffer,
    // not just the crop.
    if (clip.peaks.size() != 480)
        clip.peaks = MainHelpers::wavePeaks (*clip.audio, 480);

    view.source = WaveView::Source::clip;
    view.clipId = clip.id;
    view.audio = clip.audio;
    view.cropStart = clip.cropStart;
    view.cropEnd = clip.cropEnd;
    view.loop = clip.loop;
    view.clipChanged = clip.id != shownBefore;
    view.playheadShown = row == playingRow && (previewTransport.isPlaying() || recording.load());
    waveView = std::move (view);
    showWaveView();
}

// Draws what waveView holds without choosing anew. The clip is looked up again by id, so a view
// whose clip has left the list ends in a cleared strip.
void MainComponent::showWaveView()
{
    if (waveStrip == nullptr)
        return;
    auto& strip = *waveStrip;
    if (waveView.source == WaveView::Source::take)
    {
        strip.showLivePeaks (waveView.livePeaks);
        refreshCropTimeFields();
        return;
    }
    const int row = clipIndexById (waveView.clipId);
    if (waveView.source != WaveView::Source::clip || row < 0)
    {
        waveSourceKey = {};
        strip.clear();
        refreshCropTimeFields();
        return;
    }
    const auto& clip = clips[(size_t) row];
    // Compared before the key is overwritten on the next line; afterwards the two would be equal
    // every time.
    const bool keepView = waveSourceKey == clip.id;
    waveSourceKey = clip.id;
    strip.setAudio (clip.audio);
    strip.setWave (clip.peaks, clip.numSamples(), clip.cropStart, clip.cropEnd, clip.loop, MainHelpers::trimCaption (clip),
                   keepView, true);
    strip.setFades (clip.fadeIn, clip.fadeOut);
    if (! waveView.playheadShown)
        strip.setPlayhead (true, -1.0f);
    // setWave was given peaks of the whole clip, while a zoomed strip needs them measured over its
    // visible part.
    if (strip.isZoomed())
        refreshViewPeaks();
    refreshCropTimeFields();
    refreshEditControls();
}

//==============================================================================
void MainComponent::showSamplerWave()
{
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    double rate = 0;
    juce::String name;
    float startFraction = 0;
    if (! samplePiano.getSampleForView (audio, rate, name, startFraction) || audio == nullptr || audio->getNumSamples() <= 1)
    {
        // The flag goes false before refreshWave runs; otherwise the two methods would keep
        // calling each other.
        waveShowsSampler = false;
        if (waveSourceKey == "sampler")
        {
            waveSourceKey = {};
            refreshWave();
        }
        return;
    }
    const float endFraction = samplePiano.getEnd();
    const bool loopFlag = samplePiano.settings.loop;
    waveShowsBeat = false;
    auto marks = [this] { return samplePiano.slicing ? samplePiano.slicePoints : std::vector<int>(); };
    if (waveStrip == nullptr)
        return;
    auto& strip = *waveStrip;
    // The buffer pointer is compared too, because a newly loaded sample arrives under the same
    // "sampler" key.
    const bool sameSource = waveSourceKey == "sampler" && samplerPeaksFor == audio;
    // With the same buffer, edges and loop state only the marks are sent again. finishCropRegion
    // sets samplerStartShown to -1 to get past this test.
    if (sameSource && std::abs (startFraction - samplerStartShown) <= 1e-6f && std::abs (endFraction - samplerEndShown) <= 1e-6f
        && strip.loopTicked() == loopFlag)
    {
        strip.setMarks (marks());
        return;
    }
    waveSourceKey = "sampler";
    const int n = audio->getNumSamples();
    // Fractions become sample positions with at least one sample between them: n = 1000 with 0.25
    // and 0.75 gives 250 and 750, and with both at 1.0 gives 999 and 1000.
    const int start = juce::jlimit (0, n - 1, (int) std::round (n * (double) startFraction));
    const int end = juce::jlimit (start + 1, n, (int) std::round (endFraction * (double) n));
    shownPad = -1;
    // Peaks are measured once per buffer, so moving an edge reuses them.
    if (samplerPeaksFor != audio)
    {
        samplerPeaks = MainHelpers::wavePeaks (*audio, 480);
        samplerPeaksFor = audio;
    }
    samplerStartShown = startFraction;
    samplerEndShown = endFraction;
    strip.setPlayhead (true, -1.0f);
    strip.setAudio (audio);
    strip.setWave (samplerPeaks, n, start, end, loopFlag, name.isEmpty() ? "Sampler" : "Sampler  " + name, sameSource, true);
    strip.setMarks (marks());
    strip.setFades (0, 0);
    if (strip.isZoomed())
        refreshViewPeaks();
    refreshCropTimeFields();
}

// Shows the beat whole, from 0 to n without loop or fades; setCropRegion and setFades return early
// while waveShowsBeat is set. Dropping the Sampler flag and the shown pad makes later refreshWave
// calls lead back here.
void MainComponent::showLooperBeatWave()
{
    if (beatAudio == nullptr || beatAudio->getNumSamples() <= 1 || beatSampleRate < 1000)
    {
        waveShowsBeat = false;
        if (waveSourceKey == "beat")
        {
            waveSourceKey = {};
            refreshWave();
        }
        return;
    }
    waveShowsBeat = true;
    waveShowsSampler = false;
    shownPad = -1;
    if (waveStrip == nullptr)
        return;
    auto& strip = *waveStrip;
    // Different beats share one key, so the length is compared as well: a beat of another length
    // does not keep the old view.
    const bool keepView = waveSourceKey == "beat" && samplerPeaksFor == nullptr && strip.totalSamples() == beatAudio->getNumSamples();
    waveSourceKey = "beat";
    const int n = beatAudio->getNumSamples();
    strip.setPlayhead (true, -1.0f);
    strip.setAudio (beatAudio);
    strip.setWave (MainHelpers::wavePeaks (*beatAudio, 480), n, 0, n, false,
                   beatName.isEmpty() ? "Looper beat" : "Looper beat  " + beatName, keepView, false);
    strip.setFades (0, 0);
    if (strip.isZoomed())
        refreshViewPeaks();
    refreshCropTimeFields();
}

void MainComponent::showPadWave()
{
    waveShowsSampler = false;
    waveShowsBeat = false;
    auto copy = std::make_shared<juce::AudioBuffer<float>>();
    double rate = 0;
    juce::String name;
    float regionStart = 0, length = 1, attack = 0, release = 0;
    if (shownPad < 0 || ! drumRack.copyPadSample (shownPad, *copy, rate, name, regionStart, length, attack, release)
        || copy->getNumSamples() < 1)
    {
        // Reset before refreshWave, which would otherwise come straight back here.
        shownPad = -1;
        padSampleCount = 0;
        padViewAudio = nullptr;
        refreshWave();
        return;
    }
    // Stored even when no strip exists yet: setCropRegion divides by this count, setFades by the
    // rate, and refreshViewPeaks reads the copied buffer.
    padSampleCount = copy->getNumSamples();
    padSampleRate = rate;
    padViewAudio = copy;
    const auto key = "pad-" + juce::String (shownPad);
    const bool keepView = waveSourceKey == key;
    waveSourceKey = key;
    if (waveStrip == nullptr)
        return;
    auto& strip = *waveStrip;
    strip.setPlayhead (true, -1.0f);
    const int n = padSampleCount;
    // The pad gives a start and a length, not an end: n = 1000 with start 0.25 and length 0.5
    // gives 250 to 750.
    const int start = juce::jlimit (0, n - 1, (int) std::round (n * (double) regionStart));
    const int end = juce::jlimit (start + 1, n, (int) std::round (n * ((double) regionStart + length)));
    // Each fade may fill at most half the region, so the two cannot overlap. In a region of 500
    // samples at 44100 Hz, an attack of 0.01 s is 441 samples and is cut to 250.
    const int half = (end - start) / 2;
    const auto fadeIn = (int) juce::jlimit (0.0, (double) half, std::round (rate * attack));
    const auto fadeOut = (int) juce::jlimit (0.0, (double) half, std::round (rate * release));
    auto caption = "Pad " + juce::String (shownPad + 1);
    if (name.isNotEmpty())
        caption << "  " << name;
    strip.setAudio (copy);
    strip.setWave (MainHelpers::wavePeaks (*copy, 480), n, start, end, padLoop, caption, keepView, true);
    strip.setFades (fadeIn, fadeOut);
    refreshEditControls();
    if (strip.isZoomed())
        refreshViewPeaks();
    refreshCropTimeFields();
}

//==============================================================================
void MainComponent::setupWaveStrip()
{
    waveStrip = std::make_unique<WaveformStrip>();
    auto& strip = *waveStrip;
    strip.playheadHidden = playheadHidden;
    strip.setTrimMode (trimOn);
    // The handlers capture this and are held by the strip, which waveStrip owns, so they go when
    // the strip is replaced or destroyed.
    strip.onMonoChanged = [this] (bool mono) { setShownMono (mono); };
    strip.onRegionChanged = [this] (int start, int end) { setCropRegion (start, end); };
    strip.onRegionDone = [this] { finishCropRegion(); };
    strip.onFadesChanged = [this] (int in, int out) { setFades (in, out); };
    strip.onFadesDone = [this] { finishFades(); };
    strip.onSeek = [this] (int sample) { seekPreview (sample); };
    strip.onZoom = [this] (int sample, bool in) { zoomWave (sample, in); };
    strip.onScroll = [this] (int samples) { scrollWaveBy (samples); };
    strip.mouseBinding = [this] (const juce::MouseEvent& e) { return waveMouseBinding (e); };
    strip.wheelBinding = [this] (const juce::ModifierKeys& mods, float delta) { return waveWheelZoom (mods, delta); };
    strip.zoomModifiersHeld = [this] { return waveZoomModifiersHeld(); };
    strip.onMenu = [this] { showWaveMenu(); };
    strip.onMarksChanged = [this] (std::vector<int> marks) { waveMarksChanged (marks); };
    strip.onLoopShown = [this] { refreshLoopButton(); };

    // Leaving a field applies its text just as Return does. refreshCropTimeFields holds
    // cropFieldsGuard so that its own changes are not taken for typed ones.
    cropStartField.onReturnKey = [this] { applyTypedCropTime (true); };
    cropEndField.onReturnKey = [this] { applyTypedCropTime (false); };
    cropStartField.onFocusLost = [this] { applyTypedCropTime (true); };
    cropEndField.onFocusLost = [this] { applyTypedCropTime (false); };

    // The drum rack's pad callbacks show the pad here (setupDrumRack).
    auto slices = samplePiano.onSlicesChanged;
    // The earlier handler is wrapped, not replaced, and runs first. samplerBusy is set while
    // setCropRegion writes the two Sampler edges, so a call arriving between them draws no
    // half-changed region.
    samplePiano.onSlicesChanged = [this, slices]
    {
        if (slices)
            slices();
        if (waveShowsSampler && ! samplerBusy)
            showSamplerWave();
    };
}
