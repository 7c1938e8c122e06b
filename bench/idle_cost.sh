#!/usr/bin/env bash
# What Orvex costs of a processor at rest and while it plays, as a user runs
# it: the real program in a home of its own under an X server with openbox,
# a still page served from 127.0.0.1 as its start page, and sound through
# JACK's dummy backend (48 kHz, 256 frames). The program and every process it
# started (the browser's included) are pinned to one core, and their
# processor time is read from /proc over each case. One line per case:
#
#   floor      JACK's example client that only copies its inputs to its
#              outputs, on the same core, before the program starts: what
#              any open audio device costs, under the cases at rest
#   open       the window open, the page loaded and still, nothing playing
#   minimised  the window minimised
#   covered    the window fully covered by another window
#   drums      the drum sequence playing, its section shown
#   clip       a clip playing with every effect on, beside the render
#              block's own cost for that clip (engine_block_bench, same core)
#   after effects
#              that clip played for 5 s and stopped, measured from 10 s after
#              the stop, once its effects' tails have died away: back to the
#              cost of "open"
#
# Each figure is the median of the runs, in percent of one core, with the
# target and the load average of the machine. ORVEX_COST_CASES="open clip"
# runs only the cases named ("after_effects" for after effects); ORVEX_COST_THREADS=1 lists the threads that used
# time in each case, from the scheduler's exact counts. A benchmark, not a test: it
# takes minutes, and on a shared machine its figures move with the load.
#
# Usage: bench/idle_cost.sh [build-dir] [runs] [seconds] [core]
set -uo pipefail

BUILD_DIR="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)"
RUNS="${2:-3}"
SECONDS_PER_CASE="${3:-60}"
CORE="${4:-$(( $(nproc) - 1 ))}"

# JACK keeps a machine-wide table of servers in /dev/shm: a /dev/shm of its
# own keeps this run apart from servers beside it.
if [ -z "${ORVEX_COST_OWN_SHM:-}" ] && unshare -m true 2> /dev/null; then
    ORVEX_COST_OWN_SHM=1 exec unshare -m sh -c 'mount -t tmpfs orvex-cost-shm /dev/shm 2> /dev/null; exec "$0" "$@"' \
        "$0" "$BUILD_DIR" "$RUNS" "$SECONDS_PER_CASE" "$CORE"
fi
if [ -z "${ORVEX_COST_OWN_DISPLAY:-}" ]; then
    ORVEX_COST_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD_DIR" "$RUNS" "$SECONDS_PER_CASE" "$CORE"
fi

for tool in openbox wmctrl xdotool xmessage jackd jack_wait jack_thru sox taskset /usr/bin/python3; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
for built in Orvex tools/cost_seed tools/jack_tap bench/engine_block_bench; do
    [ -x "$BUILD_DIR/$built" ] || { echo "build $built first (in $BUILD_DIR)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/orvex-cost-$$-XXXXXX")"
