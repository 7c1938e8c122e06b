#!/usr/bin/env bash
# Close time of Orvex while it is busy: from the close request (the window
# manager's close, openbox via wmctrl, or `kill -TERM`) to the process's end,
# for each case:
#  - idle:   nothing running (3 s after the start, the browser started);
#  - ai:     four AI clients (curl loops) calling "play" on a 10-minute clip,
#            each as soon as its last call was answered;
#  - export: an Opus export of a 30-minute clip, closed 1 s after its file
#            was begun;
#  - fetch:  a Direct-mode video fetch between its tools: a stand-in yt-dlp
#            has left a WebM among 60,000 small files and ended, and ffmpeg
#            (a stand-in that waits until it is ended) is to make it MP4;
#  - save:   Ctrl+S on a work file of two 260 s clips (about 200 MB), closed
#            as soon as the archive is being written (this close waits for
#            the Save by design: the figure is the rest of the write).
# A close still running after the limit (60 s) is killed and shown as ">60000".
# The save case also says whether the work file held both clips afterwards.
# Prints every run and the medians in milliseconds.
# Usage: bench/close_time.sh [build-dir] [runs] [program] [cases]
#   program: the Orvex to time (default: the build's), e.g. one built from
#   an earlier commit; cases: a space-separated list (default all).
# With ORVEX_CLOSE_JACK=1 a dummy JACK server of its own runs beside it.
set -euo pipefail
BUILD_DIR="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)"
RUNS="${2:-3}"
PROGRAM="$(realpath "${3:-$BUILD_DIR/Orvex}")"
CASES="${4:-idle ai export fetch save}"
LIMIT_MS=60000

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-noreset -screen 0 1920x1200x24" "$0" "$BUILD_DIR" "$RUNS" "$PROGRAM" "$CASES"
fi

seed="$BUILD_DIR/tools/close_seed"
[ -x "$seed" ] || { echo "build tools/close_seed first (cmake --build $BUILD_DIR --target close_seed)" >&2; exit 1; }
for tool in xdotool xprop curl jq python3 unzip; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
manager=""
jack=""
pid=""
clients=()
site=""
cleanup()
{
    for c in "${clients[@]}"; do kill "$c" 2>/dev/null || true; done
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
    [ -n "$site" ] && kill "$site" 2>/dev/null || true
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
    [ -n "$jack" ] && kill "$jack" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh"
[ "${ORVEX_CLOSE_JACK:-}" = 1 ] && start_dummy_jack orvex-close
start_openbox

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
key=0123456789abcdef0123456789abcdef

# The seeds, made once: the program's own writers fill each data folder.
echo "seeding..." >&2
mkdir -p "$work/seeding"
ORVEX_SEED_KEY=$key "$seed" "$work/seed-ai" 1 600 > /dev/null
ORVEX_SEED_KEY=$key "$seed" "$work/seed-export" 1 1800 > /dev/null
ORVEX_SEED_KEY=$key "$seed" "$work/seed-idle" 1 5 > /dev/null
ORVEX_SEED_KEY=$key "$seed" "$work/seed-save" 2 260 "$work/seeding/w1.ovx" > /dev/null
mv "$work/seeding/w1.ovx" "$work/w1-seed.ovx"
ORVEX_SEED_KEY=$key "$seed" "$work/seed-fetch" 1 5 > /dev/null

# Stand-in tools and the page whose sound is fetched.
mkdir -p "$work/tools" "$work/site"
cat > "$work/tools/yt-dlp" <<'EOF'
#!/usr/bin/python3
import os, sys
folder = os.path.dirname(sys.argv[sys.argv.index('-o') + 1])
open(os.path.join(folder, 'take.webm'), 'wb').write(b'v' * 100000)
for d in range(60):
    os.mkdir(os.path.join(folder, 'parts%d' % d))
    for i in range(1000):
        open(os.path.join(folder, 'parts%d' % d, '%d.bin' % i), 'w').close()
open(os.environ['FAKE_EVENTS'], 'a').write('yt-dlp ended\n')
EOF
printf '#!/bin/sh\necho "ffmpeg $$" >> "$FAKE_EVENTS"\nexec sleep 600\n' > "$work/tools/ffmpeg"
chmod +x "$work/tools/yt-dlp" "$work/tools/ffmpeg"
cat > "$work/site/page.html" <<'EOF'
<!doctype html><html><body style="margin:0;background:#2a7f62"><button style="position:fixed;left:0;top:0;width:100%;height:100%;border:0;background:#2a7f62" onclick="document.getElementById('a').play()"></button><audio id="a" src="/take.wav" preload="none"></audio></body></html>
EOF
python3 - "$work/site/take.wav" <<'EOF'
import math, struct, sys, wave
w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * 440 * i / 44100))) for i in range(44100)))
EOF
site_port=$(free_port)
python3 -m http.server "$site_port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
site=$!

