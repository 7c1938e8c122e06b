/*
 * Tests operations that change how clips sound or are saved: filling silent channels, the save
 * options, reset and crop. The component tests insert small generated clips, run an operation on a
 * list of ids, compare the status text, undo count and fields, and then undo to see the old state
 * return. Rows of a case table share one component and one history, so in the save option and crop
 * tables a row starts from what the earlier ones left.
 */
#include "app/MainComponent.h"
#include "clips/ClipSound.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    // Takes the buffer by value and moves it into the clip, so clips share no samples. The rate is
    // 8000 Hz throughout, so 8000 samples make one second.
    Clip clipOf (const juce::String& id, juce::AudioBuffer<float> audio)
    {
        Clip c;
        c.id = id;
        c.name = "Clip " + id;
        c.sampleRate = 8000;
        c.channels = audio.getNumChannels();
        c.status = "ready";
        c.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));
        return c;
    }

    // Each side is scaled on its own: gains of 0.5 and 0.005 put the right at 1 % of the left.
    juce::AudioBuffer<float> stereo (float left, float right, int samples = 400)
    {
        auto b = sine (2, samples, 8000, 300, 1.0f);
        b.applyGain (0, 0, samples, left);
        b.applyGain (1, 0, samples, right);
        return b;
    }

    // Compares without tolerance, which tells a true copy from a channel that is merely similar.
    // The lengths go first, so std::equal cannot read past the end of b.
    bool sameChannel (const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb)
    {
        return a.getNumSamples() == b.getNumSamples()
               && std::equal (a.getReadPointer (ca), a.getReadPointer (ca) + a.getNumSamples(), b.getReadPointer (cb));
    }
}

