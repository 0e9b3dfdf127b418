#!/usr/bin/python3
"""Runs one command inside the hermetic test bed and exits with its status.

    enter.py --pki DIR --artifacts DIR -- COMMAND [ARG...]

Outside, it re-runs itself under `unshare --net --mount --pid --fork --mount-proc` (root needed): the
command gets a network with loopback only, mounts nobody else sees, and its own pid namespace, so
everything started inside dies with it. Inside, before the command starts:
  * lo is up with the extra addresses 127.0.0.2/8 and fd00:5a::1/128 (glibc's AI_ADDRCONFIG, which
    GLib and so WebKit use, does not count 127.0.0.1 and ::1, and would resolve nothing);
  * /etc/hosts names app.kestrova.test, other.kestrova.test and evil-kestrova.test as 127.0.0.1/::1,
    and /etc/resolv.conf points at a closed port on loopback, so any other name fails at once;
  * /etc/ssl/certs is a copy in which ca-certificates.crt also holds the test CA (WebKit trusts the
    bundle file and ignores SSL_CERT_FILE) and the folder also holds the system-only CA, hashed;
  * /tmp/.X11-unix is a private tmpfs, so the bed's X server clashes with no other display;
  * the fixture service (service.py) runs and is ready.
The command sees KV_BED_CONTROL, KV_BED_PKI, KV_BED_RUN, KV_BED_ARTIFACTS, KV_BED_PROXY_A/B and no
proxy variable, no session bus, NO_AT_BRIDGE=1.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
HOSTS = """127.0.0.1 localhost
::1       localhost
127.0.0.1 app.kestrova.test other.kestrova.test evil-kestrova.test
::1       app.kestrova.test other.kestrova.test evil-kestrova.test
"""
PROXY_VARIABLES = ("ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "FTP_PROXY", "REQUEST_METHOD")
SYSTEM_CERTS = "/etc/ssl/certs"


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


def bind(source, target):
    run("mount", "--bind", source, target)


def setup_network():
    run("ip", "link", "set", "lo", "up")
    run("ip", "addr", "add", "127.0.0.2/8", "dev", "lo")
    run("ip", "-6", "addr", "add", "fd00:5a::1/128", "dev", "lo")


def setup_files(run_dir, pki):
    with open(os.path.join(run_dir, "hosts"), "w") as f:
        f.write(HOSTS)
    bind(os.path.join(run_dir, "hosts"), "/etc/hosts")
    with open(os.path.join(run_dir, "resolv.conf"), "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
    bind(os.path.join(run_dir, "resolv.conf"), "/etc/resolv.conf")

    certs = os.path.join(run_dir, "certs")
    shutil.copytree(SYSTEM_CERTS, certs, symlinks=True)
    bundle = os.path.join(certs, "ca-certificates.crt")
    with open(os.path.join(SYSTEM_CERTS, "ca-certificates.crt")) as f:
        system_bundle = f.read()
    with open(os.path.join(pki, "ca.pem")) as f:
        test_ca = f.read()
    if os.path.islink(bundle):
        os.unlink(bundle)
    with open(bundle, "w") as f:
        f.write(system_bundle + test_ca)
    # The system-only CA goes into the folder under its subject hash, the way c_rehash files it, so
    # that any client consulting the system folder trusts it; the probe must not.
    shutil.copy(os.path.join(pki, "sysonly-ca.pem"), os.path.join(certs, "kestrova-bed-sysonly-ca.pem"))
    subject_hash = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", os.path.join(pki, "sysonly-ca.pem")],
                                  check=True, capture_output=True, text=True).stdout.strip()
    suffix = 0
    while os.path.lexists(os.path.join(certs, "%s.%d" % (subject_hash, suffix))):
        suffix += 1
    os.symlink("kestrova-bed-sysonly-ca.pem", os.path.join(certs, "%s.%d" % (subject_hash, suffix)))
    bind(certs, SYSTEM_CERTS)

    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix")


def start_service(run_dir, pki, env):
    ready = os.path.join(run_dir, "service.ready")
    out = open(os.path.join(run_dir, "service.log"), "w")
    proc = subprocess.Popen([PYTHON, os.path.join(HERE, "service.py"), "--pki", pki, "--ready-file", ready],
                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env)
    deadline = time.monotonic() + 10
    while not os.path.exists(ready):
        if proc.poll() is not None or time.monotonic() > deadline:
            out.flush()
            with open(os.path.join(run_dir, "service.log")) as f:
                sys.stderr.write("bed: the fixture service did not start:\n" + f.read())
            sys.exit(2)
        time.sleep(0.01)
    return proc


def clean_environment():
    env = dict(os.environ)
    for name in PROXY_VARIABLES:
        env.pop(name, None)
        env.pop(name.lower(), None)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                 "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"):
        env.pop(name, None)
    env.pop("KV_BED_INSIDE", None)
    env["NO_AT_BRIDGE"] = "1"
    return env


def inside(args):
    os.makedirs(args.artifacts, exist_ok=True)
    run_dir = tempfile.mkdtemp(prefix="bed.", dir=args.artifacts)
    setup_network()
    setup_files(run_dir, args.pki)
    env = clean_environment()
    service = start_service(run_dir, args.pki, env)
    env.update(KV_BED_CONTROL="http://127.0.0.1:8080", KV_BED_PKI=args.pki, KV_BED_RUN=run_dir,
               KV_BED_ARTIFACTS=args.artifacts, KV_BED_PROXY_A="http://127.0.0.1:3128",
               KV_BED_PROXY_B="http://127.0.0.1:3129",
               PYTHONPATH=os.pathsep.join(p for p in (os.path.dirname(HERE), env.get("PYTHONPATH")) if p))
    try:
        return subprocess.run(args.command, env=env).returncode
    finally:
        service.kill()


def main():
    parser = argparse.ArgumentParser(description="Run a command inside the hermetic test bed.")
    parser.add_argument("--pki", required=True, help="folder made by pki/mkpki.sh")
    parser.add_argument("--artifacts", required=True, help="build folder for logs and screenshots")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    args.pki = os.path.abspath(args.pki)
    args.artifacts = os.path.abspath(args.artifacts)
    if os.environ.get("KV_BED_INSIDE") == "1":
        return inside(args)
    if os.geteuid() != 0:
        sys.stderr.write("bed: must run as root (it needs unshare --net --mount)\n")
        return 2
    env = dict(os.environ, KV_BED_INSIDE="1")
    return subprocess.run(["unshare", "--net", "--mount", "--pid", "--fork", "--mount-proc", PYTHON,
                           os.path.abspath(__file__), "--pki", args.pki, "--artifacts", args.artifacts,
                           "--"] + args.command, env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
