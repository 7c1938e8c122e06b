#include "app/MainComponent.h"
#include "browser/PageCaptureHelpers.h"

// What the wave strip shows. The strip itself reads waveView; the choice and
// the clip's own crop and peaks are kept here.

void MainComponent::refreshWave()
{
    const auto shownBefore = waveView.clipId;
    WaveView view;

    // A take in progress: the newest page or input take with live peaks.
    for (auto it = clips.rbegin(); it != clips.rend(); ++it)
    {
        if (it->status == "capturing" && ! it->capturePeaks.empty() && (it->id.startsWith ("play-") || it->id.startsWith ("in-")))
        {
            view.source = WaveView::Source::take;
            view.livePeaks = it->capturePeaks;
            waveView = std::move (view);
            return;
        }
    }

    const int row = clipIndexById (selectedClipId);
    if (selectedClipId.isEmpty() || row < 0 || ! clips[(size_t) row].hasAudio())
    {
        waveView = std::move (view);
        return;
    }

    auto& clip = clips[(size_t) row];
    ClipRules::normaliseCrop (clip);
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
}
