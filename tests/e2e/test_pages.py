"""The local pages in the real shell: the splash card and its ticker, the offline card and its Retry,
and the loading page. Screenshots land in the build folder's artifacts for a person to look at."""
import ctypes
import subprocess
import time
import unittest

from bed import Bed, wait_for
from control import ControlledShell

BED = None
TITLE = "Kestrova AI"
ORIGIN = "https://app.kestrova.test/"
OFFLINE = "kestrova://localhost/error.html"
DOWN = {"rules": {"HEAD /": "status:503"}}
FAIL_TEXT = "Still unable to reach Kestrova AI."
OK_TEXT = "Connected \u2014 loading Kestrova AI\u2026"


def setUpModule():
    global BED
    BED = Bed(screen="1600x1000x24")


def tearDownModule():
    BED.close()


def click(window_id, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", str(window_id), str(int(x)), str(int(y)), "click", "1"],
                   env=BED.x_env, check=True)


class SplashPageTest(unittest.TestCase):
    def test_the_splash_card_and_its_ticker(self):
        BED.service.scenario("hang")  # the probe waits out its deadline; the splash stays meanwhile
        self.addCleanup(BED.service.scenario, "ok")
        shell = ControlledShell(BED)
        self.addCleanup(shell.kill)
        splash = shell.wait_window(TITLE, predicate=lambda w: w["width"] == 460)
        status = "const s = document.getElementById('kv-status'); return s ? s.textContent : null"
        self.assertEqual(shell.wait_eval("splashscreen", status, bool), "Starting up\u2026")
        started = time.monotonic()
        first = shell.wait_eval("splashscreen", status, lambda v: v != "Starting up\u2026", timeout=4)
        self.assertEqual(first, "Warming up the analytics engine\u2026")
        self.assertGreater(time.monotonic() - started, 1.0)  # 1.4 s shown, 0.2 s hidden
        time.sleep(0.3)
        BED.screenshot("splash.png")
        again = shell.wait_eval("splashscreen", status, lambda v: v == "Starting up\u2026", timeout=5)
        self.assertEqual(again, "Starting up\u2026")
        card = shell.eval("splashscreen", """
            const card = document.querySelector('.kv-splash-card'), style = getComputedStyle(card);
            const word = document.querySelector('.kv-wordmark');
            return {radius: style.borderTopLeftRadius, width: card.offsetWidth, height: card.offsetHeight,
                    rows: document.querySelectorAll('.kv-checker-row').length,
                    background: getComputedStyle(document.body).backgroundColor,
                    transition: getComputedStyle(document.getElementById('kv-status')).transitionDuration,
                    tagline: getComputedStyle(document.querySelector('.kv-tagline')).textTransform,
                    green: word && word.querySelector('span') ? word.querySelector('span').textContent : null};""")
        self.assertEqual(card["radius"], "22px")
        self.assertEqual((card["width"], card["height"]), (460, 460))
        self.assertEqual(card["rows"], 2)
        self.assertEqual(card["background"], "rgba(0, 0, 0, 0)")  # only the card is painted
        self.assertEqual(card["tagline"], "uppercase")
        self.assertEqual(card["green"].strip(), "AI")
        self.assertEqual(splash["width"], 460)


