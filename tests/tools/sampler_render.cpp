// Plays the Sampler as the audio engine and the keyboard synthesizer would:
// renderBlock for the key voices and renderRollFrame, once per sample, for
// the roll voices, both summed into a 32-bit float stereo WAV.
//
// sampler_render <sample> <out.wav> <rate> <seconds> [command ...]
//
// <sample>: a sound file, or "ramp:<frames>" (values 0..1 rising by frame,
// at 48000 Hz), or "none".
// Commands (sample positions are output frames):
//   set:<field>=<value>       a settings field (root, tune, fine, rootCents, level, start, end,
//                              attack, decay, sustain, release, velocity, tone, voiceMode, glide,
//                              lfoRate, lfoDepth, lfoTarget, lfoSync, lfoRatePosition, loop,
//                              reverse, bounce, on)
//   block=<n> bpm=<x> level=<x> recordsArp=<0|1>
//   on:<at>:<note>:<velocity>  off:<at>:<note>        keys and MIDI
//   roll:<at>:<note>:<velocity>  rolloff:<at>:<note>  the piano roll
//   bend:<at>:<value>  mod:<at>:<value>  pedal:<at>:<0|1>  power:<at>:<0|1>
//   arp:<at>:<on>,<pattern>,<rate>,<octaves>,<keys>,<roll>,<gate>
//   clock:<at>:<beat position>   starts the transport clock there (the clock
//                                then advances with every block)
// Prints one line per reported note: "note <at> <note> <velocity> <on>".

#include "instruments/SamplePiano.h"
#include "audio/ClipAudioWriter.h"
#include "audio/TransportClock.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

namespace
{
    // One timed command split at its colons: "on:4800:60:0.9" becomes kind "on", at 4800 and args
    // "60" and "0.9". The comma list of an arp command stays whole as a single argument.
    struct Command
    {
        int at = 0;
        juce::String kind;
        juce::StringArray args;
    };

    // Parses the text as float, integer and flag up front, and the matching name picks the one its
    // field needs. Text that isn't a number reads as 0, and a flag is true for any nonzero
    // integer. Values aren't range-checked here; false means the name is unknown and nothing was
    // changed.
    bool setField (SamplePiano::Settings& s, const juce::String& name, const juce::String& text)
    {
        const float f = text.getFloatValue();
        const int i = text.getIntValue();
        const bool b = i != 0;
        if (name == "root") s.root = i;
        else if (name == "tune") s.tune = i;
        else if (name == "fine") s.fine = f;
        else if (name == "rootCents") s.rootCents = f;
        else if (name == "level") s.level = f;
        else if (name == "start") s.start = f;
        else if (name == "end") s.end = f;
        else if (name == "attack") s.attack = f;
        else if (name == "decay") s.decay = f;
        else if (name == "sustain") s.sustain = f;
        else if (name == "release") s.release = f;
        else if (name == "velocity") s.velocity = f;
        else if (name == "tone") s.tone = f;
        else if (name == "voiceMode") s.voiceMode = i;
        else if (name == "glide") s.glide = f;
        else if (name == "lfoRate") s.lfoRate = f;
        else if (name == "lfoDepth") s.lfoDepth = f;
        else if (name == "lfoTarget") s.lfoTarget = i;
        else if (name == "lfoSync") s.lfoSync = b;
        else if (name == "lfoRatePosition") s.lfoRatePosition = f;
        else if (name == "loop") s.loop = b;
        else if (name == "reverse") s.reverse = b;
        else if (name == "bounce") s.bounce = b;
        else if (name == "on") s.on = b;
        else return false;
        return true;
    }

