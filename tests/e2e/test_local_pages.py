"""The local scheme in the real engine: the per-response policy admits the hashed inline script and the
nonce-bearing style element only, and web pages of other origins cannot reach the local scheme."""
import json
import time
import unittest

from bed import Bed

BED = None
LOCAL = "kestrova://localhost"


def setUpModule():
    global BED
    BED = Bed()


def tearDownModule():
    BED.close()


def reports():
    return [json.loads(r["body"]) for r in BED.service.log() if r["path"] == "/__report"]


class PagePolicyTest(unittest.TestCase):
    def setUp(self):
        BED.service.scenario("ok")
        BED.service.clear()

    def test_hash_admitted_script_runs_and_only_the_nonce_bearing_style_applies(self):
        shell = BED.start_shell(hook="open-main=%s/fixtures/csp-ok.html" % LOCAL)
        try:
            BED.service.wait_request("/__report", timeout=15)
            [report] = reports()
            self.assertEqual(report["page"], "ok")
            self.assertEqual(report["styled"], "rgb(0, 128, 0)")
            self.assertNotEqual(report["inline"], "rgb(255, 0, 0)")  # the style attribute is not applied
        finally:
            shell.kill()

    def test_script_changed_by_one_byte_without_a_new_hash_does_not_run(self):
        shell = BED.start_shell(hook="open-main=%s/fixtures/csp-tampered.html" % LOCAL)
        try:
            BED.service.wait_request("/__loaded", timeout=15)  # the page itself did load
            time.sleep(1.5)
            self.assertEqual(reports(), [])
        finally:
            shell.kill()


REMOTE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>remote</title></head><body>
<script>
const results = {};
const report = () => fetch("/__report", {method: "POST", body: JSON.stringify(results)});
const image = new Image();
const fetched = fetch("kestrova://localhost/error.html").then(r => r.text()).then(
  t => { results.fetch = "read " + t.length; }, e => { results.fetch = "refused"; });
const loaded = new Promise(done => {
  image.onload = () => { results.image = "loaded"; done(); };
  image.onerror = () => { results.image = "refused"; done(); };
  image.src = "kestrova://localhost/assets/logo.png";
});
Promise.all([fetched, loaded]).then(report);
</script></body></html>"""


class RemoteAccessTest(unittest.TestCase):
    def test_a_web_page_cannot_load_the_local_scheme(self):
        BED.service.scenario({"rules": {"GET /remote.html": {
            "status": 200, "headers": {"Content-Type": "text/html"}, "body": REMOTE_PAGE}}})
        BED.service.clear()
        shell = BED.start_shell(hook="open-main=https://app.kestrova.test/remote.html")
        try:
            BED.service.wait_request("/__report", timeout=15)
            self.assertEqual(reports(), [{"fetch": "refused", "image": "refused"}])
        finally:
            shell.kill()


if __name__ == "__main__":
    unittest.main()
