/*
 * Checks pitch and key readings from the bare helpers up to the tuner in the main component. Tones
 * of known frequency go through readPitch and are compared with expected notes and with
 * aubiopitch; tables cover note names, transposition and crop ends. The later tests put clips
 * straight into MainComponent and call refreshTuner after changing the selection. A clip without a
 * key gets one from a background job, so those tests pump the message loop until it arrives. The
 * pitch tracker is shared between readings and is reset before each tone in the comparison.
 */
#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "clips/ClipReadings.h"
#include "clips/TunerPanel.h"
#include "support/AudioTestTools.h"
#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    using AnalysisTest::ScratchDir;

    // A sox-made sine (optionally after silence) read back as a buffer.
    AnalysisTest::Audio soxTone (const ScratchDir& dir, double hz, double seconds, double silenceFirst = 0.0)
    {
        // The frequency is in the file name so that a test can find the file again for aubio. A
        // second tone of the same frequency in the same folder replaces the first.
        const auto file = dir.file ("tone-" + juce::String (hz) + ".wav");
        juce::String cmd = "sox -n -r 44100 -c 1 -b 24 " + TestTools::quoted (file) + " synth "
                           + juce::String (seconds) + " sine " + juce::String (hz) + " vol 0.5";
        // sox runs effects in order, so the padding goes around the finished tone: this much
        // silence before it and none after.
        if (silenceFirst > 0)
            cmd << " pad " << juce::String (silenceFirst) << " 0";
        EXPECT_TRUE (AnalysisTest::shell (cmd));
        return AnalysisTest::readWav (file);
    }

    // aubiopitch's median (Hz) over the voiced frames of a file.
    double aubioMedian (const juce::File& file)
    {
        const auto out = AnalysisTest::run ({ "aubiopitch", "-i", file.getFullPathName(), "-p", "yin", "-B", "4096", "-H", "512", "-u", "Hz" });
        std::vector<double> hz;
        for (auto& line : juce::StringArray::fromLines (out))
        {
            // A line holds a time and a pitch. Unvoiced frames come out as 0 Hz, so the 20 Hz
            // floor keeps them from pulling the median down.
            auto parts = juce::StringArray::fromTokens (line, " ", "");
            if (parts.size() == 2 && parts[1].getDoubleValue() > 20)
                hz.push_back (parts[1].getDoubleValue());
        }
        // Zero stands for no voiced frame; the caller asserts against it before taking a
        // logarithm.
        if (hz.empty())
            return 0;
        // Puts just the middle element in its place, which is enough for a median. With an even
        // count it is the upper of the two middle values: index 2 of 4.
        std::nth_element (hz.begin(), hz.begin() + (long) hz.size() / 2, hz.end());
        return hz[hz.size() / 2];
    }
}

