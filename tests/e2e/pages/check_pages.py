#!/usr/bin/python3
"""Checks of the local pages in src/: their documented structure and texts (static), the product mark's
pixel format, and, when Chromium is installed, the offline page's and the splash page's behaviour in a
real browser under the served content-security policy.

Run: tests/e2e/pages/check_pages.py   (exit status 0 when every check passes)
"""

import html
import html.parser
import http.server
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent.parent
SRC = ROOT / "src"
sys.path.insert(0, str(HERE))
import served_copy  # noqa: E402


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    @property
    def classes(self):
        return (self.attrs.get("class") or "").split()

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def elements(self):
        return [c for c in self.children if isinstance(c, Node)]

    def walk(self):
        for c in self.elements():
            yield c
            yield from c.walk()

    def find(self, pred):
        return [n for n in self.walk() if pred(n)]


class TreeBuilder(html.parser.HTMLParser):
    VOID = {"meta", "link", "img", "br", "input"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.cur = self.root
        self.comments = []

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.cur)
        self.cur.children.append(node)
        if tag not in self.VOID:
            self.cur = node

    def handle_startendtag(self, tag, attrs):
        self.cur.children.append(Node(tag, attrs, self.cur))

    def handle_endtag(self, tag):
        if tag in self.VOID:
            return
        assert self.cur.tag == tag, f"</{tag}> closes <{self.cur.tag}>"
        self.cur = self.cur.parent

    def handle_data(self, data):
        self.cur.children.append(data)

    def handle_comment(self, data):
        self.comments.append((self.cur.tag, data))


def parse(name):
    text = (SRC / name).read_text(encoding="utf-8")
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    return text, builder


def squash(s):
    return re.sub(r"\s+", " ", s).strip()


class CommonPageRules(unittest.TestCase):
    def test_every_page_is_self_contained(self):
        for name in ("splashscreen.html", "loading.html", "error.html"):
            with self.subTest(page=name):
                text, b = parse(name)
                html_el = b.root.find(lambda n: n.tag == "html")[0]
                self.assertEqual(html_el.attrs.get("lang"), "en")
                self.assertEqual([m.attrs.get("charset") for m in b.root.find(lambda n: "charset" in n.attrs)],
                                 ["UTF-8"])
                links = b.root.find(lambda n: n.tag == "link")
                self.assertEqual([(l.attrs["rel"], l.attrs["href"]) for l in links],
                                 [("stylesheet", "assets/brand.css")])
                styles = b.root.find(lambda n: n.tag == "style")
                self.assertEqual(len(styles), 1)
                self.assertEqual(styles[0].parent.tag, "head")
                self.assertNotIn("nonce", styles[0].attrs)  # the packer adds it
                for n in b.root.walk():
                    for attr in ("src", "href"):
                        if attr in n.attrs:
                            self.assertIn(n.attrs[attr], ("assets/brand.css", "assets/logo.png"))
                self.assertNotRegex(text, r"(?i)(https?:)?//[a-z]")  # nothing from outside the local scheme
                body = b.root.find(lambda n: n.tag == "body")[0]
                self.assertEqual(body.classes, ["kv-noselect"])
                for script in b.root.find(lambda n: n.tag == "script"):
                    self.assertEqual(script.attrs, {})  # inline, no nonce: admitted by hash
                    self.assertIs(script.parent, body)
                    self.assertIs(body.elements()[-1], script)

    def test_texts_use_real_unicode_punctuation(self):
        for name in ("splashscreen.html", "error.html"):
            text = (SRC / name).read_text(encoding="utf-8")
            self.assertNotIn("...", text)
            self.assertNotRegex(text, r"&(hellip|mdash|middot|#\d+);")


