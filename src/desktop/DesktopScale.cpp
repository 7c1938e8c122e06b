/*
 * Turns the desktop's text settings into one scale and hands it to JUCE. apply collects them with
 * read, lets fromSources choose and round, and divides by the share JUCE already applies. A 0
 * stands for "not set" throughout, so an unreadable setting gives way to the next source.
 */
#include "desktop/DesktopScale.h"
#include "desktop/OwnDisplay.h"

#include <X11/Xlib.h>
#include <cmath>
#include <cstdlib>

namespace
{
    // A positive number, or 0.
    double positive (const juce::String& text)
    {
        const auto t = text.trim();
        // Refuses signs, commas and exponents. The two dot positions differ only when there are
        // several dots, so "1.5" and "2" pass and "1.2.3" does not.
        if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.indexOfChar ('.') != t.lastIndexOfChar ('.'))
            return 0.0;
        const double value = t.getDoubleValue();
        return std::isfinite (value) && value > 0.0 ? value : 0.0;
    }

    juce::String environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    // The value of "Xft.dpi" in the X resource text ("name:\tvalue" lines).
    juce::String xftDpi (const juce::String& resources)
    {
        for (const auto& line : juce::StringArray::fromLines (resources))
        {
            const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
            if (name == "Xft.dpi" && line.containsChar (':'))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        }
        return {};
    }
}

double DesktopScale::fromSources (const Sources& sources)
{
    double scale = positive (sources.gdkScale);
    if (scale <= 0.0)
        scale = positive (sources.xftDpi) / 96.0;
    if (scale <= 0.0)
        scale = positive (sources.qtScaleFactor);
    if (scale <= 0.0)
        return 0.0;
    // Rounds to the nearest quarter: an Xft.dpi of 144 gives 1.5, and 100 gives 1.04 and so 1.
    // Smaller scales are raised to 1.
    return juce::jlimit (1.0, 4.0, std::round (scale * 4.0) / 4.0);
}

DesktopScale::Sources DesktopScale::read()
{
    Sources s;
    s.gdkScale = environment ("GDK_SCALE");
    s.qtScaleFactor = environment ("QT_SCALE_FACTOR");
    if (auto* display = OwnDisplay::get())
        if (const char* resources = XResourceManagerString (display))
            s.xftDpi = xftDpi (juce::String::fromUTF8 (resources));
    return s;
}

double DesktopScale::apply()
{
    const double wanted = fromSources (read());
    if (wanted <= 0.0)
        return 0.0;
    auto& desktop = juce::Desktop::getInstance();
    // JUCE may already scale for the screen's own density: only the rest is global.
    double screen = 1.0;
    // The display's scale includes the global factor, which is divided out here. If 2 is wanted
    // and the screen itself accounts for 2, the global factor becomes 1.
    if (auto* main = desktop.getDisplays().getPrimaryDisplay())
        screen = main->scale / (double) desktop.getGlobalScaleFactor();
    if (! (screen > 0.0))
        screen = 1.0;
    desktop.setGlobalScaleFactor ((float) (wanted / screen));
    return wanted;
}
