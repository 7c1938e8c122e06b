// The spectrum section's share of the main component and the 30 ms
// analysis timer that drives the live spectrum, the EQ graph's background
// spectrum and the live tuner.
#include "app/MainComponent.h"
#include "clips/ClipReadings.h"
#include "clips/TunerPanel.h"
#include "clips/analysis/RingReads.h"
#include "clips/analysis/SpectrumPanel.h"
#include "effects/EqPanel.h"
#include "ui/SharedWidgets.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The usable engine rate; 0 when it is not a usable number.
    double usableRate (double rate)
    {
        // Both limits count as usable: 1000 and 1000000 pass, while 999, NaN and infinity give 0,
        // which tickAnalysis hands on as the rate of its live spectra.
        return std::isfinite (rate) && rate >= 1000.0 && rate <= 1.0e6 ? rate : 0.0;
    }

    // Names the region that a still spectrum was made from, so a new selection or crop shows as a
    // changed string. Id "a" with a region from 100 to 5000 gives "a:100:5000". The samples are
    // not part of it: an edit that keeps the id and both ends keeps the identity too.
    juce::String regionIdentity (const Clip& clip)
    {
        // A negative crop start counts as 0. At least one sample is needed, because an empty clip
        // would give an upper bound of -1, below the lower one, which std::clamp does not allow;
        // callers ask hasAudio() first.
        const int start = std::clamp (clip.cropStart, 0, clip.numSamples() - 1);
        return clip.id + ":" + juce::String (start) + ":" + juce::String (MainHelpers::cropEndSample (clip));
    }

    // The newest samples of a ring (the watch's period and more) hold sound.
    bool ringSounds (const AnalysisRing& ring)
    {
        // The buffer is static to keep its 32 KB off the stack. All calls share it, so two threads
        // must not run this function at once.
        static float newest[8192];
        const int n = RingReads::copyNewest (ring, RingReads::count (ring), 8192, newest);
        // With n at 0 the range is empty and the ring counts as silent. The threshold of 1.0e-6
        // lets tiny residues pass as silence, so they do not keep the timer awake.
        return std::any_of (newest, newest + n, [] (float x) { return std::abs (x) > 1.0e-6f; });
    }

    // Indexed by the effect route's bus number, so the order is fixed: bus 0 reads the drums ring
    // and bus 6 the vocoder ring. Both users check for 0 to 6 before indexing.
    constexpr int eqBusRings[] = { EngineRoute::drums, EngineRoute::seq, EngineRoute::synth, EngineRoute::piano,
                                   EngineRoute::sampler, EngineRoute::looper, EngineRoute::vocoder };
}

void MainComponent::setupSpectrum()
{
    spectrumPanel = std::make_unique<SpectrumPanel>();
    auto& panel = *spectrumPanel;
    // The setting is stored the other way round, as "spectrumOff". The state is restored before
    // onToggle is assigned, so start-up neither writes the setting back nor sets a status.
    panel.setOn (! SettingsStore::sessionBool ("spectrumOff"));
    panel.setConcertA (concertA);
    panel.onToggle = [this] (bool on)
    {
        SettingsStore::setSessionBool ("spectrumOff", ! on);
        refreshClipSpectrum();
        updateAnalysisMicWish();
        setStatus (on ? "Spectrum on." : "Spectrum off.");
    };
    panel.onModeChange = [this]
    {
        // Levels left from an earlier live run must not show when Live begins again. Clip mode
        // draws its still spectrum at once below; Live waits for the next tickAnalysis.
        spectrumSmoother.clear();
        updateAnalysisMicWish();
        if (! spectrumPanel->live)
            refreshClipSpectrum();
    };
    addChildComponent (panel);
    if (auto* toggle = deviceButton (sectionSpectrum))
        toggle->setTooltip ("Frequency spectrum. Clip shows the selected clip standing still; Live shows what is playing "
                            "as it moves. The peak shows its note.");

    auto ticker = std::make_unique<LiveTicker>();
    ticker->onTick = [this] { tickAnalysis(); };
    ticker->startTimer (30);
    // The rest helper is given the ticker before ownership moves to analysisTimer. Moving the
    // unique_ptr changes the owner but not the object's address, so a reference taken here stays
    // good.
    analysisRest = std::make_unique<TimerRest> (*ticker, [this] { return analysisWanted(); });
    analysisTimer = std::move (ticker);
}

void MainComponent::setSpectrumOn (bool on)
{
    // Set before the refresh, which returns at once while this flag is off. It is separate from
    // the panel's own isOn(), and a spectrum is computed only when both are on.
    spectrumOn = on;
    if (on)
        refreshClipSpectrum();
    updateAnalysisMicWish();
}