TEST (ClipReadings, SoxTonesReadAsNotesBesideAubio)
{
    ScratchDir dir;
    // Cents are measured from the given A4: 1200 * log2(445 / 440) is about 19.6, read as 20,
    // while 432 Hz against an A4 of 432 is 0.
    struct Case { double hz, a4; const char* name; int cents; } cases[] = {
        { 440, 440, "A4", 0 }, { 445, 440, "A4", 20 }, { 432, 432, "A4", 0 },
        { 261.63, 440, "C4", 0 }, { 98, 440, "G2", 0 }, { 1318.5, 440, "E6", 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        auto tone = soxTone (dir, c.hz, 1.0);
        // The tracker keeps its last pitch between calls, so without this reset the previous tone
        // could influence the next reading.
        MainHelpers::tunerTracker().previousPitch = -1.0; // as a change of clip does
        MainHelpers::tunerTracker().confidence = -1;
        const auto r = MainHelpers::readPitch (tone.buffer, 0, tone.buffer.getNumSamples(), tone.rate, c.a4);
        ASSERT_TRUE (r.valid);
        EXPECT_EQ (r.name, c.name);
        EXPECT_NEAR (r.cents, c.cents, 1);
        // Our frequency and aubio's median agree within 10 cents.
        const double ours = c.a4 * std::pow (2.0, (r.midi - 69) / 12.0);
        const double theirs = aubioMedian (dir.file ("tone-" + juce::String (c.hz) + ".wav"));
        ASSERT_GT (theirs, 0);
        EXPECT_LT (std::abs (1200 * std::log2 (ours / theirs)), 10.0);
    }
}

TEST (ClipReadings, RegionRules)
{
    ScratchDir dir;
    auto tone = soxTone (dir, 440, 0.5);
    const int n = tone.buffer.getNumSamples();

    // Under 4098 samples at 44.1 kHz there is no window.
    EXPECT_FALSE (MainHelpers::readPitch (tone.buffer, 0, 4097, 44100, 440).valid);
    // A little over the minimum is already enough for a reading.
    EXPECT_TRUE (MainHelpers::readPitch (tone.buffer, 0, 4200, 44100, 440).valid);

    // A long silent start: the loudest window is read.
    auto late = soxTone (dir, 330, 0.5, 2.0);
    // The tone starts at 2 s, sample 88200, so a reading taken from the start of the region would
    // find silence.
    const auto r = MainHelpers::readPitch (late.buffer, 0, late.buffer.getNumSamples(), 44100, 440);
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.name, "E4");

    // Silence, bad rates, reversed or outside regions, no channels, NaN samples: empty.
    juce::AudioBuffer<float> silence (2, 44100);
    // A new JUCE buffer has undefined contents until it is cleared.
    silence.clear();
    EXPECT_FALSE (MainHelpers::readPitch (silence, 0, 44100, 44100, 440).valid);
    EXPECT_FALSE (MainHelpers::readPitch (tone.buffer, 0, n, 999, 440).valid);
    EXPECT_FALSE (MainHelpers::readPitch (tone.buffer, 0, n, std::nan (""), 440).valid);
    // The A4 reference is checked as well as the rate.
    EXPECT_FALSE (MainHelpers::readPitch (tone.buffer, 0, n, 44100, 0.5).valid);
    EXPECT_FALSE (MainHelpers::readPitch (tone.buffer, n, 0, 44100, 440).valid);
    // A region that overhangs the audio at both ends still gives a reading, unlike the reversed
    // one above.
    EXPECT_TRUE (MainHelpers::readPitch (tone.buffer, -500, n + 9000, 44100, 440).valid);
    juce::AudioBuffer<float> none;
    EXPECT_FALSE (MainHelpers::readPitch (none, 0, 100000, 44100, 440).valid);
    // A copy, so the tone itself stays intact. The reading is discarded, because the point is that
    // the call returns.
    auto broken = tone.buffer;
    for (int i = 0; i < n; i += 3)
        broken.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
    (void) MainHelpers::readPitch (broken, 0, n, 44100, 440); // no crash, no out-of-range read

    // A 96 kHz region reads the same note.
    auto fast = AnalysisTest::sine (440, 96000, 48000);
    // Half a second of audio. Taken as 44.1 kHz, the tone would read as about 202 Hz, so the name
    // shows that the given rate is used.
    const auto r96 = MainHelpers::readPitch (fast, 0, 48000, 96000, 440);
    ASSERT_TRUE (r96.valid);
    EXPECT_EQ (r96.name, "A4");
}

TEST (ClipReadings, NamesAndTransposition)
{
    // The octave is note / 12 - 1: 60 gives C4, 0 gives C-1 and 127 gives G9. Spelling is fixed
    // per note, with Db but F#.
    struct NoteCase { int note; const char* name; } notes[] = { { 60, "C4" }, { 69, "A4" }, { 61, "Db4" }, { 66, "F#4" }, { 0, "C-1" }, { 127, "G9" } };
    for (auto& c : notes)
        EXPECT_EQ (MainHelpers::noteName (c.note), c.name);

    // The root moves round the twelve notes and the minor sign stays: F# is 6, 6 - 18 = -12, which
    // wraps to C. A minor root may be spelled unlike the note names, C#m beside Db4. Unknown or
    // empty names come back unchanged.
    struct KeyCase { const char* key; int by; const char* expected; } keys[] = {
        { "Am", 2, "Bm" }, { "Bbm", 3, "C#m" }, { "Eb", -5, "Bb" }, { "C", 12, "C" }, { "F#", -18, "C" },
        { "Em", 0, "Em" }, { "H", 3, "H" }, { "", 2, "" },
    };
    for (auto& c : keys)
        EXPECT_EQ (MainHelpers::transposeKeyName (c.key, c.by), c.expected) << c.key << " " << c.by;

    // The note number carries the cents: 69.12 is A4 plus 12 cents. Moving by whole semitones
    // changes the name and leaves the cents.
    MainHelpers::PitchReading a4 { "A4", 12, 69.12, true };
    const auto up = MainHelpers::transposeReading (a4, 2);
    EXPECT_EQ (up.name, "B4");
    EXPECT_EQ (up.cents, 12);
    EXPECT_FALSE (MainHelpers::transposeReading ({}, 2).valid);
    EXPECT_EQ (MainHelpers::transposeReading (a4, 0).name, "A4");
}

