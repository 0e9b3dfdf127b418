"""Loading the service behind the splash window: the minimum splash time, the choice between the live
service and the offline page, the one-time reveal, and the command bridge's refusal of the service."""
import json
import os
import re
import signal
import subprocess
import time
import unittest

from bed import Bed, wait_for
from control import ControlledShell

BED = None
TITLE = "Kestrova AI"
ORIGIN = "https://app.kestrova.test/"
OFFLINE = "kestrova://localhost/error.html"


def setUpModule():
    global BED
    BED = Bed(screen="1600x1000x24")


def tearDownModule():
    BED.close()


def requests(method=None, path=None):
    return [r for r in BED.service.log()
            if (method is None or r["method"] == method) and (path is None or r["path"] == path)]


def active_window():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=BED.x_env, capture_output=True,
                         text=True).stdout
    found = re.search(r"0x[0-9a-f]+", out)
    return int(found.group(0), 16) if found else None


class RevealTest(unittest.TestCase):
    def setUp(self):
        BED.service.clear()

    def tearDown(self):
        BED.service.scenario("ok")

    def start_and_wait_for_reveal(self, timeout=15):
        shell = ControlledShell(BED)
        self.addCleanup(shell.kill)
        main = shell.wait_window(TITLE, timeout=timeout, predicate=lambda w: w["width"] == 1280)
        self.assertTrue(wait_for(lambda: len(shell.windows()) == 1), "the splash window did not close")
        return shell, main

    def test_reachable_service_opens_after_the_minimum_splash_time_and_is_revealed_focused(self):
        BED.service.scenario("ok")
        shell, main = self.start_and_wait_for_reveal()
        self.assertEqual(shell.url("main"), ORIGIN)
        [probe] = requests("HEAD", "/")
        [load] = requests("GET", "/")
        # The 900 ms wait, measured from the probe's arrival (which itself comes a TLS handshake after the
        # wait began); without the wait the page would follow the probe's answer within a few hundred ms.
        self.assertGreaterEqual(load["t"] - probe["t"], 0.75)
        self.assertTrue(wait_for(lambda: active_window() == main["id"]), "the main window has no focus")
        self.assertEqual(shell.stderr_text(), "")

    def test_probe_answered_404_still_loads_the_service(self):
        BED.service.scenario({"rules": {"HEAD /": "status:404"}})
        shell, _ = self.start_and_wait_for_reveal()
        self.assertEqual(shell.url("main"), ORIGIN)
        self.assertEqual(len(requests("GET", "/")), 1)

    def test_unreachable_service_opens_the_offline_page(self):
        for scenario, deadline in (({"rules": {"HEAD /": "status:503"}}, 15), ("hang", 20)):
            with self.subTest(scenario=scenario):
                BED.service.scenario(scenario)
                BED.service.clear()
                shell, _ = self.start_and_wait_for_reveal(timeout=deadline)
                self.assertEqual(shell.url("main"), OFFLINE)
                self.assertEqual(requests("GET"), [])  # the service's page was never asked for
                heading = shell.eval("main", "return document.querySelector('h1').textContent")
                self.assertTrue(heading, "the offline page has no heading")
                shell.kill()

    def test_a_page_that_never_finishes_loading_keeps_the_splash(self):
        page = '<!doctype html><title>slow</title><img src="/never.png">'
        BED.service.scenario({"rules": {"GET /": {"status": 200, "headers": {"Content-Type": "text/html"},
                                                  "body": page}, "GET /never.png": "hang"}})
        shell = ControlledShell(BED)
        self.addCleanup(shell.kill)
        BED.service.wait_request("/never.png", timeout=15)
        time.sleep(2.0)
        self.assertEqual([w["width"] for w in shell.windows()], [460])  # only the splash is on screen
        self.assertEqual(shell.url("main"), ORIGIN)


