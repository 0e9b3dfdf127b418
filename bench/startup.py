#!/usr/bin/python3
"""Start-up time and memory of the shell, against a bare GTK + WebKitGTK window (the floor) and, when it
is installed, Chromium's app window (what a user might pick instead).

Runs inside the hermetic bed (tests/e2e/bed/enter.py), with the fixture service answering
https://app.kestrova.test; `scripts/bench` builds what it needs and starts it that way:

    startup.py --shell PATH/kestrova-ai-desktop-e2e --bare PATH/bare_webview [--runs N] [--json FILE]

Each round starts the three programs one after another (never two at once: they would share library
pages, which lowers everyone's PSS, and compete for the CPU), each with a fresh XDG tree or profile, on
one X display with openbox and xcompmgr. It measures, from just before the exec:
  * shell: the splash window mapped, and the reveal (another window of the process mapped and the
    splash window gone);
  * bare: its window mapped, and its first load finished (the program prints the time);
  * chromium: its window mapped;
and for each, PSS summed over the process and all its descendants (WebKit's web and network processes,
Chromium's zygote, renderers and utilities) once the program has settled. It prints medians and the
ratios shell/bare and shell/chromium: the machine is shared and noisy, so only numbers from the same
run are compared.
"""
import argparse
import base64
import ctypes
import ctypes.util
import json
import os
import signal
import statistics
import subprocess
import sys
import time

from bed.bed import ORIGIN, Bed

PAGE_URL = ORIGIN + "/"
CHROMIUM = "/usr/bin/chromium"
# Chromium on a machine with no outside network: without these it starts many connections that fail.
CHROMIUM_FLAGS = ("--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync", "--password-store=basic")
POLL_INTERVAL = 0.004  # seconds between two looks at the window list
PR_SET_CHILD_SUBREAPER = 36


class Windows:
    """The window manager's client list, read through Xlib in this process: one look costs a few round
    trips to the X server instead of a process start, so the loop can look every few milliseconds."""

    class _Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    IS_VIEWABLE = 2
    XA_CARDINAL = 6
    XA_WINDOW = 33

    def __init__(self, display):
        lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(self._Attributes)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window can be destroyed between two requests; Xlib's default handler would end this process.
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda dpy, event: 0)
        lib.XSetErrorHandler(self._handler)
        self.lib = lib
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display %s" % display)
        self.root = lib.XDefaultRootWindow(self.dpy)
        self.client_list = lib.XInternAtom(self.dpy, b"_NET_CLIENT_LIST", 0)
        self.wm_pid = lib.XInternAtom(self.dpy, b"_NET_WM_PID", 0)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)

    def _longs(self, window, atom, kind):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(self.dpy, window, atom, 0, 4096, 0, kind, ctypes.byref(actual_type),
                                             ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                                             ctypes.byref(data))
        if status != 0 or not data.value:
            return []
        try:
            if actual_format.value != 32:
                return []
            # Format-32 properties come back as C longs.
            return list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[: count.value])
        finally:
            self.lib.XFree(data)

    def mapped(self):
        """{window: pid} of the managed client windows that are viewable now."""
        found = {}
        for window in self._longs(self.root, self.client_list, self.XA_WINDOW):
            attributes = self._Attributes()
            if not self.lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
                continue
            if attributes.map_state != self.IS_VIEWABLE:
                continue
            pid = self._longs(window, self.wm_pid, self.XA_CARDINAL)
            found[window] = pid[0] if pid else None
        return found


# -- processes ------------------------------------------------------------------------------------------
def _stat(pid):
    """(state, ppid) of a process, or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0], int(fields[1])
    except (OSError, IndexError, ValueError):
        return None


def tree(root):
    """The live process `root` and all its descendants."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(int(name))
            if stat is not None and stat[0] != "Z":
                children.setdefault(stat[1], []).append(int(name))
    found, queue = [], [root]
    while queue:
        pid = queue.pop()
        stat = _stat(pid)
        if stat is not None and stat[0] != "Z":
            found.append(pid)
        queue.extend(children.get(pid, []))
    return found


def descends_from(pid, root):
    while pid and pid > 1:
        if pid == root:
            return True
        stat = _stat(pid)
        if stat is None:
            return False
        pid = stat[1]
    return pid == root