    // Fills audio and rate from a generated ramp or a sound file. Both routes refuse fewer than
    // two frames; for the ramp, one frame would make the divisor below zero. "ramp:5" gives 0,
    // 0.25, 0.5, 0.75 and 1, so an unprocessed output value tells which frame it came from.
    bool readSample (const juce::String& arg, juce::AudioBuffer<float>& audio, double& rate)
    {
        if (arg.startsWith ("ramp:"))
        {
            const int frames = arg.fromFirstOccurrenceOf (":", false, false).getIntValue();
            if (frames < 2)
                return false;
            audio.setSize (1, frames);
            for (int i = 0; i < frames; ++i)
                audio.setSample (0, i, (float) i / (float) (frames - 1));
            rate = 48000.0;
            return true;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The caller owns the reader that createReaderFor() returns. It is null when no registered
        // format can open the file.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (arg)));
        if (reader == nullptr || reader->lengthInSamples < 2)
            return false;
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        rate = reader->sampleRate;
        return reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }
}

// Works in four stages: load the sample, read the arguments, render slice by slice, write the WAV.
// Settings and options take effect while the arguments are read, whereas timed commands are
// collected, sorted and run during rendering. Bad arguments return 2; a sample that can't be read
// or a file that can't be written returns 1.
int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::cerr << "usage: sampler_render <sample|ramp:N|none> <out.wav> <rate> <seconds> [command ...]\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    const double rate = juce::String (argv[3]).getDoubleValue();
    // 0.5 seconds at 48000 Hz gives 24000 frames. Text that isn't a number becomes 0 and is caught
    // by the check below.
    const int total = (int) std::llround (juce::String (argv[4]).getDoubleValue() * rate);
    if (rate < 1000.0 || total < 1)
    {
        std::cerr << "bad rate or length\n";
        return 2;
    }