def pixel(shot, x, y):
    """The colour of one screen pixel as (r, g, b)."""
    out = subprocess.run(["convert", shot, "-format", "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                          "%%[fx:int(255*p{%d,%d}.b)]" % (x, y, x, y, x, y), "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split(","))


def paint_desktop(rgb):
    """Gives the root window a solid colour (a 24-bit TrueColor screen: the pixel value is the RGB value)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(BED.x_env["DISPLAY"].encode())
    root = x11.XDefaultRootWindow(display)
    x11.XSetWindowBackground(display, root, rgb)
    x11.XClearWindow(display, root)
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class SplashWindowShapeTest(unittest.TestCase):
    """Outside the card's rounded corners the desktop shows through: blended by a compositing manager, or
    cut away with the X shape extension when there is none (never black corners)."""

    def test_corners_show_the_desktop_with_and_without_a_compositing_manager(self):
        BED.service.scenario("hang")
        self.addCleanup(BED.service.scenario, "ok")
        paint_desktop(0x3060A0)  # neither black nor white corners could pass for this desktop
        for compositor in (True, False):
            with self.subTest(compositor=compositor):
                shell = ControlledShell(BED, compositor=compositor)
                splash = shell.wait_window(TITLE, predicate=lambda w: w["width"] == 460)
                shell.wait_eval("splashscreen", "return document.readyState", lambda v: v == "complete")
                x, y = splash["x"], splash["y"]
                name = "splash-corners-%s.png" % ("composited" if compositor else "shaped")
                # A page's first paint can lag behind its load on a busy machine: poll the screen.
                shot = wait_for(lambda: (lambda s: s if min(pixel(s, x + 230, y + 40)) > 230 else None)(
                    BED.screenshot(name)), 10) or BED.screenshot(name)
                desktop = pixel(shot, 5, 5)
                # Outside the radius, at the top corners: the desktop, at most tinted by the card's soft shadow.
                for corner in (pixel(shot, x + 1, y + 1), pixel(shot, x + 458, y + 1)):
                    self.assertLessEqual(max(abs(a - b) for a, b in zip(corner, desktop)), 16, (corner, desktop))
                card = pixel(shot, x + 230, y + 40)  # inside the card, above the logo
                self.assertGreater(min(card), 230)  # the card's near-white ground
                shell.kill()


class OfflinePageTest(unittest.TestCase):
    def setUp(self):
        BED.service.scenario(DOWN)
        BED.service.clear()
        self.shell = ControlledShell(BED)
        self.addCleanup(self.shell.kill)
        self.addCleanup(BED.service.scenario, "ok")
        self.main = self.shell.wait_window(TITLE, timeout=15, predicate=lambda w: w["width"] == 1280)
        self.assertEqual(self.shell.url("main"), OFFLINE)
        # Count every shake of the card from a private world (the DOM's events are shared).
        self.shell.wait_eval("main", "return document.readyState", lambda v: v == "complete")
        self.shell.eval("main", """window.shakes = 0; document.getElementById('kv-card').addEventListener(
            'animationstart', (e) => { if (e.animationName === 'kv-shake') window.shakes += 1; }); return true;""")

    def status(self):
        return self.shell.eval("main", """const s = document.getElementById('kv-status');
            const b = document.getElementById('kv-retry');
            return {text: s.textContent, color: getComputedStyle(s).color, height: s.getBoundingClientRect().height,
                    disabled: b.disabled, label: b.querySelector('.kv-btn-label').textContent,
                    shakes: window.shakes,
                    animation: getComputedStyle(document.getElementById('kv-card')).animationName};""")

    def click_retry(self):
        box = self.shell.eval("main", """const r = document.getElementById('kv-retry').getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];""")
        click(self.main["id"], *box)

    def probes(self):
        return len([r for r in BED.service.log() if (r["method"], r["path"]) == ("HEAD", "/")])

    def test_the_offline_card(self):
        time.sleep(0.8)  # let the entrance animation end before the screenshot
        BED.screenshot("offline.png")
        card = self.shell.eval("main", """const bold = [...document.querySelectorAll('strong, b')];
            const strong = bold[0];
            return {bold: bold.map((e) => e.textContent), after: strong.nextSibling.textContent.slice(0, 1),
                    weight: getComputedStyle(strong).fontWeight,
                    hint: document.querySelector('.kv-hint').textContent,
                    version: document.getElementById('kv-version').textContent,
                    heading: document.querySelector('h1').textContent};""")
        self.assertEqual(card["bold"], ["kestrova.test"])
        self.assertEqual(card["after"], ".")
        self.assertGreaterEqual(int(card["weight"]), 600)
        self.assertEqual(card["hint"], "Kestrova AI Desktop \u00b7 v1.0.0")
        state = self.status()
        self.assertEqual(state["text"], "")
        self.assertEqual(state["height"], 16)  # empty, but it keeps its line

    def test_each_failed_retry_says_so_and_shakes_the_card(self):
        # The first Retry right after the page loaded already finds the page API.
        for failures in (1, 2, 3):
            before = self.probes()
            self.click_retry()
            state = self.shell.wait_eval("main", "return window.shakes", lambda v: v == failures)
            self.assertEqual(state, failures)
            state = self.status()
            self.assertEqual(state["text"], FAIL_TEXT)
            colour = self.shell.wait_eval("main", "return getComputedStyle(document.getElementById('kv-status')).color",
                                          lambda v: v == "rgb(181, 80, 47)", timeout=3)
            self.assertEqual(colour, "rgb(181, 80, 47)")  # the failure colour, once its transition has run
            self.assertEqual(state["animation"].split(", ")[-1], "kv-shake")
            self.assertEqual((state["disabled"], state["label"]), (False, "Retry"))
            self.assertEqual(self.probes(), before + 1)
        self.assertEqual(self.shell.url("main"), OFFLINE)

    def test_a_click_during_a_check_does_nothing(self):
        BED.service.scenario({"rules": {"HEAD /": {"status": 503, "delay": 2}}})
        before = self.probes()
        self.click_retry()
        checking = self.shell.wait_eval("main", "return document.getElementById('kv-retry').disabled", bool)
        self.assertTrue(checking)
        self.click_retry()
        self.assertEqual(self.shell.wait_eval("main", "return window.shakes", lambda v: v == 1), 1)
        self.assertEqual(self.probes(), before + 1)

    def test_a_retry_after_the_service_came_back_loads_it(self):
        BED.service.scenario("ok")
        self.click_retry()
        self.assertTrue(wait_for(lambda: self.shell.url("main") == ORIGIN, 10), self.shell.url("main"))
        self.assertEqual(len(self.shell.windows()), 1)  # the splash window does not come back
        loaded = lambda: [r for r in BED.service.log() if (r["method"], r["path"]) == ("GET", "/")]
        self.assertTrue(wait_for(lambda: len(loaded()) == 1), loaded())

    def test_success_line_while_the_service_loads(self):
        page = {"status": 200, "headers": {"Content-Type": "text/html"}, "body": "<title>s</title>", "delay": 3}
        BED.service.scenario({"rules": {"GET /": page}})
        self.click_retry()
        state = self.shell.wait_eval("main", "return document.getElementById('kv-status').textContent",
                                     lambda v: v == OK_TEXT, timeout=5)
        self.assertEqual(state, OK_TEXT)


class LoadingPageTest(unittest.TestCase):
    def test_the_mark_at_its_own_size_above_four_dots(self):
        shell = ControlledShell(BED, hook="open-main=kestrova://localhost/loading.html")
        self.addCleanup(shell.kill)
        shell.wait_window(TITLE, timeout=15, predicate=lambda w: w["width"] == 1280)
        page = shell.wait_eval("main", """const img = document.querySelector('img');
            if (!img.complete) return null;
            const dots = [...document.querySelectorAll('.kv-dots span')];
            return {natural: [img.naturalWidth, img.naturalHeight],
                    shown: [img.offsetWidth, img.offsetHeight],
                    imgBottom: img.getBoundingClientRect().bottom,
                    dots: dots.length, dotsTop: Math.min(...dots.map((d) => d.getBoundingClientRect().top))};""",
                               lambda v: v is not None)
        self.assertEqual(page["natural"], [512, 512])
        self.assertEqual(page["shown"], [512, 512])  # the style attribute asking for 80 px is not applied
        self.assertEqual(page["dots"], 4)
        self.assertGreater(page["dotsTop"], page["imgBottom"] - 1)
        BED.screenshot("loading.png")


class NoScrollTest(unittest.TestCase):
    def test_no_page_scrolls_in_the_smallest_main_window(self):
        for page in ("error.html", "loading.html"):
            with self.subTest(page=page):
                shell = ControlledShell(BED, hook="open-main=kestrova://localhost/" + page)
                main = shell.wait_window(TITLE, timeout=15, predicate=lambda w: w["width"] == 1280)
                subprocess.run(["xdotool", "windowsize", str(main["id"]), "1024", "640"], env=BED.x_env, check=True)
                size = shell.wait_eval("main", "return [innerWidth, innerHeight]", lambda v: v == [1024, 640])
                self.assertEqual(size, [1024, 640])
                time.sleep(0.8)  # after the entrance animations
                overflow = shell.eval("main", """const e = document.scrollingElement;
                    return [e.scrollWidth - e.clientWidth, e.scrollHeight - e.clientHeight];""")
                self.assertEqual(overflow, [0, 0])
                shell.kill()


if __name__ == "__main__":
    unittest.main()
