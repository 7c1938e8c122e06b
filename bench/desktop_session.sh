# Sourced by the benchmarks that run the program as on a desktop.

# A sound device to open, as on a desktop: a JACK server of this run's own on
# the dummy driver (48 kHz, 256 frames), named after `$1`; the program
# prepares its engine for it. Sets `jack` to the server's process id.
start_dummy_jack()
{
    command -v jackd >/dev/null && command -v jack_wait >/dev/null || { echo "needs jackd and jack_wait" >&2; exit 1; }
    export JACK_DEFAULT_SERVER="$1-$$-$RANDOM"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 > /dev/null 2>&1 &
    jack=$!
    jack_wait -w -t 30 -s "$JACK_DEFAULT_SERVER" > /dev/null 2>&1 || { echo "the dummy JACK server did not start" >&2; exit 1; }
}

# openbox on the display, once it manages it. Sets `manager` to its process id.
start_openbox()
{
    command -v openbox >/dev/null && command -v wmctrl >/dev/null || { echo "needs openbox and wmctrl" >&2; exit 1; }
    openbox --sm-disable >/dev/null 2>&1 &
    manager=$!
    for _ in $(seq 1 600); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
    wmctrl -m >/dev/null 2>&1 || { echo "openbox did not start" >&2; exit 1; }
}
