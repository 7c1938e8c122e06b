// The main component's share of the Color device: loading its panel from the
// slot's target, the clip edit start, apply and report steps, and handing the
// playing clip's drive and colour settings to the engine.
#include "app/MainComponent.h"
#include "clips/ClipExportRequest.h"
#include "effects/DrivePanel.h"

namespace
{
    // One slot number serves the route lookup, the target clip and the shared effect edit calls,
    // so they all speak of the same device.
    constexpr int colorSlot = 2;
    constexpr int colorCode = 4;

    // Takes a bus rack or a clip alike, because both carry the same drive and colour field names.
    // The third setDrive argument is true here and false in loadDrivePanel's case without a
    // target.
    template <typename Target>
    void loadFrom (MainComponent::DrivePanel& panel, const Target& t)
    {
        panel.setDrive (t.driveMode, t.driveWave, true, t.driveOn, t.driveAmount, t.driveFilter, t.driveMix);
        panel.setColor (t.color);
    }

    // The reverse of loadFrom. A setting added to one needs adding to the other, or it is lost
    // between panel and target.
    template <typename Target>
    void writeTo (const MainComponent::DrivePanel& panel, Target& t)
    {
        t.driveOn = panel.driveIsOn();
        t.driveAmount = panel.getDrive();
        t.driveFilter = panel.getCutoff();
        t.driveMix = panel.getMix();
        t.driveMode = panel.mode;
        t.driveWave = panel.wave;
        t.color = panel.color;
    }

    // What the status line says of a clip's Color settings.
    juce::String colorClipText (const Clip& clip)
    {
        using P = MainComponent::DrivePanel;
        // Drive alone is named while it is on, whatever else is on. The limits keep the stored
        // numbers inside the name lists.
        if (clip.driveOn)
            return "Drive " + P::waveNames()[juce::jlimit (0, 10, clip.driveWave)] + ", "
                   + P::filterNames()[juce::jlimit (0, 7, clip.driveMode)] + ", " + P::percentText (clip.driveAmount) + ".";
        const auto& c = clip.color;
        juce::StringArray names;
        if (c.ampOn)
            names.add ("Amp");
        if (c.tapeOn)
            names.add ("Tape");
        if (c.exciterOn)
            names.add ("Exciter");
        // Crush is named only when Amp, Tape and Exciter are all off.
        if (c.crushOn && names.isEmpty())
            names.add ("Crush");
        return names.isEmpty() ? juce::String ("Color off.") : "Color: " + names.joinIntoString (" ") + ".";
    }
}

void MainComponent::loadDrivePanel()
{
    if (drivePanel == nullptr)
        return;
    // While this is set, applyColorEdit stores nothing, so filling the panel cannot be taken for a
    // user's edit.
    colorLoading = true;
    auto& panel = *drivePanel;
    const int bus = effectRoutes[colorSlot].bus;
    const int row = effectTargetClip (colorSlot);
    // A bus from 0 to 6 comes first, then a clip with audio that is not capturing. With neither,
    // the panel gets fixed values with drive off.
    if (bus >= 0 && bus <= 6)
    {
        loadFrom (panel, busRacks[bus]);
    }
    else if (row >= 0 && row < (int) clips.size() && clips[(size_t) row].hasAudio() && clips[(size_t) row].status != "capturing")
    {
        loadFrom (panel, clips[(size_t) row]);
    }
    else
    {
        panel.setDrive (0, 0, false, false, 0.35f, 0.75f, 0.8f);
        panel.setColor (ColorSettings {});
    }
    colorLoading = false;
}

void MainComponent::loadColorPanel()
{
    loadDrivePanel();
}

void MainComponent::beginColorClipEdit()
{
    // A slot routed to a bus changes a rack and no clip, so no clip edit begins.
    if (effectRoutes[colorSlot].bus >= 0)
        return;
    beginEffectClipEdit (colorSlot, colorLoading);
}

void MainComponent::applyColorEdit()
{
    routeAllDevicesToClips();
    if (colorLoading || drivePanel == nullptr)
        return;
    const auto& panel = *drivePanel;
    const int bus = effectRoutes[colorSlot].bus;
    if (bus >= 0 && bus <= 6)
    {
        writeTo (panel, busRacks[bus]);
        pushBusRack (bus, false);
        return;
    }
    auto* clip = editableEffectClip (colorSlot);
    if (clip == nullptr)
        return;
    const auto& c = clip->color;
    // Must be worked out before writeTo, which makes both sides equal. Only the drive mode, the
    // wave and the on switches of Drive, Amp, Tape and Exciter count: moving the drive amount from
    // 0.3 to 0.5 gives false, switching Tape on gives true.
    const bool reset = clip->driveOn != panel.driveIsOn() || clip->driveMode != panel.mode || clip->driveWave != panel.wave
                       || c.ampOn != panel.color.ampOn || c.tapeOn != panel.color.tapeOn || c.exciterOn != panel.color.exciterOn;
    writeTo (panel, *clip);
    // What goes out is the playing row's settings, even when the edited clip is another one.
    if (effectTargetClip (colorSlot) == playingRow || ! deviceUnsent (colorCode))
        pushClipColor (reset);
}

void MainComponent::reportColor()
{
    bool on = false;
    if (const int bus = effectRoutes[colorSlot].bus; bus >= 0 && bus <= 6)
    {
        const auto& r = busRacks[bus];
        const auto& c = r.color;
        // Drive counts as on only when both its amount and its mix exceed 0.001, so a switched-on
        // drive with a mix of 0 does not count.
        on = (r.driveOn && r.driveAmount > 0.001f && r.driveMix > 0.001f) || c.ampOn || c.tapeOn || c.exciterOn || c.crushOn;
    }
    reportEffectEdit (colorSlot, "Color", on, colorClipText);
}

void MainComponent::pushClipColor (bool reset)
{
    // With no valid playing row the engine gets default settings, not those of the last clip.
    ColorDeviceSettings s;
    if (playingRow >= 0 && playingRow < (int) clips.size())
        s = MainHelpers::clipColorSettings (clips[(size_t) playingRow]);
    engine.setClipColor (s, reset);
}
