/*
 * Reads the length typed into the max-seconds field, keeps it in maxCaptureSeconds and hands it to
 * the page as a script call. Return or focus loss runs the text through parseTimeText, which
 * leaves the digits to parsePlainNumber; the result is capped, written back with formatSeconds and
 * sent. The overload taking a number skips the parsing and touches neither the field nor the
 * status line. Both overloads store before they send, because maxSecondsScript reads the stored
 * value.
 */
#include "app/MainComponent.h"
#include "audio/CaptureLength.h"
#include "browser/PageBrowser.h"

#include <charconv>
#include <cmath>

// How many seconds a capture keeps (0 = the whole clip), for the page's
// capture and the device recordings. Never saved: every start keeps whole
// clips.

namespace
{
    // Longer texts are never a length anybody typed.
    constexpr int longestNumberText = 32;
    // In seconds, so 30 minutes; the cap message below spells this out in words and has to change
    // with it.
    constexpr double longestCapture = 1800.0;

    const char* const lengthHint = "Type seconds, such as 12 or 1:30. Leave it empty for the whole clip.";
}

std::optional<double> MainHelpers::parsePlainNumber (const juce::String& text)
{
    auto t = text.trim();
    // std::from_chars takes no leading plus, so one is removed here; "++5" still fails in the
    // scan.
    if (t.startsWithChar ('+'))
        t = t.substring (1);
    if (t.isEmpty() || t.length() > longestNumberText)
        return std::nullopt;
    int digits = 0, points = 0;
    // The scan is stricter than from_chars, which would also take "-5", "1e3" or "inf". It lets
    // through digits and one point, so the text is plain ASCII afterwards.
    for (auto p = t.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && ++points == 1)
            continue;
        else
            return std::nullopt;
    }
    // A lone "." passes the scan without holding a number.
    if (digits == 0)
        return std::nullopt;
    const auto ascii = t.toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars (ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<double> parseTimeText (const juce::String& text)
{
    auto t = text.trim().toLowerCase();
    if (t.isEmpty())
        return std::nullopt;

    // "1:30" gives 1 * 60 + 30 = 90. ":30" fails on its empty minutes, "1:75" on the limit of 60,
    // and "1:2:3" because "2:3" is no plain number.
    if (t.containsChar (':'))
    {
        const auto minutes = MainHelpers::parsePlainNumber (t.upToFirstOccurrenceOf (":", false, false));
        const auto seconds = MainHelpers::parsePlainNumber (t.fromFirstOccurrenceOf (":", false, false));
        if (! minutes || ! seconds || *seconds >= 60.0)
            return std::nullopt;
        return *minutes * 60.0 + *seconds;
    }

    double scale = 1.0;
    // The first match wins, so longer units come before their own endings: with "s" first, "2
    // minutes" would be cut to "2 minute" and refused. As it stands it becomes "2" with scale 60,
    // giving 120.
    const struct { const char* unit; double scale; } units[] = {
        { "minutes", 60.0 }, { "minute", 60.0 }, { "mins", 60.0 }, { "min", 60.0 }, { "m", 60.0 },
        { "seconds", 1.0 },  { "second", 1.0 },  { "secs", 1.0 },  { "sec", 1.0 },  { "s", 1.0 },
    };
    for (const auto& u : units)
    {
        if (t.endsWith (u.unit))
        {
            t = t.dropLastCharacters ((int) std::strlen (u.unit)).trim();
            scale = u.scale;
            break;
        }
    }
    const auto number = MainHelpers::parsePlainNumber (t);
    if (! number)
        return std::nullopt;
    const double seconds = *number * scale;
    if (! std::isfinite (seconds) || seconds < 0.0)
        return std::nullopt;
    return seconds;
}

// Rounds to hundredths and drops trailing zeros: 12.0 gives "12", 12.5 goes through "12.50" to
// "12.5".
juce::String formatSeconds (double seconds)
{
    const double rounded = std::round (seconds * 100.0) / 100.0;
    if (rounded == std::round (rounded))
        return juce::String ((juce::int64) std::round (rounded));
    auto text = fixedDecimals (rounded, 2);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text;
}

juce::String fixedDecimals (double value, int places)
{
    // A double has at most 309 digits before the point, so the buffer holds every value at a small
    // number of places. std::to_chars ignores the locale, which keeps the decimal point a point in
    // the script text.
    char buffer[400];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, places);
    return error == std::errc() ? juce::String (buffer, (size_t) (end - buffer)) : juce::String ("0");
}

