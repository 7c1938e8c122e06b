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
#    (mapped and viewable), from launch to its start page (a local page of
#    one colour, served on 127.0.0.1) drawn in the window as a screenshot
#    shows it (screenshots are taken one after another, each some tens of
#    milliseconds), and from `kill -TERM` (which closes as the window's
#    close button does) to the process's end.
#  - the program's own marks of its start-up steps (ORVEX_STARTUP_TRACE):
#    launch to `main` (the process's loading and static set-up), to the
#    main window's construction, to its content built, to the window shown,
#    to its first frame drawn, and to the sound device open with the engine
#    prepared (after the first frame).
# Prints every run and the medians in milliseconds, and the slowest start
# page. With ORVEX_STARTUP_JACK=1 a dummy JACK server of its own runs beside
# it, so that the program opens a sound device and prepares its engine as on
# a desktop (without one, as on a machine with no sound, nothing opens). With ORVEX_STARTUP_WM=openbox the program starts under openbox, as on
# a desktop (run it beside stress-ng to see the starts of a busy machine).
# Usage: bench/startup_time.sh [build-dir] [runs] [clips] [keys] [unread]
set -euo pipefail
BUILD_DIR="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)"
RUNS="${2:-7}"
CLIPS="${3:-500}"
KEYS="${4:-150}"
UNREAD="${5:-}"

# A desktop's X server never resets while its session runs. A bare Xvfb
# resets each time its last client leaves, and this script's own window
# polls (a client each) would make it reset while the program connects:
# -noreset keeps it as a desktop's (ORVEX_STARTUP_RESETS=1 leaves it bare).
if [ -z "${DISPLAY:-}" ]; then
    server="-screen 0 1920x1200x24"
    [ "${ORVEX_STARTUP_RESETS:-}" = 1 ] || server="-noreset $server"
    exec xvfb-run -a -s "$server" "$0" "$BUILD_DIR" "$RUNS" "$CLIPS" "$KEYS" "$UNREAD"
fi

probe="$BUILD_DIR/tools/startup_probe"
[ -x "$probe" ] || { echo "build tools/startup_probe first (cmake --build $BUILD_DIR --target startup_probe)" >&2; exit 1; }

for tool in jq import convert python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
watcher=""
server=""
manager=""
jack=""
trap '[ -n "$watcher" ] && kill "$watcher" 2>/dev/null; [ -n "$server" ] && kill "$server" 2>/dev/null; [ -n "$manager" ] && kill "$manager" 2>/dev/null; [ -n "$jack" ] && kill "$jack" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"
[ "${ORVEX_STARTUP_JACK:-}" = 1 ] && start_dummy_jack orvex-startup
[ "${ORVEX_STARTUP_WM:-}" = openbox ] && start_openbox
mkdir -p "$work/bin" "$work/site"
cp "$BUILD_DIR/Orvex" "$work/bin/Orvex"
HOME="$work/home" "$probe" seed "$work/seed" "$CLIPS" "$KEYS" $UNREAD

# The start page: one colour that nothing else in the window has.
page_colour="#2a7f62"
echo "<!DOCTYPE html><html><body style=\"margin:0;height:100vh;background:$page_colour\"></body></html>" > "$work/site/start.html"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/start.html" && break
    sleep 0.05
