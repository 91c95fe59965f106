#!/usr/bin/env python3
"""Reads the analysis window's grid through AT-SPI, as a screen reader does,
from the real program on the display, and checks that what it reads is what
the grid shows: the column headers and every row's cells equal the grid's
own export of all its rows; group rows, selection and the group panel's
prompt are read too; reading a closed window's cells does not end the program.

    atspi_analysis.py FAULTEK FAULTEK-DATA

Run inside tests/user/on-display.sh. Exits 77 (a skip) without pyatspi or
the accessibility bus.
"""

import html.parser
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
PROMPT = "Перетяните колонку сюда для группирования по этой колонке"

try:
    import pyatspi
except ImportError:
    # the system's own Python has the Debian package, whatever python3 comes first
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
        os.execv(system, [system] + sys.argv)
    print("SKIP: pyatspi is missing (tools/setup --tests installs python3-pyatspi)")
    sys.exit(SKIP)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(what, condition, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = condition()
        except Exception:  # the tree may change under the reader
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def start_bus():
    """The accessibility bus of this session, started when nobody has."""
    launcher = None
    for path in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.path.exists(path):
            launcher = subprocess.Popen([path, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            break
    if launcher is None:
        print("SKIP: at-spi-bus-launcher is missing (tools/setup --tests installs at-spi2-core)")
        sys.exit(SKIP)
    end = time.time() + 10
    while time.time() < end:
        probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], capture_output=True, text=True)
        if probe.returncode == 0:
            return launcher
        time.sleep(0.1)
    print("SKIP: the accessibility bus did not start")
    launcher.kill()
    sys.exit(SKIP)


def find(root, predicate, limit=20000):
    """The first accessible below root (breadth first) for which predicate holds."""
    queue = [root]
    seen = 0
    while queue and seen < limit:
        node = queue.pop(0)
        seen += 1
        try:
            if node is not root and predicate(node):
                return node
            queue.extend(child for child in node if child is not None)
        except Exception:
            continue
    return None


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


class Rows(html.parser.HTMLParser):
    """The rows of an HTML table, each a list of cell texts."""

    def __init__(self):
        super().__init__()
        self.rows, self._row, self._cell = [], None, None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self._row = []
        elif tag in ("td", "th") and self._row is not None:
            self._cell = []

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None:
            self._row.append("".join(self._cell))
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)


def active_window_name():
    found = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True, text=True, timeout=10)
    return found.stdout.strip()


