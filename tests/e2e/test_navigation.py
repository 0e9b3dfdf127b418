"""The main window's navigation policy in the real engine: real clicks on a service page in the main window,
the hand-off to the desktop's default handler (the bed's recorder), third-party frames that stay in place,
scripted and redirected navigations caught by the response decision, and schemes that are never handed off.

Every page here reports to the service (POST /__report) with an id made once per page load, so "the main
window keeps its page" is seen as a later report, from a real click on the same page, carrying the same id.
"""
import json
import re
import subprocess
import time
import unittest

from bed import Bed, wait_for

BED = None
TIMEOUT = 15  # seconds; generous, the machine is shared
SCREEN = (1600, 1000)
SERVICE = "https://app.kestrova.test"
FOREIGN = "evil-kestrova.test"  # only ends with the service's domain text: another site
SUBDOMAIN = "other.kestrova.test"

# Every clickable element sits at a fixed place in the page (CSS px = window px), in a column on the left.
ROW = 44
BOX = (10, 10, 300, 36)  # x, y, width, height of the first row


def row_center(index, origin=(0, 0)):
    x, y, width, height = BOX
    return origin[0] + x + width // 2, origin[1] + y + index * ROW + height // 2


# Reports go to the host the page came from; each carries the page's per-load id and where it is.
REPORTER = """<script>
const loadId = Math.random().toString(36).slice(2);
const report = (data) => fetch("/__report", {method: "POST",
    body: JSON.stringify(Object.assign({id: loadId, href: location.href, top: window === window.top}, data))});
// Two frames after the load the page is laid out and painted: clicks land where the test aims. A page
// that navigates by script waits for `reported`: starting a navigation cancels the page's pending fetches.
const reported = new Promise((done) => addEventListener("load", () =>
    requestAnimationFrame(() => requestAnimationFrame(() => report({ready: true}).then(done)))));
</script>"""


def page(title, rows, extra=""):
    """A page whose rows are (html of one element) placed one under the other, ping button last."""
    x, y, width, height = BOX
    style = ("<style>body{margin:0;font:14px sans-serif}.row{position:absolute;left:%dpx;width:%dpx;height:%dpx;"
             "display:block;box-sizing:border-box;margin:0;padding:0;background:#ddd}"
             "form.row button,form.row input[type=submit]{width:100%%;height:100%%;margin:0}</style>" % (x, width, height))
    body = "".join(_place(row, y + i * ROW) for i, row in enumerate(rows))
    return ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title>%s%s</head><body>%s%s</body></html>"
            % (title, style, REPORTER, body, extra))


def _place(element, top):
    """Adds the row class and its top offset to the element's opening tag."""
    return re.sub(r"^<(\w+)", lambda m: '<%s class="row" style="top:%dpx"' % (m.group(1), top), element)


PING = '<button onclick="report({ping: true})">ping</button>'


def link(href, text="go", attrs=""):
    return '<a href="%s" %s>%s</a>' % (href, attrs, text)


def form(action, method="get", attrs=""):
    return ('<form action="%s" method="%s" %s><input type="hidden" name="q" value="hello world">'
            '<button type="submit">send</button></form>' % (action, method, attrs))


NAV_ROWS = [
    link("https://%s/clicked?a=1" % FOREIGN),                 # 0
    form("https://%s/get-form" % FOREIGN),                     # 1
    form("https://%s/post-form" % FOREIGN, "post"),            # 2
    link("https://%s/sub.html" % SUBDOMAIN),                   # 3
    link("smb://host/share"),                                  # 4
    link("file://server/x"),                                   # 5
    link("mailto:someone@example.org"),                        # 6
    form("https://%s/blank-form" % FOREIGN, "get", 'target="_blank"'),  # 7
    '<button onclick="window.open(\'https://%s/popup-click\')">open</button>' % FOREIGN,  # 8
    link("/go-away"),                                          # 9: the service redirects it to the foreign site
    PING,                                                      # 10
    link("tel:+15551234"),                                     # 11
    link("https://%s/blank-link" % FOREIGN, attrs='target="_blank"'),  # 12
]
NAV = {name: i for i, name in enumerate(
    ["link", "get", "post", "subdomain", "smb", "file", "mailto", "blank_form", "window_open", "redirect", "ping", "tel", "blank_link"])}

