/*
 * Drives AudioDeviceChoice against scripted devices, so that listing, opening, switching and
 * refusing need no sound hardware. Each test builds a Devices fixture, opens it from a saved setup
 * file in a temporary folder, then makes choices as the user interface would. Results are read
 * from the combo boxes, the status texts, the device manager and the stored XML. Calls that can
 * fail return an error text, and an empty string means success.
 */
#include "audio/AudioDeviceChoice.h"
#include "ScriptedDeviceType.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    // Owns everything a test needs. Members are destroyed in reverse order, so choice goes before
    // the manager it refers to. The callbacks capture this, so a fixture has to stay where it was
    // built.
    struct Devices
    {
        Devices()
        {
            // Box comes first and is the device opened by default. Its three outputs leave one
            // channel without a partner, and Other has no inputs, which keeps it out of the input
            // list.
            script->devices = { { "Box", { "Out 1", "Out 2", "Out 3" }, { "In 1", "In 2" } },
                                { "Other", { "L", "R" }, {} } };
            manager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
            choice.setStatus = [this] (const juce::String& t) { statuses.add (t); };
            // Both recording questions read the same flag, so setting recording to true makes the
            // refusals appear without any real recording.
            choice.anyRecording = [this] { return recording; };
            choice.deviceRecording = [this] { return recording; };
        }
        // Closes the device while the script and choice still exist, before the members are
        // destroyed.
        ~Devices() { manager.closeAudioDevice(); }

        juce::String open() { return choice.open (data / "audio-device.xml"); }
        juce::StringArray items (const juce::ComboBox& list) const
        {
            juce::StringArray names;
            for (int i = 0; i < list.getNumItems(); ++i)
                names.add (list.getItemText (i));
            return names;
        }
        // Queries the file on disk, not the manager's state, so a check through it shows what the
        // next start would load.
        juce::String xpath (const juce::String& query) const
        {
            juce::ChildProcess p;
            if (! p.start (juce::StringArray { "xmllint", "--xpath", query, (data / "audio-device.xml").getFullPathName() }))
                return "<xmllint missing>";
            return p.readAllProcessOutput().trim();
        }

        TempFolder data { true };
        std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
        juce::AudioDeviceManager manager;
        AudioDeviceChoice choice { manager };
        juce::StringArray statuses;
        bool recording = false;
    };
}

TEST (DeviceChoice, SplitTrailingNumberTable)
{
    struct Case { const char* text; const char* base; int number; };
    // A number counts only after a space, underscore or hyphen and with a base before it;
    // otherwise the text stays whole and the number is -1. Only the last number is split off, so
    // "Mic 2 3" gives "Mic 2" and 3.
    const Case cases[] = {
        { "Out 1", "Out", 1 }, { "  Out_12 ", "Out", 12 }, { "Line-3", "Line", 3 },
        { "", "", -1 }, { "12", "12", -1 }, { "Out-", "Out-", -1 }, { "Out_", "Out_", -1 },
        { "Out1", "Out1", -1 }, { "Mic 2 3", "Mic 2", 3 },
    };
    for (const auto& c : cases)
    {
        const auto got = splitTrailingNumber (c.text);
        EXPECT_EQ (got.base, juce::String (c.base)) << c.text;
        EXPECT_EQ (got.number, c.number) << c.text;
    }
}

TEST (DeviceChoice, ChannelPairsAreNamedFromTheChannelNames)
{
    struct Case { juce::StringArray names; juce::StringArray expected; };
    // Two names with the same base and consecutive numbers merge into a range, and others are
    // joined with a plus sign, including two equal names. Empty names fall back to the given word
    // and the channel's position counted from 1. The device name is left off when the channel
    // names already contain it, whatever the case.
    const Case cases[] = {
        { { "Out 1", "Out 2", "Out 3" }, { "Out 1-2 (Box)", "Out 3 (Box)" } },
        { { "", "", "" }, { "Output 1-2 (Box)", "Output 3 (Box)" } },
        { { "Left", "Right" }, { "Left + Right (Box)" } },
        { { "box out 1", "box out 2" }, { "box out 1-2" } },
        { { "Out 1", "Out 1" }, { "Out 1 + Out 1 (Box)" } },
    };
    for (const auto& c : cases)
    {
        std::vector<ChannelChoice> choices;
        addChannelPairChoices ("Box", choices, c.names, "Output");
        juce::StringArray shown;
        for (const auto& ch : choices)
            shown.add (ch.display);
        EXPECT_EQ (shown, c.expected) << c.names.joinIntoString ("|");
    }
    std::vector<ChannelChoice> choices;
    addChannelPairChoices ("Box", choices, { "Out 1", "Out 2", "Out 3" }, "Output");
    ASSERT_EQ (choices.size(), 2u);
    // firstChannel counts from 0, so the third output is 2, and having no partner it is a choice
    // of one channel.
    EXPECT_EQ (choices[1].firstChannel, 2);
    EXPECT_EQ (choices[1].channelCount, 1);
}

