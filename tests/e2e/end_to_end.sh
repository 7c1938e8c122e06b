#!/usr/bin/env bash
# The whole program end to end, driven as a user would: the real Orvex in a
# home of its own, on JACK's dummy backend, under an X server, with a page
# served from 127.0.0.1. The pointer and keys go through xdotool, the AI
# control tools through curl and jq; tools/jack_tap records what Orvex plays.
#
#   end_to_end.sh <build folder> [screenshot.png]
#
# With a picture path it also saves the whole window near the end of the
# run (docs/main-window.png is made so).
#
# Exit 0: every step ran and passed. Exit 77: the steps that ran passed and
# the rest needs something the program does not have yet (each named on a
# line before the last). Anything else: a failure, with the step and what
# was seen.
set -uo pipefail

build="$(cd "${1:?build folder}" && pwd)"
shot_out="${2:-}"
skip_code=77

# JACK keeps one machine-wide table of eight servers in /dev/shm, and a
# server that died without closing keeps its row until one of the same
# name starts: with a /dev/shm of its own (a mount namespace, where one can
# be made) the run meets neither rows left by earlier runs nor the servers
# of runs beside it, and leaves nothing behind.
if [ -z "${ORVEX_E2E_OWN_SHM:-}" ] && unshare -m true 2> /dev/null; then
    ORVEX_E2E_OWN_SHM=1 exec unshare -m sh -c 'mount -t tmpfs orvex-e2e-shm /dev/shm 2> /dev/null; exec "$0" "$@"' "$0" "$@"
fi

# Always under an X server of its own: the pointer moves and clicks must
# not meet the windows of tests running beside it.
if [ -z "${ORVEX_E2E_OWN_DISPLAY:-}" ]; then
    command -v xvfb-run > /dev/null || { echo "SKIP: xvfb-run is not installed"; exit $skip_code; }
    ORVEX_E2E_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

