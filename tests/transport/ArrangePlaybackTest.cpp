/*
 * Checks that an arrangement sounds right when played live, rendered offline and run through the
 * engine. Regions and clips are turned into slots by buildSnapshot, and those feed either an
 * ArrangePlayer in blocks or the engine, while ArrangeRender::render takes the model directly.
 * LivePlayer copies the model into a player once, at construction, so a test that changes its
 * state builds a new one. Expected positions rest on one conversion: at 120 BPM and 48 kHz a beat
 * is 24000 samples.
 */
#include "support/TestLimit.h"
#include "audio/OutputLevel.h"
#include "support/AudioTestTools.h"
#include "transport/ArrangeRender.h"

#include <gtest/gtest.h>
#include <memory>

using namespace TestTools;

namespace
{
    // The buffer is moved into shared ownership, so copies of the clip made when the vectors are
    // filled point at the same audio.
    Clip makeClip (const juce::String& id, juce::AudioBuffer<float> audio, double rate)
    {
        Clip c;
        c.id = id;
        c.name = id;
        c.sampleRate = rate;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));
        return c;
    }

    juce::AudioBuffer<float> constant (int channels, int length, float value)
    {
        // A new AudioBuffer holds unset samples, so the loop has to fill the full length of every
        // channel.
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
        return b;
    }

    // Counts up from 1 so each sample names its index.
    juce::AudioBuffer<float> ramp (int length)
    {
        // The right channel is the negated left, and neither is zero anywhere, so silence cannot
        // pass for clip audio. With length 240000, index 143999 holds 144000 / 240000 = 0.6 on the
        // left.
        juce::AudioBuffer<float> b (2, length);
        for (int i = 0; i < length; ++i)
        {
            b.setSample (0, i, (float) (i + 1) / (float) length);
            b.setSample (1, i, -(float) (i + 1) / (float) length);
        }
        return b;
    }

    // The engine's arrangement member fed from a model and a clip list,
    // rendered in blocks.
    struct LivePlayer
    {
        std::unique_ptr<ArrangePlayer> player = std::make_unique<ArrangePlayer>();
        // minimumEnd is in beats: 16 beats at this tempo and rate are 384000 samples, the point
        // where the loop test expects the wrap or the stop.
        double rate = 48000.0, bpm = 120.0, minimumEnd = 16.0;

        LivePlayer (const ArrangeState& state, const std::vector<Clip>& clips, double sampleRate = 48000.0)
            : rate (sampleRate)
        {
            player->prepare (rate, 512);
            std::array<ArrangeSlot, ArrangePlayer::maxRegions> slots;
            // The slots in use sit at the front of the array and count says how many there are, so
            // the player is told to read no further than that.
            const int count = ArrangeRender::buildSnapshot (state.arrangeRegions, clips, slots);
            player->setRegions (slots.data(), count);
            player->setTrackVolumes (state.arrangeTrackVolume.data());
            // The flags are handed over as bytes, one for each of the eight tracks, so the model's
            // values are converted one by one.
            std::array<std::uint8_t, 8> mute {}, solo {}, mono {};
            for (size_t t = 0; t < 8; ++t)
            {
                mute[t] = state.arrangeMute[t];
                solo[t] = state.arrangeSolo[t];
                mono[t] = state.arrangeMono[t];
            }
            player->setMutes (mute.data());
            player->setSolos (solo.data());
            player->setMono (mono.data());
            player->setTrackTools (state.arrangeTools.data());
            player->setLoop (state.arrangeLoopOn);
            player->setLoopRange (state.arrangeLoopFrom, state.arrangeLoopTo);
            // Playing is switched on last, after the regions, flags, tools and loop are in place,
            // so the first block already renders the whole setup.
            player->setPlaying (true);
        }

        // Renders consecutive blocks, the last one cut to what is left: 98048 samples in blocks of
        // 500 are 196 full blocks and one of 48. The player keeps its position afterwards, which
        // the loop tests read.
        juce::AudioBuffer<float> run (int length, int block = 512)
        {
            juce::AudioBuffer<float> out (2, length);
            out.clear();
            for (int pos = 0; pos < length; pos += block)
                player->render (out, pos, std::min (block, length - pos), rate, bpm, minimumEnd);
            return out;
        }
    };

    // Looks at the left channel alone and returns -1 when it is silent throughout.
    int firstNonZero (const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (0, i) != 0.0f)
                return i;
        return -1;
    }

    // Gives the peak absolute difference over two channels. Both buffers need two channels and at
    // least length samples, as nothing here checks their sizes.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length)
    {
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return worst;
    }
}