pids=()
app=""
cleanup() {
    [ -n "$app" ] && kill -KILL "$app" 2> /dev/null
    for p in "${pids[@]}"; do kill -TERM "$p" 2> /dev/null; done
    wait 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT

wait_until() { # <seconds> <command...>
    local limit=$(( $(date +%s) + $1 )); shift
    while ! "$@"; do
        [ "$(date +%s)" -ge "$limit" ] && return 1
        sleep 0.2
    done
}
free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# ---- The window manager, JACK and the page ----
openbox --sm-disable > /dev/null 2>&1 &
pids+=($!)
wait_until 20 wmctrl -m > /dev/null 2>&1 || { echo "openbox did not start" >&2; exit 1; }

export JACK_DEFAULT_SERVER="orvex-cost-$$-$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 30 -s "$JACK_DEFAULT_SERVER" > /dev/null 2>&1 || { echo "the dummy JACK server did not start" >&2; exit 1; }

mkdir -p "$work/page"
cat > "$work/page/index.html" << 'EOF'
<!doctype html>
<html><head><meta charset="utf-8"><title>A still page</title></head>
<body style="margin:40px;font:18px sans-serif;background:#f4f4f0;color:#222">
<h1>A still page</h1>
<p>Nothing on this page moves or plays.</p>
</body></html>
EOF
page_port=$(free_port)
/usr/bin/python3 -m http.server "$page_port" --bind 127.0.0.1 --directory "$work/page" > "$work/page.log" 2>&1 &
pids+=($!)
page_url="http://127.0.0.1:$page_port/index.html"
wait_until 30 curl -sf -o /dev/null "$page_url" || { echo "the page server did not start" >&2; exit 1; }

# ---- The seeded data folder, copied fresh for every run ----
"$BUILD_DIR/tools/cost_seed" "$work/seed" "$page_url" > "$work/seed.log" 2>&1 \
    || { echo "cost_seed failed: $(cat "$work/seed.log")" >&2; exit 1; }
mcp_port=$(free_port)
mcp_key=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
jq --argjson port "$mcp_port" --arg key "$mcp_key" '. + {mcpOn: true, mcpPort: $port, mcpKey: $key}' \
    "$work/seed/session.json" > "$work/session.json" && mv "$work/session.json" "$work/seed/session.json"

mcp() { # <tool> [arguments json]: the tool's text; false when it failed
    local body answer
    body=$(jq -nc --arg name "$1" --argjson args "${2:-{\}}" \
        '{jsonrpc: "2.0", id: 1, method: "tools/call", params: {name: $name, arguments: $args}}')
    answer=$(curl -s --max-time 20 -X POST -H "Authorization: Bearer $mcp_key" -H 'Content-Type: application/json' \
        --data-binary "$body" "http://127.0.0.1:$mcp_port/mcp") || return 1
    jq -r '.result.content[0].text // .error.message' <<< "$answer"
    [ "$(jq -r '.result.isError // false' <<< "$answer")" = false ] && [ "$(jq -r 'has("result")' <<< "$answer")" = true ]
}

# ---- Processor time of the program and its descendants ----
descendants() { # <pid>: the pid and every descendant's
    local p=$1 c
    echo "$p"
    for c in $(cat /proc/"$p"/task/*/children 2> /dev/null); do descendants "$c"; done
}
# Clock ticks used by the tree: each live process's own time and the time of
# its children that ended and were waited for.
tree_ticks() {
    local total=0 p t
    for p in $(descendants "$app"); do
        t=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/"$p"/stat 2> /dev/null) || continue
        total=$(( total + ${t:-0} ))
    done
    echo "$total"
}
hz=$(getconf CLK_TCK)
# Every thread of the tree with the nanoseconds it ran and the times it was
# put on the processor (the scheduler's own exact counts, not clock ticks):
# "pid/tid [name] program|nanoseconds wakeups".
thread_times() { # one quick pass, so that every thread's interval is the case's
    /usr/bin/python3 - $(descendants "$app") << 'PY'
import os, sys
for pid in sys.argv[1:]:
    try:
        exe = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace")[:40]
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        continue
    for tid in tids:
        try:
            name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
            ran, _, runs = open(f"/proc/{pid}/task/{tid}/schedstat").read().split()
        except (OSError, ValueError):
            continue
        print(f"{pid}/{tid} [{name}] {exe}|{ran} {runs}")
PY
}
# With ORVEX_COST_THREADS=1, each case also lists the threads that used time.
thread_report() { # <before-file> <after-file>
    awk -F'|' -v s="$SECONDS_PER_CASE" 'NR == FNR { before[$1] = $2; next }
        { split(before[$1], b, " "); split($2, a, " "); d = a[1] - b[1]; w = a[2] - b[2]
          if (d > 0) printf "    %6.3f %%  %6.1f wake-ups/s  %s\n", 100 * d / 1e9 / s, w / s, $1 }' "$1" "$2" \
        | sort -rn | head -15 >&2
}
measure() { # percent of one core used by the tree over the case's seconds
    local before after
    [ -n "${ORVEX_COST_THREADS:-}" ] && thread_times > "$work/threads.before"
    before=$(tree_ticks)
    sleep "$SECONDS_PER_CASE"
    after=$(tree_ticks)
    if [ -n "${ORVEX_COST_THREADS:-}" ]; then
        thread_times > "$work/threads.after"
        echo "  threads over ${FUNCNAME[1]}:" >&2
        thread_report "$work/threads.before" "$work/threads.after"
    fi
    awk -v d=$(( after - before )) -v hz="$hz" -v s="$SECONDS_PER_CASE" 'BEGIN { printf "%.2f", 100 * d / hz / s }'
}

# Peak of what the program plays over a second or two (0 when silent).
output_peak() {
    rm -f "$work/tap.wav" "$work/tap.ready"
    "$BUILD_DIR/tools/jack_tap" "$work/tap.wav" '^[^:]+:out_' "$work/tap.ready" > /dev/null 2>&1 &
    local tap=$!
    wait_until 20 test -s "$work/tap.ready" || { kill -TERM "$tap" 2> /dev/null; wait "$tap" 2> /dev/null; echo 0; return; }
    sleep 2
    kill -TERM "$tap" 2> /dev/null
    wait "$tap" 2> /dev/null
    sox "$work/tap.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'
}

window=""
start_program() {
    rm -rf "$work/home" "$work/bin"
    mkdir -p "$work/home" "$work/bin"
    cp "$BUILD_DIR/Orvex" "$work/bin/Orvex"
    cp -a "$work/seed" "$work/bin/Orvex Data"
    : > "$work/page.log"
    env -u XDG_CONFIG_HOME HOME="$work/home" taskset -c "$CORE" "$work/bin/Orvex" > "$work/orvex.out" 2>&1 &
    app=$!
    local started=$SECONDS
    wait_until 90 mcp get_state > /dev/null 2>&1 || { echo "the AI control did not answer" >&2; return 1; }
    # The page is loaded once the browser asked for it; then it settles.
    page_asked() { grep -q 'GET /index.html' "$work/page.log"; }
    wait_until 90 page_asked || { echo "the start page was never asked for" >&2; return 1; }
    # The main window: the program's window the window manager lists.
    find_window() {
        window=$(wmctrl -l -p | awk -v p="$app" '$3 == p { print $1; exit }')
        [ -n "$window" ] && xwininfo -id "$window" > /dev/null 2>&1
    }
    wait_until 60 find_window || { echo "no main window" >&2; return 1; }
    wmctrl -i -r "$window" -e 0,0,0,1600,1000
    xdotool mousemove 1590 990
    # The browser does one-off work of its own for about 40 s after it
    # starts (its main thread, and a renderer of its own address bar pages,
    # each busy for a second or two): the first case waits it out, at least
    # 15 s after the page arrived.
    sleep 15
    local settled=$(( started + 45 - SECONDS ))
    if [ "$settled" -gt 0 ]; then sleep "$settled"; fi
}
stop_program() {
    kill -TERM "$app" 2> /dev/null
    wait_until 20 sh -c "! kill -0 $app 2> /dev/null" || kill -KILL "$app" 2> /dev/null
    wait "$app" 2> /dev/null
    app=""
}

open_case() { measure; }
minimised_case() {
    xdotool windowminimize --sync "$window" 2> /dev/null
    sleep 3
    measure
    wmctrl -i -a "$window"
    sleep 3
}
covered_case() {
    xmessage -geometry 1600x1000+0+0 "A window over Orvex" > /dev/null 2>&1 &
    local cover=$!
    sleep 3
    measure
    kill -TERM "$cover" 2> /dev/null
    wait "$cover" 2> /dev/null
    wmctrl -i -a "$window"
    sleep 3
}
drums_case() {
    # The Seq section opened from its device button, then its Play.
    xdotool mousemove "$SEQ_BUTTON_X" "$SEQ_BUTTON_Y" click 1
    sleep 1.5
    xdotool mousemove "$SEQ_PLAY_X" "$SEQ_PLAY_Y" click 1
    xdotool mousemove 1590 990
    sleep 3
    local peak
    peak=$(output_peak)
    if awk -v p="${peak:-0}" 'BEGIN { exit !(p < 0.01) }'; then
        echo "the drum sequence did not sound (peak ${peak:-0})" >&2
        echo "NaN"
        return
    fi
    measure
    mcp stop > /dev/null
}
# Play answers at once; the clip sounds once its sound is ready.
playing() { mcp get_state | grep -q '^Playing: yes$'; }
start_clip() {
    mcp select_clip '{"index": 0}' > /dev/null && mcp play > /dev/null && wait_until 30 playing
}
clip_case() {
    start_clip || { echo "the clip did not play" >&2; echo "NaN"; return; }
    sleep 3
    measure
    mcp stop > /dev/null
}
after_effects_case() {
    start_clip || { echo "the clip did not play" >&2; echo "NaN"; return; }
    sleep 5
    mcp stop > /dev/null
    sleep 10
    measure
}

# Where the drum sequencer's controls are on the screen, with the window at
# 0, 0 and 1600 x 1000: the "Seq" device button, then its panel's Play.
SEQ_BUTTON_X=1212 SEQ_BUTTON_Y=404 SEQ_PLAY_X=924 SEQ_PLAY_Y=470

# What any JACK client costs on this machine: JACK's own example client that
# only copies its inputs to its outputs, on the same core, before the program
# starts. The program's figures at rest cannot go below it while its audio
# device is open.
floor_case() {
    taskset -c "$CORE" jack_thru > /dev/null 2>&1 &
    app=$!
    sleep 3
    if kill -0 "$app" 2> /dev/null; then measure; else echo "NaN"; fi
    kill -TERM "$app" 2> /dev/null
    wait "$app" 2> /dev/null
    app=""
}

# ORVEX_COST_CASES picks cases, e.g. "open clip" (the default is all).
read -r -a cases <<< "${ORVEX_COST_CASES:-floor open minimised covered drums clip after_effects}"
declare -A figures
for run in $(seq 1 "$RUNS"); do
    line="run $run:"
    if [[ " ${cases[*]} " == *" floor "* ]]; then
        figures[floor]="${figures[floor]:-} $(floor_case)"
        line="$line floor $(echo ${figures[floor]} | awk '{ print $NF }') %"
    fi
    start_program || exit 1
    for c in "${cases[@]}"; do
        [ "$c" = floor ] && continue
        f=$("${c}_case")
        figures[$c]="${figures[$c]:-} $f"
        line="$line ${c//_/ } $f %"
    done
    stop_program
    echo "$line" >&2
done

# The render block's own cost for the clip: the engine with that clip's
# devices, in 256-sample blocks, on the same core.
render=""
[[ " ${cases[*]} " == *" clip "* ]] && render=$(taskset -c "$CORE" "$BUILD_DIR/bench/engine_block_bench" --benchmark_filter='BM_RenderBlockClipEveryEffect/256$' \
    --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true --benchmark_format=json 2> /dev/null \
    | jq -r '([.benchmarks[] | select(.aggregate_name == "median")][0] // .benchmarks[0]).core_pct // empty')
render=$(awk -v r="${render:-0}" 'BEGIN { printf "%.2f", r }')

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Orvex processor cost, median of $RUNS runs of ${SECONDS_PER_CASE} s on core $CORE (program and browser), load average $load:"
declare -A targets=([open]="<= 1.0 %" [minimised]="<= 0.3 %" [covered]="<= 0.3 %" [drums]="<= 5 %" [after_effects]="<= 1.0 %")
for c in "${cases[@]}"; do
    if [ "$c" = floor ]; then
        printf '  %-13s %6s %%   (a JACK client that only copies its inputs)\n' floor "$(median ${figures[floor]})"
    elif [ "$c" = clip ]; then
        printf '  %-13s %6s %%   target <= %s %% (render block %s %% + 4 %%)\n' clip "$(median ${figures[clip]})" \
            "$(awk -v r="$render" 'BEGIN { printf "%.2f", r + 4 }')" "$render"
    else
        printf '  %-13s %6s %%   target %s\n' "${c//_/ }" "$(median ${figures[$c]})" "${targets[$c]}"
    fi
done
