// Records what a JACK client plays into a 32-bit float WAV.
//
//   jack_tap <out.wav> <port pattern> [ready file]
//
// Joins the running JACK server (never starts one) as "orvex_tap" with two
// inputs and keeps every output port whose full name matches the pattern (a
// JACK regular expression) connected to them, odd ports to the left input
// and even ports to the right, also when the client reopens its ports. Once
// the first port is connected the ready file (if named) is written with the
// server's sample rate. SIGINT or SIGTERM ends the recording and writes the
// file; the exit code is 0 when it was written.

#include "WavFiles.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <vector>

namespace
{
    constexpr int tapChannels = 2;
    // An hour at 192 kHz: a clock jump past it (a restarted server) is not
    // recorded.
    constexpr jack_nframes_t maxTimelineFrames = 192000u * 3600u;
    std::atomic<bool> stopAsked { false };
    std::atomic<bool> serverGone { false };

    struct Tap
    {
        std::atomic<int> xruns { 0 };
        jack_client_t* client = nullptr;
        jack_port_t* inputs[tapChannels] {};
        jack_ringbuffer_t* ring = nullptr;
        std::atomic<long> dropped { 0 };
    };

    // Each block in the ring: where it lies on the server's frame clock,
    // then its samples interleaved.
    struct BlockHead
    {
        jack_nframes_t time;
        jack_nframes_t frames;
    };

    // The audio thread: the two inputs, stamped and interleaved, into the
    // ring. A full ring drops the block whole and counts it.
    int tapProcess (jack_nframes_t frames, void* arg)
    {
        auto& tap = *static_cast<Tap*> (arg);
        const float* in[tapChannels];
        for (int ch = 0; ch < tapChannels; ++ch)
            in[ch] = static_cast<const float*> (jack_port_get_buffer (tap.inputs[ch], frames));
        const BlockHead head { jack_last_frame_time (tap.client), frames };
        const size_t bytes = sizeof (head) + (size_t) frames * tapChannels * sizeof (float);
        if (jack_ringbuffer_write_space (tap.ring) < bytes)
        {
            tap.dropped.fetch_add ((long) frames);
            return 0;
        }
        jack_ringbuffer_write (tap.ring, reinterpret_cast<const char*> (&head), sizeof (head));
        for (jack_nframes_t f = 0; f < frames; ++f)
            for (int ch = 0; ch < tapChannels; ++ch)
                jack_ringbuffer_write (tap.ring, reinterpret_cast<const char*> (in[ch] + f), sizeof (float));
        return 0;
    }

    void tapShutdown (void*) { serverGone = true; }

    // A late cycle: the server's clock went on while the graph did not run,
    // which leaves a period of silence in the recording.
    int tapXrun (void* arg)
    {
        static_cast<Tap*> (arg)->xruns.fetch_add (1);
        return 0;
    }

    void onSignal (int) { stopAsked = true; }

