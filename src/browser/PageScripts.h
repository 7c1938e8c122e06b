#pragma once

#include <juce_core/juce_core.h>

// The scripts the program places in every frame of the page browser and
// the short scripts it evaluates in the page, with the settings helpers of
// page preparation (remembered address, per-site top crop).
namespace MainHelpers
{
    // The six scripts injected into every frame, in injection order: shell
    // paint, top crop, edit keys, location watch, page volume globals (from
    // the stored page volume of this moment) and the capture script.
    juce::StringArray pageUserScripts();

    // The capture script (takes, page volume and the site player report);
    // a second run in the same frame does nothing.
    juce::String pageCaptureScript();
    juce::String shellPaintScript();
    // Defines window.__ovxApplyCrop and applies the crop the page's own
    // storage holds for the site.
    juce::String topCropScript();
    juce::String editKeysScript();
    juce::String locationWatchScript();
    // The page volume globals for a volume 0..1 and a mute flag.
    juce::String pageVolumeGlobals (double volume, bool muted);

    // Evaluated scripts: sets the page volume in every frame; asks every
    // reachable frame down to depth 4 for the site player level; the list
    // refresh (its value is "have", "ok", "idle" or "missing"); stores the
    // crop in the page's storage and applies it.
    juce::String pageVolumeCall (double volume, bool muted);
    juce::String ownReportWalker();
    juce::String refreshListCall();
    juce::String applyCropScript (int px);

    // False for internal addresses, anything not http(s) (scheme in any
    // case), account sign-in hosts, "login." hosts, sign-in paths and
    // addresses that carry secrets.
    bool isRememberablePage (const juce::String& address);
    // The address names a user (user info before the host) or its query or
    // fragment holds a key such as code, token, auth, key, sig or session.
    bool carriesSecrets (const juce::String& address);
    // Starts with "http://" or "https://", in any letter case.
    bool isWebAddress (const juce::String& address);
    // Stores the address under "url" when it is rememberable.
    void rememberPageUrl (const juce::String& address);
    // The lower-cased host of an http(s) address; empty for anything else.
    juce::String hostOfAddress (const juce::String& address);

    // Replaces the site's entry of "crops" (kept only for px > 0).
    void storeSiteCrop (const juce::String& host, int px);
    // The stored crop of a site, 0..720 (0 when none or unreadable).
    int storedSiteCrop (const juce::String& host);
    inline constexpr int maxTopCrop = 720;
}
