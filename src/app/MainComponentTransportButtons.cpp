// MainComponent's clip transport buttons: Rewind, Play, Pause, Stop and
// Loop in the playback row, their looks from the play and record state, and
// the Loop button that shows the wave strip's loop tick.

#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "ui/DrawingHelpers.h"
#include "ui/MainWidgets.h"

namespace
{
    // Builds five transport buttons and keeps their looks in step with preview playback, recording
    // and the wave strip's loop tick. Clicks only call playback methods; lit states are worked out
    // afresh from the current flags by the two refresh methods. setupClipTransport has to run
    // first, since both refreshes return early while their button is null.
    constexpr juce::uint32 transportGrey = 0xff9197a1;
    constexpr juce::uint32 transportLoopAccent = 0xffff783e;
    // Play while the pressed clip's sound is being made ready.
    constexpr juce::uint32 transportStarting = 0xfff2b84b;
}

void MainComponent::setupClipTransport()
{
    rewindButton = std::make_unique<IconButton> ("Rewind");
    playButton = std::make_unique<IconButton> ("Play");
    pauseButton = std::make_unique<IconButton> ("Pause");
    stopButton = std::make_unique<IconButton> ("Stop");
    loopButton = std::make_unique<IconButton> ("Loop");

    rewindButton->onClick = [this] { restartPreview(); };
    hintOnHover (*rewindButton, "Rewind. The selected clip plays again from the beginning.");
    playButton->onClick = [this] { playOrResume(); };
    pauseButton->onClick = [this] { togglePause(); };
    // Its look follows the strip's loop tick only.
    loopButton->setClickingTogglesState (false);
    loopButton->onClick = [this] { toggleLoop(); };
    hintOnHover (*loopButton, "Loop: the picked clip, or the video in Video mode, plays over and over.");
    stopButton->onClick = [this] { stopAll(); };

    for (auto* b : { rewindButton.get(), playButton.get(), pauseButton.get(), stopButton.get(), loopButton.get() })
    {
        b->setMouseClickGrabsKeyboardFocus (false);
        b->setWantsKeyboardFocus (false);
        // addChildComponent adds the buttons hidden, so they appear only once something makes them
        // visible.
        addChildComponent (*b);
    }
}

void MainComponent::refreshTransportButtons()
{
    // playButton stands for the whole row, because setup creates the five together.
    if (playButton == nullptr)
        return;
    // pageRecording is left out here, so a page recording alone does not stop Play from lighting,
    // though its pause lights Pause below.
    const bool takeRunning = recording.load() || inputTap.resampling.load();
    const bool takePaused = (recording.load() || pageRecording.load()) && recordPaused.load();
    const bool playLit = playingRow >= 0 && previewTransport.isPlaying() && ! previewPaused && ! takeRunning;
    const bool starting = previewStarting() && ! takeRunning;
    // A paused take lights Pause by itself; a paused preview counts only while no take runs, and
    // not when it was merely positioned.
    const bool pauseLit = takePaused
                          || (! takeRunning
                              && ((previewPaused && ! previewPositionedOnly) || (previewStart.has_value() && previewStart->paused)));

    // One bit per state: playing alone gives 1, while a paused start that is still pending gives 2
    // + 4 = 6. The initial -1 matches no sum, so the first call draws the icons.
    const int looks = (playLit ? 1 : 0) | (pauseLit ? 2 : 0) | (starting ? 4 : 0);
    if (looks != transportLooks)
    {
        transportLooks = looks;
        MainHelpers::setButtonIcon (*rewindButton, "rewind.svg", true, juce::Colour (transportGrey));
        MainHelpers::setButtonIcon (*playButton, "play.svg", true,
                                    juce::Colour (playLit ? 0xffffffff : starting ? transportStarting : transportGrey));
        MainHelpers::setButtonIcon (*pauseButton, "pause.svg", true, juce::Colour (pauseLit ? 0xffffffff : transportGrey));
        MainHelpers::setButtonIcon (*stopButton, "square.svg", true, juce::Colour (transportGrey));
    }
    // From here on runs on every call, because the record state is not part of looks.
    refreshRecordButton();
    playButton->setToggleState (playLit, juce::dontSendNotification);
    pauseButton->setToggleState (pauseLit, juce::dontSendNotification);
    recordButton->setToggleState ((recording.load() || pageRecording.load()) && ! recordPaused.load(),
                                 juce::dontSendNotification);
}

std::unique_ptr<juce::Drawable> MainComponent::repeatIcon (juce::Colour colour)
{
    auto text = MainHelpers::iconSvgText ("repeat.svg");
    if (text.isEmpty())
        return {};
    // toDisplayString (false) drops the alpha, so the grey becomes "#9197A1". The stroke is
    // thickened only where the SVG spells the width exactly this way.
    text = text.replace ("currentColor", "#" + colour.toDisplayString (false))
               .replace ("stroke-width=\"2\"", "stroke-width=\"3.4\"");
    auto xml = juce::parseXML (text);
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}

void MainComponent::refreshLoopButton()
{
    if (loopButton == nullptr)
        return;
    const bool looping = waveStrip != nullptr && waveStrip->loopTicked();
    // The image test lets the first call draw even when loop and toggle are both off.
    if (looping == loopButton->getToggleState() && loopButton->getNormalImage() != nullptr)
        return;
    auto normal = repeatIcon (juce::Colour (looping ? transportLoopAccent : transportGrey));
    auto over = repeatIcon (juce::Colour (transportLoopAccent));
    // Leaving before the toggle state changes lets a later call try again.
    if (normal == nullptr || over == nullptr)
        return;
    loopButton->setToggleState (looping, juce::dontSendNotification);
    loopButton->setImages (normal.get(), over.get(), over.get());
}