class SplashPage(unittest.TestCase):
    def setUp(self):
        self.text, self.b = parse("splashscreen.html")

    def test_structure(self):
        b = self.b
        self.assertEqual(b.root.find(lambda n: n.tag == "title")[0].text(), "Kestrova AI")
        compat = b.root.find(lambda n: n.attrs.get("http-equiv") == "X-UA-Compatible")
        self.assertEqual([c.attrs["content"] for c in compat], ["IE=edge"])
        body = b.root.find(lambda n: n.tag == "body")[0]
        self.assertEqual([e.tag for e in body.elements()], ["div", "script"])
        card = body.elements()[0]
        self.assertEqual(card.classes, ["kv-splash-card"])
        parts = card.elements()
        self.assertEqual([p.classes for p in parts],
                         [["kv-checker-wrap"], ["kv-logo-stage", "kv-logo-pop"], ["kv-wordmark", "kv-fade-up", "kv-d1"],
                          ["kv-tagline", "kv-fade-up", "kv-d2"], ["kv-fade-up", "kv-d3"]])
        rows = parts[0].elements()
        self.assertEqual([r.classes for r in rows], [["kv-checker-row", "row-1"], ["kv-checker-row", "row-2"]])
        for r in rows:
            self.assertEqual([s.tag for s in r.elements()], ["span"] * 10)
            self.assertEqual(squash(r.text()), "")
        stage = parts[1].elements()
        self.assertEqual([(s.tag, s.classes) for s in stage],
                         [("div", ["kv-pulse-ring"]), ("div", ["kv-pulse-ring", "kv-delay"]), ("img", [])])
        self.assertEqual((stage[2].attrs["src"], stage[2].attrs["alt"]), ("assets/logo.png", "Kestrova AI"))
        word = parts[2]
        self.assertEqual(word.children[0], "Kestrova")
        self.assertEqual((word.children[1].tag, word.children[1].text()), ("span", " AI"))
        self.assertTrue(squash(parts[3].text()))
        group = parts[4].elements()
        self.assertEqual([g.classes for g in group], [["kv-bar-track"], ["kv-status"]])
        self.assertEqual([f.classes for f in group[0].elements()], [["kv-bar-fill"]])
        self.assertEqual(group[1].attrs.get("id"), "kv-status")
        self.assertEqual(group[1].text(), "Starting up…")
        style = squash(parts[4].attrs.get("style", "")).replace(" ", "")
        for decl in ("display:flex", "flex-direction:column", "align-items:center", "gap:10px", "margin-top:6px"):
            self.assertIn(decl, style)

    def test_ticker_messages(self):
        script = self.b.root.find(lambda n: n.tag == "script")[0].text()
        self.assertIn('["Starting up…", "Warming up the analytics engine…", "Connecting to Kestrova AI…"]', script)
        self.assertNotIn("__KESTROVA__", script)  # the splash page never calls the shell
        style = self.b.root.find(lambda n: n.tag == "style")[0].text()
        status_rule = re.search(r"\.kv-status\s*\{([^}]*)\}", style).group(1)
        self.assertNotIn("transition", status_rule)