TEST (DeviceChoice, OutputListShowsPairsThenOtherDevicesAndSwitches)
{
    Devices d;
    EXPECT_EQ (d.open(), "");
    EXPECT_EQ (d.choice.startupStatus ({}), "Play a sound on the page and it is captured. Record is for a microphone or other input.");
    juce::ComboBox list;
    d.choice.outputList = &list;
    d.choice.fillOutputDeviceBox (list);
    // Only the open device is split into channel pairs; another device appears by name until it is
    // opened.
    EXPECT_EQ (d.items (list), juce::StringArray ({ "Out 1-2 (Box)", "Out 3 (Box)", "Other" }));
    EXPECT_EQ (list.getSelectedId(), 1);

    // The argument is an index from 0 while the combo box ids start at 1, so index 1 is the item
    // with id 2. Its third channel is bit 2 of the active channels, hence the mask 4.
    d.choice.applyOutputChoice (1);
    EXPECT_EQ (d.statuses.strings.getLast(), "Playback: Out 3 (Box)");
    EXPECT_EQ (d.manager.getCurrentAudioDevice()->getActiveOutputChannels().toInteger(), 4);
    EXPECT_EQ (list.getSelectedId(), 2);

    d.choice.applyOutputChoice (2);
    EXPECT_EQ (d.manager.getCurrentAudioDevice()->getName(), "Other");
    // Opening Other rebuilds the list, so the same index now means something else: index 1 is Box
    // in the refused change below.
    EXPECT_EQ (d.items (list), juce::StringArray ({ "L + R (Other)", "Box" }));

    // A change asked for during a recording is refused and changes nothing.
    d.recording = true;
    d.choice.applyOutputChoice (1);
    EXPECT_EQ (d.statuses.strings.getLast(), "Stop the recording before changing the playback device.");
    EXPECT_EQ (d.manager.getCurrentAudioDevice()->getName(), "Other");
    EXPECT_EQ (d.choice.applyDeviceSetup (false, {}, false, true, 128, 0.0), "Stop the recording before changing audio settings.");
    EXPECT_EQ (d.manager.getAudioDeviceSetup().bufferSize, 512);
}

TEST (DeviceChoice, InputListKeepsAMissingSavedDeviceAndTheChoiceIsStored)
{
    Devices d;
    d.open();
    juce::ComboBox list;
    d.choice.inputList = &list;
    // A saved name that no present device has is still listed and selected, so an unplugged input
    // is not silently forgotten.
    d.choice.inputChoice = "USB Mic";
    d.choice.refreshInputBox();
    EXPECT_EQ (d.items (list), juce::StringArray ({ "Choose an input", "Box", "USB Mic", "Resample" }));
    EXPECT_EQ (list.getText(), "USB Mic");

    d.choice.setInputSource ("Box");
    EXPECT_EQ (d.statuses.strings.getLast(), "Record will capture Box.");
    EXPECT_EQ (list.getText(), "Box");
    EXPECT_EQ (SettingsStore::sessionString ("inputDevice"), "Box");

    // This longer source text selects the Resample entry, which is found by its fixed id, not by
    // its place in the list.
    d.choice.setInputSource ("Resample + Desktop");
    EXPECT_EQ (d.statuses.strings.getLast(), "Record will capture what Orvex is playing.");
    EXPECT_EQ (list.getSelectedId(), AudioDeviceChoice::resampleId);

    // The placeholder's own text clears the choice, which is stored as an empty string.
    d.choice.setInputSource ("Choose an input");
    EXPECT_EQ (d.statuses.strings.getLast(), "Play a sound on the page and it is captured. Record uses the input you pick here.");
    EXPECT_EQ (SettingsStore::sessionString ("inputDevice"), "");
    EXPECT_EQ (list.getSelectedId(), 1);

    d.recording = true;
    d.choice.setInputSource ("Box");
    EXPECT_EQ (d.statuses.strings.getLast(), "Stop the recording before changing the source.");
    EXPECT_EQ (d.choice.inputChoice, "");
}

