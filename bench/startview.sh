#!/usr/bin/env bash
# The start as a user meets it: the real program on a demo register of N
# failures (default 1,000,000), on a virtual display with a window manager.
# Prints the time from exec until the main window is mapped, until its message
# loop first waits (it answers input from then), until a click on the failure
# list's tool button is answered (the list open and drawn), and the program's
# idle and peak memory.
#
#   bench/startview.sh BUILD_DIR [FAILURES]
# FAULTEK_BENCH_CACHE (optional): a folder where the demo register is kept
# between runs (the file bench_start keeps there serves too).
set -euo pipefail
build=$(cd "$1" && pwd)
failures=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run/Data"
cp "$build/bin/faultek" "$work/run/faultek"
cache=${FAULTEK_BENCH_CACHE:-}
if [ -n "$cache" ] && [ -f "$cache/demo-$failures.bin.sum" ]; then
  cp "$cache/demo-$failures.bin" "$work/run/Data/faultek.bin"
  cp "$cache/demo-$failures.bin.sum" "$work/run/Data/faultek.bin.sum"
else
  "$build/bin/faultek-data" demo "$work/run/Data/faultek.bin" --failures "$failures" >/dev/null
fi
# the file is read from the page cache, as at a second start of the day
cat "$work/run/Data/faultek.bin" >/dev/null

cat >"$work/measure.sh" <<'INNER'
set -euo pipefail
run=$1
trace=$run/trace
now() { date +%s%3N; }
t0=$(now)
FAULTEK_STARTUP_TRACE=1 "$run/faultek" 2>"$trace" &
pid=$!
wid=$(xdotool search --sync --onlyvisible --name "Учет отказов" | head -1)
mapped=$(now)
# a program without the trace tells only when its window was mapped
for _ in $(seq 1 600); do grep -q "faultek-trace idle" "$trace" && break; sleep 0.01; done
idle=$(grep "faultek-trace idle" "$trace" | awk '{print $3}' || true)
sleep 1
rss_idle=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
# the failure list's button: the first one of the tool bar below the menu
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --window "$wid" 12 36
clicked=$(now)
xdotool click 1
for _ in $(seq 1 1000); do grep -q "faultek-trace answered" "$trace" && break; sleep 0.01; done
answered=$(grep "faultek-trace answered" "$trace" | head -1 | awk '{print $3}' || true)
shown=$(grep "faultek-trace answered" "$trace" | head -1 | cut -d' ' -f4- || true)
sleep 1
rss_list=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "exec -> main window mapped          $((mapped - t0)) ms"
if [ -n "$idle" ]; then
  echo "exec -> message loop waits (usable) $((idle - t0)) ms"
  echo "click on the failure list -> answered $((answered - clicked)) ms (active window: ${shown:-none})"
fi
echo "memory: idle $((rss_idle / 1024)) MB, with the failure list open $((rss_list / 1024)) MB, peak $((peak / 1024)) MB"
INNER
"$here/../tests/user/on-display.sh" 1280x1024 bash "$work/measure.sh" "$work/run"