void MainComponent::refreshClipSpectrum()
{
    if (! spectrumOn || spectrumPanel == nullptr)
        return;
    const int row = clipIndexById (selectedClipId);
    const Clip* clip = row >= 0 ? &clips[(size_t) row] : nullptr;
    if (spectrumPanel->isOn() && clip != nullptr && clip->hasAudio() && clip->sampleRate > 0.0)
    {
        // Stored together with the new picture. tickAnalysis and analysisWanted compare against
        // it, so an unchanged region is not computed again on each tick.
        spectrumClipIdentity = regionIdentity (*clip);
        const int start = std::clamp (clip->cropStart, 0, clip->numSamples() - 1);
        const auto s = MainHelpers::clipSpectrum (*clip->audio, start, MainHelpers::cropEndSample (*clip), clip->sampleRate);
        spectrumPanel->setSpectrum (s.values, s.valid, s.lowHz, s.highHz, s.peakHz);
    }
    else
    {
        // Matches the empty string that tickAnalysis and analysisWanted form when no clip with
        // audio is selected, so the empty panel does not ask for another refresh.
        spectrumClipIdentity.clear();
        spectrumPanel->setSpectrum ({}, false, 20.0, 20000.0, 0.0);
    }
}

void MainComponent::tickAnalysis()
{
    if (shuttingDown)
        return;
    if (alive)
        flushStalledCaptures();

    const double rate = usableRate (engine.sharedSampleRate.load());
    // One scratch buffer serves the panel and the EQ graph in turn; each copies its own ring in
    // before reading. Its size must cover the 4096 samples that both copies ask for.
    std::vector<float> samples (4096);

    // Live spectrum of the chosen ring; a ring that stopped delivering decays.
    if (spectrumOn && spectrumPanel != nullptr && spectrumPanel->isOn() && spectrumPanel->isShowing())
    {
        auto& panel = *spectrumPanel;
        if (panel.live)
        {
            const auto& ring = engine.analysisRings[juce::jlimit (0, EngineRoute::ringCount - 1, panel.liveRing())];
            const auto written = RingReads::count (ring);
            int n = 0;
            // An unchanged count leaves n at 0, so the smoother gets an empty reading rather than
            // the same samples again, which would hold the picture still. At 48000 Hz, 4096
            // samples span about 85 ms, so neighbouring 30 ms ticks overlap.
            if (written != spectrumRingSeen)
                n = RingReads::copyNewest (ring, written, 4096, samples.data());
            spectrumRingSeen = written;
            spectrumSmoother.update (MainHelpers::liveSpectrum (samples.data(), n, 168, rate), 24, 2.2f, 0.8f);
            panel.liveValues = spectrumSmoother.shown;
            panel.livePeaks = spectrumSmoother.peaks;
            panel.repaint();
        }
        else
        {
            // A new selection or crop region shows at the next tick.
            const int row = clipIndexById (selectedClipId);
            const auto identity = row >= 0 && clips[(size_t) row].hasAudio() ? regionIdentity (clips[(size_t) row])
                                                                             : juce::String();
            if (identity != spectrumClipIdentity)
                refreshClipSpectrum();
        }
    }

    // The EQ graph's background: its bus's ring, the playing target clip
    // live, or a still target clip computed once per region.
    if (eqPanel != nullptr && isSectionOpen (sectionEq) && eqPanel->isShowing())
    {
        auto liveEq = [&] (int ringIndex)
        {
            const auto& ring = engine.analysisRings[ringIndex];
            const int n = RingReads::copyNewest (ring, RingReads::count (ring), 4096, samples.data());
            eqSmoother.update (MainHelpers::liveSpectrum (samples.data(), n, 200, rate), 24, 3.0f, 0.8f);
            eqPanel->setSpectrum (eqSmoother.shown, true);
            // No still region is on show any more. Once the clip stops, its identity differs from
            // this empty one and the still spectrum is computed afresh.
            eqSpectrumIdentity.clear();
        };
        const int bus = effectRoutes[0].bus;
        // A bus takes precedence over a target clip. A bus above 6 matches neither of the first
        // two branches below and ends in the one that empties the graph.
        const int row = bus >= 0 ? -1 : effectTargetClip (0);
        if (bus >= 0 && bus <= 6)
            liveEq (eqBusRings[bus]);
        else if (row >= 0 && row < (int) clips.size())
        {
            const auto& clip = clips[(size_t) row];
            if (playingRow == row && previewTransport.isPlaying())
                liveEq (EngineRoute::clip);
            else if (clip.hasAudio() && clip.sampleRate > 0.0)
            {
                const auto identity = regionIdentity (clip);
                if (identity != eqSpectrumIdentity)
                {
                    eqSpectrumIdentity = identity;
                    // The still picture goes to the panel without the smoother, so old live levels
                    // are dropped here instead of returning when the clip next plays.
                    eqSmoother.clear();
                    const int start = std::clamp (clip.cropStart, 0, clip.numSamples() - 1);
                    eqPanel->setSpectrum (MainHelpers::spectrumToEqPoints (MainHelpers::clipSpectrum (
                                              *clip.audio, start, MainHelpers::cropEndSample (clip), clip.sampleRate)),
                                          false);
                }
            }
        }
        else if (eqSpectrumIdentity.isNotEmpty() || ! eqSmoother.shown.empty())
        {
            eqSpectrumIdentity.clear();
            eqSmoother.clear();
            eqPanel->setSpectrum ({}, false);
        }
    }

    // Runs before the decision to rest, which reads the tuner's source and its count of silent
    // ticks.
    tickTuner();

    // Rest once nothing is to analyse and what is shown has settled.
    if (analysisRest != nullptr)
    {
        const bool spectrumSettling = spectrumOn && spectrumPanel != nullptr && spectrumPanel->isOn() && spectrumPanel->live
                                      && TimerRest::shownInTree (*spectrumPanel) && ! spectrumSmoother.atFloor();
        // An empty identity means the graph shows live levels, which need further ticks to fall. A
        // still clip spectrum has an identity and nothing left to settle.
        const bool eqSettling = eqPanel != nullptr && isSectionOpen (sectionEq) && TimerRest::shownInTree (*eqPanel)
                                && ! eqSmoother.atFloor() && eqSpectrumIdentity.isEmpty();
        // A live reading fades after 9 silent ticks (none shows for the clip).
        const bool tunerSettling = tunerLiveShown() && tunerLiveSource > 0 && tunerSilentTicks < 9;
        // analysisWanted() comes last so that its scan of the rings is skipped while something is
        // still settling.
        analysisRest->tick (spectrumSettling || eqSettling || tunerSettling || analysisWanted());
    }
}

