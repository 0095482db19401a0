"""A site no template knows, as a new user meets it through AT-SPI and the mouse: open its
address, press Detect Listings, take a column out by clicking it in the page, capture every
page, save the template; the next start lists it on the start page and it loads from there.

The site (detect_site/) is served over loopback; clicks in the page are real pointer clicks
(XTest) at the places the accessibility tree gives."""
import ctypes
import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi

from atspi_tree import find_app, nodes, wait

PROGRAM = sys.argv[1]
PROGRAM_DIR = os.path.dirname(PROGRAM)
SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "detect_site")
SITE_ROWS = 20  # 8 + 8 + 4 listings over three pages
COMPLETED = "Your extraction has been completed."
REMOVED = "Open weekdays, call-outs within 2 hours."


def x_click(x, y):
    """A left click at a screen point, through the X server's test extension."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    assert display, "the X display opens"
    xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
    x11.XFlush(display)
    time.sleep(0.15)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XFlush(display)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def serve(folder):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def safe(f):
    try:
        return f()
    except Exception:
        return None


def showing(n):
    return n.getState().contains(pyatspi.STATE_SHOWING)


def by_name(app, role, name):
    return next((n for n in nodes(app) if safe(lambda: n.getRoleName()) == role and
                 safe(lambda: n.name) == name), None)


def press(app, name):
    button = wait(lambda: next((n for n in nodes(app)
                                if safe(lambda: n.getRoleName()) in ("push button",
                                                                    "toggle button")
                                and safe(lambda: n.name) == name), None), 20)
    if button is None:
        failures.append("a button named %r" % name)
        return False
    button.queryAction().doAction(0)
    return True


def caption(app):
    for n in nodes(app):
        if safe(lambda: n.getRoleName()) == "frame" and safe(lambda: showing(n)):
            return n.name
    return None


def row_count(app):
    for n in nodes(app):
        name = safe(lambda: n.name) or ""
        if safe(lambda: n.getRoleName()) == "label" and name.endswith("lines in grid"):
            return int(name.split()[0].replace(",", ""))
    return None


def show_page(app, name):
    """Brings the window's page ("Web Navigation" or "Data Grid") to the front."""
    tab = by_name(app, "page tab", name)
    if tab is not None and not safe(lambda: tab.getState().contains(pyatspi.STATE_SELECTED)):
        tab.queryAction().doAction(0)
        wait(lambda: safe(lambda: tab.getState().contains(pyatspi.STATE_SELECTED)), 10)


def grid_columns(app):
    """The grid's column captions (the grid is read on its own page)."""
    show_page(app, "Data Grid")
    grid = next((n for n in nodes(app) if safe(lambda: n.name) == "Data grid" and
                 safe(lambda: n.getRoleName()) in ("table", "tree table", "tree")), None)
    if grid is None:
        return None
    table = grid.queryTable()
    return [table.getColumnDescription(i) for i in range(table.nColumns)]


def page_text_node(app, text):
    """The shown node of the page whose text is `text` (the engine gives a paragraph's text
    as the name of a label inside it)."""
    for n in nodes(app):
        try:
            if n.getRoleName() in ("label", "static", "paragraph") and showing(n) and \
                    (n.name or "").strip() == text:
                return n
        except Exception:
            pass
    return None