    SamplePiano piano;
    const juce::String sampleArg (argv[1]);
    if (sampleArg != "none")
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>();
        double sampleRate = 0.0;
        if (! readSample (sampleArg, *audio, sampleRate))
        {
            std::cerr << "could not read " << sampleArg << "\n";
            return 1;
        }
        // The levels are built before the lock is taken, so it is held just for the assignments.
        // The audio, its levels and its rate change together, and a renderer holding the lock
        // can't see a mix of old and new.
        auto levels = SamplePiano::buildMipLevels (*audio);
        const juce::SpinLock::ScopedLockType sl (piano.lock);
        piano.sample = audio;
        piano.mipLevels = levels;
        piano.sampleRate = sampleRate;
    }

    int block = 128;
    double bpm = 120.0;
    std::vector<Command> commands;
    for (int a = 5; a < argc; ++a)
    {
        const juce::String arg (argv[a]);
        if (arg.startsWith ("set:"))
        {
            const auto body = arg.substring (4);
            // Applied at once, so a setting holds from the first frame wherever it stands among
            // the arguments, and the last of several for one field wins.
            const juce::SpinLock::ScopedLockType sl (piano.lock);
            if (! setField (piano.settings, body.upToFirstOccurrenceOf ("=", false, false), body.fromFirstOccurrenceOf ("=", false, false)))
            {
                std::cerr << "unknown field in " << arg << "\n";
                return 2;
            }
            continue;
        }
        // At least 1, because a block of 0 frames would keep the render loop from moving forward.
        if (arg.startsWith ("block=")) { block = juce::jmax (1, arg.substring (6).getIntValue()); continue; }
        if (arg.startsWith ("bpm=")) { bpm = arg.substring (4).getDoubleValue(); continue; }
        if (arg.startsWith ("level=")) { piano.setLevel (arg.substring (6).getFloatValue()); continue; }
        if (arg.startsWith ("recordsArp=")) { piano.rollRecordsArp.store (arg.substring (11).getIntValue() != 0); continue; }

        juce::StringArray parts;
        parts.addTokens (arg, ":", "");
        // Kind, time and one argument are the minimum. A missing second argument passes:
        // StringArray gives an empty string for an index out of range, so "on:100:60" plays with
        // velocity 0.
        if (parts.size() < 3)
        {
            std::cerr << "bad command " << arg << "\n";
            return 2;
        }
        Command c;
        c.kind = parts[0];
        c.at = parts[1].getIntValue();
        for (int p = 2; p < parts.size(); ++p)
            c.args.add (parts[p]);
        commands.push_back (c);
    }
    // The stable sort keeps command-line order for commands on the same frame, so an off written
    // before an on at frame 4800 also runs first.
    std::stable_sort (commands.begin(), commands.end(), [] (const Command& x, const Command& y) { return x.at < y.at; });

    int now = 0;
    // Holds now by reference, and now moves on only after a slice is rendered. Notes reported
    // during rendering therefore carry the first frame of their slice, not the exact frame inside
    // it.
    piano.onNote = [&now] (int note, float velocity, bool isOn)
    {
        std::printf ("note %d %d %.4f %d\n", now, note, velocity, isOn ? 1 : 0);
    };

    auto apply = [&piano] (const Command& c)
    {
        const auto& a = c.args;
        if (c.kind == "on") piano.noteOn (a[0].getIntValue(), a[1].getFloatValue());
        else if (c.kind == "off") piano.noteOff (a[0].getIntValue());
        else if (c.kind == "roll") piano.playRollNote (a[0].getIntValue(), true, a[1].getFloatValue());
        else if (c.kind == "rolloff") piano.playRollNote (a[0].getIntValue(), false, 0.0f);
        else if (c.kind == "bend") piano.pitchBend.store (a[0].getFloatValue());
        else if (c.kind == "mod") piano.modWheel.store (a[0].getFloatValue());
        else if (c.kind == "pedal") piano.setSustainPedal (a[0].getIntValue() != 0);
        else if (c.kind == "power") piano.on.store (a[0].getIntValue() != 0);
        else if (c.kind == "clock")
        {
            // The position is stored before the player bit is set, so the clock never runs from an
            // old beat.
            TransportClock::beatPosition.store (a[0].getDoubleValue());
            TransportClock::setPlayer (TransportClock::rollBit);
        }
        else if (c.kind == "arp")
        {
            // Second split, this time at commas: "1,0,2,1,1,0,0.5" fills the seven arpeggiator
            // arguments in order.
            juce::StringArray v;
            v.addTokens (a[0], ",", "");
            piano.setArpeggiator (v[0].getIntValue() != 0, v[1].getIntValue(), v[2].getIntValue(), v[3].getIntValue(),
                                  v[4].getIntValue() != 0, v[5].getIntValue() != 0, v[6].getFloatValue());
        }
    };

    juce::AudioBuffer<float> out (2, total);
    out.clear();
    size_t next = 0;
    // Each pass runs the commands that are due, renders up to the next one and moves on. Commands
    // timed at or after the total length are never reached.
    while (now < total)
    {
        while (next < commands.size() && commands[next].at <= now)
            apply (commands[next++]);

        // A slice ends at the block size, the end of the output or the next command, whichever is
        // nearest. With a block of 128, now at 256 and a command at 300, n is 44 and the command
        // runs exactly on its frame. The loop above has used up everything due, so n is at least
        // 1.
        int n = juce::jmin (block, total - now);
        if (next < commands.size())
            n = juce::jmin (n, commands[next].at - now);

        piano.renderBlock (out, now, n, rate, bpm);
        // Roll voices come one mono frame at a time and are added equally to both channels, on top
        // of the key voices already there.
        for (int i = 0; i < n; ++i)
        {
            const float r = piano.renderRollFrame (rate);
            out.addSample (0, now + i, r);
            out.addSample (1, now + i, r);
        }
        // Without a clock command the roll bit isn't set here and the beat position stays put.
        // Advancing after rendering means a slice sees the beat at its own start.
        if ((TransportClock::runningPlayers.load() & TransportClock::rollBit) != 0)
            TransportClock::advance (n, rate, bpm);
        now += n;
    }

    juce::String error;
    if (! writeClipWav (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), out, 32, {}, error, rate))
    {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}