TEST (ClipReadings, CropEndTable)
{
    Clip clip;
    // Without audio there is no region, so the end is 0.
    EXPECT_EQ (MainHelpers::cropEndSample (clip), 0);
    clip.sampleRate = 8000;
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (1, 1000);
    // An end of -1 means the end of the audio. The result stays within the 1000 samples and at
    // least one past the start, so the region is not empty: 200..100 gives 201, and a start of
    // 5000 gives 1000.
    struct Case { int start, end, expected; } cases[] = {
        { -1, -1, 1000 }, { 0, 500, 500 }, { 200, 100, 201 }, { -1, 0, 1 }, { 5000, -1, 1000 }, { 0, 5000, 1000 }, { 999, 2, 1000 },
    };
    for (auto& c : cases)
    {
        clip.cropStart = c.start;
        clip.cropEnd = c.end;
        EXPECT_EQ (MainHelpers::cropEndSample (clip), c.expected) << c.start << ".." << c.end;
    }
}

namespace
{
    Clip toneClip (const juce::String& id, double hz, int seconds = 2)
    {
        Clip c;
        c.id = id;
        c.name = id;
        c.sampleRate = 44100;
        auto chord = AnalysisTest::sine (hz, 44100, 44100 * seconds);
        c.audio = std::make_shared<juce::AudioBuffer<float>> (chord);
        c.status = "ready";
        return c;
    }

    // Runs the message loop in 10 ms slices until the condition holds. It gives up silently at the
    // timeout, so callers must check the result themselves.
    void pumpUntil (const std::function<bool()>& done, int timeoutMs = testlimit::remainingMs())
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

TEST (ClipReadings, TunerShowsTheSelectedClip)
{
    TestTools::TempFolder temp;
    // Created after the temporary folder, and so destroyed before it.
    MainComponent main;
    main.clips.push_back (toneClip ("keyed", 440));
    main.clips.back().key = "Em";
    main.clips.back().pitch = 2;
    main.clips.push_back (toneClip ("plain", 440));

    // Off: nothing is read.
    main.selectedClipId = "keyed";
    main.refreshTuner();
    EXPECT_EQ (main.tunerPanel->getMidi(), -1.0);

    // A keyed clip shows its key at once, moved with the clip's pitch, and queues no job.
    main.setTunerOn (true);
    // The 440 Hz tone is A4, and the clip's pitch of 2 makes it B4; Em moves to F#m in the same
    // way. The request below keeps the clip's stored key, Em.
    EXPECT_EQ (main.tunerPanel->getNoteText(), "B4");
    EXPECT_EQ (main.tunerPanel->getKeyText(), "F#m");
    EXPECT_EQ (main.analysisPool.getNumJobs(), 0);
    EXPECT_EQ (main.tunerRequest, "list|keyed|Em");

    // The On button off, or a live source: the reading stays as it was.
    main.selectedClipId = "plain";
    // The plain clip has no pitch change and would read A4, so a B4 still on the panel proves that
    // the refresh was held back.
    main.tunerPanel->setOn (false);
    main.refreshTuner();
    EXPECT_EQ (main.tunerPanel->getNoteText(), "B4");
    // On again, so that the live source is the one thing holding the refresh back.
    main.tunerPanel->setOn (true);
    main.tunerLiveSource = 3;
    main.refreshTuner();
    EXPECT_EQ (main.tunerPanel->getNoteText(), "B4");
    // Back to no live source, or the next refresh would be held back too.
    main.tunerLiveSource = -1;

    // No selected clip: an empty reading.
    main.selectedClipId = "gone";
    main.refreshTuner();
    EXPECT_EQ (main.tunerPanel->getNoteText(), "");
    EXPECT_EQ (main.tunerPanel->getMidi(), -1.0);
}

TEST (ClipReadings, KeyJobsFillTheirOwnClipAndOnlyTheLastShows)
{
    TestTools::TempFolder temp;
    MainComponent main;
    // Cadences in C and in G major: the key reading names them.
    ScratchDir dir;
    // Builds a clip without a key, so the tuner has to work it out. The tonic counts semitones up
    // from C: 0 is C and 7 is G.
    auto cadence = [&] (const juce::String& id, int tonic)
    {
        auto read = AnalysisTest::readWav (AnalysisTest::soxCadence (dir, tonic, false));
        Clip c;
        c.id = id;
        c.name = id;
        c.sampleRate = read.rate;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (read.buffer));
        c.status = "ready";
        return c;
    };
    main.clips.push_back (cadence ("first", 0));
    main.clips.push_back (cadence ("second", 7));
    main.setTunerOn (true);