TEST (ArrangeSnapshot, TakesSixteenPerTrackInListOrderAndTheCrop)
{
    // One usable clip and two that must be passed over: one with a sample rate of 999 and one
    // without audio.
    std::vector<Clip> clips { makeClip ("c", constant (1, 1000, 0.5f), 48000.0),
                              makeClip ("slow", constant (1, 1000, 0.5f), 999.0),
                              makeClip ("empty", juce::AudioBuffer<float>(), 48000.0) };
    // With -1 at both ends the clip counts as uncropped, hence the range 0 to 1000 expected below.
    clips[0].cropStart = -1;
    clips[0].cropEnd = -1;
    ArrangeState s;
    // Seventeen regions go on track 2, one more than the track takes, so the one at beat 16 is
    // dropped.
    for (int i = 0; i < 17; ++i)
        s.arrangeRegions.push_back ({ "r" + juce::String (i), "c", "c", 2, (double) i });
    s.arrangeRegions.push_back ({ "gone", "missing", "x", 5, 0.0 });
    s.arrangeRegions.push_back ({ "slow", "slow", "x", 5, 0.0 });
    s.arrangeRegions.push_back ({ "empty", "empty", "x", 5, 0.0 });
    s.arrangeRegions.push_back ({ "t5", "c", "c", 5, 3.0 });

    std::array<ArrangeSlot, ArrangePlayer::maxRegions> slots;
    // Sixteen from track 2 and one from track 5. The three unusable regions on track 5 leave no
    // gap, so "t5" lands in slot 16 directly behind track 2.
    ASSERT_EQ (ArrangeRender::buildSnapshot (s.arrangeRegions, clips, slots), 17);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (slots[(size_t) i].track, 2);
        EXPECT_EQ (slots[(size_t) i].startBeat, (double) i);
    }
    EXPECT_EQ (slots[16].track, 5);
    EXPECT_EQ (slots[16].startBeat, 3.0);
    EXPECT_FALSE (slots[17].used);
    EXPECT_EQ (slots[0].firstSample, 0);
    EXPECT_EQ (slots[0].endSample, 1000);
    // The length in seconds is taken at the clip's own rate: 1000 samples at 48 kHz, about 0.0208
    // s.
    EXPECT_DOUBLE_EQ (slots[0].seconds, 1000.0 / 48000.0);

    // A crop end at or before its start still plays one sample.
    clips[0].cropStart = 400;
    clips[0].cropEnd = 100;
    const auto slot = ArrangeRender::makeSlot (s.arrangeRegions[0], &clips[0]);
    EXPECT_EQ (slot.firstSample, 400);
    EXPECT_EQ (slot.endSample, 401);
}

TEST (ArrangePlayback, SoloAndMuteDecideWhatIsHeard)
{
    ArrangeState s;
    // Track 1 is both soloed and muted, and mute wins. Track 0 has neither flag but falls silent
    // because other tracks are soloed.
    s.arrangeSolo[1] = s.arrangeMute[1] = true;
    s.arrangeSolo[2] = true;
    const auto flags = s.arrangeAudibleFlags();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ (flags[(size_t) t], t == 2 ? 1 : 0) << t;

    std::vector<Clip> clips { makeClip ("a", constant (1, 4800, 0.25f), 48000.0),
                              makeClip ("b", constant (1, 4800, 0.5f), 48000.0) };
    s.arrangeRegions.push_back ({ "1", "a", "a", 1, 0.0 });
    s.arrangeRegions.push_back ({ "2", "b", "b", 2, 0.0 });
    s.arrangeRegions.push_back ({ "3", "a", "a", 0, 0.0 });
    LivePlayer live (s, clips);
    const auto out = live.run (1024);
    // The levels tell the tracks apart: track 2 alone gives 0.5, while a leak from track 0 or 1
    // would make it 0.75.
    EXPECT_FLOAT_EQ (out.getSample (0, 100), 0.5f);

    s.arrangeSolo = {};
    s.arrangeMute = {};
    s.arrangeMute[2] = true;
    LivePlayer unsoloed (s, clips);
    EXPECT_FLOAT_EQ (unsoloed.run (1024).getSample (1, 100), 0.5f) << "tracks 0 and 1 at 0.25 each";
}

