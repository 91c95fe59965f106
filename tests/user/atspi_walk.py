# An accessibility client of the user-level tests: finds the program by its
# process id on the AT-SPI bus and reads its tree as a screen reader does.
#
#   atspi_walk.py PID walk SECONDS   reads the whole tree again and again
#   atspi_walk.py PID tree TITLE     prints the tree of a window
#   atspi_walk.py PID stale TITLE SECONDS  holds a window's objects and reads them after it closed
#   atspi_walk.py PID preview TITLE  the tool bar and pages of a preview, as JSON
import sys
import time

import pyatspi


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def read(node, depth, counts):
    """Reads a node as a screen reader does: name, role, states, place, text, children."""
    if node is None or depth > 60:
        return
    try:
        node.name
        node.getRoleName()
        node.getState().getStates()
        count = node.childCount
    except Exception:
        counts["gone"] += 1  # went away while being read
        return
    counts["nodes"] += 1
    for query in ("queryComponent", "queryText", "queryTable", "queryAction", "queryValue"):
        try:
            iface = getattr(node, query)()
        except (NotImplementedError, Exception):
            continue
        try:
            if query == "queryComponent":
                iface.getExtents(pyatspi.DESKTOP_COORDS)
            elif query == "queryText":
                iface.getText(0, min(iface.characterCount, 200))
            elif query == "queryTable":
                for r in range(min(iface.nRows, 5)):
                    for c in range(min(iface.nColumns, 5)):
                        iface.getAccessibleAt(r, c)
            elif query == "queryAction":
                for a in range(iface.nActions):
                    iface.getName(a)
            elif query == "queryValue":
                iface.currentValue
        except Exception:
            counts["gone"] += 1
    for i in range(min(count, 300)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            counts["gone"] += 1
            continue
        read(child, depth + 1, counts)


def walk(pid, seconds):
    """Reads the tree again and again for that long, and, as a screen reader
    does, every object an event names as soon as the event comes."""
    from gi.repository import GLib

    counts = {"nodes": 0, "gone": 0, "events": 0}
    walks = [0]
    loop = GLib.MainLoop()

    end = time.time() + seconds

    def on_event(event):
        counts["events"] += 1
        if time.time() > end:
            loop.quit()
            return
        try:
            source = event.source
            read(source, 50, counts)
            if source is not None and source.parent is not None:
                source.parent.name
        except Exception:
            counts["gone"] += 1

    kinds = ["object:children-changed", "object:state-changed", "object:property-change",
             "object:text-changed", "object:active-descendant-changed", "object:selection-changed",
             "window:activate", "window:deactivate", "window:create", "window:destroy", "focus:"]
    pyatspi.Registry.registerEventListener(on_event, *kinds)

    def once():
        if time.time() > end:
            loop.quit()
            return False
        app = application(pid)
        if app is not None:
            read(app, 0, counts)
            walks[0] += 1
        return True

    def stop():
        loop.quit()
        return False

    GLib.timeout_add(50, once)
    GLib.timeout_add(int(seconds * 1000), stop)
    loop.run()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)
    print("walks %d nodes %d events %d gone %d" % (walks[0], counts["nodes"], counts["events"], counts["gone"]),
          flush=True)
    return 0 if walks[0] > 0 else 1


def dump(node, depth, out):
    try:
        line = "  " * depth + node.getRoleName() + " '" + (node.name or "") + "'"
        count = node.childCount
    except Exception:
        return
    out.append(line)
    for i in range(min(count, 60)):
        try:
            dump(node.getChildAtIndex(i), depth + 1, out)
        except Exception:
            pass


def tree(pid, title):
    """Prints the tree of the program's window with that title."""
    app = None
    for _ in range(100):
        app = application(pid)
        if app is not None:
            break
        time.sleep(0.1)
    if app is None:
        print("the program is not on the accessibility bus")
        return 1
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == title:
            out = []
            dump(window, 0, out)
            print("\n".join(out))
            return 0
    print("no window " + title)
    return 1


def preview(pid, title):
    """The preview window as a screen reader tells it, as JSON: the tool bar's
    controls with their names, and the pages with their names and texts."""
    import json

    app = None
    for _ in range(100):
        app = application(pid)
        if app is not None:
            break
        time.sleep(0.1)
    window = None
    for i in range(app.childCount if app else 0):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == title:
            window = w
    if window is None:
        print(json.dumps({"error": "no window " + title}))
        return 1
    found = {"toolbar": [], "documents": []}

    def visit(node):
        role = node.getRoleName()
        if role == "tool bar":
            for i in range(node.childCount):
                c = node.getChildAtIndex(i)
                states = c.getState()
                found["toolbar"].append({"role": c.getRoleName(), "name": c.name,
                                         "showing": states.contains(pyatspi.STATE_SHOWING)})
            return
        if role == "document frame":
            pages = []
            for i in range(node.childCount):
                page = node.getChildAtIndex(i)
                text = ""
                try:
                    t = page.queryText()
                    text = t.getText(0, t.characterCount)
                except NotImplementedError:
                    pass
                states = page.getState()
                pages.append({"role": page.getRoleName(), "name": page.name, "text": text,
                              "selected": states.contains(pyatspi.STATE_SELECTED),
                              "showing": states.contains(pyatspi.STATE_SHOWING)})
            found["documents"].append({"name": node.name, "pages": pages})
            return
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                visit(child)

    visit(window)
    print(json.dumps(found, ensure_ascii=False))
    return 0


def stale(pid, title, seconds):
    """Holds every object of the window with that title, waits until the
    window has gone, then reads them all again, as a screen reader does that
    still holds objects of a window just closed."""
    app = None
    window = None
    end = time.time() + seconds
    while time.time() < end and window is None:
        app = application(pid)
        for i in range(app.childCount if app else 0):
            w = app.getChildAtIndex(i)
            if w is not None and w.name == title:
                window = w
        if window is None:
            time.sleep(0.1)
    if window is None:
        print("no window " + title)
        return 1
    held = []

    def hold(node, depth):
        if node is None or depth > 40:
            return
        held.append(node)
        try:
            count = node.childCount
        except Exception:
            return
        for i in range(min(count, 200)):
            try:
                hold(node.getChildAtIndex(i), depth + 1)
            except Exception:
                pass

    hold(window, 0)
    print("held %d" % len(held), flush=True)

    def still_there():
        a = application(pid)
        for i in range(a.childCount if a else 0):
            w = a.getChildAtIndex(i)
            if w is not None and w.name == title:
                return True
        return False

    while time.time() < end and still_there():
        time.sleep(0.1)
    counts = {"nodes": 0, "gone": 0}
    for node in held:
        try:
            node.name, node.getRoleName(), node.getState().getStates(), node.getIndexInParent()
            node.parent
            counts["nodes"] += 1
        except Exception:
            counts["gone"] += 1
        read(node, 59, counts)
    print("read again %d gone %d" % (counts["nodes"], counts["gone"]), flush=True)
    return 0


def main():
    pid = int(sys.argv[1])
    command = sys.argv[2]
    if command == "walk":
        return walk(pid, float(sys.argv[3]))
    if command == "preview":
        return preview(pid, sys.argv[3])
    if command == "stale":
        return stale(pid, sys.argv[3], float(sys.argv[4]))
    if command == "tree":
        return tree(pid, sys.argv[3])
    print("unknown command " + command)
    return 2


if __name__ == "__main__":
    sys.exit(main())
