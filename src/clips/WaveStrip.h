#pragma once

#include "clips/WaveSummary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

struct Clip;

// The wide strip that shows one sound: its outline, the crop region with the
// outside dimmed, the fade or trim handles, numbered marks and the playhead.
// It owns no clip: every gesture is reported through a callback and the owner
// pushes the result back through the setters. Message thread only.
class WaveformStrip : public juce::Component
{
public:
    WaveformStrip();
    ~WaveformStrip() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;

    using SharedAudio = std::shared_ptr<juce::AudioBuffer<float>>;

    // ---- setters ----
    void setWave (std::vector<float> newPeaks, int newTotal, int start, int end, bool loopFlag,
                  const juce::String& newCaption, bool keepView, bool newLoopApplies);
    void setAudio (SharedAudio buffer);
    void setPeaks (std::vector<float> newPeaks);
    void showLivePeaks (std::vector<float> newPeaks);
    void clear();
    void setRegion (int start, int end, const juce::String& newCaption);
    void setFades (int newFadeIn, int newFadeOut);
    void setView (int start, int length);
    void setMarks (std::vector<int> newMarks);
    void setTrimMode (bool on);
    void setPlayhead (bool force, float fraction);
    void setMonoTick (bool on, bool shown);
    bool playheadHidden = false;

    // ---- queries ----
    bool loopTicked() const;
    int viewStart() const noexcept;
    int viewLength() const noexcept;
    bool isZoomed() const noexcept { return total > 0 && zoomLength > 0 && zoomLength < total; }
    int totalSamples() const noexcept { return total; }
    juce::Rectangle<float> waveArea() const;
    float pixelScale() const noexcept { return imageScale; }
    int sampleAtX (float x) const;
    bool hasSound() const noexcept { return hasContent; }
    int getRegionStart() const noexcept { return regionStart; }
    int getRegionEnd() const noexcept { return regionEnd; }
    int getFadeIn() const noexcept { return fadeIn; }
    int getFadeOut() const noexcept { return fadeOut; }
    bool isTrimMode() const noexcept { return trimMode; }
    bool isFadeMode() const noexcept { return fadeMode; }
    const std::vector<int>& getMarks() const noexcept { return marks; }
    const std::vector<float>& getPeaks() const noexcept { return peaks; }
    const juce::String& getCaption() const noexcept { return caption; }
    float getPlayhead() const noexcept { return playhead; }
    int playheadColumn() const noexcept { return headColumn; }
    float wheelAccumulator() const noexcept { return wheelAcc; }
    // How many times the cached image was drawn (a playhead move draws none).
    int imageRenders() const noexcept { return renders; }
    juce::ToggleButton& monoTick() noexcept { return mono; }
    juce::ToggleButton& fadeTick() noexcept { return fade; }
    juce::ToggleButton& trimTick() noexcept { return trim; }
    juce::ToggleButton& loopTick() noexcept { return loop; }

    // ---- callbacks (an unset one is skipped) ----
    std::function<void (bool)> onTrimModeChanged;
    std::function<void (bool)> onMonoChanged;
    std::function<void (int, int)> onRegionChanged;
    std::function<void()> onRegionDone;
    std::function<void (int, int)> onFadesChanged;
    std::function<void()> onFadesDone;
    std::function<void (int)> onSeek;
    std::function<int (const juce::MouseEvent&)> mouseBinding;
    std::function<int (const juce::ModifierKeys&, float)> wheelBinding;
    std::function<void (int, bool)> onZoom;
    std::function<void (int)> onScroll;
    std::function<int()> zoomModifiersHeld;
    std::function<void()> onMenu;
    std::function<void (std::vector<int>)> onMarksChanged;
    // The shown sound's loop state (`loopTicked`) may have changed: another
    // sound, or the same one with another loop flag.
    std::function<void()> onLoopShown;

private:
    int hitHandle (float x) const;
    void renderImage (juce::Graphics&);
    bool drawDetail (juce::Graphics&);
    void drawPeaks (juce::Graphics&);
    void drawMarks (juce::Graphics&);
    void drawPlayhead (juce::Graphics&);
    void noteZoom (bool zoomIn);
    juce::MouseCursor zoomCursor (int direction);
    float xOfSample (double s) const;
    float startEdgeX() const;
    float endEdgeX() const;
    int markNear (float x) const;
    void markDirty();
    void forgetColumns() { cacheColumns = -1; }
    void refreshCursor();
    // No sound any more: the ticks shown but disabled, no loop setting.
    void leaveSound();
    int captionRow() const;

    std::vector<float> peaks;
    SharedAudio audio;
    bool hasContent = false;
    int total = 0, regionStart = 0, regionEnd = 0, fadeIn = 0, fadeOut = 0, zoomStart = 0, zoomLength = 0;
    juce::String caption;
    std::vector<int> marks;
    int draggedMark = -1;
    float playhead = -1.0f;
    int headColumn = -1;
    float headX = -1.0f;
    bool trimMode = true, fadeMode = false, loopApplies = false;
    int gesture = 0;
    bool dragged = false;
    float lastViewX = 0.0f, wheelAcc = 0.0f;
    int zoomDirection = 0;
    double zoomTime = 0.0;
    juce::Image image;
    float imageScale = 1.0f;
    bool dirty = true;
    int renders = 0;
    std::vector<float> columnMin, columnMax;
    WaveSummary summary;
    const juce::AudioBuffer<float>* cacheBuffer = nullptr;
    int cacheStart = 0, cacheCount = 0, cacheColumns = -1;
    juce::ToggleButton mono { "Mono" }, fade { "Fade" }, trim { "Trim" }, loop { "Loop" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformStrip)
    JUCE_DECLARE_NON_COPYABLE (WaveformStrip)
};

namespace MainHelpers
{
    // "0.00 s  -  2.00 s    name": the clip's resolved crop in seconds and
    // its name; the name alone without audio or rate.
    juce::String trimCaption (const Clip& clip);
}

// The wave mouse bindings: a binding text names keys joined by "+" from
// "command", "shift", "alt" and one of "left", "right", "middle", "wheelup",
// "wheeldown". True when the binding names a button (and no wheel), that
// button is down in the event and the command, shift and alt flags equal.
bool mouseBindingMatches (const juce::MouseEvent& event, const juce::String& binding);
// True when the binding is a wheel binding whose direction agrees with the
// delta and whose command, shift and alt flags equal the held ones.
bool wheelBindingMatches (const juce::ModifierKeys& mods, float delta, const juce::String& binding);
// True when the binding has at least one modifier and exactly those are held.
bool bindingModifiersHeld (const juce::ModifierKeys& mods, const juce::String& binding);
