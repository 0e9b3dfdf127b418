"""The bed itself works: a display, the service by name over trusted TLS, the recording handler, and
the window queries the shell's tests rely on."""
import os
import ssl
import subprocess
import unittest
import urllib.request

from bed import Bed

BED = None


def setUpModule():
    global BED
    BED = Bed()


def tearDownModule():
    BED.close()


class BedTest(unittest.TestCase):
    def test_display_is_up(self):
        out = subprocess.run(["xwininfo", "-root"], env=BED.x_env, capture_output=True, text=True, check=True).stdout
        self.assertIn("Width: 1280", out)

    def test_service_answers_by_name_over_trusted_tls(self):
        BED.service.scenario({"rules": {"GET /hello": {"status": 200, "body": "hello"}}})
        BED.service.clear()
        # The system bundle inside the bed trusts the test CA, as WebKit will.
        out = subprocess.run(["curl", "-sS", "--noproxy", "*", BED.service.url("/hello")], capture_output=True,
                             text=True)
        self.assertEqual((out.returncode, out.stdout), (0, "hello"), out.stderr)
        context = ssl.create_default_context(cafile=os.path.join(os.environ["KV_BED_PKI"], "ca.pem"))
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                             urllib.request.HTTPSHandler(context=context))
        with opener.open(urllib.request.Request(BED.service.url("/__report"), data=b'{"seen": 1}')) as answer:
            self.assertEqual(answer.status, 204)
        report = BED.service.wait_request("/__report", timeout=5)
        self.assertEqual(report[0]["body"], '{"seen": 1}')
        self.assertEqual([(r["method"], r["path"]) for r in BED.service.log()],
                         [("GET", "/hello"), ("POST", "/__report")])

    def test_untrusted_certificate_fails(self):
        BED.service.scenario("tls:foreign")
        try:
            out = subprocess.run(["curl", "-sS", "--noproxy", "*", BED.service.url("/")], capture_output=True)
        finally:
            BED.service.scenario("ok")
        self.assertEqual(out.returncode, 60)  # peer certificate cannot be authenticated

    def test_other_names_do_not_resolve(self):
        out = subprocess.run(["curl", "-sS", "--noproxy", "*", "https://example.org/"], capture_output=True)
        self.assertEqual(out.returncode, 6)  # could not resolve host

    def test_recording_handler_receives_handoffs(self):
        before = len(BED.handoffs())
        urls = ["https://example.org/outside?x=1", "http://example.org/plain", "mailto:someone@example.org",
                "tel:+15550100"]
        for url in urls:
            subprocess.run(["gio", "open", url], env=BED.desktop_env, check=True, capture_output=True)
        self.assertEqual(BED.wait_handoffs(before + len(urls))[before:], urls)

    def test_windows_report_their_attributes(self):
        program = os.environ["KV_BED_WINDOW"]
        plain = BED.launch([program, "plain window"])
        splash = BED.launch([program, "splash window", "--undecorated", "--above", "--skip-taskbar"])
        try:
            p = plain.wait_window("plain window")
            s = splash.wait_window("splash window", predicate=lambda w: w["above"])
            self.assertEqual((p["decorated"], p["above"], p["skip_taskbar"]), (True, False, False))
            self.assertEqual((s["decorated"], s["above"], s["skip_taskbar"]), (False, True, True))
            self.assertEqual((p["width"], p["height"]), (320, 200))
            self.assertEqual(p["pid"], plain.proc.pid)
            self.assertEqual([w["title"] for w in splash.windows()], ["splash window"])
            shot = BED.screenshot("windows.png")
            self.assertGreater(BED.colors(shot), 2)
        finally:
            plain.kill()
            splash.kill()

    def test_window_manager_is_optional(self):
        program = os.environ["KV_BED_WINDOW"]
        bare = BED.launch([program, "bare window"], wm=False, compositor=False)
        try:
            w = bare.wait_window("bare window")
            self.assertIsNone(w["frame_extents"])
            self.assertFalse(BED._wm_running())
        finally:
            bare.kill()

    def test_shell_starts_on_the_bed(self):
        shell = BED.start_shell()
        try:
            window = shell.wait_window(timeout=20)
            self.assertEqual(window["pid"], shell.proc.pid)
        finally:
            shell.kill()


if __name__ == "__main__":
    unittest.main()