FRAME_ORIGIN = (400, 10)  # where the third-party frame sits in the top page
FRAME_PAGE = page("frame", [link("https://%s/frame-next.html" % FOREIGN),
                            form("https://%s/frame-post" % FOREIGN, "post"), PING])
FRAMED_PAGE = page("framed", [PING], extra=(
    '<iframe src="https://%s/frame.html" style="position:absolute;left:%dpx;top:%dpx;width:400px;height:300px;'
    'border:0"></iframe>' % (FOREIGN, FRAME_ORIGIN[0], FRAME_ORIGIN[1])))
SCRIPTED_PAGE = page("scripted", [PING], extra=(
    "<script>reported.then(() => setTimeout(() => { location.href = 'https://%s/x'; }, 300));"
    "</script>" % FOREIGN))
POPUP_PAGE = page("popup", [PING], extra="<script>window.open('https://%s/popup-script');</script>" % FOREIGN)
LANDING = page("landing", [PING])


def html(body):
    return {"status": 200, "headers": {"Content-Type": "text/html; charset=utf-8"}, "body": body}


SCENARIO = {"rules": {
    "GET /nav.html": html(page("nav", NAV_ROWS)),
    "GET /framed.html": html(FRAMED_PAGE),
    "GET /frame.html": html(FRAME_PAGE),
    "GET /frame-next.html": html(page("frame-next", [PING])),
    "POST /frame-post": html(page("frame-post", [PING])),
    "GET /scripted.html": html(SCRIPTED_PAGE),
    "GET /popup.html": html(POPUP_PAGE),
    "GET /sub.html": html(page("sub", [PING])),
    "GET /go-away": {"status": 302, "headers": {"Location": "https://%s/landed" % FOREIGN}, "body": ""},
    "GET /first-load-away": {"status": 302, "headers": {"Location": "https://%s/first" % FOREIGN}, "body": ""},
    "GET *": html(LANDING),
    "POST *": html(LANDING),
}}


def setUpModule():
    global BED
    BED = Bed(screen="%dx%dx24" % SCREEN)


def tearDownModule():
    BED.close()


def header(record, name):
    for key, value in record["headers"]:
        if key.lower() == name:
            return value
    return None


def requests_to(host):
    return [r for r in BED.service.log() if (header(r, "host") or "").split(":")[0] == host]


