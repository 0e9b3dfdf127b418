"""Builds copies of the local pages as the shell serves them, for previews and checks in a plain browser.

The shell serves each page with a content-security policy whose style-src carries a nonce and whose
script-src carries the hashes of the page's inline scripts. A browser opening the files directly would
apply the inline style attributes that the served policy blocks, so these copies put the same policy into
a <meta> element, add the nonce to the inline style element and substitute the service domain.
"""

import base64
import hashlib
import pathlib
import re

SCRIPT_RE = re.compile(r"<script>(.*?)</script>", re.S)
DOMAIN_MARKER = "@APP_DOMAIN@"
PREVIEW_NONCE = "4242"


def script_hashes(text):
    return ["'sha256-" + base64.b64encode(hashlib.sha256(body.encode()).digest()).decode() + "'"
            for body in SCRIPT_RE.findall(text)]


def served_text(text, domain="kestrova.test", origin="https://app.kestrova.test"):
    text = text.replace(DOMAIN_MARKER, domain)
    script_src = " ".join(["'self'", *script_hashes(text)])
    policy = (f"default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-{PREVIEW_NONCE}'; "
              f"img-src 'self' data: {origin}; script-src {script_src}; connect-src 'self' {origin}")
    text = text.replace("<style>", f'<style nonce="{PREVIEW_NONCE}">')
    meta = f'<meta http-equiv="Content-Security-Policy" content="{policy}" />'
    return text.replace("<head>", "<head>\n    " + meta, 1)


def write_served_copy(src_dir, out_dir, **kw):
    src_dir, out_dir = pathlib.Path(src_dir), pathlib.Path(out_dir)
    (out_dir / "assets").mkdir(parents=True, exist_ok=True)
    for name in ("splashscreen.html", "loading.html", "error.html"):
        (out_dir / name).write_text(served_text((src_dir / name).read_text(encoding="utf-8"), **kw), encoding="utf-8")
    for name in ("assets/brand.css", "assets/logo.png"):
        (out_dir / name).write_bytes((src_dir / name).read_bytes())