def centre(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def read_table(table):
    t = table.queryTable()
    headers = [t.getColumnHeader(c).name for c in range(t.nColumns)]
    rows = [[t.getAccessibleAt(r, c).name for c in range(t.nColumns)] for r in range(t.nRows)]
    return t, headers, rows


def main():
    if len(sys.argv) != 3:
        fail("usage: atspi_analysis.py FAULTEK FAULTEK-DATA")
    program, data_tool = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="faultek-atspi-")
    bus = start_bus()
    proc = None
    try:
        # the program keeps its register beside itself
        exe = os.path.join(work, "faultek")
        shutil.copy(program, exe)
        os.makedirs(os.path.join(work, "Data"))
        subprocess.run([data_tool, "demo", os.path.join(work, "Data", "faultek.bin"), "--failures", "40"], check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        proc = subprocess.Popen([exe], cwd=work, env=env)

        app = wait_for("the program on the accessibility bus", lambda: application(proc.pid), 30)
        frame = wait_for("the main window", lambda: find(
            app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name.startswith("Учет отказов")), 30)
        opener = wait_for("the analysis command", lambda: find(
            frame, lambda a: a.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PUSH_BUTTON)
            and a.name == "Анализ статистики"))
        opener.queryAction().doAction(0)

        table = wait_for("the analysis grid as a table", lambda: find(
            frame, lambda a: a.getRole() in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE)
            and a.name == "Анализ статистики" and a.queryTable().nRows > 0))
        panel = find(frame, lambda a: a.getRole() in (pyatspi.ROLE_STATIC, pyatspi.ROLE_LABEL) and a.name == PROMPT)
        if panel is None:
            fail("the group panel's prompt is not read")

        t, headers, rows = read_table(table)
        print("read %d rows of %d columns: %s" % (t.nRows, t.nColumns, ", ".join(headers)))
        if t.nRows != 40:
            fail("%d rows read, the register has 40" % t.nRows)

        # the grid's own export of all its rows, for comparison
        first = t.getAccessibleAt(0, 1)
        x, y = centre(first)
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")
        wait_for("the first row selected", lambda: t.isRowSelected(0))
        if list(t.getSelectedRows()) != [0]:
            fail("selected rows read as %s after a click on the first" % list(t.getSelectedRows()))
        if not first.getState().contains(pyatspi.STATE_SELECTED):
            fail("the clicked row's cell is not read as selected")
        xdotool("click", "3")
        time.sleep(0.8)  # the save menu, which the bus does not list among the windows
        xdotool("key", "--delay", "50", "Down", "Down", "Return")
        wait_for("the save dialog", lambda: active_window_name() not in ("", frame.name))
        time.sleep(0.5)
        target = os.path.join(work, "grid")
        xdotool("key", "ctrl+a", "BackSpace")
        xdotool("type", "--delay", "20", target)
        time.sleep(0.3)
        xdotool("key", "Return")
        wait_for("the export", lambda: os.path.exists(target + ".txt") and os.path.getsize(target + ".txt") > 0)
        time.sleep(0.5)
        with open(target + ".txt", encoding="utf-8") as f:
            parser = Rows()
            parser.feed(f.read())
        exported = [r for r in parser.rows if any(cell.strip() for cell in r)]
        if exported[0] != headers:
            fail("headers read %s, the grid's %s" % (headers, exported[0]))
        if exported[1:] != rows:
            for r, (read, shown) in enumerate(zip(rows, exported[1:])):
                if read != shown:
                    fail("row %d read %s, the grid's %s" % (r, read, shown))
            fail("%d rows read, the grid has %d" % (len(rows), len(exported) - 1))
        print("the %d rows and %d cells read equal the grid's export" % (len(rows), len(rows) * len(headers)))

        # grouped by the location: the title dragged onto the group panel
        column = 1  # the location, the grid's second column
        hx, hy = centre(t.getColumnHeader(column))
        px, py = centre(panel)
        xdotool("mousemove", "--sync", str(hx), str(hy))
        xdotool("mousedown", "1")
        for step in range(1, 7):
            xdotool("mousemove", str(hx + (px - hx) * step // 6), str(hy + (py - hy) * step // 6))
            time.sleep(0.05)
        xdotool("mouseup", "1")
        wait_for("the group panel naming the grouped column", lambda: panel.name == headers[column])
        group = wait_for("a group row", lambda: t.getAccessibleAt(0, 0)
                         if t.getAccessibleAt(0, 0).getState().contains(pyatspi.STATE_EXPANDABLE) else None, 5)
        print("group row role: %s" % group.getRoleName())
        values = [row[column] for row in rows]
        name = group.name
        first_value = name.split(" : ", 1)[1].split(" (", 1)[0] if " : " in name else None
        if first_value is None or first_value not in values:
            fail("the first group row reads %r, no %s of the rows" % (name, headers[column]))
        count = values.count(first_value)
        if "Колич=%d" % count not in name:
            fail("the group row reads %r, its group has %d rows" % (name, count))
        print("group row read: %r" % name)

        # the window closed while the reader holds its cells, then opened again
        stale = t.getAccessibleAt(1, 1)
        xdotool("key", "ctrl+w")
        wait_for("the analysis window closed", lambda: find(
            frame, lambda a: a.getRole() in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE)
            and a.name == "Анализ статистики") is None)
        for _ in range(3):
            try:
                stale.name, stale.getState(), stale.getIndexInParent()
            except Exception:
                pass
        if proc.poll() is not None:
            fail("the program ended (%s) when a closed window's cell was read" % proc.returncode)
        opener.queryAction().doAction(0)
        table = wait_for("the reopened grid", lambda: find(
            frame, lambda a: a.getRole() in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE)
            and a.name == "Анализ статистики" and a.queryTable().nRows > 0))
        _, again, rows_again = read_table(table)
        if again != headers or rows_again != rows:
            fail("the reopened grid reads differently")

        windows = subprocess.run(["wmctrl", "-l", "-p"], capture_output=True, text=True, timeout=20).stdout
        for line in windows.splitlines():
            fields = line.split()
            if len(fields) > 2 and fields[2] == str(proc.pid):
                subprocess.run(["wmctrl", "-i", "-c", fields[0]], timeout=20)
        try:
            code = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("the program did not end when its window closed")
        if code != 0:
            fail("the program ended with %s" % code)
        print("OK")
        return 0
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
        bus.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
