#!/usr/bin/env bash
# Runs user-level tests that read the program through the accessibility bus
# (AT-SPI), as a screen reader does: on the virtual display of on-display.sh,
# with the bus started before the program so that the program joins it at
# once, and Qt's accessibility always on. Exits 77 (a skip for ctest) when
# the machine has no AT-SPI bus or no python3-pyatspi.
#
#   accessibility.sh WIDTHxHEIGHT COMMAND [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
size=$1
shift
if ! command -v dbus-send >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "SKIP: no D-Bus session tools (tools/setup --tests installs dbus)"
  exit 77
fi
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import pyatspi' >/dev/null 2>&1; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "SKIP: python3-pyatspi is not installed (tools/setup --tests installs it)"
  exit 77
fi
export FAULTEK_ATSPI_PYTHON="$python"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# inside the display's session: the accessibility bus first, then the command
exec "$here/on-display.sh" "$size" bash -c '
  if ! dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
    echo "SKIP: the accessibility bus (at-spi2-core) does not start"
    exit 77
  fi
  exec "$@"' accessibility "$@"