TEST (ArrangePlayback, RegionStartsOnItsSampleAndLoopsWrap)
{
    std::vector<Clip> clips { makeClip ("one", constant (2, 480000, 1.0f), 48000.0),
                              makeClip ("ramp", ramp (240000), 48000.0) };
    ArrangeState s;
    s.arrangeRegions.push_back ({ "r", "one", "one", 0, 4.0 });
    {
        LivePlayer live (s, clips);
        // The region starts at beat 4, which is 4 * 24000 = 96000 samples. The run goes 2048
        // samples past that so the start falls inside the output.
        const auto out = live.run (96000 + 2048, 500);
        EXPECT_EQ (firstNonZero (out), 96000);
    }

    // Loop 2..6 at 120 BPM: six beats are 144000 samples; the pass after
    // the wrap plays what beat 2 played.
    s.arrangeRegions = { { "r", "ramp", "ramp", 0, 0.0 } };
    s.applyArrangeLoopRange (2.0, 6.0);
    LivePlayer live (s, clips);
    const auto out = live.run (144000 + 48000, 512);
    // The offsets cover the first sample after the wrap, one further in, and the last one
    // rendered. Exact equality holds because both passes read the same clip samples.
    for (int k : { 0, 1000, 47999 })
        EXPECT_EQ (out.getSample (0, 144000 + k), out.getSample (0, 48000 + k)) << k;
    EXPECT_EQ (out.getSample (0, 143999), ramp (240000).getSample (0, 143999));
    // Six beats up to the wrap leave 48000 samples, two more beats counted from beat 2, so the
    // position ends at 4.
    EXPECT_NEAR (live.player->position.load(), 4.0, 1e-9);

    // Loop on with no range: back to 0 at the end of the arrangement (16
    // beats = four bars); loop off: playing ends there at position 0.
    s.arrangeLoopTo = 0.0;
    LivePlayer whole (s, clips);
    whole.run (384000 + 512);
    EXPECT_TRUE (whole.player->playing.load());
    // The run goes 512 samples past the end, so after the jump to 0 the position is 512 / 24000,
    // about 0.0213 beats.
    EXPECT_NEAR (whole.player->position.load(), 512.0 / 24000.0, 1e-9);
    s.arrangeLoopOn = false;
    LivePlayer once (s, clips);
    const auto tail = once.run (384000 + 1024);
    EXPECT_FALSE (once.player->playing.load());
    EXPECT_EQ (once.player->position.load(), 0.0);
    // A player that had wrapped would give the ramp's sample 100 here, which is not zero.
    EXPECT_EQ (tail.getSample (0, 384000 + 100), 0.0f);
}

TEST (ArrangePlayback, LiveOutputMatchesTheExportRender)
{
    std::vector<Clip> clips { makeClip ("s", sine (2, 96000, 48000.0, 440.0, 0.6f), 48000.0),
                              makeClip ("t", sine (1, 60000, 48000.0, 97.0, 0.8f), 48000.0) };
    // Leaves 69000 samples of the first clip, so both paths have to honour a crop that starts and
    // ends inside the audio.
    clips[0].cropStart = 1000;
    clips[0].cropEnd = 70000;
    ArrangeState s;
    s.arrangeRegions.push_back ({ "1", "s", "s", 0, 0.5 });
    s.arrangeRegions.push_back ({ "2", "t", "t", 3, 1.25 });
    s.arrangeRegions.push_back ({ "3", "s", "s", 3, 5.0 });
    s.arrangeMono[3] = true;
    s.arrangeTrackVolume[0] = 0.7f;
    const int length = 16 * 24000;

    // The middle case mixes a track with tools and one without.
    const struct { const char* name; std::vector<int> toolTracks; float tolerance; } cases[] {
        { "tools off", {}, 1e-6f }, { "tools on one track", { 0 }, 1e-5f }, { "EQ, Drive, Comp", { 0, 3 }, 1e-5f }
    };
    for (const auto& c : cases)
    {
        // The cases share one state, so tools stay on from case to case: the third finds track 0
        // already switched on and adds track 3.
        for (int t : c.toolTracks)
        {
            s.applyArrangeToolOn (t, ArrangeToolKind::eq, true);
            s.arrangeTools[(size_t) t].eqPoints[3].gain = 6.0f;
            s.applyArrangeToolOn (t, ArrangeToolKind::drive, true);
            s.applyArrangeToolOn (t, ArrangeToolKind::comp, true);
        }
        const auto offline = ArrangeRender::render (s, clips, -1, 120.0, 4, 4);
        // The lengths must agree before the comparison, which reads length samples from both
        // buffers.
        ASSERT_EQ (offline.getNumSamples(), length);
        LivePlayer live (s, clips);
        const auto played = live.run (length, 512);
        // Two silent buffers would match perfectly, so the live one must first prove to hold
        // sound.
        EXPECT_GT (played.getMagnitude (0, length), 0.1f);
        EXPECT_LE (largestDifference (played, offline, length), c.tolerance) << c.name;
    }
}