call()
{
    curl -s -m 20 -H "Authorization: Bearer $key" -H 'Content-Type: application/json' --data-binary \
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"$1\",\"arguments\":${2:-{\}}}}" \
        "http://127.0.0.1:$port/mcp" || true
}

wait_for() # seconds, command...
{
    local until=$(( $(now_ms) + $1 * 1000 )); shift
    while [ "$(now_ms)" -lt "$until" ]; do "$@" && return 0; sleep 0.05; done
    return 1
}

# Starts the program on a copy of the seed, in a folder of the run's own
# (the browser's helpers may still be ending in the last one); sets run,
# pid, window, port and data.
start_program() # seed, extra environment...
{
    local from="$1"; shift
    run="$(mktemp -d "$work/run.XXXXXX")"
    mkdir -p "$run/bin" "$run/home" "$run/saves" "$run/tmp"
    # The work file as last saved (its first clip), tied to the save seed's list.
    cp "$work/w1-seed.ovx" "$run/w1.ovx"
    cp "$PROGRAM" "$run/bin/Orvex"
    data="$run/bin/Orvex Data"
    cp -a "$from" "$data"
    port=$(free_port)
    local extra="${ORVEX_EXTRA_SETTINGS:-}"
    jq --arg port "$port" --arg saves "$run/saves" --arg work "$run/w1.ovx" \
        ".mcpPort = \$port | .saveFolder = \$saves | if .workFile then .workFile = \$work else . end $extra" \
        "$data/session.json" > "$run/session.json"
    mv "$run/session.json" "$data/session.json"
    : > "$run/events.txt"
    env -u XDG_CONFIG_HOME HOME="$run/home" TMPDIR="$run/tmp" FAKE_EVENTS="$run/events.txt" "$@" \
        "$run/bin/Orvex" >/dev/null 2>"$run/stderr.txt" &
    pid=$!
    window=""
    wait_for 60 shown || return 1
    wait_for 60 ai_ready
}