PAGE_CALLING_THE_SHELL = """<!doctype html><meta charset="utf-8"><title>service</title><script>
const api = window.__KESTROVA__;
const send = (answer) => fetch("/__report", {method: "POST", body: JSON.stringify(answer)});
Promise.all(["app_version", "check_connectivity_and_load"].map((name) =>
  api.core.invoke(name).then((value) => ({value}), (error) => ({error: String(error)}))))
  .then((answers) => send({hasApi: true, answers}));
</script>"""


def web_processes(pid):
    """The WebKit web processes started by the shell process `pid` (its descendants by that name)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            parents[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), name)

    def descends(p):
        while p in parents and p != pid:
            p = parents[p][0]
        return p == pid

    return [p for p, (_, name) in parents.items() if name.startswith("WebKitWebProces") and descends(p)]


class CrashTest(unittest.TestCase):
    def test_a_crashed_page_is_reloaded_but_not_in_a_loop(self):
        BED.service.scenario("ok")
        BED.service.clear()
        shell = ControlledShell(BED)
        self.addCleanup(shell.kill)
        shell.wait_window(TITLE, timeout=15, predicate=lambda w: w["width"] == 1280)
        self.assertTrue(wait_for(lambda: len(shell.windows()) == 1), "the splash window did not close")
        loads = lambda: len(requests("GET", "/"))
        self.assertEqual(loads(), 1)
        for pid in web_processes(shell.proc.pid):
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(wait_for(lambda: loads() == 2, 15), "the crashed page was not reloaded")
        # A second crash right away (the page keeps crashing the engine) is left alone.
        self.assertTrue(wait_for(lambda: web_processes(shell.proc.pid), 10))
        for pid in web_processes(shell.proc.pid):
            os.kill(pid, signal.SIGKILL)
        time.sleep(2.0)
        self.assertEqual(loads(), 2)
        self.assertIsNone(shell.proc.poll())
        self.assertEqual(len(shell.windows()), 1)


class BridgeTest(unittest.TestCase):
    def test_the_service_may_call_no_shell_command(self):
        BED.service.scenario({"rules": {"GET /": {"status": 200, "headers": {"Content-Type": "text/html"},
                                                  "body": PAGE_CALLING_THE_SHELL}}})
        BED.service.clear()
        shell = ControlledShell(BED)
        self.addCleanup(shell.kill)
        [report] = BED.service.wait_request("/__report", timeout=15)
        self.assertEqual(json.loads(report["body"]), {"hasApi": True, "answers": [
            {"error": "Command app_version not allowed by ACL"},
            {"error": "Command check_connectivity_and_load not allowed by ACL"}]})
        self.assertEqual(len(requests("HEAD", "/")), 1)  # the refused retry probed nothing

    def test_a_local_page_reaches_the_shells_commands_and_unknown_ones_fail(self):
        BED.service.scenario({"rules": {"HEAD /": "status:503"}})
        shell = ControlledShell(BED)
        self.addCleanup(shell.kill)
        shell.wait_window(TITLE, timeout=15, predicate=lambda w: w["width"] == 1280)
        self.assertEqual(shell.url("main"), OFFLINE)
        # Speaks the bridge's DOM protocol from a private world of the offline page, as its own script does.
        answers = shell.eval("main", CALL_THROUGH_THE_RELAY % json.dumps(
            ["app_version", "nope", "plugin:window|set_title"]))
        self.assertEqual(answers, [
            {"ok": True, "json": '"1.0.0"'},
            {"ok": False, "error": "Command nope not found"},
            {"ok": False, "error": "Command plugin:window|set_title not allowed by ACL"}])


CALL_THROUGH_THE_RELAY = """
const call = (name, index) => new Promise((resolve) => {
  const id = 1000000 + index;
  const listener = (event) => {
    const reply = JSON.parse(event.detail);
    if (reply.id !== id) return;
    document.removeEventListener("kestrova-bridge-response", listener);
    delete reply.id;
    resolve(reply);
  };
  document.addEventListener("kestrova-bridge-response", listener);
  document.dispatchEvent(new CustomEvent("kestrova-bridge-request",
      {detail: JSON.stringify({id, name, args: "{}"})}));
});
return await Promise.all(%s.map(call));
"""


if __name__ == "__main__":
    unittest.main()