done
settings="$work/seed/session.json"
[ -f "$settings" ] || echo '{}' > "$settings"
jq --arg url "http://127.0.0.1:$port/start.html" '.startPage = $url' "$settings" > "$work/settings.json"
mv "$work/settings.json" "$settings"

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# Milliseconds from launch to each of the program's own start-up marks, per run.
declare -A steps=()
last() { local v=(${steps[$1]:-}); [ ${#v[@]} -gt 0 ] && [ ${#v[@]} -eq "$run" ] && echo "${v[-1]}" || echo "-"; }
step_median() { local v=(${steps[$1]:-}); [ ${#v[@]} -gt 0 ] && median "${v[@]}" || echo "-"; }

firsts=()
parses=()
own_parses=()
readings=()
list_saves=()
probe_closes=()
times=()
drawn_times=()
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
    rm -f "$work/trace.txt"
    start=$(date +%s%N)
    env -u XDG_CONFIG_HOME HOME="$work/home" ORVEX_STARTUP_TRACE="$work/trace.txt" \
        "$work/bin/Orvex" >/dev/null 2>"$work/stderr.txt" &
    pid=$!
    shown=""
    window=""
    for _ in $(seq 1 3000); do
        if window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Orvex v' 2>/dev/null | head -1) \
            && [ -n "$window" ]; then
            shown=$(date +%s%N)
            break
        fi
        sleep 0.005
    done
    # The page drawn: a thousandth of the window in the page's colour.
    drawn=""
    if [ -n "$shown" ]; then
        until_ns=$(( $(date +%s%N) + 120000000000 ))
        while [ "$(date +%s%N)" -lt "$until_ns" ]; do
            now=$(date +%s%N)
            if import -window "$window" "$work/shot.png" 2>/dev/null; then
                share=$(convert "$work/shot.png" -fill black +opaque "$page_colour" -fill white -opaque "$page_colour" \
                            -format '%[fx:int(1000*mean)]' info: 2>/dev/null || echo 0)
                if [ "${share:-0}" -ge 1 ]; then
                    drawn=$now
                    break
                fi
            fi
        done
    fi
    closing=$(date +%s%N)
    ended=""
    kill -0 "$pid" 2>/dev/null || ended="yes"
    kill -TERM "$pid" 2>/dev/null || true
    status=0
    wait "$pid" 2>/dev/null || status=$?
    closed=$(date +%s%N)
    if [ -z "$shown" ]; then
        echo "run $run: the window did not appear${ended:+ (the program had ended, status $status)}; its last words:" >&2
        grep -v -i jack "$work/stderr.txt" | tail -5 >&2
        exit 1
    fi
    if [ -z "$drawn" ]; then
        echo "run $run: the start page was not drawn within two minutes" >&2
        exit 1
    fi
    # The program's own marks (a build without them leaves the steps at "-").
    for step in main window content shown first_frame sound; do
        at=$(awk -v k="$step" '$1 == k { print $2; exit }' "$work/trace.txt" 2>/dev/null || true)
        if [ -n "$at" ]; then
            steps[$step]+="$(( (at * 1000 - start) / 1000000 )) "
        fi
    done
    ms=$(( (shown - start) / 1000000 ))
    drawn_ms=$(( (drawn - start) / 1000000 ))
    close_ms=$(( (closed - closing) / 1000000 ))
    times+=("$ms")
    drawn_times+=("$drawn_ms")
    closes+=("$close_ms")
    echo "run $run: construction to first frame ${first} ms (${loaded} clips, ${opens} session.json opens," \
         "${own} parses counted by the store), readings stored ${stored} ms (${saves} clip-list saves)," \
         "probe close ${probe_close} ms; program on screen ${ms} ms, page drawn ${drawn_ms} ms, close ${close_ms} ms"
    echo "run $run: launch to main $(last main) ms, window $(last window) ms, content built $(last content) ms," \
         "shown $(last shown) ms, first frame $(last first_frame) ms, on screen ${ms} ms, sound ready $(last sound) ms"
done

echo "construction to first frame, median of $RUNS runs: $(median "${firsts[@]}") ms ($KEYS keys, $CLIPS ${UNREAD:+unread }clips)"
echo "session.json parses per start-up, median: $(median "${parses[@]}") opens, $(median "${own_parses[@]}") counted by the store"
echo "construction to every clip's reading stored, median: $(median "${readings[@]}") ms (0: nothing to read)," \
     "clip-list saves $(median "${list_saves[@]}") (with the close's)"
echo "window teardown with nothing running, median: $(median "${probe_closes[@]}") ms"
echo "start-up to window on screen, median of $RUNS runs: $(median "${times[@]}") ms"
echo "start-up steps from launch, medians: main $(step_median main) ms, window $(step_median window) ms," \
     "content built $(step_median content) ms, shown $(step_median shown) ms, first frame $(step_median first_frame) ms," \
     "on screen $(median "${times[@]}") ms, sound ready $(step_median sound) ms"
echo "start-up to start page drawn, median of $RUNS runs: $(median "${drawn_times[@]}") ms," \
     "slowest $(printf '%s\n' "${drawn_times[@]}" | sort -n | tail -1) ms," \
     "$(printf '%s\n' "${drawn_times[@]}" | awk '$1 <= 10000' | wc -l) of $RUNS within 10 s"
echo "close after kill -TERM, median of $RUNS runs: $(median "${closes[@]}") ms"