bool MainComponent::tunerLiveShown()
{
    return tunerOn && tunerPanel != nullptr && tunerPanel->isOn() && tunerPanel->tunerTabShown()
           && TimerRest::shownInTree (*tunerPanel);
}

// Tells whether a tick would have work to do, without changing what is shown. Its conditions
// mirror those in tickAnalysis and must change with them: a case handled there but absent here
// could let the timer rest while that case waits.
bool MainComponent::analysisWanted()
{
    // (A stalled capture is also found by the capture's own 1 s tick.)
    if (shuttingDown)
        return false;

    if (spectrumOn && spectrumPanel != nullptr && spectrumPanel->isOn() && TimerRest::shownInTree (*spectrumPanel))
    {
        if (spectrumPanel->live)
        {
            // A silent ring does not end the search with false, since the EQ graph or the tuner
            // may still need the timer.
            if (ringSounds (engine.analysisRings[juce::jlimit (0, EngineRoute::ringCount - 1, spectrumPanel->liveRing())]))
                return true;
        }
        else
        {
            const int row = clipIndexById (selectedClipId);
            const auto identity = row >= 0 && clips[(size_t) row].hasAudio() ? regionIdentity (clips[(size_t) row]) : juce::String();
            if (identity != spectrumClipIdentity)
                return true;
        }
    }

    if (eqPanel != nullptr && isSectionOpen (sectionEq) && TimerRest::shownInTree (*eqPanel))
    {
        const int bus = effectRoutes[0].bus;
        const int row = bus >= 0 ? -1 : effectTargetClip (0);
        if (bus >= 0 && bus <= 6)
        {
            if (ringSounds (engine.analysisRings[eqBusRings[bus]]))
                return true;
        }
        else if (row >= 0 && row < (int) clips.size())
        {
            const auto& clip = clips[(size_t) row];
            if (playingRow == row && previewTransport.isPlaying())
                return true;
            // True until a tick has stored this region's identity, which gives the still spectrum
            // the one tick it needs.
            if (clip.hasAudio() && clip.sampleRate > 0.0 && regionIdentity (clip) != eqSpectrumIdentity)
                return true;
        }
        else if (eqSpectrumIdentity.isNotEmpty() || ! eqSmoother.shown.empty())
        {
            return true;
        }
    }

    if (tunerLiveShown())
    {
        const int id = tunerPanel->sourceId();
        // Ids from 2 up name one ring, offset by 2: id 2 is ring 0 and id 5 is ring 3. The tuner
        // is the last check, so the answer can be returned directly. Lower ids go on to the four
        // rings below, where one that sounds is enough.
        if (id > 1)
            return id - 2 < EngineRoute::ringCount && ringSounds (engine.analysisRings[id - 2]);
        for (int ring : { EngineRoute::sampler, EngineRoute::synth, EngineRoute::piano, EngineRoute::input })
            if (ringSounds (engine.analysisRings[ring]))
                return true;
    }
    return false;
}
