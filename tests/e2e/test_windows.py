"""Start-up and the window set: the splash window, the hidden main window, the build failures and the
process's end, on a real X server with a window manager."""
import os
import re
import subprocess
import time
import unittest

from bed import Bed, wait_for

BED = None
TITLE = "Kestrova AI"
SCREEN = (1600, 1000)  # roomy enough for the 1280 x 800 main window and its frame


def setUpModule():
    global BED
    BED = Bed(screen="%dx%dx24" % SCREEN)


def tearDownModule():
    BED.close()


def xprop(*args):
    return subprocess.run(["xprop", *args], env=BED.x_env, capture_output=True, text=True).stdout


def stacking_order():
    """Client windows from bottom to top, as the window manager stacks them."""
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", xprop("-root", "_NET_CLIENT_LIST_STACKING"))]


def stdout_of(shell):
    with open(shell._stderr_path[: -len(".stderr")] + ".stdout") as f:
        return f.read()


def close_window(window_id):
    subprocess.run(["wmctrl", "-i", "-c", hex(window_id)], env=BED.x_env, check=True)


class SplashWindowTest(unittest.TestCase):
    def setUp(self):
        BED.service.scenario("hang")  # the probe waits out its deadline: the splash stays up meanwhile

    def tearDown(self):
        BED.service.scenario("ok")

    def test_splash_is_mapped_at_once_undecorated_above_with_a_taskbar_entry(self):
        other = BED.launch([os.environ["KV_BED_WINDOW"], "normal window"])
        other_window = other.wait_window("normal window")
        shell = BED.start_shell()
        try:
            splash = shell.wait_window(TITLE, predicate=lambda w: w["above"])
            self.assertEqual((splash["width"], splash["height"]), (460, 460))
            self.assertFalse(splash["decorated"])
            self.assertFalse(splash["skip_taskbar"])
            # Centred on the screen.
            self.assertEqual((splash["x"], splash["y"]), ((SCREEN[0] - 460) // 2, (SCREEN[1] - 460) // 2))
            # Raising the normal window leaves the splash window above it.
            subprocess.run(["wmctrl", "-i", "-a", hex(other_window["id"])], env=BED.x_env, check=True)
            time.sleep(0.3)
            order = stacking_order()
            self.assertGreater(order.index(splash["id"]), order.index(other_window["id"]))
            self.assertEqual(shell.stderr_text(), "")
        finally:
            shell.kill()
            other.kill()

    def test_two_starts_are_two_processes(self):
        first = BED.start_shell()
        second = BED.start_shell()
        try:
            a = first.wait_window(TITLE)
            b = second.wait_window(TITLE)
            self.assertNotEqual(a["id"], b["id"])
            self.assertIsNone(first.proc.poll())
            self.assertIsNone(second.proc.poll())
        finally:
            first.kill()
            second.kill()


class MainWindowTest(unittest.TestCase):
    def setUp(self):
        BED.service.scenario("hang")  # a page that never finishes loading: no reveal shows the window

    def tearDown(self):
        BED.service.scenario("ok")

    def test_main_window_is_built_hidden_at_1280x800_and_cannot_shrink_below_1024x640(self):
        shell = BED.start_shell(hook="open-main=https://app.kestrova.test/;show-main-after=1500")
        try:
            self.assertTrue(wait_for(lambda: "main-built" in stdout_of(shell)), stdout_of(shell))
            # Built, but hidden: only the splash window is mapped.
            self.assertEqual([w["width"] for w in shell.windows()], [460])
            main = shell.wait_window(TITLE, predicate=lambda w: w["width"] != 460)
            self.assertIn("main-shown", stdout_of(shell))
            self.assertEqual((main["width"], main["height"]), (1280, 800))
            self.assertTrue(main["decorated"])
            hints = xprop("-id", str(main["id"]), "WM_NORMAL_HINTS")
            self.assertIn("minimum size: 1024 by 640", hints)
            subprocess.run(["xdotool", "windowsize", str(main["id"]), "600", "400"], env=BED.x_env, check=True)
            time.sleep(0.5)
            shrunk = BED.window_info(main["id"])
            self.assertGreaterEqual((shrunk["width"], shrunk["height"]), (1024, 640))
            self.assertEqual(shell.stderr_text(), "")
        finally:
            shell.kill()

    def test_main_window_build_failure_is_reported_and_the_splash_stays(self):
        shell = BED.start_shell(hook="open-main=https://[not-a-host")
        try:
            self.assertTrue(wait_for(lambda: shell.stderr_text()), "nothing on stderr")
            self.assertTrue(shell.stderr_text().startswith("Failed to build main window: "), shell.stderr_text())
            self.assertEqual(shell.stderr_text().count("\n"), 1)
            time.sleep(1.0)
            self.assertIsNone(shell.proc.poll(), "the process ended after the failure")
            self.assertEqual([w["width"] for w in shell.windows()], [460])
        finally:
            shell.kill()


class LifecycleTest(unittest.TestCase):
    def test_closing_the_last_window_ends_the_process_with_status_0_and_nothing_on_stderr(self):
        BED.service.scenario("ok")
        shell = BED.start_shell()
        main = shell.wait_window(TITLE, timeout=15, predicate=lambda w: w["width"] == 1280)
        self.assertTrue(wait_for(lambda: len(shell.windows()) == 1), shell.windows())  # the splash has closed
        close_window(main["id"])
        self.assertEqual(shell.wait(10), 0)
        self.assertEqual(shell.stderr_text(), "")
        # The web view's data and cache live in app-private folders named by the identifier.
        for root in ("XDG_DATA_HOME", "XDG_CACHE_HOME"):
            self.assertTrue(os.path.isdir(os.path.join(BED.desktop_env[root], "ai.kestrova.desktop")), root)

    def test_without_a_display_the_fixed_message_and_no_network_traffic(self):
        BED.service.clear()
        shell = BED.start_shell(env={"DISPLAY": "", "WAYLAND_DISPLAY": ""})
        status = shell.wait(10)
        self.assertNotEqual(status, 0)
        self.assertRegex(shell.stderr_text(), r"^error while running Kestrova AI desktop application: .+\n$")
        self.assertEqual(BED.service.log(), [])

    def test_a_splash_window_that_cannot_be_built_ends_start_up_before_any_traffic(self):
        BED.service.clear()
        shell = BED.start_shell(hook="fail-splash")
        status = shell.wait(10)
        self.assertNotEqual(status, 0)
        self.assertIn("splashscreen", shell.stderr_text())
        self.assertEqual(BED.service.log(), [])


if __name__ == "__main__":
    unittest.main()