//==============================================================================
void MainComponent::setupMaxSecondsField()
{
    maxSecondsLabel.setFont (juce::Font (14.5f));
    maxSecondsLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    maxSecondsLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    maxSecondsField.setFont (juce::Font (13.0f));
    maxSecondsField.setJustification (juce::Justification::centred);
    maxSecondsField.setTextToShowWhenEmpty ("max", juce::Colour (0xff9197a1));
    // The label fits the 32-pixel field and stays while it is being typed in.
    maxSecondsField.setIndents (0, 0);
    maxSecondsField.getProperties().set ("keepsPlaceholder", true);
    // Both events may fire for one entry; the second finds the length unchanged and returns
    // without a message.
    maxSecondsField.onReturnKey = [this] { setMaxCaptureLength(); };
    maxSecondsField.onFocusLost = [this] { setMaxCaptureLength(); };
    hintOnHover (maxSecondsField, "How many seconds to keep. Type 12, 90, or 1:30. Empty keeps the whole clip.");
    addChildComponent (maxSecondsLabel);
    addChildComponent (maxSecondsField);
}

void MainComponent::setMaxCaptureLength()
{
    const auto typed = maxSecondsField.getText().trim().toLowerCase();
    double length = 0.0;
    if (! (typed.isEmpty() || typed == "max" || typed == "whole" || typed == "all"))
    {
        const auto parsed = parseTimeText (typed);
        if (! parsed)
        {
            // Unreadable text leaves the stored length alone, and the field goes back to showing
            // it.
            maxSecondsField.setText (maxCaptureSeconds > 0 ? formatSeconds (maxCaptureSeconds) : juce::String(),
                                     juce::dontSendNotification);
            setStatus (lengthHint);
            return;
        }
        length = *parsed;
    }

    const bool capped = length > longestCapture;
    if (capped)
        length = longestCapture;
    // Written before the unchanged check, so "1:30" turns into "90" even when 90 was already set.
    maxSecondsField.setText (length > 0 ? formatSeconds (length) : juce::String(), juce::dontSendNotification);

    // A capped entry goes on even if 1800 is already stored, so typing "45:00" twice explains the
    // cap both times.
    if (std::abs (length - maxCaptureSeconds) < 0.001 && ! capped)
        return;
    maxCaptureSeconds = length;
    sendMaxCaptureLength();
    if (capped)
        setStatus ("Max length is capped at 30 minutes.");
    else if (length <= 0)
        setStatus ("Max length is the whole clip.");
    else
        setStatus ("Max length is " + maxCaptureLengthText() + ".");
}

void MainComponent::setMaxCaptureLength (double seconds)
{
    // Infinity and NaN become 0, the whole clip, since jlimit cannot bring NaN into range.
    maxCaptureSeconds = std::isfinite (seconds) ? juce::jlimit (0.0, longestCapture, seconds) : 0.0;
    sendMaxCaptureLength();
}

juce::String MainComponent::maxCaptureLengthText() const
{
    if (! (maxCaptureSeconds > 0))
        return "the whole clip";
    const auto text = formatSeconds (maxCaptureSeconds);
    // Compares the rounded text, so 1.001 also reads "1 second".
    return text + (text == "1" ? " second" : " seconds");
}

juce::String MainComponent::maxSecondsScript() const
{
    // The check before the call makes the script do nothing on a page that has not defined the
    // function.
    return "window.__ovxSetMaxSeconds && window.__ovxSetMaxSeconds("
           + (maxCaptureSeconds > 0 ? formatSeconds (maxCaptureSeconds) : juce::String ("0")) + ");";
}

void MainComponent::sendMaxCaptureLength()
{
    if (pageBrowser != nullptr)
        pageBrowser->evaluateJavascript (maxSecondsScript());
}