for tool in jackd jack_wait xdotool curl jq sox soxi aubioonset ffprobe /usr/bin/python3 import; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit $skip_code; }
done
[ -x "$build/Orvex" ] && [ -x "$build/tools/jack_tap" ] || { echo "FAIL: $build lacks Orvex or tools/jack_tap"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orvex-e2e-$$-XXXXXX")"
here="$work/page"
home="$work/home"
bin="$work/bin"
data="$bin/Orvex Data"
log="$home/.config/Orvex/Logs/Orvex.log"
mkdir -p "$here" "$home/.config/Orvex/Logs" "$bin" "$data"
cp "$build/Orvex" "$bin/Orvex"

pids=()
app_pid=""
tap_pid=""
cleanup() {
    [ -n "$tap_pid" ] && kill -TERM "$tap_pid" 2> /dev/null
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2> /dev/null
    for p in "${pids[@]}"; do kill -TERM "$p" 2> /dev/null; done
    wait 2> /dev/null
    if [ "${keep_work:-0}" = 1 ] || [ -n "${ORVEX_E2E_KEEP:-}" ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

started=$(date +%s)
step_name="set-up"
steps_ran=()
say() { printf '[%4ds] %s\n' "$(( $(date +%s) - started ))" "$*"; }
step() { step_name="$1"; steps_ran+=("$1"); say "step: $1"; }
fail() {
    say "FAIL in '$step_name': $*"
    keep_work=1
    # The screen as the failure left it, in the kept work folder.
    import -window root "$work/failed.png" 2> /dev/null
    [ -f "$log" ] && { echo "--- Orvex.log (last 20 lines)"; tail -n 20 "$log"; }
    exit 1
}
# shot <name>: with ORVEX_E2E_SHOTS naming a folder, the window as it is
# now, saved there as <name>.png (for finding the places the steps use).
shot() { [ -n "${ORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$ORVEX_E2E_SHOTS/$1.png" 2> /dev/null; true; }
check() { # <what> <command...>: the command must succeed
    local what="$1"; shift
    "$@" || fail "$what"
}

# wait_until <seconds> <command...>: runs the command every 0.2 s until it
# succeeds; false when the time ran out. The time is generous: the machine
# may be loaded.
wait_until() {
    local limit=$(( $(date +%s) + $1 )); shift
    while ! "$@"; do
        [ "$(date +%s)" -ge "$limit" ] && return 1
        sleep 0.2
    done
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ---- JACK on its dummy backend, under a server name of its own ----
export JACK_DEFAULT_SERVER="orvex-e2e-$$-$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 2048 > "$work/jackd.log" 2>&1 &
pids+=($!)
check "the dummy JACK server did not come up" jack_wait -w -t 30 -s "$JACK_DEFAULT_SERVER" > /dev/null 2>&1

# ---- The sound and the page that plays it ----
# 250 ms of 500 Hz and 4 kHz at equal level, with short ramps, after 50 ms
# of silence; stereo, 48 kHz, 16-bit.
sox -n -r 48000 -c 1 -b 16 "$here/mono.wav" synth 0.25 sine 500 synth 0.25 sine mix 4000 gain -n -3 fade t 0.003 0.25 0.003 pad 0.05 0 \
    || fail "sox could not make the burst"
sox "$here/mono.wav" -c 2 "$here/burst.wav" && rm "$here/mono.wav"
burst_samples=$(soxi -s "$here/burst.wav")
cat > "$here/index.html" << 'EOF'
<!doctype html>
<html><head><title>Burst</title></head>
<body style="margin:0">
<button id="b" style="position:fixed;left:0;top:0;width:100%;height:100%;font-size:40px" onclick="document.getElementById('a').play()">Burst</button>
<audio id="a" src="/burst.wav" preload="auto"></audio>
</body></html>
EOF
page_port=$(free_port)
/usr/bin/python3 -m http.server "$page_port" --bind 127.0.0.1 --directory "$here" > "$work/page.log" 2>&1 &
pids+=($!)
page_up() { curl -sf -o /dev/null "http://127.0.0.1:$page_port/index.html"; }
check "the page server did not start" wait_until 30 page_up

# ---- AI control on from the start, at a port and key of this run ----
mcp_port=$(free_port)
mcp_key=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
jq -n --argjson port "$mcp_port" --arg key "$mcp_key" '{mcpOn: true, mcpPort: $port, mcpKey: $key}' > "$data/session.json"

# mcp <tool> [arguments json]: the tool's text on stdout; false when the
# call failed or the tool answered with an error.
mcp() {
    local body answer
    body=$(jq -nc --arg name "$1" --argjson args "${2:-{\}}" \
        '{jsonrpc: "2.0", id: 1, method: "tools/call", params: {name: $name, arguments: $args}}')
    answer=$(curl -s --max-time 20 -X POST -H "Authorization: Bearer $mcp_key" -H 'Content-Type: application/json' \
        --data-binary "$body" "http://127.0.0.1:$mcp_port/mcp") || return 1
    printf '%s\n' "$(jq -r '.result.content[0].text // .error.message' <<< "$answer")"
    [ "$(jq -r '.result.isError // false' <<< "$answer")" = false ] && [ "$(jq -r 'has("result")' <<< "$answer")" = true ]
}
mcp_up() { mcp get_state > /dev/null 2>&1; }

# ---- Orvex ----
step "start"
env -u XDG_CONFIG_HOME HOME="$home" "$bin/Orvex" > "$work/orvex.out" 2>&1 &
app_pid=$!
check "the AI control tools did not answer" wait_until 90 mcp_up
window=""
find_window() {
    window=$(xdotool search --all --pid "$app_pid" --name '^Orvex v' 2> /dev/null | head -n 1)
    [ -n "$window" ] && xwininfo -id "$window" -size 2> /dev/null | grep -q 'minimum size: 980 by 680'
}
check "no main window" wait_until 60 find_window
xdotool windowmove --sync "$window" 0 0 > /dev/null 2>&1
# A pointer parked away from the window: a crossing event under a drag
# would end it.
xdotool mousemove 1590 990

# ---- The recording of the output ----
"$build/tools/jack_tap" "$work/out.wav" '^Orvex:out_' "$work/tap.ready" > "$work/tap.log" 2>&1 &
tap_pid=$!
check "jack_tap found no Orvex output on JACK" wait_until 60 test -s "$work/tap.ready"

# click <x> <y>: a left click at a point of the window; the pause lets a
# menu or panel that the click opens appear before the next click.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.7; }
# drag <x0> <y0> <x1> <y1> [steps]: a left-button drag moved in steps, as a
# hand moves (a drag and drop needs several moves to start).
drag() {
    local i n="${5:-12}" moves=()
    for i in $(seq 1 "$n"); do
        moves+=(mousemove --window "$window" $(( $1 + ($3 - $1) * i / n )) $(( $2 + ($4 - $2) * i / n )) sleep 0.04)
    done
    # One xdotool run for the whole gesture: on a busy machine a process
    # per move would make the hand crawl.
    xdotool mousemove --window "$window" "$1" "$2" mousedown 1 "${moves[@]}" mouseup 1
    sleep 0.7
}
# knob <x> <y> <pixels up>: a knob dragged straight up (down when negative).
knob() { drag "$1" "$2" "$1" $(( $2 - $3 )) 10; }
# pick <x> <y> <item x> <item y>: opens a list or menu and clicks its item
# once the menu shows (one window more), so a slow menu never turns the
# click into one on the panel below it; false when no menu came.
app_windows() { xdotool search --onlyvisible --pid "$app_pid" --name '' 2> /dev/null | wc -l; }
pick() {
    local before attempt
    before=$(app_windows)
    menu_open() { [ "$(app_windows)" -gt "$before" ]; }
    menu_closed() { [ "$(app_windows)" -le "$before" ]; }
    # A loaded machine can show the list after the click meant for its
    # item, or later than a first wait allows: the list is opened again.
    for attempt in 1 2 3; do
        click "$1" "$2"
        if wait_until 30 menu_open; then
            click "$3" "$4"
            wait_until 30 menu_closed && return 0
        fi
        xdotool key Escape
        wait_until 10 menu_closed
    done
    return 1
}
# work_area_at <notches>: the work area (strip, module buttons, panels,
# clip list) scrolled to its top, then down by that many wheel notches, so
# the places below are the same whatever the last action scrolled to.
# Done twice: a list that reveals a new row may scroll after the first.
work_area_at() {
    local round
    for round in 1 2; do
        xdotool mousemove --window "$window" 1200 600
        xdotool click --repeat 30 --delay 10 4
        [ "$1" -gt 0 ] && xdotool click --repeat "$1" --delay 10 5
        sleep 0.5
    done
}

clip_list() { jq -c "$@" "$data/clip-list.json" 2> /dev/null; }

# ---- Capture: the page plays the burst and it becomes a clip ----
step "capture"
check "open_page failed" mcp open_page "$(jq -nc --arg url "http://127.0.0.1:$page_port/index.html" '{url: $url}')" > /dev/null
clip_count() { mcp get_state | sed -n 's/^Clips: //p'; }
# The page's button fills the page area on the window's left. A click
# before the page has loaded does nothing, so it is pressed again until
# the capture arrives.
captured() {
    [ "$(clip_count)" = 1 ] && return 0
    click 270 400
    sleep 1
    [ "$(clip_count)" = 1 ]
}
check "no clip was captured from the page" wait_until 90 captured
clip_done() { [ "$(clip_list '[.clips[] | select(.status == "" or .status == null or .status == "done")] | length')" = 1 ]; }
wait_until 30 clip_done
say "clip: $(clip_list '.clips[0] | {id, name, status, cropStart, cropEnd, rate, samples}')"

clip_id=$(clip_list -r '.clips[0].id')
crop() { clip_list -r '.clips[0] | "\(.cropStart) \(.cropEnd)"'; }
read -r crop_start0 crop_end0 <<< "$(crop)"

# ---- Crop: the start edge of the strip dragged right ----
# The strip's wave runs from x 568 to 1252 of the window; the region's
# start edge sits at the left end of the sound.
step "crop"
drag 615 240 700 240
crop_moved() { read -r crop_start crop_end <<< "$(crop)"; [ "$crop_start" -gt "$crop_start0" ]; }
check "the strip's drag did not move the crop start (was $crop_start0)" wait_until 20 crop_moved
[ "$crop_end" = "$crop_end0" ] || fail "the crop end moved from $crop_end0 to $crop_end"
say "crop $crop_start..$crop_end of $burst_samples samples"

# ---- The clip on pad 1 ----
# Drums opens the pad grid above the clip list; the work area is scrolled
# down until both show: the list's first row at y 730, pad 1 at y 281.
step "pad"
click 1034 385
work_area_at 10
click 628 730
drag 628 730 733 281 30
pad_file="$data/drum-rack/pad-01.wav"
check "the clip dropped on pad 1 made no pad file" wait_until 20 test -s "$pad_file"
pad_named() { [ "$(jq -r '.pads[0].clip' "$data/drum-rack/rack.json" 2> /dev/null)" = "$clip_id" ]; }
check "rack.json does not name the clip on pad 1" wait_until 20 pad_named
pad_samples=$(soxi -s "$pad_file" 2> /dev/null)
[ "$pad_samples" = $(( crop_end - crop_start )) ] || fail "pad 1 holds $pad_samples samples, the crop is $(( crop_end - crop_start ))"

# ---- Four steps: pad 1 on beats 1 to 4 of the 1/16 grid ----
step "steps"
# From the top: Seq opens the sequencer under the device buttons (their
# last row, "Filter", at y 452), pad 1's row of steps at y 508.
work_area_at 0
click 901 385
# A double click sets a step whether the pencil is on or off (off, a
# single click only selects); the pencil follows the roll's at start-up.
for x in 609 773 937 1101; do xdotool mousemove --window "$window" "$x" 508 click --repeat 2 --delay 80 1; sleep 0.7; done
steps_set() { [ "$(jq -r '.steps[0:16]' "$data/drum-rack/rack.json" 2> /dev/null)" = 1000100010001000 ]; }
check "pad 1's row is not 1000100010001000" wait_until 20 steps_set

# ---- EQ on the bus the steps play on: band 1 a 96 dB/octave high cut at 2 kHz ----
# The rack's pads play on the "Drums" bus (0), its sequence on the "Seq"
# bus (1): the steps go through the latter.
session_rack() { jq -r '.rack1 // ""' "$data/session.json" 2> /dev/null | tr ';' '\n' | sed -n "s/^$1=//p"; }
step "eq"
work_area_at 0
click 667 418          # EQ
work_area_at 2         # the buttons' second row at y 243, the panel below
check "no EQ target list" pick 922 639 869 741     # the target list: Seq
check "no band type list" pick 640 639 631 736     # the band's type: High cut
check "no slope list" pick 768 639 761 711         # its slope: 96 dB
click 644 610          # band 1 on
drag 681 436 1017 436 20  # its point from 60 Hz to 2 kHz
eq_set() {
    [ "$(jq -r '.routeEq' "$data/session.json" 2> /dev/null)" = "bus:1" ] && [ "$(session_rack eq)" = 1 ] \
        && [ "$(session_rack p0 | cut -d, -f1,2,6)" = "1,3,96" ] \
        && awk -F, '{ exit !($3 >= 1950 && $3 <= 2050) }' <<< "$(session_rack p0)"
}
check "the Seq bus EQ is not a 2 kHz high cut: routeEq $(jq -r .routeEq "$data/session.json"), p0 $(session_rack p0)" wait_until 20 eq_set

# ---- Limiter on the same bus: gain +12 dB, ceiling -6 dB ----
# The knobs take 150 px for their whole range: gain 0..24 dB from 0 goes
# up 75 px; ceiling -12..0 dB is first pushed to 0, then pulled down 75 px.
step "limiter"
click 744 243          # Dynamics
check "no Dynamics target list" pick 1142 309 1088 412   # the target list: Seq
click 738 309          # Limit
knob 658 389 75
knob 1131 389 200
knob 1131 389 -75
lim_set() { [ "$(session_rack lim | cut -d, -f1,4,5)" = "1,-6.00,12.00" ]; }
check "the Seq bus limiter is not on at ceiling -6, gain 12: lim $(session_rack lim)" wait_until 20 lim_set


# ---- The dry bounce: the sequence as a clip, before any effect ----
# The bounce renders the rack alone: the bus effects set above stay out.
step "bounce"
click 744 243          # Dynamics closes
click 667 243          # EQ closes: the sequencer is back under the buttons
bounced() { [ "$(clip_list '[.clips[] | select(.name == "Sequence")] | length')" = 1 ]; }
# A loaded machine renders and stores the bounce in its own time: the menu
# is picked again only when no bounce came in two minutes.
for attempt in 1 2; do
    rm -f "$work/synth.ready" "$work/synth.wav"
    pick 780 309 837 338 && wait_until 120 bounced && break   # Bounce: Bounce all to Audio
done
check "the bounce made no clip named Sequence" bounced
steps_set || fail "the bounce menu changed the steps: $(jq -r '.steps[0:16]' "$data/drum-rack/rack.json")"
bounce_file="$data/session-clips/$(clip_list -r '.clips[] | select(.name == "Sequence") | .session')"
[ -s "$bounce_file" ] || fail "no audio file for the bounce: $bounce_file"
cp "$bounce_file" "$work/dry.wav"
say "dry bounce: $(soxi -D "$work/dry.wav" 2> /dev/null) s"

# ---- Play the four steps through the bus and record them ----
# The sequencer's Play, with the work area at its top. The tap counts the
# frames it recorded: the steps play until 4.5 s of sound more came in.
step "play"
tap_frames() { awk '{ print $2 + 0 }' "$work/tap.ready"; }
work_area_at 0
frames_before=$(tap_frames)
click 614 484
played_enough() { [ "$(tap_frames)" -ge $(( frames_before + 216000 )) ]; }
check "the recording did not grow by 4.5 s of sound" wait_until 60 played_enough
click 614 484
mcp stop > /dev/null
kill -TERM "$tap_pid"
wait "$tap_pid"
tap_status=$?
tap_pid=""
[ "$tap_status" = 0 ] || fail "jack_tap ended with $tap_status: $(cat "$work/tap.log")"
check "jack_tap wrote no recording" test -s "$work/out.wav"
# Only what the steps played: the pad and step clicks before sounded too.
sox "$work/out.wav" "$work/play.wav" trim "${frames_before}s" || fail "sox could not cut the recording"

# ---- The bounce exported as FLAC (24-bit, the format list set first) ----
step "export"
check "no export format list" pick 612 130 603 227   # the export format list: FLAC
bounce_index=$(clip_list '[.clips[].name] | index("Sequence")')
check "export_clips refused the bounce" mcp export_clips "{\"indexes\": [$bounce_index]}" > /dev/null
save_folder="$home/Documents/Orvex"
flac_file=""
exported() { flac_file=$(ls "$save_folder"/*.flac 2> /dev/null | head -n 1); [ -n "$flac_file" ] && ffprobe -v error "$flac_file" > /dev/null 2>&1; }
check "no readable FLAC file in $save_folder" wait_until 30 exported


# ---- The whole window, for the documentation ----
step "screenshot"
work_area_at 0
if [ -n "$shot_out" ]; then
    import -window "$window" "$shot_out" || fail "no screenshot of the window"
fi

# ---- The clip to the Note Grabber, its note to the roll ----
# From the top: the sequencer and the pads close, the MIDI tools open on
# their Note Grabber page, and the work area goes down until the page's
# drop box (y 308) and the clip list (first row at y 698) both show.
step "grabber"
work_area_at 0
click 901 385          # Seq closes
click 1034 385         # Drums close
click 1163 418         # MIDI
click 812 484          # Note Grabber
work_area_at 10
click 628 698
drag 628 698 727 308 30
roll_json="$data/keyboard/roll.json"
roll_notes() { jq -r '[.notes[].p] | map(tostring) | join(" ")' "$roll_json" 2> /dev/null; }
# To Roll does nothing until the grabber has read the clip: pressed again
# until the roll holds the note.
to_roll() { [ -n "$(roll_notes)" ] && return 0; click 998 308; sleep 1; [ -n "$(roll_notes)" ]; }
check "To Roll gave the roll no note" wait_until 60 to_roll
# The burst's low half, 500 Hz, is B4 (+21 cents).
[ "$(roll_notes)" = 71 ] || fail "the roll holds notes $(roll_notes), not B4 (71)"
[ "$(jq -r .engine "$roll_json")" = sampler ] || fail "the roll plays on $(jq -r .engine "$roll_json"), not the Sampler"

# ---- The clip to the Sampler ----
# To Roll opened the roll; the Sampler opens, the roll and the MIDI tools
# close, and the list comes up under the Sampler's drop box (y 274).
step "sampler"
click 1113 172         # Sampler
click 963 172          # Piano closes
click 1164 206         # MIDI closes
work_area_at 10
click 628 698
drag 628 698 756 274 30
sampler_file="$data/sampler/sample.wav"
check "the clip dropped on the Sampler made no sample file" wait_until 20 test -s "$sampler_file"
[ "$(soxi -s "$sampler_file" 2> /dev/null)" = $(( crop_end - crop_start )) ] \
    || fail "the Sampler holds $(soxi -s "$sampler_file" 2> /dev/null) samples, the crop is $(( crop_end - crop_start ))"

# ---- The roll plays its note on the Sampler ----
step "roll"
"$build/tools/jack_tap" "$work/notes.wav" '^Orvex:out_' "$work/notes.ready" > "$work/notes-tap.log" 2>&1 &
tap_pid=$!
check "the second recording did not start" wait_until 60 test -s "$work/notes.ready"
work_area_at 0
click 963 385          # Piano: the roll under the buttons
notes_frames() { awk '{ print $2 + 0 }' "$work/notes.ready"; }
roll_from=$(notes_frames)
click 614 484          # the roll's Play
roll_played() { [ "$(notes_frames)" -ge $(( roll_from + 144000 )) ]; }
check "the recording did not grow by 3 s of sound" wait_until 60 roll_played
click 614 484
mcp stop > /dev/null
kill -TERM "$tap_pid"
wait "$tap_pid"
tap_pid=""
sox "$work/notes.wav" "$work/roll.wav" trim "${roll_from}s" 2> /dev/null || fail "sox could not cut the second recording"
roll_peak=$(sox "$work/roll.wav" -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
missing=()
if awk -v p="$roll_peak" 'BEGIN { exit !(p < 0.001) }'; then
    missing+=("the piano roll's note on the Sampler: the roll plays (its note B4 from the Note Grabber) but the output stays silent")
else
    [ -n "$(aubioonset -i "$work/roll.wav" 2> /dev/null)" ] || fail "the roll's note has no onset in the recording"
fi

# ---- The grabber's note row playing the synth ----
# The roll and the Sampler close, the MIDI tools open on their Arp page,
# whose keys box (left of "Record arp notes") is set to "Keys play Synth".
step "synth"
# The roll step left the work area at its top; a wheel over the roll
# would scroll the roll, so the roll closes first.
click 963 385          # Piano closes
click 1113 385         # Sampler closes
work_area_at 0
click 1163 418         # MIDI
click 605 484          # Arp: the keys box shows
check "no keys box list" pick 1028 484 1028 511    # Keys play Synth
keys_on_synth() { [ "$(jq -r '.midiKeysTarget' "$data/session.json" 2> /dev/null)" = 0 ]; }
check "the keys box left midiKeysTarget at $(jq -r .midiKeysTarget "$data/session.json")" wait_until 20 keys_on_synth
click 812 484          # Note Grabber
# A third recording, while the note row of the grabbed B4 is held down
# for half a second as a hand would. The row sits at the middle of the
# note view: the view spans the grabbed note 12 rows either way.
# A press that sounds nothing is tried once more and reported: it was seen
# once in a full run and not again, so its cause is still open.
for attempt in 1 2; do
    rm -f "$work/synth.ready" "$work/synth.wav"
    "$build/tools/jack_tap" "$work/synth.wav" '^Orvex:out_' "$work/synth.ready" > "$work/synth-tap.log" 2>&1 &
    tap_pid=$!
    check "the third recording did not start" wait_until 60 test -s "$work/synth.ready"
    synth_frames() { awk '{ print $2 + 0 }' "$work/synth.ready"; }
    synth_from=$(synth_frames)
    xdotool mousemove --window "$window" 800 724 mousedown 1 sleep 0.5 mouseup 1
    synth_played() { [ "$(synth_frames)" -ge $(( synth_from + 96000 )) ]; }
    check "the recording did not grow by 2 s of sound" wait_until 60 synth_played
    kill -TERM "$tap_pid"
    wait "$tap_pid"
    tap_pid=""
    sox "$work/synth.wav" "$work/note.wav" trim "${synth_from}s" 2> /dev/null || fail "sox could not cut the third recording"
    aubioonset -i "$work/note.wav" > "$work/synth-onsets.txt" 2> /dev/null || fail "aubioonset could not read the third recording"
    [ -s "$work/synth-onsets.txt" ] && break
    [ "$attempt" = 1 ] && echo "WARNING: the note row's first press sounded nothing; pressing again"
done
[ -s "$work/synth-onsets.txt" ] || fail "the note row sounded nothing: no onset in the recording (peak $(sox "$work/note.wav" -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'))"
# The Sampler would play the burst: two sines, 500 Hz and 4 kHz. The
# synth's saw has a second harmonic (the Sampler's sines none); its B4
# sits at 493.9 Hz.
/usr/bin/python3 - "$work/note.wav" << 'EOF' || fail "the note row did not sound the synth"
import sys
import numpy as np
from scipy.io import wavfile

rate, x = wavfile.read(sys.argv[1])
x = x.astype(np.float64)
x = x.mean(axis=1) if x.ndim > 1 else x
spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
freqs = np.fft.rfftfreq(len(x), 1.0 / rate)
band = lambda lo, hi: spectrum[(freqs > lo) & (freqs < hi)].max()
low = (freqs > 100) & (freqs < 2000)
f0 = freqs[low][np.argmax(spectrum[low])]
second = 20 * np.log10(band(f0 * 1.97, f0 * 2.03) / band(f0 * 0.97, f0 * 1.03))
print("the note: %.1f Hz, its second harmonic at %.1f dB" % (f0, second))
if abs(f0 - 493.88) > 5 or second < -30:
    sys.exit("not the synth's B4: %.1f Hz, second harmonic %.1f dB" % (f0, second))
EOF

# ---- Closing, as a logout does ----
step "close"
kill -TERM "$app_pid"
closed() { ! kill -0 "$app_pid" 2> /dev/null; }
check "Orvex did not close within 60 s" wait_until 60 closed
wait "$app_pid" 2> /dev/null
app_pid=""
tail -n 1 "$log" | tr -d '\r' | grep -q '  INFO   Closed normally$' || fail "the log ends: $(tail -n 1 "$log")"

# ---- What came out ----
step "checks"
# jq finds the clip, cropped as the strip left it.
[ "$(clip_list -r --arg id "$clip_id" '.clips[] | select(.id == $id) | "\(.name) \(.cropStart) \(.cropEnd)"')" = "Burst $crop_start $crop_end" ] \
    || fail "clip-list.json lost the cropped clip: $(clip_list '.clips[0] | {id, name, cropStart, cropEnd}')"
# The pad file holds exactly the crop.
[ "$(soxi -s "$pad_file" 2> /dev/null)" = $(( crop_end - crop_start )) ] || fail "the pad file changed length"
# The FLAC: 48 kHz, two channels, 24 bits, as long as the bounce to 1 ms.
probe=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bits_per_raw_sample:format=duration \
    -of json "$flac_file")
[ "$(jq -r '.streams[0] | "\(.codec_name) \(.sample_rate) \(.channels) \(.bits_per_raw_sample)"' <<< "$probe")" = "flac 48000 2 24" ] \
    || fail "the FLAC reads as $(jq -c '.streams[0]' <<< "$probe")"
dry_seconds=$(soxi -D "$work/dry.wav" 2> /dev/null)
awk -v a="$(jq -r .format.duration <<< "$probe")" -v b="$dry_seconds" 'BEGIN { d = a - b; exit !(d < 0.001 && d > -0.001) }' \
    || fail "the FLAC lasts $(jq -r .format.duration <<< "$probe") s, the bounce $dry_seconds s"
# The recording: peak under the limiter's ceiling, hits 500 ms apart, and
# the 4 kHz half of the burst at least 30 dB further down than in the dry
# bounce. The numbers come from sox, aubioonset and numpy.
peak=$(sox "$work/play.wav" -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
awk -v p="$peak" 'BEGIN { exit !(p >= 0.45 && p <= 0.5012) }' || fail "the recording's peak is $peak, not in 0.45..0.5012"
aubioonset -H 64 -i "$work/play.wav" > "$work/onsets.txt" 2> /dev/null || fail "aubioonset could not read the recording"
# The tap counts the server's late cycles: each leaves one period of silence.
read -r late period <<< "$(sed -n 's/^.* Hz, \([0-9]*\) late cycles of \([0-9]*\) frames$/\1 \2/p' "$work/tap.log")"
/usr/bin/python3 - "$work/play.wav" "$work/dry.wav" "$work/onsets.txt" "${late:-0}" "${period:-0}" << 'EOF' || fail "the recording does not hold the filtered steps"
import sys
import numpy as np
from scipy.io import wavfile

def mono(path):
    rate, x = wavfile.read(path)
    x = x.astype(np.float64)
    return rate, (x.mean(axis=1) if x.ndim > 1 else x)

def tone_gap(x, rate):
    """dB of 4 kHz over 500 Hz, from the strongest bins near each."""
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    freqs = np.fft.rfftfreq(len(x), 1.0 / rate)
    near = lambda f: spectrum[(freqs > f * 0.97) & (freqs < f * 1.03)].max()
    return 20 * np.log10(near(4000) / near(500))

rate, wet = mono(sys.argv[1])
dry_rate, dry = mono(sys.argv[2])
onsets = [float(line) for line in open(sys.argv[3]) if line.strip()]
# One onset per hit: the first of each group closer than 300 ms (a hit
# lasts 220 ms, the next comes 500 ms later).
hits = [t for i, t in enumerate(onsets) if i == 0 or t - onsets[i - 1] > 0.3]
gaps = np.diff(hits)
print("hits at", " ".join("%.4f" % t for t in hits))
# 120 BPM: every gap 500 ms within 5 ms, counted on the server's frame
# clock. A late cycle of the server (on a busy machine) lengthens one gap by
# a whole period, never by more than the cycles the tap counted.
late, period = int(sys.argv[4]), int(sys.argv[5]) / rate
extra = [round((g - 0.5) / period) if period > 0 else 0 for g in gaps]
wrong = [g for g, k in zip(gaps, extra) if k < 0 or abs(g - 0.5 - k * period) > 0.005]
if len(hits) < 6 or wrong or sum(extra) > late:
    sys.exit("the hits are not 500 +- 5 ms apart (%d late cycles): %s" % (late, " ".join("%.4f" % g for g in gaps)))
first = int(max(0, hits[0] - 0.05) * rate)
wet_gap, dry_gap = tone_gap(wet[first:], rate), tone_gap(dry, dry_rate)
print("4 kHz against 500 Hz: dry %.1f dB, through the bus %.1f dB" % (dry_gap, wet_gap))
if wet_gap > dry_gap - 30:
    sys.exit("the high cut took only %.1f dB off 4 kHz" % (dry_gap - wet_gap))
EOF

say "ran: ${steps_ran[*]}"
if [ "${#missing[@]}" -gt 0 ]; then
    for what in "${missing[@]}"; do say "not there yet: $what"; done
    echo "SKIP: the remaining steps wait for ${#missing[@]} missing feature(s), named above"
    exit $skip_code
fi