TEST (DeviceChoice, BufferChangeRewritesTheSavedSetupAndFailuresLeaveIt)
{
    Devices d;
    d.open();
    ASSERT_EQ (d.choice.applyDeviceSetup (false, {}, true, true, 512, 48000.0), "");
    // A rate of 0 keeps the current one: the status still shows 48000 Hz after the change to 256
    // samples.
    ASSERT_EQ (d.choice.applyDeviceSetup (false, {}, false, true, 256, 0.0), "");
    EXPECT_EQ (d.xpath ("string(//DEVICESETUP/@audioDeviceBufferSize)"), "256");
    EXPECT_EQ (d.statuses.strings.getLast(), "Playback: Box, 48000 Hz, 256 samples");

    // A size the device refuses: the retry with its defaults opens it.
    d.script->refusedSizes = { 128 };
    EXPECT_EQ (d.choice.applyDeviceSetup (false, {}, false, true, 128, 0.0), "");
    // Only the refused size is ruled out, since the retry takes whatever size the device has as
    // its default.
    EXPECT_NE (d.manager.getAudioDeviceSetup().bufferSize, 128);

    // Nothing opens: the error is shown and the file stays byte-identical.
    const auto before = (d.data / "audio-device.xml").loadFileAsString();
    // Makes the retry fail as well, so the call has to report the device's error.
    d.script->failEveryOpen = true;
    EXPECT_EQ (d.choice.applyDeviceSetup (false, {}, false, true, 256, 0.0), "The scripted device refused to open");
    EXPECT_EQ (d.statuses.strings.getLast(), "The scripted device refused to open");
    EXPECT_EQ ((d.data / "audio-device.xml").loadFileAsString(), before);
}

TEST (DeviceChoice, BadSavedStatesOpenTheDefaultDevice)
{
    // Valid setup text followed by just over 1 MiB of spaces. It names Other, so ending up on Box
    // shows that the saved state was not used.
    const juce::String oversized = "<DEVICESETUP deviceType=\"Test\" audioOutputDeviceName=\"Other\"/>"
                                 + juce::String::repeatedString (" ", (1 << 20) + 10);
    const juce::String texts[] = { "", "\x01\x02\x03 not xml", "<other/>", "<DEVICESETUP deviceType=\"Test\"/>", "<DEVICESETUP deviceType=\"Test\" audioOutputDeviceName=\"Gone\"/>", oversized };
    for (const auto& text : texts)
    {
        // A new fixture for each text keeps the device and file of one round out of the next. The
        // file has to be written before open reads it.
        Devices d;
        (d.data / "audio-device.xml").replaceWithText (text);
        d.open();
        ASSERT_NE (d.manager.getCurrentAudioDevice(), nullptr) << text.substring (0, 40);
        EXPECT_EQ (d.manager.getCurrentAudioDevice()->getName(), "Box") << text.substring (0, 40);
    }
    // A good saved state is read back.
    Devices d;
    (d.data / "audio-device.xml").replaceWithText ("<DEVICESETUP deviceType=\"Test\" audioOutputDeviceName=\"Other\"/>");
    d.open();
    EXPECT_EQ (d.manager.getCurrentAudioDevice()->getName(), "Other");
}

TEST (DeviceChoice, DriverSwitchAndStartUpFailure)
{
    Devices d;
    // This driver's script is not given the devices the fixture sets up, so switching to it cannot
    // open anything.
    auto empty = std::make_shared<DeviceScript>();
    d.manager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Empty", empty));
    d.open();
    EXPECT_EQ (d.choice.setDriver ("Test"), "");
    EXPECT_EQ (d.choice.setDriver ("Empty"), "Could not open Empty");
    EXPECT_TRUE ((d.data / "audio-device.xml").existsAsFile());
    // The chosen driver is stored even though nothing opened, unlike a failed applyDeviceSetup,
    // which leaves the file alone.
    EXPECT_EQ (d.xpath ("string(//DEVICESETUP/@deviceType)"), "Empty");

    Devices failing;
    // Has to be set before open, since this is about the very first attempt.
    failing.script->failEveryOpen = true;
    const auto error = failing.open();
    EXPECT_EQ (failing.choice.startupStatus (error), "Audio output: " + error);
    // An empty error would make startupStatus show its usual hint, so the text has to be there for
    // the failure to be seen.
    EXPECT_NE (error, "");
}