shown() { window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Orvex v' 2>/dev/null | head -1); [ -n "$window" ]; }
ai_ready() { call get_state | grep -q Orvex; }
played() { [ "$(wc -l < "$run/plays.txt")" -ge 8 ]; }
exporting() { ls -a "$run/saves" | grep -q '[.]opus$'; }
fetched() { grep -q 'yt-dlp ended' "$run/events.txt"; }
unsaved() { xprop -id "$window" _NET_WM_NAME | grep -q 'changes not saved'; }
writing() { ls "$run" | grep -q '^w1[.]ovx[.].*[.]tmp$'; }
menu_open() { menu=$(xdotool search --all --onlyvisible --pid "$pid" --name '^menu$' 2>/dev/null | head -1); [ -n "$menu" ]; }
menu_gone() { ! menu_open; }

# Opus in the export format box: its list opens and its last item is clicked.
choose_opus()
{
    for _ in 1 2 3; do
        xdotool mousemove --window "$window" 612 131 click 1
        wait_for 10 menu_open || continue
        eval "$(xdotool getwindowgeometry --shell "$menu" | grep -E '^(WIDTH|HEIGHT)=')"
        # A menu takes no click in its first moments: the click is repeated
        # until the menu closes.
        for _ in 1 2 3 4 5; do
            xdotool mousemove --window "$menu" $(( WIDTH / 2 )) $(( HEIGHT - HEIGHT / 10 )) click 1
            wait_for 1 menu_gone && return 0
        done
        xdotool key Escape
    done
    return 1
}

# Closes (wm or term) and prints the milliseconds to the process's end.
close_program() # how
{
    local from=$(now_ms)
    if [ "$1" = wm ]; then wmctrl -i -c "$window"; else kill -TERM "$pid"; fi
    while kill -0 "$pid" 2>/dev/null; do
        if [ $(( $(now_ms) - from )) -ge "$LIMIT_MS" ]; then
            kill -9 "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            pid=""
            echo ">$LIMIT_MS"
            return
        fi
        sleep 0.005
    done
    wait "$pid" 2>/dev/null || true
    pid=""
    echo $(( $(now_ms) - from ))
}

stop_clients()
{
    for c in "${clients[@]}"; do kill "$c" 2>/dev/null || true; done
    clients=()
}

run_case() # case, how; prints "<ms> [note]"
{
    local note=""
    case "$1" in
        idle)
            start_program "$work/seed-idle"
            sleep 3 ;;   # past the browser's start
        ai)
            start_program "$work/seed-ai"
            call select_clip '{"index": 0}' > /dev/null
            : > "$run/plays.txt"
            for _ in 1 2 3 4; do
                ( while true; do call play | grep -o '"text": "Playing."' >> "$run/plays.txt"; done ) &
                clients+=($!)
            done
            wait_for 120 played ;;
        export)
            start_program "$work/seed-export"
            sleep 2   # the window settled after its start
            choose_opus || note="(Opus was not chosen)"
            call export_clips '{"indexes": [0]}' > /dev/null
            wait_for 60 exporting || note="(no Opus export began)"
            sleep 1 ;;
        fetch)
            ORVEX_EXTRA_SETTINGS='| .takeMode = "direct" | .takeKind = "video" | .videoFormat = "mp4"' \
                start_program "$work/seed-fetch" PATH="$work/tools:$PATH"
            call open_page "{\"url\": \"http://127.0.0.1:$site_port/page.html\"}" > /dev/null
            for _ in 1 2 3 4; do
                wait_for 15 fetched && break
                xdotool mousemove --window "$window" 200 300 click 1
            done ;;
        save)
            ORVEX_EXTRA_SETTINGS="| .workUnsaved = true" start_program "$work/seed-save"
            wait_for 30 unsaved
            xdotool key --window "$window" ctrl+s
            wait_for 30 writing ;;
    esac
    local ms
    ms=$(close_program "$2")
    stop_clients
    if [ "$1" = save ]; then
        local names
        names=$(unzip -p "$run/w1.ovx" project.json 2>/dev/null | jq -r '[.clips[].name] | join(",")' 2>/dev/null || true)
        [ "$names" = "Long take 1,Long take 2" ] && note="(saved whole)" || note="(the work file holds: ${names:-nothing})"
    fi
    if [ "$1" = fetch ]; then
        local left
        left=$(awk '$1 == "ffmpeg" { print $2 }' "$run/events.txt" | while read -r p; do kill -0 "$p" 2>/dev/null && echo "$p"; done)
        if [ -n "$left" ]; then
            note="(ffmpeg left running)"
            for p in $left; do kill -9 "$p" 2>/dev/null || true; done
        fi
    fi
    # The run's copy goes (what the browser's helpers still write as they
    # end stays until the whole bench ends).
    rm -rf "$run" 2>/dev/null || true
    echo "$ms $note"
}

echo "program: $PROGRAM"
for c in $CASES; do
    for how in wm term; do
        results=()
        for n in $(seq 1 "$RUNS"); do
            line=$(run_case "$c" "$how")
            echo "$c $how run $n: $line ms"
            results+=("${line%% *}")
        done
        numeric=()
        for r in "${results[@]}"; do numeric+=("${r#>}"); done
        m=$(median "${numeric[@]}")
        printf '%s\n' "${results[@]}" | grep -q '^>' && m=">$m"
        echo "== $c, $how: median $m ms"
    done
done