def pss_kib(pids):
    """PSS summed over the processes (kB, as smaps_rollup gives it); a process that has gone counts 0."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def end_tree(proc):
    """Kills the process and every descendant, and reaps them (this process is their subreaper)."""
    pids = tree(proc.pid)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.wait()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass
        except ChildProcessError:
            pass
        if all(_stat(pid) is None for pid in pids):
            return
        time.sleep(0.02)
    raise RuntimeError("processes %s did not end" % [p for p in pids if _stat(p) is not None])


# -- one launch -----------------------------------------------------------------------------------------
class Failed(Exception):
    pass


class Runner:
    def __init__(self, bed, windows, settle, timeout):
        self.bed = bed
        self.windows = windows
        self.settle = settle
        self.timeout = timeout
        self.count = 0

    def fresh_home(self, kind):
        """A new XDG tree and home for one launch, so no run finds a cache or profile left by another."""
        self.count += 1
        root = os.path.join(self.bed.artifacts_dir, "%s-%d" % (kind, self.count))
        dirs = {name: os.path.join(root, name) for name in ("data", "config", "cache", "runtime", "home")}
        for path in dirs.values():
            os.makedirs(path, mode=0o700)
        env = {"XDG_DATA_HOME": dirs["data"], "XDG_CONFIG_HOME": dirs["config"], "XDG_CACHE_HOME": dirs["cache"],
               "XDG_RUNTIME_DIR": dirs["runtime"], "HOME": dirs["home"]}
        return root, env

    def launch(self, argv, env):
        self.bed.service.clear()
        start = time.monotonic()
        shell = self.bed.launch(argv, env=env)
        return start, shell

    def watch(self, shell, start, until):
        """Looks at the windows until until(now, ours) is true; ours is {window: pid} of this program."""
        known = {}
        while True:
            now = time.monotonic()
            ours = {}
            for window, pid in self.windows.mapped().items():
                if pid not in known:
                    known[pid] = pid is not None and descends_from(pid, shell.proc.pid)
                if known[pid]:
                    ours[window] = pid
            if until(now - start, ours):
                return
            if shell.proc.poll() is not None:
                raise Failed("%s exited with %s:\n%s" % (shell.proc.args[0], shell.proc.returncode,
                                                         shell.stderr_text()[-2000:]))
            if now - start > self.timeout:
                raise Failed("%s: no window within %ss:\n%s" % (shell.proc.args[0], self.timeout,
                                                               shell.stderr_text()[-2000:]))
            time.sleep(POLL_INTERVAL)

    def settled_pss(self, shell):
        time.sleep(self.settle)
        if shell.proc.poll() is not None:
            raise Failed("%s exited during the settle time" % shell.proc.args[0])
        pids = tree(shell.proc.pid)
        return pss_kib(pids) / 1024.0, len(pids)

    def page_requested(self, method="GET"):
        """True when the service was asked for its page (so the program shows the live service, not an
        error or offline page)."""
        return any(r.get("method") == method and r.get("path") == "/" for r in self.bed.service.log())

    def shell(self, path):
        _, env = self.fresh_home("shell")
        start, shell = self.launch([path], env)
        try:
            seen = {}

            def splash_mapped(elapsed, ours):
                if ours:
                    seen["splash"] = min(ours)
                    seen["splash_s"] = elapsed
                    return True
                return False

            def revealed(elapsed, ours):
                if seen["splash"] not in ours and any(w != seen["splash"] for w in ours):
                    seen["reveal_s"] = elapsed
                    return True
                return False

            self.watch(shell, start, splash_mapped)
            self.watch(shell, start, revealed)
            pss, processes = self.settled_pss(shell)
            if not self.page_requested():
                raise Failed("the shell revealed without loading the service's page:\n" + shell.stderr_text())
            return {"mapped_s": seen["splash_s"], "ready_s": seen["reveal_s"], "pss_mb": pss, "processes": processes}
        finally:
            end_tree(shell.proc)

    def bare(self, path):
        _, env = self.fresh_home("bare")
        start, shell = self.launch([path, PAGE_URL], env)
        stdout_path = shell._stderr_path[: -len(".stderr")] + ".stdout"
        try:
            seen = {}

            def mapped(elapsed, ours):
                if ours and "mapped_s" not in seen:
                    seen["mapped_s"] = elapsed
                with open(stdout_path) as f:
                    for line in f:
                        if line.startswith("load-finished-after-failure"):
                            raise Failed("bare_webview could not load the page:\n" + shell.stderr_text())
                        if line.startswith("load-finished "):
                            seen["ready_s"] = float(line.split()[1]) - start
                return "mapped_s" in seen and "ready_s" in seen

            self.watch(shell, start, mapped)
            pss, processes = self.settled_pss(shell)
            if not self.page_requested():
                raise Failed("bare_webview did not ask the service for its page")
            return {"mapped_s": seen["mapped_s"], "ready_s": seen["ready_s"], "pss_mb": pss, "processes": processes}
        finally:
            end_tree(shell.proc)

    def chromium(self, spki_hash):
        root, env = self.fresh_home("chromium")
        argv = [CHROMIUM, "--app=" + PAGE_URL, "--user-data-dir=" + os.path.join(root, "profile"), *CHROMIUM_FLAGS,
                # Chromium reads neither the system bundle nor the bed's CA: trust the service's key alone.
                "--ignore-certificate-errors-spki-list=" + spki_hash]
        start, shell = self.launch(argv, env)
        try:
            seen = {}

            def mapped(elapsed, ours):
                if ours:
                    seen["mapped_s"] = elapsed
                    return True
                return False

            self.watch(shell, start, mapped)
            pss, processes = self.settled_pss(shell)
            if not self.page_requested():
                raise Failed("Chromium did not ask the service for its page:\n" + shell.stderr_text()[-2000:])
            return {"mapped_s": seen["mapped_s"], "ready_s": None, "pss_mb": pss, "processes": processes}
        finally:
            end_tree(shell.proc)


def spki_sha256(certificate):
    """Base64 SHA-256 of a certificate's public key, the form Chromium's SPKI list takes."""
    key = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-pubkey"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, check=True,
                         capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, check=True,
                            capture_output=True).stdout
    return base64.b64encode(digest).decode()


# -- report ---------------------------------------------------------------------------------------------
def median(results, kind, key):
    values = [r[key] for r in results.get(kind, []) if r[key] is not None]
    return statistics.median(values) if values else None


def report(results, runs, settle):
    def cell(value, unit):
        if value is None:
            return "-"
        return "%.0f ms" % (value * 1000) if unit == "ms" else "%.0f MB" % value

    rows = (("shell", "kestrova-ai-desktop-e2e", "splash mapped", "reveal"),
            ("bare", "bare GTK + WebKitGTK window", "window mapped", "load finished"),
            ("chromium", "chromium --app", "window mapped", "-"))
    lines = ["Medians of %d runs (time from exec; PSS over the process tree %g s after ready):" % (runs, settle),
             "%-28s %-15s %9s   %-14s %9s %9s" % ("program", "first window", "", "ready", "", "PSS")]
    for kind, name, first, ready in rows:
        if kind not in results:
            continue
        lines.append("%-28s %-15s %9s   %-14s %9s %9s" % (
            name, first, cell(median(results, kind, "mapped_s"), "ms"), ready,
            cell(median(results, kind, "ready_s"), "ms"), cell(median(results, kind, "pss_mb"), "MB")))

    def ratio(kind, key, other_key=None):
        a, b = median(results, "shell", key), median(results, kind, other_key or key)
        return "%.2f" % (a / b) if a is not None and b else "-"

    lines.append("")
    lines.append("shell/bare:     first window %s, reveal/load finished %s, PSS %s" % (
        ratio("bare", "mapped_s"), ratio("bare", "ready_s"), ratio("bare", "pss_mb")))
    if "chromium" in results:
        lines.append("shell/chromium: first window %s, PSS %s" % (ratio("chromium", "mapped_s"),
                                                                  ratio("chromium", "pss_mb")))
    lines.append("(the shell's reveal includes its 900 ms minimum splash time)")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shell", required=True, help="the shell built for the bed (kestrova-ai-desktop-e2e)")
    parser.add_argument("--bare", required=True, help="bench/bare_webview")
    parser.add_argument("--runs", type=int, default=5, help="measured runs of each program (default 5)")
    parser.add_argument("--warmup", type=int, default=1, help="unmeasured runs first (default 1)")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after ready before PSS (default 2)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds a program may take (default 30)")
    parser.add_argument("--no-chromium", action="store_true", help="leave Chromium out even when installed")
    parser.add_argument("--json", help="also write every run's numbers here")
    args = parser.parse_args()
    if "KV_BED_CONTROL" not in os.environ:
        sys.exit("startup.py runs inside the bed: use scripts/bench")

    # Orphaned WebKit and Chromium helpers come to this process, which reaps them between runs.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    kinds = ["shell", "bare"]
    if not args.no_chromium and os.access(CHROMIUM, os.X_OK):
        kinds.append("chromium")
    results = {kind: [] for kind in kinds}
    with Bed(name="bench-startup", screen="1600x1000x24") as bed:
        bed.set_desktop(wm=True, compositor=True)
        windows = Windows(bed.x_env["DISPLAY"])
        runner = Runner(bed, windows, args.settle, args.timeout)
        spki = spki_sha256(os.path.join(os.environ["KV_BED_PKI"], "server.pem")) if "chromium" in kinds else None
        launchers = {"shell": lambda: runner.shell(args.shell), "bare": lambda: runner.bare(args.bare),
                     "chromium": lambda: runner.chromium(spki)}
        try:
            for round_ in range(args.warmup + args.runs):
                measured = round_ >= args.warmup
                for kind in kinds:
                    result = launchers[kind]()
                    print("%s %-8s %s" % ("run " + str(round_ - args.warmup + 1) if measured else "warm-up", kind,
                                          " ".join("%s=%s" % (k, "%.3f" % v if isinstance(v, float) else v)
                                                   for k, v in result.items())), flush=True)
                    if measured:
                        results[kind].append(result)
        except Failed as e:
            sys.exit("bench: %s" % e)
        finally:
            windows.close()
    print()
    print(report(results, args.runs, args.settle))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