class OfflinePage(unittest.TestCase):
    def setUp(self):
        self.text, self.b = parse("error.html")

    def by_id(self, i):
        found = self.b.root.find(lambda n: n.attrs.get("id") == i)
        self.assertEqual(len(found), 1, i)
        return found[0]

    def test_structure_and_texts(self):
        b = self.b
        self.assertEqual(b.root.find(lambda n: n.tag == "title")[0].text(), "Kestrova AI — Offline")
        body = b.root.find(lambda n: n.tag == "body")[0]
        self.assertEqual([e.tag for e in body.elements()], ["div", "script"])
        card = self.by_id("kv-card")
        self.assertEqual(card.classes, ["kv-card", "kv-fade-up"])
        self.assertEqual([(e.tag, e.classes) for e in card.elements()],
                         [("div", ["kv-icon-badge"]), ("h1", []), ("p", []), ("div", ["kv-actions"]),
                          ("div", ["kv-brandmark"])])
        badge, h1, p, actions, brand = card.elements()
        signal = badge.elements()
        self.assertEqual([s.classes for s in signal], [["kv-signal"]])
        self.assertEqual([s.tag for s in signal[0].elements()], ["span"] * 4)
        self.assertEqual(h1.text(), "Unable to connect to Kestrova AI")
        self.assertEqual(squash(p.text()), "This app needs an internet connection to reach @APP_DOMAIN@. "
                                           "Check your Wi-Fi or network cable, then try again.")
        bold = [n for n in b.root.walk() if n.tag in ("b", "strong")]
        self.assertEqual([(n.parent is p, n.text()) for n in bold], [(True, "@APP_DOMAIN@")])
        self.assertEqual(self.text.count("@APP_DOMAIN@"), 1)
        retry, status, hint = actions.elements()
        self.assertEqual((retry.tag, retry.classes, retry.attrs.get("id")), ("button", ["kv-btn"], "kv-retry"))
        self.assertEqual([(s.tag, s.classes, s.text()) for s in retry.elements()],
                         [("span", ["kv-spin-icon"], ""), ("span", ["kv-btn-label"], "Retry")])
        self.assertEqual((status.classes, status.attrs.get("id"), status.text()), (["kv-status-line"], "kv-status", ""))
        self.assertEqual(hint.classes, ["kv-hint"])
        self.assertEqual(hint.children[0], "Kestrova AI Desktop · v")
        self.assertEqual(hint.children[1].attrs.get("id"), "kv-version")
        self.assertEqual(hint.children[1].text(), "1.0.0")
        img, label = brand.elements()
        self.assertEqual((img.tag, img.attrs["src"], img.attrs["alt"]), ("img", "assets/logo.png", ""))
        self.assertEqual((label.tag, label.text()), ("span", "Kestrova AI"))

    def test_script_uses_only_the_page_api(self):
        script = self.b.root.find(lambda n: n.tag == "script")[0].text()
        self.assertIn("window.__KESTROVA__", script)
        self.assertEqual(sorted(set(re.findall(r'call\("([a-z_]+)"\)', script))),
                         ["app_version", "check_connectivity_and_load"])
        self.assertNotRegex(script, r"\b(fetch|XMLHttpRequest|innerHTML)\b")


class LoadingPage(unittest.TestCase):
    def test_structure(self):
        text, b = parse("loading.html")
        self.assertEqual(b.root.find(lambda n: n.tag == "title")[0].text(), "Kestrova AI")
        self.assertEqual(b.root.find(lambda n: n.tag == "script"), [])
        body = b.root.find(lambda n: n.tag == "body")[0]
        self.assertEqual([e.classes for e in body.elements()], [["kv-wrap"]])
        self.assertEqual([tag for tag, _ in b.comments], ["body"])
        stage, dots = body.elements()[0].elements()
        self.assertEqual(stage.classes, ["kv-logo-stage", "kv-logo-pop"])
        self.assertRegex(stage.attrs.get("style", ""), r"width:\s*96px;\s*height:\s*96px")
        img = stage.elements()[0]
        self.assertEqual((img.attrs["src"], img.attrs["alt"]), ("assets/logo.png", "Kestrova AI"))
        self.assertRegex(img.attrs.get("style", ""), r"width:\s*80px;\s*height:\s*80px")
        self.assertEqual(dots.classes, ["kv-dots"])
        self.assertEqual([s.tag for s in dots.elements()], ["span"] * 4)
        style = b.root.find(lambda n: n.tag == "style")[0].text()
        self.assertNotIn("kv-logo-stage", style)  # the mark shows at its own size when served
        self.assertRegex(style, r"\.kv-shutter svg circle\s*\{\s*stroke:\s*var\(--kv-green-bright\)")