def window_colors(shot, window):
    """Number of distinct colours inside the window's client area on a screenshot."""
    geometry = "%dx%d+%d+%d" % (window["width"], window["height"], window["x"], window["y"])
    out = subprocess.run(["convert", shot, "-crop", geometry, "+repage", "-format", "%k", "info:"],
                         capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def reports():
    return [json.loads(r["body"]) for r in BED.service.log() if r["path"] == "/__report"]


class ShellPage:
    """The shell with its main window opened at a service page, ready for real clicks."""

    def __init__(self, test, path):
        self.test = test
        self.url = SERVICE + path
        self.shell = BED.start_shell(hook="open-main=" + self.url)
        test.addCleanup(self.shell.kill)
        self.ready = self.wait_report(lambda r: r.get("ready") and r["href"] == self.url and r["top"])
        self.id = self.ready["id"]
        # The reveal closes the splash window; then the main window is the only one and takes clicks.
        self.window = wait_for(lambda: [w for w in self.shell.windows() if w["width"] == 1280]
                               if len(self.shell.windows()) == 1 else None, TIMEOUT)
        test.assertTrue(self.window, "the main window was not revealed: %s" % self.shell.windows())
        self.window = self.window[0]

    def wait_report(self, match, timeout=20.0):
        found = wait_for(lambda: [r for r in reports() if match(r)], timeout)
        self.test.assertTrue(found, "no such report; reports: %s; stderr: %s" % (reports(), self.shell.stderr_text()))
        return found[-1]

    def click(self, x, y, button=1, key=None):
        held = (["keydown", key], ["keyup", key]) if key else ([], [])
        subprocess.run(["xdotool", "mousemove", "--window", str(self.window["id"]), str(x), str(y),
                        *held[0], "click", str(button), *held[1]], env=BED.x_env, check=True)

    def click_row(self, index, button=1, origin=(0, 0), key=None):
        self.click(*row_center(index, origin), button=button, key=key)

    def assert_kept(self, ping_row):
        """A real click on the page's ping button answers with the id of the load the test started with."""
        before = len([r for r in reports() if r.get("ping")])
        self.click_row(ping_row)
        found = wait_for(lambda: [r for r in reports() if r.get("ping")][before:], TIMEOUT)
        self.test.assertTrue(found, "the page did not answer; reports: %s" % reports())
        self.test.assertEqual((found[0]["id"], found[0]["href"], found[0]["top"]), (self.id, self.url, True))
        loads = [r for r in reports() if r.get("ready") and r["top"] and r["href"] == self.url]
        self.test.assertEqual(len(loads), 1, "the page loaded again")


class NavigationTest(unittest.TestCase):
    def setUp(self):
        BED.service.scenario(SCENARIO)
        BED.service.clear()
        self.handoffs_before = len(BED.handoffs())

    def new_handoffs(self):
        return BED.handoffs()[self.handoffs_before:]

    def wait_handoffs(self, n):
        BED.wait_handoffs(self.handoffs_before + n, timeout=15)
        return self.new_handoffs()

    def test_foreign_clicks_and_forms_in_the_top_page_are_handed_off_before_any_request(self):
        cases = [
            ("normal click", NAV["link"], 1, "https://%s/clicked?a=1" % FOREIGN),
            ("middle click", NAV["link"], 2, "https://%s/clicked?a=1" % FOREIGN),
            ("GET form", NAV["get"], 1, "https://%s/get-form?q=hello+world" % FOREIGN),
            ("POST form", NAV["post"], 1, "https://%s/post-form" % FOREIGN),
        ]
        for name, row, button, want in cases:
            with self.subTest(name):
                BED.service.clear()
                self.handoffs_before = len(BED.handoffs())
                shown = ShellPage(self, "/nav.html")
                shown.click_row(row, button=button)
                self.assertEqual(self.wait_handoffs(1), [want])
                shown.assert_kept(NAV["ping"])
                self.assertEqual(requests_to(FOREIGN), [])
                self.assertEqual(self.new_handoffs(), [want])
                shown.shell.kill()

    def test_a_service_subdomain_link_navigates_in_place(self):
        shown = ShellPage(self, "/nav.html")
        shown.click_row(NAV["subdomain"])
        landed = shown.wait_report(lambda r: r.get("ready") and r["href"] == "https://%s/sub.html" % SUBDOMAIN)
        self.assertTrue(landed["top"])
        self.assertNotEqual(landed["id"], shown.id)
        self.assertEqual(self.new_handoffs(), [])

    def test_a_third_party_frame_loads_and_its_link_and_form_stay_inside_it(self):
        for name, row, path, method in (("link", 0, "/frame-next.html", "GET"), ("POST form", 1, "/frame-post", "POST")):
            with self.subTest(name):
                BED.service.clear()
                shown = ShellPage(self, "/framed.html")
                frame = shown.wait_report(lambda r: r.get("ready") and not r["top"])
                self.assertEqual(frame["href"], "https://%s/frame.html" % FOREIGN)
                shown.click_row(row, origin=FRAME_ORIGIN)
                landed = shown.wait_report(lambda r: r.get("ready") and r["href"] == "https://%s%s" % (FOREIGN, path))
                self.assertFalse(landed["top"], "the frame's navigation took over the top page")
                [request] = [r for r in requests_to(FOREIGN) if r["path"] == path]
                self.assertEqual(request["method"], method)
                if method == "POST":
                    self.assertEqual(request["body"], "q=hello+world")
                shown.assert_kept(0)
                self.assertEqual(self.new_handoffs(), [])
                shown.shell.kill()

    def test_scripted_and_redirected_top_navigations_are_handed_off_and_the_page_stays(self):
        cases = [
            # (page, row to click or None, ping row, the hand-off, the one request the foreign site sees)
            ("script", "/scripted.html", None, 0, "https://%s/x" % FOREIGN, "/x"),
            ("redirect", "/nav.html", NAV["redirect"], NAV["ping"], "https://%s/landed" % FOREIGN, "/landed"),
        ]
        for name, path, row, ping, want, foreign_path in cases:
            with self.subTest(name):
                BED.service.clear()
                self.handoffs_before = len(BED.handoffs())
                shown = ShellPage(self, path)
                if row is not None:
                    shown.click_row(row)
                self.assertEqual(self.wait_handoffs(1), [want])
                shown.assert_kept(ping)
                # Only the response tells a top-frame document apart: the request has reached the site.
                self.assertEqual([r["path"] for r in requests_to(FOREIGN)], [foreign_path])
                self.assertEqual(self.new_handoffs(), [want])
                shown.shell.kill()

    def test_a_refused_first_load_still_reveals_the_main_window_without_an_error_page(self):
        shell = BED.start_shell(hook="open-main=%s/first-load-away" % SERVICE)
        self.addCleanup(shell.kill)
        self.assertEqual(self.wait_handoffs(1), ["https://%s/first" % FOREIGN])
        # Revealed: the splash window has closed and only the main window remains.
        main = wait_for(lambda: len(shell.windows()) == 1 and shell.windows()[0]["width"] == 1280, TIMEOUT)
        self.assertTrue(main, shell.windows())
        # No error page: the refused load leaves the window blank. An error page would be a document with
        # text, painted some frames later, so the window is looked at a few times over a second and a half.
        window = shell.windows()[0]
        for n in range(4):
            if n:
                time.sleep(0.5)
            shot = BED.screenshot("first-load-%d.png" % n)
            self.assertEqual(window_colors(shot, window), 1, "the main window shows something: " + shot)
        self.assertEqual(shell.stderr_text(), "")

    def test_new_window_requests_and_links_meant_for_a_new_window_open_nothing(self):
        def assert_no_new_window(shown):
            # Nothing to poll for: a new window would have been mapped within a second.
            time.sleep(1.0)
            self.assertEqual(len(shown.shell.windows()), 1, shown.shell.windows())

        shown = ShellPage(self, "/nav.html")
        shown.click_row(NAV["blank_form"])
        shown.click_row(NAV["blank_link"])
        # Ctrl or Shift asks for a new window; WebKitGTK itself would navigate the top frame in place.
        shown.click_row(NAV["link"], key="ctrl")
        shown.click_row(NAV["link"], key="shift")
        shown.click_row(NAV["subdomain"], key="ctrl")
        shown.click_row(NAV["window_open"])  # a real click: the script runs with a user gesture
        shown.assert_kept(NAV["ping"])
        assert_no_new_window(shown)
        shown.shell.kill()  # its window would cover the next one's
        script = ShellPage(self, "/popup.html")  # window.open while the page loads, without a gesture
        script.assert_kept(0)
        assert_no_new_window(script)
        self.assertEqual(self.new_handoffs(), [])
        self.assertEqual(requests_to(FOREIGN), [])
        self.assertEqual(requests_to(SUBDOMAIN), [])

    def test_other_schemes_are_never_handed_off_and_mail_links_open_the_mail_program(self):
        shown = ShellPage(self, "/nav.html")
        for name in ("smb", "file", "mailto", "tel"):
            with self.subTest(name):
                shown.click_row(NAV[name])
                shown.assert_kept(NAV["ping"])
        # The hand-off starts the recorder inside the decision, but the recorder writes a moment later.
        time.sleep(1.0)
        # smb: and file://server are refused outright; the host-less mailto: and tel: links stay in the
        # window by the policy, and the shell gives the click to the desktop's handler for them.
        self.assertEqual(self.new_handoffs(), ["mailto:someone@example.org", "tel:+15551234"])
        self.assertEqual(shown.shell.stderr_text(), "")


if __name__ == "__main__":
    unittest.main()
