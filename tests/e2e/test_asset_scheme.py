"""The asset scheme in the real shell: files inside the resource folder (the build folder that holds the
executable, in a development build) are served, and nothing outside it is."""
import os
import unittest
import urllib.parse

from bed import Bed
from control import ControlledShell

BED = None
TITLE = "Kestrova AI"

FETCH = """
const answers = [];
for (const path of %s) {
  try {
    const response = await fetch("asset://localhost" + path);
    answers.push([response.status, (await response.text()).length]);
  } catch (error) {
    answers.push(["refused", 0]);
  }
}
return answers;
"""


def setUpModule():
    global BED
    BED = Bed(screen="1600x1000x24")


def tearDownModule():
    BED.close()


class AssetSchemeTest(unittest.TestCase):
    def test_only_files_inside_the_resource_folder_are_served(self):
        resource = os.path.dirname(os.path.realpath(os.environ["KV_E2E_SHELL"]))
        inside = os.path.join(resource, "asset-fixture.txt")
        with open(inside, "w") as f:
            f.write("inside the resource folder")
        self.addCleanup(os.remove, inside)
        quote = urllib.parse.quote
        paths = [quote(inside), quote(resource) + "/..%2F..%2Fetc/hostname", "/etc/hostname",
                 quote(resource) + "/../" + quote(os.path.basename(resource)) + "/asset-fixture.txt"]
        shell = ControlledShell(BED, hook="open-main=kestrova://localhost/loading.html")
        self.addCleanup(shell.kill)
        shell.wait_window(TITLE, timeout=15, predicate=lambda w: w["width"] == 1280)
        answers = shell.eval("main", FETCH % repr(paths).replace("'", '"'))
        self.assertEqual(answers, [[200, 26], [404, 9], [404, 9], [200, 26]])


if __name__ == "__main__":
    unittest.main()