class BrandStylesheet(unittest.TestCase):
    css = (SRC / "assets" / "brand.css").read_text(encoding="utf-8")

    def test_palette(self):
        palette = dict(re.findall(r"(--kv-[a-z-]+):\s*([^;]+);", self.css.split("}")[0]))
        self.assertEqual(palette, {
            "--kv-green-deep": "#0d3b24", "--kv-green": "#146c3a", "--kv-green-bright": "#2fbf5c",
            "--kv-green-light": "#6fe39a", "--kv-ink": "#17140f", "--kv-brown": "#4a2f22",
            "--kv-white": "#ffffff", "--kv-fog": "#f4f7f5", "--kv-shadow": "rgba(13, 59, 36, 0.25)"})
        self.assertEqual(self.css.count("--kv-green-light"), 1)  # declared, used by no rule

    def test_font_list_order(self):
        self.assertIn('font-family: "Segoe UI", -apple-system, BlinkMacSystemFont, Roboto, Arial, sans-serif;',
                      self.css)

    def test_keyframes_and_shake_order(self):
        names = re.findall(r"@keyframes ([a-z-]+)", self.css)
        self.assertEqual(sorted(names), sorted(["kv-sweep", "kv-logo-pop", "kv-spin", "kv-pulse", "kv-bounce",
                                                "kv-fade-up", "kv-bar-slide", "kv-shake", "kv-signal-fade"]))
        self.assertLess(self.css.index(".kv-fade-up {"), self.css.index(".kv-shake {"))
        self.assertIn(".kv-shutter {", self.css)


def png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG into (width, height, rows of bytes)."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    w, h, depth, ctype, _, _, interlace = ihdr
    assert (depth, ctype, interlace) == (8, 6, 0), ihdr
    raw, stride, rows, prev = zlib.decompress(idat), w * 4, [], bytearray(w * 4)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, rows


class ProductMark(unittest.TestCase):
    def test_logo_is_square_opaque_rgba(self):
        w, h, rows = png_rgba(SRC / "assets" / "logo.png")
        self.assertEqual((w, h), (512, 512))
        self.assertTrue(all(row[3::4] == b"\xff" * w for row in rows))
        corner = rows[0][:3]
        self.assertGreater(min(corner), 240)  # near-white ground


