#!/usr/bin/env bash
# Start-up time of Orvex: from launching the program to its main window being
# on screen (mapped and viewable), and close time: from `kill -TERM` (which
# closes as the window's close button does) to the process's end, with
# nothing running. Over several runs; prints every run and the medians in
# milliseconds. Each run gets a fresh home and data folder.
# Usage: bench/startup_time.sh [build-dir] [runs]
set -euo pipefail
BUILD_DIR="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)"
RUNS="${2:-7}"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$BUILD_DIR" "$RUNS"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cp "$BUILD_DIR/Orvex" "$work/bin/Orvex"

times=()
closes=()
for run in $(seq 1 "$RUNS"); do
    rm -rf "$work/home" "$work/bin/Orvex Data"
    mkdir -p "$work/home"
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
    echo "run $run: ${ms} ms, close ${close_ms} ms"
done

median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "start-up to window on screen, median of $RUNS runs: ${median} ms"
close_median=$(printf '%s\n' "${closes[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "close after kill -TERM, median of $RUNS runs: ${close_median} ms"