    // The selection moves on without running the message loop in between, so the first clip is no
    // longer selected when the results are taken in.
    main.selectedClipId = "first";
    main.refreshTuner();
    main.selectedClipId = "second";
    main.refreshTuner();
    // Kept for the comparison at the end: once the second clip has a key, its request is a
    // different one.
    const auto secondRequest = main.tunerRequest;

    // Waits for both clips, so the test does not depend on which job ends first.
    pumpUntil ([&] { return main.clips[0].key.isNotEmpty() && main.clips[1].key.isNotEmpty(); });
    // Both jobs filled their own clip's empty key and its "Key" line...
    EXPECT_EQ (main.clips[0].key, "C");
    EXPECT_EQ (main.clips[1].key, "G");
    bool keyLine = false;
    for (auto& tag : main.clips[0].fileTags)
        keyLine |= tag.label == "Key" && tag.value == "C";
    EXPECT_TRUE (keyLine);
    // ... and the saved list holds them (jq).
    const auto listFile = temp / "clip-list.json";
    if (AnalysisTest::haveProgram ("jq"))
        EXPECT_EQ (AnalysisTest::run ({ "jq", "-r", "[.clips[] | .key] | join(\",\")", listFile.getFullPathName() }).trim(), "C,G");

    // Only the second selection's key is on screen.
    pumpUntil ([&] { return main.tunerPanel->getKeyText().isNotEmpty(); });
    // Waited for separately, as the panel may be updated later than the clips' own keys.
    EXPECT_EQ (main.tunerPanel->getKeyText(), "G");
    EXPECT_NE (main.tunerRequest, secondRequest); // now the clip's own key
}

TEST (ClipReadings, KeyResultForAReplacedBufferIsNotWritten)
{
    TestTools::TempFolder temp;
    MainComponent main;
    main.clips.push_back (toneClip ("c", 440));
    // Keeps the old buffer alive. The new one holds equal samples, so a refusal must come from
    // comparing the buffer objects and not their contents.
    auto oldAudio = main.clips[0].audio;
    auto newAudio = std::make_shared<juce::AudioBuffer<float>> (*oldAudio);
    main.clips[0].audio = newAudio;
    const int end = MainHelpers::cropEndSample (main.clips[0]);

    // Each refused call differs from the accepted one at the end in a single point: the buffer,
    // the crop start or the edited flag.
    main.takeTunerKey ("Am", "c", oldAudio, 0, end, "r", -5);
    EXPECT_EQ (main.clips[0].key, "");
    main.takeTunerKey ("Am", "c", newAudio, 10, end, "r", -5); // another crop
    EXPECT_EQ (main.clips[0].key, "");
    // An edited key is left alone even when it is empty.
    main.clips[0].keyEdited = true;
    main.takeTunerKey ("Am", "c", newAudio, 0, end, "r", -5);
    EXPECT_EQ (main.clips[0].key, "");
    main.clips[0].keyEdited = false;
    // The same call as the one just refused; with the flag cleared it is accepted, so the flag was
    // the reason.
    main.takeTunerKey ("Am", "c", newAudio, 0, end, "r", -5);
    EXPECT_EQ (main.clips[0].key, "Am");
}