// The limit for a silent side is only pinned down to somewhere between 1 % and 3 % of the loudest
// channel.
TEST (ClipSound, BothEarsFillsSilentSidesFromTheLoudestChannel)
{
    // Right at 1 % of the left is replaced, at 3 % kept; under 0.002 nothing moves.
    struct Case { const char* what; float left, right; bool rightCopied; } cases[] = {
        { "right at 1 %", 0.5f, 0.005f, true },
        { "right at 3 %", 0.5f, 0.015f, false },
        { "loudest under 0.002", 0.0019f, 0.0f, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto source = stereo (c.left, c.right);
        const auto out = MainHelpers::toBothEars (source);
        ASSERT_EQ (out.getNumChannels(), 2);
        EXPECT_TRUE (sameChannel (out, 0, source, 0));
        // The flag works both ways: in a row with false, an exact copy of the left on the right is
        // a failure too.
        EXPECT_EQ (sameChannel (out, 1, source, 0), c.rightCopied);
        if (! c.rightCopied)
            EXPECT_TRUE (sameChannel (out, 1, source, 1));
    }
    // A silent left channel takes the loud right one.
    const auto rightOnly = stereo (0.0f, 0.4f);
    EXPECT_TRUE (sameChannel (MainHelpers::toBothEars (rightOnly), 0, rightOnly, 1));

    // Mono doubles; three channels stay three; an empty buffer is a copy.
    const auto mono = sine (1, 300, 8000, 200);
    const auto doubled = MainHelpers::toBothEars (mono);
    ASSERT_EQ (doubled.getNumChannels(), 2);
    EXPECT_TRUE (sameChannel (doubled, 0, mono, 0) && sameChannel (doubled, 1, mono, 0));
    juce::AudioBuffer<float> three (3, 100);
    three.clear();
    // Only channel 2 carries sound, so channels 0 and 1 are the silent ones to be filled from it.
    three.copyFrom (2, 0, sine (1, 100, 8000, 200), 0, 0, 100);
    const auto third = MainHelpers::toBothEars (three);
    ASSERT_EQ (third.getNumChannels(), 3);
    EXPECT_TRUE (sameChannel (third, 0, three, 2) && sameChannel (third, 1, three, 2));
    EXPECT_EQ (MainHelpers::toBothEars (juce::AudioBuffer<float> (2, 0)).getNumChannels(), 2);
}

TEST (ClipSound, SaveOptionsAreUndoStepsWithTheirTexts)
{
    TempFolder temp;
    MainComponent main;
    main.insertClip (0, clipOf ("a", sine (1, 400, 8000, 300)));
    main.insertClip (1, clipOf ("b", stereo (0.5f, 0.5f)));
    // Clip a gets source bytes so the steps below can be seen to drop them. The pointer is kept to
    // show that undo brings back this very block.
    main.clips[0].sourceBytes = std::make_shared<juce::MemoryBlock> (8, true);
    const auto bytes = main.clips[0].sourceBytes;
    auto& history = main.editHistory;

    // steps is how far the undo count must grow. An unknown id is skipped and left out of the
    // text, so a, b and gone give "2 clips". The mono row takes two steps and already clears the
    // spread of clip a, so the last row has nothing to change and adds 0.
    struct Case { std::function<void()> run; const char* status; int steps; } cases[] = {
        { [&] { main.setClipsNormalize ({ "a" }, true); }, "This clip will be normalized when you save it.", 1 },
        { [&] { main.setClipsNormalize ({ "a", "b", "gone" }, true); }, "2 clips will be normalized when you save them.", 1 },
        { [&] { main.setClipsDither ({ "a" }, 7); }, "This clip will use noise-shaped dither when you save it as 16-bit or 24-bit.", 1 },
        { [&] { main.setClipsDither ({ "a", "b" }, -1); }, "2 clips will be saved without dither.", 1 },
        { [&] { main.setClipsSpread ({ "a" }, true); }, "This clip plays in both ears. A single input is copied to both channels.", 1 },
        { [&] { main.setClipsMono ({ "a", "b" }, true); }, "2 clips will be mixed to mono when you save them.", 2 },
        { [&] { main.setClipsSpread ({ "a" }, false); }, "This clip keeps the channels it was recorded with.", 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        const int before = history.undoCount();
        c.run();
        EXPECT_EQ (main.getLastStatusText(), c.status);
        EXPECT_EQ (history.undoCount(), before + c.steps);
    }
    // The dither of -1 asked for last ends up as 0, so a negative request is stored as no dither.
    EXPECT_EQ (main.clips[0].dither, 0);
    // Spreading wrote a second channel into the audio, and taking spread off again leaves it
    // there. Only undo returns the single channel, as checked below.
    EXPECT_EQ (main.clips[0].channels, 2);
    EXPECT_EQ (main.clips[0].sourceBytes, nullptr);   // the file's bytes no longer match
    EXPECT_TRUE (main.clips[0].mono);
    EXPECT_FALSE (main.clips[0].spread);

    // Undoing the mono switch brings back spread with it; undoing the spread
    // brings back the single channel.
    main.undo();
    // Two undos, because the mono row added two steps. The third one below takes back the spread
    // row.
    main.undo();
    EXPECT_TRUE (main.clips[0].spread);
    EXPECT_FALSE (main.clips[0].mono);
    main.undo();
    EXPECT_EQ (main.clips[0].channels, 1);
    EXPECT_EQ (main.clips[0].audio->getNumChannels(), 1);
    EXPECT_EQ (main.clips[0].sourceBytes, bytes);
    EXPECT_FALSE (main.clips[0].spread);
}

TEST (ClipSound, ResetGivesDefaultsOnceAndNamesWhatItCouldNot)
{
    TempFolder temp;
    MainComponent main;
    main.insertClip (0, clipOf ("a", sine (1, 80000, 8000, 300)));
    main.insertClip (1, clipOf ("b", sine (1, 400, 8000, 300)));
    main.insertClip (2, clipOf ("c", sine (1, 400, 8000, 300)));
    main.insertClip (3, clipOf ("d", sine (1, 400, 8000, 300)));
    main.clips[2].status = "capturing";
    main.clips[3].status = "capturing";

    auto& a = main.clips[0];
    a.pitch = 3;
    a.loop = true;
    a.cropStart = 100;
    a.eqPointOn[2] = true;
    a.fxReverbOn = true;
    a.deEssFreq = 3000;
    a.editStash = "x";
    // Must not survive the reset: with the loop off, the kind follows the length again, and 80000
    // samples at 8000 Hz are 10 s, which gives medium.
    a.kind = "loop";
    a.description = "kept";
    const auto audio = a.audio;
    main.resetClips ({ "a" });
    EXPECT_EQ (main.getLastStatusText(), "Reset sample Clip a.");
    // Fetched anew, so the checks do not depend on the earlier reference staying valid.
    const auto& r = main.clips[0];
    EXPECT_EQ (r.pitch, 0);
    EXPECT_FALSE (r.loop);
    EXPECT_EQ (r.cropStart, 0);
    EXPECT_FALSE (r.eqPointOn[2]);
    EXPECT_FALSE (r.fxReverbOn);
    EXPECT_EQ (r.deEssFreq, 6000.0f);
    EXPECT_TRUE (r.editStash.isEmpty());
    EXPECT_EQ (r.kind, "medium");   // 10 s
    EXPECT_EQ (r.description, "kept");
    EXPECT_EQ (r.audio, audio);
    EXPECT_EQ (main.editHistory.undoCount(), 1);

    // No row here may add an undo step. Clip a was just reset and b was never changed. The text
    // about capturing appears when both named clips are capturing; paired with b, which is at its
    // defaults, c gets the already reset text.
    struct Case { juce::StringArray ids; const char* status; } cases[] = {
        { { "a" }, "That clip is already reset." },
        { { "a", "b" }, "Those clips are already reset." },
        { { "c", "d" }, "Those clips are still being captured." },
        { { "c" }, "That clip is still being captured." },
        { { "c", "b" }, "Those clips are already reset." },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        main.resetClips (c.ids);
        EXPECT_EQ (main.getLastStatusText(), c.status);
    }
    EXPECT_EQ (main.editHistory.undoCount(), 1);

    main.undo();
    // One undo takes back the whole reset, including the stash, which isAtDefaults does not look
    // at.
    EXPECT_EQ (main.clips[0].pitch, 3);
    EXPECT_EQ (main.clips[0].editStash, "x");
}

TEST (ClipSound, CropBakesTheRegionEditAndDevices)
{
    TempFolder temp;
    MainComponent main;
    for (auto id : { "region", "fade", "eq", "plain" })
        main.insertClip ((int) main.clips.size(), clipOf (id, sine (1, 8000, 8000, 300)));
    // Looks the clip up by id on each call. The id must be one of the four above, as the index is
    // used unchecked.
    auto find = [&] (const char* id) -> Clip& { return main.clips[(size_t) main.clipIndexById (id)]; };

    // A region alone: the samples are cut and nothing else changes.
    auto& region = find ("region");
    region.cropStart = 1000;
    region.cropEnd = 2000;
    region.sourceBytes = std::make_shared<juce::MemoryBlock> (16, true);
    // Keeps the uncut samples alive after the crop gives the clip a new buffer. All four clips
    // start from the same sine, so this is the reference for the fade and EQ checks too.
    const auto original = region.audio;
    // A fade-in alone counts as an Edit: it is baked in and then 0.
    auto& fade = find ("fade");
    fade.fadeIn = 100;
    EXPECT_TRUE (MainComponent::clipHasEdits (fade));
    // An EQ point on is a device: rendered, then switched off.
    auto& eq = find ("eq");
    eq.eqPointOn[3] = true;
    eq.eqPointDb[3] = 12.0f;
    EXPECT_TRUE (main.clipDevicesOn (eq));
    EXPECT_FALSE (main.clipDevicesOn (find ("plain")));

    // The clip named plain has nothing to bake in, so four ids give "3 clips" and three undo
    // steps.
    main.cropClips ({ "region", "fade", "eq", "plain" });
    EXPECT_EQ (main.getLastStatusText(), "Cropped 3 clips: each loop, Edit, and the devices are in the sound now. Undo brings them back.");

    const auto& r = find ("region");
    ASSERT_EQ (r.numSamples(), 1000);
    // Expects samples 1000 to 1999 of the original, bit for bit. cropEnd is exclusive, hence 2000
    // - 1000 = 1000 samples, and no fade or gain may touch the edges.
    EXPECT_TRUE (sameChannel (*r.audio, 0, [&] { juce::AudioBuffer<float> b (1, 1000); b.copyFrom (0, 0, *original, 0, 1000, 1000); return b; }(), 0));
    EXPECT_EQ (r.fadeIn, 0);
    EXPECT_EQ (r.fadeOut, 0);
    EXPECT_EQ (r.cropStart, 0);
    // Back to -1 and not 1000: the cut clip carries no region of its own any more.
    EXPECT_EQ (r.cropEnd, -1);
    EXPECT_EQ (r.sourceBytes, nullptr);
    EXPECT_EQ (r.peaks.size(), 480u);
    // 1000 samples at 8000 Hz are 0.125 s.
    EXPECT_EQ (r.kind, "short");

    const auto& f = find ("fade");
    EXPECT_EQ (f.fadeIn, 0);
    EXPECT_EQ (f.numSamples(), 8000);
    // Sample 10 lies inside the 100-sample fade, so it must not be louder than before. The small
    // addend keeps the strict comparison true where the original is close to 0.
    EXPECT_LT (std::abs (f.audio->getSample (0, 10)), std::abs (original->getSample (0, 10)) + 1e-6f);
    EXPECT_FALSE (MainComponent::clipHasEdits (f));

    const auto& e = find ("eq");
    EXPECT_FALSE (e.eqPointOn[3]);
    // Only the point is switched off. The main EQ switch stays on, since on is its default.
    EXPECT_TRUE (e.eqOn);
    // 12 dB is a factor of about 4 at the point's centre, but what reaches a 300 Hz tone depends
    // on where the point lies, so the check asks for no more than 1.5 times the old peak.
    EXPECT_GT (e.audio->getMagnitude (0, 0, 8000), 1.5f * original->getMagnitude (0, 0, 8000));
    EXPECT_FALSE (main.clipDevicesOn (e));

    // Each crop is its own undo step; undo brings the samples and settings back.
    EXPECT_EQ (main.editHistory.undoCount(), 3);
    // The crops ran in the order of the ids and plain added no step, so the newest one, undone
    // first, is that of eq.
    main.undo();
    EXPECT_TRUE (find ("eq").eqPointOn[3]);
    EXPECT_EQ (find ("eq").numSamples(), 8000);

    // The undo above switched the point of eq on again, which is why the last row can crop it a
    // second time.
    struct Case { juce::StringArray ids; const char* status; } cases[] = {
        { {}, "Select a clip to crop." },
        { { "plain", "gone" }, "Nothing to crop: no loop set, no Edit changes, and no devices on." },
        { { "eq" }, "Cropped Clip eq: the loop, Edit, and its devices are in the sound now. Undo brings it back." },
    };
    for (auto& c : cases)
    {
        main.cropClips (c.ids);
        EXPECT_EQ (main.getLastStatusText(), c.status);
    }
}