    // Connects every matching output port not yet connected to the tap;
    // returns how many are connected now.
    int connectMatching (Tap& tap, const char* pattern)
    {
        const char** ports = jack_get_ports (tap.client, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (ports == nullptr)
            return 0;
        int connected = 0, index = 0;
        for (; ports[index] != nullptr; ++index)
        {
            const auto* own = jack_port_name (tap.inputs[index % tapChannels]);
            if (jack_port_connected_to (tap.inputs[index % tapChannels], ports[index])
                || jack_connect (tap.client, ports[index], own) == 0)
                ++connected;
        }
        jack_free (ports);
        return connected;
    }

    // Moves the blocks in the ring to their places on the timeline that
    // starts with the first block. A cycle the tap missed (a busy machine
    // can make a client late) stays silent there, so what was recorded
    // keeps its timing.
    void drain (Tap& tap, std::vector<float>& samples, bool& started, jack_nframes_t& firstTime)
    {
        BlockHead head {};
        while (jack_ringbuffer_read_space (tap.ring) >= sizeof (head))
        {
            jack_ringbuffer_peek (tap.ring, reinterpret_cast<char*> (&head), sizeof (head));
            const size_t bytes = (size_t) head.frames * tapChannels * sizeof (float);
            if (jack_ringbuffer_read_space (tap.ring) < sizeof (head) + bytes)
                return;
            jack_ringbuffer_read_advance (tap.ring, sizeof (head));
            if (! started)
            {
                started = true;
                firstTime = head.time;
            }
            const jack_nframes_t offset = head.time - firstTime;
            if (offset > maxTimelineFrames)
            {
                jack_ringbuffer_read_advance (tap.ring, bytes);
                continue;
            }
            const size_t at = (size_t) offset * tapChannels;
            if (samples.size() < at + (size_t) head.frames * tapChannels)
                samples.resize (at + (size_t) head.frames * tapChannels, 0.0f);
            jack_ringbuffer_read (tap.ring, reinterpret_cast<char*> (samples.data() + at), bytes);
        }
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: jack_tap <out.wav> <port pattern> [ready file]\n");
        return 2;
    }
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const char* pattern = argv[2];
    const juce::File ready = argc > 3 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]) : juce::File();

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    Tap tap;
    jack_status_t status {};
    tap.client = jack_client_open ("orvex_tap", JackNoStartServer, &status);
    if (tap.client == nullptr)
    {
        std::fprintf (stderr, "jack_tap: no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }
    const double rate = jack_get_sample_rate (tap.client);
    // Twenty seconds of room: the main thread drains it every 20 ms.
    tap.ring = jack_ringbuffer_create ((size_t) (rate * 20.0) * tapChannels * sizeof (float));
    for (int ch = 0; ch < tapChannels; ++ch)
        tap.inputs[ch] = jack_port_register (tap.client, ch == 0 ? "in_1" : "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (tap.client, tapProcess, &tap);
    jack_on_shutdown (tap.client, tapShutdown, &tap);
    jack_set_xrun_callback (tap.client, tapXrun, &tap);
    if (tap.inputs[0] == nullptr || tap.inputs[1] == nullptr || jack_activate (tap.client) != 0)
    {
        std::fprintf (stderr, "jack_tap: could not start the client\n");
        jack_client_close (tap.client);
        return 1;
    }

    std::vector<float> samples;
    bool started = false;
    jack_nframes_t firstTime = 0;
    samples.reserve ((size_t) (rate * 120.0) * tapChannels);
    bool announced = false;
    int sinceConnect = 0;
    while (! stopAsked && ! serverGone)
    {
        // Ports are looked for every 200 ms: a reopened device comes back
        // under the same names but unconnected.
        if (++sinceConnect >= 10 || ! announced)
        {
            sinceConnect = 0;
            if (connectMatching (tap, pattern) > 0)
                announced = true;
        }
        drain (tap, samples, started, firstTime);
        if (announced && sinceConnect % 10 == 0 && ready != juce::File())
            ready.replaceWithText (juce::String (rate, 0) + " " + juce::String ((juce::int64) (samples.size() / tapChannels)) + "\n");
        juce::Thread::sleep (20);
    }

    const unsigned period = (unsigned) jack_get_buffer_size (tap.client);
    jack_deactivate (tap.client);
    drain (tap, samples, started, firstTime);
    if (tap.dropped.load() > 0)
        std::fprintf (stderr, "jack_tap: %ld frames lost (the file was not read fast enough)\n", tap.dropped.load());
    jack_client_close (tap.client);
    jack_ringbuffer_free (tap.ring);

    const int frames = (int) (samples.size() / tapChannels);
    juce::AudioBuffer<float> audio (tapChannels, frames);
    for (int f = 0; f < frames; ++f)
        for (int ch = 0; ch < tapChannels; ++ch)
            audio.setSample (ch, f, samples[(size_t) f * tapChannels + (size_t) ch]);
    if (! WavFiles::writeFloat (out, audio, rate))
    {
        std::fprintf (stderr, "jack_tap: could not write %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%d frames at %.0f Hz, %d late cycles of %u frames\n", frames, rate, tap.xruns.load(), period);
    return tap.dropped.load() > 0 ? 1 : 0;
}
