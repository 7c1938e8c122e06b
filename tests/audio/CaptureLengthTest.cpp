// The "Max seconds" field: typed lengths, the field shown back, the status
// line and the script the page gets.

#include "app/MainComponent.h"
#include "audio/CaptureLength.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <clocale>
#include <locale>

TEST (CaptureLength, TypedLengthsSetTheFieldStatusAndPageScript)
{
    TempFolder data (true);
    MainComponent main;
    const char* const hint = "Type seconds, such as 12 or 1:30. Leave it empty for the whole clip.";

    // Each row starts from the state the row before left.
    const struct
    {
        const char* typed;
        // In seconds, with 0 for the whole clip. A refused text leaves the value of the row
        // before, which is why 12.5 repeats below.
        double stored;
        // The text after the call. A refused entry is replaced by the current length, and "1:30"
        // comes back as 90, since 60 + 30 is shown in plain seconds.
        const char* field;
        // Follows the shown text and not the stored value: 1.004 is kept in full but reads as "1
        // second", in the singular.
        const char* status;
    } rows[] = {
        { "2 min", 120, "120", "Max length is 120 seconds." },
        { "1.5 minutes", 90, "90", "Max length is 90 seconds." },
        { "45s", 45, "45", "Max length is 45 seconds." },
        { "1:30", 90, "90", "Max length is 90 seconds." },
        { "1:5", 65, "65", "Max length is 65 seconds." },
        { "  12.5 SEC ", 12.5, "12.5", "Max length is 12.5 seconds." },
        { "1:75", 12.5, "12.5", hint },
        { "abc", 12.5, "12.5", hint },
        { "-5", 12.5, "12.5", hint },
        { "1e3", 12.5, "12.5", hint },
        { "1.2.3", 12.5, "12.5", hint },
        { "+", 12.5, "12.5", hint },
        { "\xd9\xa3", 12.5, "12.5", hint },                  // an Arabic-Indic three
        { "3600", 1800, "1800", "Max length is capped at 30 minutes." },
        { "1", 1, "1", "Max length is 1 second." },
        { "MAX", 0, "", "Max length is the whole clip." },
        { "bad", 0, "", hint },                                 // the whole clip shows an empty field
        { "1.004", 1.004, "1", "Max length is 1 second." },
    };
    for (const auto& r : rows)
    {
        // A marker that no row expects, so a call that says nothing cannot pass on the status text
        // left by the row before.
        main.setStatus ("-");
        // The bytes are decoded as UTF-8, which the non-ASCII digit needs. No notification is
        // sent, so the direct call below is what reads the field.
        main.maxSecondsField.setText (juce::CharPointer_UTF8 (r.typed), juce::dontSendNotification);
        main.setMaxCaptureLength();
        EXPECT_DOUBLE_EQ (main.maxCaptureSeconds, r.stored) << r.typed;
        EXPECT_EQ (main.maxSecondsField.getText(), r.field) << r.typed;
        EXPECT_EQ (main.getLastStatusText(), r.status) << r.typed;
    }

    // A length within a thousandth of the current one changes nothing and
    // says nothing; a capped one always says so.
    main.setStatus ("-");
    // The current length is 1.004 from the last row, and 1.0045 is only 0.0005 away.
    main.maxSecondsField.setText ("1.0045", juce::dontSendNotification);
    main.setMaxCaptureLength();
    EXPECT_EQ (main.getLastStatusText(), "-");
    main.maxSecondsField.setText ("1800", juce::dontSendNotification);
    main.setMaxCaptureLength();
    main.setStatus ("-");
    // 99 minutes are 5940 seconds, cut to 1800. That equals the current length, so the rule for
    // unchanged lengths alone would have kept the status silent.
    main.maxSecondsField.setText ("99 minutes", juce::dontSendNotification);
    main.setMaxCaptureLength();
    EXPECT_EQ (main.getLastStatusText(), "Max length is capped at 30 minutes.");

    main.maxSecondsField.setText ("1:30", juce::dontSendNotification);
    main.setMaxCaptureLength();
    // The page gets the number of seconds, not the typed text, and the && skips the call where the
    // page has not defined the function.
    EXPECT_EQ (main.maxSecondsScript(), "window.__ovxSetMaxSeconds && window.__ovxSetMaxSeconds(90);");
    main.maxSecondsField.setText ("", juce::dontSendNotification);
    main.setMaxCaptureLength();
    EXPECT_EQ (main.maxSecondsScript(), "window.__ovxSetMaxSeconds && window.__ovxSetMaxSeconds(0);");

    // Return and focus loss both read the field.
    main.maxSecondsField.setText ("7", juce::dontSendNotification);
    main.maxSecondsField.onReturnKey();
    EXPECT_DOUBLE_EQ (main.maxCaptureSeconds, 7.0);
    // A value other than the 7 before it, so the result shows that this handler read the field
    // too.
    main.maxSecondsField.setText ("8", juce::dontSendNotification);
    main.maxSecondsField.onFocusLost();
    EXPECT_DOUBLE_EQ (main.maxCaptureSeconds, 8.0);
}