// An export told to stop part way (the program closing) gives nothing to
// write, whether the stop comes at once or inside the render.
TEST (ArrangePlayback, AStoppedRenderGivesNothing)
{
    std::vector<Clip> clips { makeClip ("s", sine (2, 96000, 48000.0, 440.0, 0.6f), 48000.0) };
    ArrangeState s;
    s.arrangeRegions.push_back ({ "1", "s", "s", 0, 0.0 });
    s.arrangeRegions.push_back ({ "2", "s", "s", 2, 1.0 });
    s.applyArrangeToolOn (2, ArrangeToolKind::eq, true);
    for (const int stopAt : { 1, 3 })
    {
        int asked = 0;
        // The callback counts how often it is asked and answers true from the stopAt-th time on. A
        // count equal to stopAt shows that the render did not ask again after being told to stop.
        const auto out = ArrangeRender::render (s, clips, -1, 120.0, 4, 4, [&] { return ++asked >= stopAt; });
        EXPECT_EQ (out.getNumSamples(), 0) << stopAt;
        EXPECT_EQ (asked, stopAt) << "the render went on after the stop";
    }
    // The same render with a callback that does not stop it yields samples, so the empty results
    // above come from the stop.
    EXPECT_GT (ArrangeRender::render (s, clips, -1, 120.0, 4, 4, [] { return false; }).getNumSamples(), 0);
}

TEST (ArrangePlayback, ClipsOfAnotherRateAreInterpolated)
{
    // A 1 kHz sine at 44.1 kHz played at 48 kHz against the ideal sine.
    std::vector<Clip> clips { makeClip ("s", sine (1, 44100, 44100.0, 1000.0, 0.5f), 44100.0) };
    ArrangeState s;
    s.arrangeRegions.push_back ({ "1", "s", "s", 0, 0.0 });
    const auto out = ArrangeRender::render (s, clips, -1, 120.0, 4, 4);
    double err = 0.0, ref = 0.0;
    // The clip lasts one second, 48000 output samples. The comparison stays 1000 samples clear of
    // either end, so the edges of the clip do not count.
    for (int k = 1000; k < 47000; ++k)
    {
        const double ideal = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * k / 48000.0);
        err += std::pow (out.getSample (0, k) - ideal, 2.0);
        ref += ideal * ideal;
    }
    // The ratio is of summed squares, so -80 dB means an error energy below 1e-8 of the sine's.
    EXPECT_LT (10.0 * std::log10 (err / ref), -80.0);
}

TEST (ArrangePlayback, EngineBlockPlaysTheArrangement)
{
    // Through the engine's own block: the region is heard in the output and
    // the position moves at the engine's tempo.
    OutputLevel engine;
    engine.prepareToPlay (512, 48000.0);
    std::vector<Clip> clips { makeClip ("one", constant (2, 48000, 0.5f), 48000.0) };
    ArrangeState s;
    s.arrangeRegions.push_back ({ "r", "one", "one", 0, 0.0 });
    std::array<ArrangeSlot, ArrangePlayer::maxRegions> slots;
    // The nested call fills slots before setArrangeRegions is entered. The order of the arguments
    // does not matter, since data() gives the same address before and after.
    engine.setArrangeRegions (slots.data(), ArrangeRender::buildSnapshot (s.arrangeRegions, clips, slots));
    engine.setArrangeTrackVolumes (s.arrangeTrackVolume.data());
    engine.setArrangePlaying (true);
    juce::AudioBuffer<float> out (2, 512);
    // Ten blocks of 512 are 5120 samples, about 0.2133 beats at 120 BPM. The buffer is cleared for
    // each block, so the level check afterwards sees the tenth alone.
    for (int i = 0; i < 10; ++i)
    {
        out.clear();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
    }
    EXPECT_GT (out.getMagnitude (0, 512), 0.1f);
    EXPECT_NEAR (engine.getArrangePosition(), 5120.0 / 24000.0, 1e-9);
    engine.releaseResources();
}

