#!/usr/bin/env bash
# Start-up and close time of Orvex over a data folder holding 150 stored
# settings and a clip list of 500 clips (seeded once by tools/startup_probe),
# analysed, or with "unread" never read thoroughly (each start reads them).
# Per run, with a fresh copy of that folder:
#  - construction to first frame: tools/startup_probe builds the program's main
#    window and waits for its first display frame; the opens of
#    "session.json" meanwhile (inotifywait) are the settings parses, beside
#    the probe's own count of them;
#  - the clips' readings: until every unread clip's reading is back and
#    stored, and the clip list's saves meanwhile (inotifywait; the close's
#    own save included);
#  - the probe's close: tearing the window down with nothing running;
#  - the program itself: from launch to its main window being on screen
#    (mapped and viewable), and from `kill -TERM` (which closes as the
#    window's close button does) to the process's end.
# Prints every run and the medians in milliseconds.
# Usage: bench/startup_time.sh [build-dir] [runs] [clips] [keys] [unread]
set -euo pipefail
BUILD_DIR="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)"
RUNS="${2:-7}"
CLIPS="${3:-500}"
KEYS="${4:-150}"
UNREAD="${5:-}"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$BUILD_DIR" "$RUNS" "$CLIPS" "$KEYS" "$UNREAD"
fi

probe="$BUILD_DIR/tools/startup_probe"
[ -x "$probe" ] || { echo "build tools/startup_probe first (cmake --build $BUILD_DIR --target startup_probe)" >&2; exit 1; }

work="$(mktemp -d)"
watcher=""
trap '[ -n "$watcher" ] && kill "$watcher" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cp "$BUILD_DIR/Orvex" "$work/bin/Orvex"
HOME="$work/home" "$probe" seed "$work/seed" "$CLIPS" "$KEYS" $UNREAD

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

firsts=()
parses=()
own_parses=()
readings=()
list_saves=()
probe_closes=()
times=()
closes=()
for run in $(seq 1 "$RUNS"); do
    # The probe: construction to first frame, settings parses, close.
    rm -rf "$work/data" "$work/home"
    mkdir -p "$work/home"
    cp -a "$work/seed" "$work/data"
    : > "$work/events"
    inotifywait -q -m -e open -e moved_to --format '%e %f' "$work/data" > "$work/events" 2>/dev/null &
    watcher=$!
    sleep 0.2
    HOME="$work/home" "$probe" time "$work/data" > "$work/probe.txt"
    sleep 0.1
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    watcher=""
    first=$(field construction_to_first_frame_ms "$work/probe.txt")
    probe_close=$(field close_ms "$work/probe.txt")
    loaded=$(field clips_loaded "$work/probe.txt")
    own=$(field session_parses "$work/probe.txt")
    stored=$(field readings_stored_ms "$work/probe.txt")
    opens=$(grep -cx 'OPEN session.json' "$work/events" || true)
    saves=$(grep -cx 'MOVED_TO clip-list.json' "$work/events" || true)
    firsts+=("$first")
    probe_closes+=("$probe_close")
    parses+=("$opens")
    own_parses+=("$own")
    readings+=("$stored")
    list_saves+=("$saves")

    # The program: launch to window on screen, close after kill -TERM.
    rm -rf "$work/home" "$work/bin/Orvex Data"
    mkdir -p "$work/home"
    cp -a "$work/seed" "$work/bin/Orvex Data"
    start=$(date +%s%N)
    env -u XDG_CONFIG_HOME HOME="$work/home" "$work/bin/Orvex" >/dev/null 2>&1 &
    pid=$!
    shown=""
    for _ in $(seq 1 3000); do
        if xdotool search --all --onlyvisible --pid "$pid" --name '^Orvex v' >/dev/null 2>&1; then
            shown=$(date +%s%N)
            break
        fi
        sleep 0.005
    done
    closing=$(date +%s%N)
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    closed=$(date +%s%N)
    if [ -z "$shown" ]; then
        echo "run $run: the window did not appear" >&2
        exit 1
    fi
    ms=$(( (shown - start) / 1000000 ))
    close_ms=$(( (closed - closing) / 1000000 ))
    times+=("$ms")
    closes+=("$close_ms")
    echo "run $run: construction to first frame ${first} ms (${loaded} clips, ${opens} session.json opens," \
         "${own} parses counted by the store), readings stored ${stored} ms (${saves} clip-list saves)," \
         "probe close ${probe_close} ms; program on screen ${ms} ms, close ${close_ms} ms"
done

echo "construction to first frame, median of $RUNS runs: $(median "${firsts[@]}") ms ($KEYS keys, $CLIPS ${UNREAD:+unread }clips)"
echo "session.json parses per start-up, median: $(median "${parses[@]}") opens, $(median "${own_parses[@]}") counted by the store"
echo "construction to every clip's reading stored, median: $(median "${readings[@]}") ms (0: nothing to read)," \
     "clip-list saves $(median "${list_saves[@]}") (with the close's)"
echo "window teardown with nothing running, median: $(median "${probe_closes[@]}") ms"
echo "start-up to window on screen, median of $RUNS runs: $(median "${times[@]}") ms"
echo "close after kill -TERM, median of $RUNS runs: $(median "${closes[@]}") ms"
