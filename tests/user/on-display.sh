#!/usr/bin/env bash
# Runs a command as a user would meet it: on a virtual X display of the given
# size with a window manager (openbox), the Qt xcb platform and the Russian
# locale, inside its own accessibility bus. Exits 77 (a skip for ctest) when
# the machine has no X server, window manager or input tool.
#
#   on-display.sh WIDTHxHEIGHT COMMAND [ARGS...]
set -uo pipefail
size=$1
shift
for tool in Xvfb openbox xdotool wmctrl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (tools/setup --tests installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# a stopped run (ctest's timeout, Ctrl+C) leaves no server behind
trap 'exit 143' INT TERM
# -displayfd picks a free display number and tells it when the server is ready
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "the virtual display did not start:"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$(head -1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.1
done
wmctrl -m >/dev/null 2>&1 || { echo "the window manager did not start"; cat "$work/openbox.log"; exit 1; }

# A Russian group beside the Latin one, as a Russian user's keyboard has:
# xdotool types Cyrillic through it (keys remapped on the fly do not reach
# Qt's keyboard map reliably).
if command -v setxkbmap >/dev/null 2>&1; then
  setxkbmap -layout us,ru || echo "note: setxkbmap failed; Cyrillic typing may not reach the program"
else
  echo "note: setxkbmap is missing (tools/setup --tests installs x11-xkb-utils); Cyrillic typing may not reach the program"
fi

if locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  export LANG=ru_RU.UTF-8
else
  echo "note: the ru_RU.UTF-8 locale is missing (tools/setup --tests makes it); running in C.UTF-8"
  export LANG=C.UTF-8
fi
unset LC_ALL
export QT_QPA_PLATFORM=xcb
export FAULTEK_USER_SCREEN="$size"
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if command -v dbus-run-session >/dev/null 2>&1; then
  dbus-run-session -- "$@"
else
  "$@"
fi
