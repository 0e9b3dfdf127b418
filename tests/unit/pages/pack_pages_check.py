#!/usr/bin/python3
"""Checks of the page packer that compare it with independent tools.

  pack_pages_check.py hashes <packer> <openssl> <pages folder>
      Every inline script that Python's own HTML parser finds in the folder's pages has the hash source
      `openssl dgst -sha256 -binary | base64` gives for the same bytes, in document order, and the
      packer lists no other.
  pack_pages_check.py domain <packer> <openssl>
      The "@APP_DOMAIN@" marker is replaced by --domain before scripts are hashed, and a page holding it
      makes the packer fail when no domain is given.
  pack_pages_check.py rejects <packer>
      A page that already holds either nonce placeholder, or a nonce attribute of its own, makes the
      packer fail with a message naming the page and write no store.
"""
import html.parser
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[3]


class InlineScripts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.scripts, self._current = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "script" and "src" not in dict(attrs):
            self._current = []

    def handle_data(self, data):
        if self._current is not None:
            self._current.append(data)

    def handle_endtag(self, tag):
        if tag == "script" and self._current is not None:
            self.scripts.append("".join(self._current))
            self._current = None


def openssl_source(openssl, data):
    digest = subprocess.run([openssl, "dgst", "-sha256", "-binary"], input=data, capture_output=True, check=True)
    encoded = subprocess.run(["base64"], input=digest.stdout, capture_output=True, check=True)
    return "'sha256-" + encoded.stdout.decode().strip() + "'"


def check_hashes(packer, openssl, folder):
    folder = pathlib.Path(folder)
    run = subprocess.run([packer, "--hashes", str(folder)], capture_output=True, check=True, text=True)
    got = [tuple(line.split(" ", 1)) for line in run.stdout.splitlines()]
    want = []
    for page in sorted(folder.rglob("*.html")):
        parser = InlineScripts()
        parser.feed(page.read_bytes().decode("utf-8", errors="surrogateescape"))
        key = "/" + page.relative_to(folder).as_posix()
        for script in parser.scripts:
            want.append((key, openssl_source(openssl, script.encode("utf-8", errors="surrogateescape"))))
    if not want:
        sys.exit("the fixture folder holds no inline script: nothing was compared")
    for key, source in got:
        if len(source) != 53:
            sys.exit(f"{key}: hash source {source} is not 53 characters long")
    def by_page(pairs):  # pages in any order, each page's scripts in document order
        return {k: [s for kk, s in pairs if kk == k] for k, _ in pairs}

    if by_page(got) != by_page(want):
        sys.exit(f"packer hashes {got}\nopenssl hashes {want}")
    print(f"{len(want)} inline scripts hashed alike")


def placeholders():
    header = (ROOT / "shell/src/pages/nonce_placeholders.h").read_text()
    found = re.findall(r'k(?:Style|Script)NoncePlaceholder = "([^"]+)"', header)
    if len(found) != 2:
        sys.exit("cannot read the two placeholders from nonce_placeholders.h")
    return found


def check_rejects(packer):
    style, script = placeholders()
    pages = {
        "style placeholder": f"<html><body><p>{style}</p></body></html>\n",
        "script placeholder": f"<html><body><script>var t = '{script}';</script></body></html>\n",
        "own nonce": '<html><head><style nonce="1234">p{}</style></head></html>\n',
    }
    for name, text in pages.items():
        with tempfile.TemporaryDirectory() as scratch:
            folder = pathlib.Path(scratch, "pages")
            (folder / "sub").mkdir(parents=True)
            (folder / "ok.html").write_text("<html><body><script>1</script></body></html>\n")
            (folder / "sub/bad.html").write_text(text)
            out = pathlib.Path(scratch, "store.cpp")
            run = subprocess.run([packer, str(folder), str(out)], capture_output=True, text=True)
            if run.returncode == 0 or "bad.html" not in run.stderr or out.exists():
                sys.exit(f"{name}: packer exit {run.returncode}, stderr {run.stderr!r}, store written: {out.exists()}")
            print(f"{name}: refused ({run.stderr.strip()})")


def check_domain(packer, openssl):
    """The pages' domain marker is replaced by --domain before hashing; a marker without --domain fails."""
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch, "pages")
        folder.mkdir()
        (folder / "p.html").write_text('<p><strong>@APP_DOMAIN@</strong>.</p><script>var d = "@APP_DOMAIN@";</script>\n')
        run = subprocess.run([packer, "--domain", "example.test", "--hashes", str(folder)], capture_output=True,
                             text=True, check=True)
        want = openssl_source(openssl, b'var d = "example.test";')
        if run.stdout.split() != ["/p.html", want]:
            sys.exit(f"with --domain: {run.stdout!r}, want /p.html {want}")
        run = subprocess.run([packer, str(folder), str(pathlib.Path(scratch, "store.cpp"))], capture_output=True,
                             text=True)
        if run.returncode == 0 or "domain" not in run.stderr:
            sys.exit(f"without --domain: exit {run.returncode}, stderr {run.stderr!r}")
    print("domain marker replaced before hashing; refused without --domain")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "hashes":
        check_hashes(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == "rejects":
        check_rejects(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "domain":
        check_domain(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
