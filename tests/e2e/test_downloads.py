"""Downloads from the main window in the real engine: attachments and types WebKit cannot show are saved
without a question into the desktop's download folder, under a name that never replaces an existing file,
and the main window keeps its page."""
import os
import shutil
import unittest

import test_navigation as nav
from bed import Bed, wait_for

BED = None
PING = 3
ATTACHMENT = "attachment; filename=\"report.txt\""
ROWS = [
    nav.link("/files/report"),    # 0: served as an attachment named report.txt
    nav.link("/files/data.bin"),  # 1: a type WebKit cannot show, no Content-Disposition
    '<a href="/files/plain.txt" download="renamed.txt">go</a>',  # 2: a page that names the download
    nav.PING,                     # 3
]


def scenario(report_body):
    return {"rules": {
        "GET /dl.html": nav.html(nav.page("downloads", ROWS)),
        "GET /files/report": {"status": 200, "body": report_body, "headers": {
            "Content-Type": "text/plain; charset=utf-8", "Content-Disposition": ATTACHMENT}},
        "GET /files/plain.txt": {"status": 200, "body": "plain text\n", "headers": {"Content-Type": "text/plain"}},
        "GET /files/data.bin": {"status": 200, "body": "\x01binary payload\x02",
                                "headers": {"Content-Type": "application/x-unknown-binary"}},
    }}


def setUpModule():
    global BED
    BED = Bed(screen="%dx%dx24" % nav.SCREEN)
    nav.BED = BED  # the page driver of the navigation tests runs on this module's bed


def tearDownModule():
    BED.close()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class DownloadTest(unittest.TestCase):
    def setUp(self):
        BED.service.scenario(scenario("first body\n"))
        BED.service.clear()
        self.home = BED.desktop_env["HOME"]
        self.user_dirs = os.path.join(BED.desktop_env["XDG_CONFIG_HOME"], "user-dirs.dirs")
        for folder in ("Downloads", "Fetched"):
            shutil.rmtree(os.path.join(self.home, folder), ignore_errors=True)
        self.addCleanup(lambda: os.path.exists(self.user_dirs) and os.remove(self.user_dirs))
        self.handoffs_before = len(BED.handoffs())

    def wait_file(self, path, content):
        """Waits until the file holds exactly `content` and WebKit's partial file is gone."""
        done = wait_for(lambda: os.path.exists(path) and read(path) == content and not [
            name for name in os.listdir(os.path.dirname(path)) if name.endswith(".wkdownload")], timeout=20)
        folder = os.path.dirname(path)
        self.assertTrue(done, "%s: %s" % (path, os.listdir(folder) if os.path.isdir(folder) else "no folder"))

    def test_an_attachment_is_saved_and_a_second_one_of_the_same_name_does_not_replace_it(self):
        shown = nav.ShellPage(self, "/dl.html")
        folder = os.path.join(self.home, "Downloads")  # the bed's desktop sets no XDG user folders
        first = os.path.join(folder, "report.txt")
        shown.click_row(0)
        self.wait_file(first, b"first body\n")
        shown.assert_kept(PING)

        BED.service.scenario(scenario("second body\n"))
        shown.click_row(0)
        self.wait_file(os.path.join(folder, "report (1).txt"), b"second body\n")
        self.assertEqual(read(first), b"first body\n")
        shown.assert_kept(PING)
        self.assertEqual(sorted(os.listdir(folder)), ["report (1).txt", "report.txt"])
        self.assertEqual(BED.handoffs()[self.handoffs_before:], [])

    def test_a_type_webkit_cannot_show_is_downloaded(self):
        shown = nav.ShellPage(self, "/dl.html")
        shown.click_row(1)
        self.wait_file(os.path.join(self.home, "Downloads", "data.bin"), b"\x01binary payload\x02")
        shown.assert_kept(PING)

    def test_the_xdg_download_folder_is_used_when_the_desktop_sets_one(self):
        with open(self.user_dirs, "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        shown = nav.ShellPage(self, "/dl.html")
        shown.click_row(2)
        self.wait_file(os.path.join(self.home, "Fetched", "renamed.txt"), b"plain text\n")
        self.assertFalse(os.path.exists(os.path.join(self.home, "Downloads")))
        shown.assert_kept(PING)


if __name__ == "__main__":
    unittest.main()