def chromium():
    # The real shell's behaviour is covered by the end-to-end tests; these browser previews are for
    # working on the pages, and CTest runs only the static checks (KV_PAGES_STATIC_ONLY).
    if os.environ.get("KV_PAGES_STATIC_ONLY"):
        return None
    return shutil.which("chromium") or shutil.which("chromium-browser")


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@unittest.skipUnless(chromium(), "chromium is not installed")
class InBrowser(unittest.TestCase):
    """The pages as served (policy with a style nonce and script hashes), driven in headless Chromium."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = pathlib.Path(cls.tmp.name)
        served_copy.write_served_copy(SRC, root)
        shutil.copy(HERE / "fake_bridge.js", root / "fake_bridge.js")

        # Test copies: the fake page API at the start of the head, and the driver inline just before the
        # page's own script, so that the driver's clock starts together with the page's. Their policies are
        # built after the insertion, so the driver is admitted by its hash like the page's script.
        def test_copy(src, out, driver, head="", style=""):
            text = (SRC / src).read_text(encoding="utf-8")
            if style:
                text = text.replace("</style>", style + "\n    </style>", 1)
            if head:
                text = text.replace("<title>", head + "\n    <title>", 1)
            i = text.rindex("<script>")
            text = text[:i] + "<script>" + (HERE / driver).read_text(encoding="utf-8") + "</script>\n" + text[i:]
            (root / out).write_text(served_copy.served_text(text), encoding="utf-8")

        # Headless virtual time does not run CSS transitions; without them the status colour is final at once.
        test_copy("error.html", "error-test.html", "offline_driver.js", '<script src="fake_bridge.js"></script>',
                  "* { transition: none !important; }")
        test_copy("splashscreen.html", "splash-test.html", "splash_driver.js")
        handler = lambda *a, **k: Quiet(*a, directory=str(root), **k)  # noqa: E731
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.tmp.cleanup()

    def dump(self, page, size, budget):
        url = f"http://127.0.0.1:{self.server.server_address[1]}/{page}"
        out = subprocess.run([chromium(), "--headless", "--no-sandbox", "--disable-gpu", f"--window-size={size}",
                              f"--virtual-time-budget={budget}", "--dump-dom", url],
                             capture_output=True, text=True, timeout=120)
        # The last occurrence: the drivers' own source, inline in the page, mentions the element too.
        start = out.stdout.rfind('<pre id="kv-test-result">')
        self.assertGreaterEqual(start, 0, out.stdout[-2000:])
        found = re.match(r'<pre id="kv-test-result">(.*?)</pre>', out.stdout[start:], re.S)
        return json.loads(html.unescape(found.group(1)))

    def test_offline_page_retry_outcomes(self):
        failure_modes = ["false", "zero", "reject", "throw", "none", "nocore"]
        for mode in ["ok", *failure_modes]:
            with self.subTest(mode=mode):
                log = self.dump(f"error-test.html?mode={mode}", "1024,640", 8000)
                first = log["initial"]
                self.assertEqual((first["label"], first["status"], first["version"]), ("Retry", "", "1.0.0"))
                self.assertEqual(first["statusHeight"], 16)
                self.assertLessEqual(first["cardBottom"], 640)
                self.assertLessEqual(first["scrollHeight"], 640)
                self.assertEqual(log["loaded"]["version"], "2.3.4" if mode == "ok" else "1.0.0")
                self.assertEqual(log["loaded"]["checkCalls"], 0)
                for n, r in enumerate(log["rounds"], 1):
                    c, d, s = r["checking"], r["done"], r["settled"]
                    self.assertEqual((c["label"], c["disabled"], c["status"], c["statusClass"]),
                                     ("Checking…", True, "", "kv-status-line"))
                    self.assertNotEqual(c["spinner"], "none")
                    self.assertIn("kv-loading", c["buttonClass"].split())
                    self.assertEqual(c["labelOpacity"], "0.85")
                    self.assertEqual((d["label"], d["disabled"], d["spinner"], d["buttonClass"]),
                                     ("Retry", False, "none", "kv-btn"))
                    self.assertNotIn("secret detail", d["bodyText"])
                    expected_calls = 0 if mode in ("none", "nocore") else n  # the second click was ignored
                    self.assertEqual(d["checkCalls"], expected_calls)
                    if mode == "ok":
                        self.assertEqual((d["status"], d["statusClass"]),
                                         ("Connected — loading Kestrova AI…", "kv-status-line ok"))
                        self.assertEqual(d["shakes"], 0)
                        self.assertEqual(s["statusColor"], "rgb(20, 108, 58)")
                    else:
                        self.assertEqual((d["status"], d["statusClass"]),
                                         ("Still unable to reach Kestrova AI.", "kv-status-line fail"))
                        self.assertEqual(s["statusColor"], "rgb(181, 80, 47)")
                        self.assertEqual(d["shakes"], n, log)  # one shake per failure, also on repeats

    def test_splash_ticker_timeline(self):
        samples = self.dump("splash-test.html", "460,460", 8000)
        m = ["Starting up…", "Warming up the analytics engine…", "Connecting to Kestrova AI…"]
        # Ticker events: hide at 1400, 2800, 4200, 5600 ms; the next text 200 ms after each hide. Headless
        # virtual time does not run CSS transitions, so the check reads the values the ticker sets.
        fade = "opacity 250ms ease"
        expected = [  # (time, text, opacity set by the ticker, transition set by the ticker)
            (1200, m[0], "", ""),
            (1500, m[0], "0", ""),  # the first hide is instant: no transition yet
            (2300, m[1], "1", fade),
            (2900, m[1], "0", fade),  # later hides fade out
            (3500, m[2], "1", fade),
            (4300, m[2], "0", fade),
            (5000, m[0], "1", fade),  # wraps round to the first message
            (6500, m[1], "1", fade),
        ]
        self.assertEqual([s["t"] for s in samples], [e[0] for e in expected])
        for s, (t, text, opacity, transition) in zip(samples, expected):
            with self.subTest(t=t):
                self.assertEqual((s["text"], s["set"]), (text, opacity))
                self.assertIn(s["transition"], (transition, transition.replace(" ease", "")))
        self.assertEqual(samples[1]["opacity"], 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