TEST (ArrangePlayback, RendererNeitherAllocatesNorFrees)
{
    // The check program swaps tables of fresh clip buffers, tools, positions
    // and loop ranges at about 1 kHz while the renderer runs with tools on.
    int code = -1;
    // The counting happens in a separate program, limited to the time this test has left. The exit
    // code starts at -1, so a program that did not run cannot pass as 0.
    const auto text = run ({ juce::String (ORVEX_BINARY_DIR) + "/tools/arrange_alloc_check", "6" }, &code, testlimit::remainingMs());
    EXPECT_EQ (code, 0) << text;
    EXPECT_TRUE (text.contains ("allocations 0 frees 0")) << text;
}

TEST (ArrangeRegions, ExportCopyTheClipsTheyNameAndCountsPerTrack)
{
    ArrangeState s;
    // "b" is named twice and "gone" is in no clip list, which the clip selection below has to sort
    // out.
    s.arrangeRegions = { { "r1", "b", "", 0, 0.0 }, { "r2", "a", "", 3, 4.0 }, { "r3", "b", "", 5, 8.0 },
                         { "r4", "gone", "", 1, 0.0 } };
    s.arrangeTrackVolume[2] = 0.5f;
    s.arrangeMute[1] = s.arrangeSolo[3] = s.arrangeMono[6] = true;
    s.arrangeTools[4].eqOn = true;
    s.arrangeLoopOn = false;
    s.arrangeLoopFrom = 2.0;
    s.arrangeLoopTo = 6.0;
    const auto stored = s.arrangeToText();   // before the arm, which stays behind
    s.arrangeArm[0] = true;
    s.arrangeSelectedTrack = 5;
    s.arrangeTake.setSize (2, 1000);
    s.arrangeTakeSamples = 1000;

    // The copy carries what the stored text holds, and leaves behind the arm, the selected track
    // and the recorded take set after that text was made.
    const auto copy = ArrangeRender::exportModel (s);
    EXPECT_EQ (copy.arrangeToText(), stored);
    EXPECT_EQ (copy.arrangeTrackVolume[2], 0.5f);
    EXPECT_FALSE (copy.arrangeLoopOn);
    EXPECT_FALSE (copy.arrangeArm[0]);
    EXPECT_EQ (copy.arrangeSelectedTrack, 0);
    EXPECT_EQ (copy.arrangeTake.getNumSamples(), 0);
    EXPECT_EQ (copy.arrangeTakeSamples, 0);

    const std::vector<Clip> clips { makeClip ("a", constant (1, 10, 0.1f), 48000.0), makeClip ("b", constant (1, 10, 0.2f), 48000.0),
                                    makeClip ("c", constant (1, 10, 0.3f), 48000.0) };
    const auto used = ArrangeRender::regionClips (s.arrangeRegions, clips);
    // Clips come in the order regions first name them: "b", then "a". The second "b" adds nothing,
    // "gone" is skipped and the unused "c" stays out.
    ASSERT_EQ (used.size(), 2u);
    EXPECT_EQ (used[0].id, "b");
    EXPECT_EQ (used[1].id, "a");
    // This compares the shared pointers, so it proves the same buffer is used and not a copy with
    // equal samples.
    EXPECT_EQ (used[0].audio, clips[1].audio);

    EXPECT_EQ (ArrangeRender::regionsOnTrack (s.arrangeRegions, 0), 1);
    EXPECT_EQ (ArrangeRender::regionsOnTrack (s.arrangeRegions, 2), 0);
    s.arrangeRegions.push_back ({ "r5", "c", "", 3, 12.0 });
    EXPECT_EQ (ArrangeRender::regionsOnTrack (s.arrangeRegions, 3), 2);
}