TEST (CaptureLength, NumbersAndSecondsReadTheSameInEveryLocale)
{
    // A comma-decimal locale must not change what is read or written.
    const std::string before = std::setlocale (LC_ALL, nullptr);
    // The C and C++ locales are saved separately because both are changed below. The C name is
    // copied into a string, since later setlocale calls may overwrite the text it points to.
    const auto global = std::locale();
    bool german = std::setlocale (LC_ALL, "de_DE.UTF-8") != nullptr;
    try
    {
        // Constructing a named locale throws when the system does not have it, whereas setlocale
        // just returns null.
        std::locale::global (std::locale ("de_DE.UTF-8"));
    }
    catch (const std::runtime_error&)
    {
        german = false;
    }

    EXPECT_EQ (MainHelpers::parsePlainNumber ("1.5"), 1.5);
    EXPECT_EQ (MainHelpers::parsePlainNumber ("+.5"), 0.5);
    EXPECT_EQ (MainHelpers::parsePlainNumber (" 7. "), 7.0);
    EXPECT_EQ (MainHelpers::parsePlainNumber ("1,5"), std::nullopt);
    // Ten thousand nines exceed the range of a double, and the parser must refuse them instead of
    // returning infinity.
    EXPECT_EQ (MainHelpers::parsePlainNumber (juce::String::repeatedString ("9", 10000)), std::nullopt);
    EXPECT_EQ (MainHelpers::parsePlainNumber ("."), std::nullopt);
    EXPECT_EQ (parseTimeText ("2:00.5"), 120.5);
    // A fraction of a minute counts: 0.5 * 60 = 30. In "5ms" below, the m may not be taken as
    // minutes with the rest ignored.
    EXPECT_EQ (parseTimeText ("0.5 m"), 30.0);
    EXPECT_EQ (parseTimeText ("5ms"), std::nullopt);
    EXPECT_EQ (parseTimeText (":30"), std::nullopt);

    // Rounded to two decimals with trailing zeros dropped: 1.999 becomes 2.00 and then "2", and
    // 0.104 becomes 0.10 and then "0.1".
    const std::pair<double, const char*> shown[] = { { 90, "90" }, { 12.5, "12.5" }, { 1.25, "1.25" },
                                                     { 1.999, "2" }, { 0.104, "0.1" }, { 1800, "1800" } };
    for (const auto& [seconds, text] : shown)
        EXPECT_EQ (formatSeconds (seconds), text) << seconds;

    std::locale::global (global);
    // Comes after the C++ restore because setting a named global locale also sets the C one.
    std::setlocale (LC_ALL, before.c_str());
    // The checks above have already run by now, so the skip only reports that they ran without the
    // comma locale.
    if (! german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed; read in the C locale only";
}