def click_node(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x_click(e.x + min(e.width // 2, 40), e.y + e.height // 2)


def answer_dialog(app, text, button):
    """Types text into the dialog on show and presses its button."""
    dialog = wait(lambda: next((n for n in nodes(app)
                                if safe(lambda: n.getRoleName()) in ("dialog", "file chooser")
                                and safe(lambda: showing(n))), None), 20)
    if dialog is None:
        return False
    box = next((n for n in nodes(dialog) if safe(lambda: n.getRoleName()) == "text" and
                safe(lambda: n.getState().contains(pyatspi.STATE_EDITABLE)) and
                safe(lambda: showing(n))), None)
    ok = next((n for n in nodes(dialog) if safe(lambda: n.getRoleName()) == "push button" and
               safe(lambda: n.name) == button), None)
    if box is None or ok is None:
        return False
    box.queryEditableText().setTextContents(text)
    ok.queryAction().doAction(0)
    return wait(lambda: not safe(lambda: showing(dialog)), 20) is not None


home = tempfile.mkdtemp(prefix="trawlex-a11y-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_RUNTIME_DIR=home,
           XDG_DATA_HOME=home + "/data",
           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QTWEBENGINE_DISABLE_SANDBOX="1",
           QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking "
           "--disable-component-update --no-first-run --proxy-server=127.0.0.1:9")
failures = []
server = serve(SITE)
start_url = "127.0.0.1:%d/page-1.html" % server.server_address[1]


def start():
    proc = subprocess.Popen([PROGRAM], env=env, cwd=PROGRAM_DIR)
    app = wait(find_app, 90)
    assert app is not None, "the program is on the accessibility bus"
    return proc, app


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()


proc, app = start()
try:
    # The address typed without its scheme, as people do.
    if not press(app, "Open Address") or not answer_dialog(app, start_url, "OK"):
        failures.append("Open Address asks an address and opens it")
    if not wait(lambda: by_name(app, "document web", "Riverside trades - page 1"), 60):
        failures.append("the typed address's page is on show")

    press(app, "Detect Listings")
    columns = wait(lambda: (lambda c: c if c and len(c) >= 4 and row_count(app) == 8 else None)(
        grid_columns(app)), 60, step=1)
    print("detected columns:", columns, "preview rows:", row_count(app))
    if not columns:
        failures.append("Detect Listings previews the page's 8 listings in the grid")
        raise SystemExit
    for want in ("Phone", "E-mail", "Address"):
        if want not in columns:
            failures.append("a column named %r (got %r)" % (want, columns))

    # The opening hours are no field the user wants: a click on them in the first listing
    # takes their column out.
    show_page(app, "Web Navigation")
    hours = wait(lambda: page_text_node(app, REMOVED), 30)
    if hours is None:
        failures.append("the first listing's opening hours are in the page's tree")
    else:
        click_node(hours)
        after = wait(lambda: (lambda c: c if c and len(c) == len(columns) - 1 else None)(
            grid_columns(app)), 30)
        print("columns after the click:", after)
        if not after:
            failures.append("a click on a field takes its column out (still %r)" %
                            grid_columns(app))

    # The preview was a capture of the page on show: its completion caption is up until
    # the run begins.
    press(app, "Capture")
    wait(lambda: not (caption(app) or "").endswith(COMPLETED), 15, step=0.1)
    if not wait(lambda: (caption(app) or "").endswith(COMPLETED), 120):
        failures.append("the run ends with the completion caption (last %r)" % caption(app))
    rows = row_count(app)
    print("rows after Capture:", rows)
    if rows != SITE_ROWS:
        failures.append("every page of the site captured: %d rows (got %r)" % (SITE_ROWS, rows))
    final_columns = grid_columns(app) or []
    if len(final_columns) != len(columns) - 1:
        failures.append("the capture keeps the corrected columns (got %r)" % final_columns)

    saved = os.path.join(home, "data", "trawlex", "templates", "riverside.orp.json")
    if not press(app, "Save Template") or not answer_dialog(app, "riverside.orp.json", "Save"):
        failures.append("Save Template asks a name through its dialog")
    if not wait(lambda: os.path.exists(saved), 20):
        failures.append("the template is written to the user's template folder")
finally:
    stop(proc)

# The next day: the start page lists the saved template, and a click loads it.
proc, app = start()
try:
    link = wait(lambda: next((n for n in nodes(app) if safe(lambda: n.getRoleName()) == "link"
                              and "riverside" in (safe(lambda: n.name) or "").lower()), None),
                60)
    if link is None:
        failures.append("the start page lists the saved template")
    else:
        click_node(link)
        title = wait(lambda: (lambda t: t if t and "Template: riverside" in t else None)(
            caption(app)), 60)
        print("caption after the click:", title)
        if not title:
            failures.append("a click on the listed template loads it (caption %r)" %
                            caption(app))
        elif len(grid_columns(app) or []) != len(columns) - 1:
            failures.append("the loaded template has the corrected columns (got %r)" %
                            grid_columns(app))
finally:
    stop(proc)
    server.shutdown()

for f in failures:
    print("FAIL:", f)
print("detect check:", "passed" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
