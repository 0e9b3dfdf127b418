"""The end-to-end bed as the tests see it: the fixture service, a private X display, a private desktop
(XDG tree with a recording default handler) and the shell processes started on it.

Runs inside the namespaces that enter.py sets up (CTest starts every e2e test that way).
"""
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

SHELL_ENV = "KV_E2E_SHELL"        # path of kestrova-ai-desktop-e2e, set by CTest
HOOK_ENV = "KV_E2E_HOOK"          # read by the e2e executable's test hooks
HANDLED_SCHEMES = ("http", "https", "mailto", "tel")
ORIGIN = "https://app.kestrova.test"
_QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')  # one quoted string in xprop's output


def _unescape(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape")


def wait_for(check, timeout=10.0, interval=0.05):
    """Calls check() until it returns something truthy or the timeout passes; returns the last value."""
    return _poll(check, timeout, interval)


def _poll(check, timeout, interval=0.02):
    """Calls check() until it returns something truthy or the timeout passes; returns the last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class Service:
    """The fixture service's control API (see service.py for scenarios and log records)."""

    def __init__(self, control=None):
        self.control = control or os.environ["KV_BED_CONTROL"]
        # Never through a proxy, whatever a test put into the environment.
        self._opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def _call(self, path, data=None, timeout=30):
        request = urllib.request.Request(self.control + path, data=data, method="POST" if data is not None else "GET")
        try:
            with self._opener.open(request, timeout=timeout) as response:
                return response.status, json.loads(response.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def scenario(self, name_or_rules):
        """Switches the scenario: a short form ("ok", "404", "redirect:3", "tls:expired") or a dict."""
        body = name_or_rules if isinstance(name_or_rules, str) else json.dumps(name_or_rules)
        status, answer = self._call("/scenario", body.encode())
        if status != 200:
            raise ValueError("scenario refused: %s" % answer)
        return answer

    def clear(self):
        self._call("/clear", b"")

    def log(self, kind="request"):
        """Records so far; kind=None gives every record (connections, TLS, proxies)."""
        _, records = self._call("/log")
        return [r for r in records if kind is None or r["kind"] == kind]

    def wait_request(self, path, n=1, timeout=10):
        """Waits until n requests for `path` arrived; returns them, or raises TimeoutError."""
        status, found = self._call("/wait?path=%s&n=%d&timeout=%s" % (urllib.parse.quote(path), n, timeout),
                                   timeout=timeout + 10)
        if status != 200:
            raise TimeoutError("%d request(s) for %s expected, got %d" % (n, path, len(found)))
        return found

    def url(self, path="/"):
        return ORIGIN + (path if path.startswith("/") else "/" + path)


class _X11:
    """The two questions xprop cannot answer: who owns the compositing-manager selection."""

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = display

    def selection_owned(self, name):
        dpy = self.lib.XOpenDisplay(self.display.encode())
        if not dpy:
            return False
        try:
            atom = self.lib.XInternAtom(dpy, name.encode(), 0)
            return self.lib.XGetSelectionOwner(dpy, atom) != 0
        finally:
            self.lib.XCloseDisplay(dpy)


class Shell:
    """One shell process on the bed's display."""

    def __init__(self, bed, proc, stderr_path):
        self.bed = bed
        self.proc = proc
        self._stderr_path = stderr_path

    def stderr_text(self):
        with open(self._stderr_path, errors="replace") as f:
            return f.read()

    def wait(self, timeout):
        """Waits for the process to end; returns its exit status (raises subprocess.TimeoutExpired)."""
        return self.proc.wait(timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def windows(self):
        """Mapped top-level client windows of this process (found by _NET_WM_PID)."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                               env=self.bed.x_env, capture_output=True, text=True).stdout.split()
        result = []
        for wid in found:
            info = self.bed.window_info(int(wid))
            if info is not None and info["pid"] == self.proc.pid:
                result.append(info)
        return result

    def wait_window(self, title=None, timeout=10, predicate=None):
        """The first window with this title (and passing predicate) within timeout, else AssertionError."""
        def match():
            for window in self.windows():
                if (title is None or window["title"] == title) and (predicate is None or predicate(window)):
                    return window
            return None
        window = _poll(match, timeout, 0.05)
        if window is None:
            raise AssertionError("no window%s within %ss; windows: %s; shell %s; stderr:\n%s" % (
                "" if title is None else " titled %r" % title, timeout, self.windows(),
                "running" if self.proc.poll() is None else "exited %s" % self.proc.returncode,
                self.stderr_text()[-2000:]))
        return window


class Bed:
    """One per test module: a private X display, desktop and artifact folder around the fixture service."""

    def __init__(self, name=None, screen="1280x800x24"):
        name = name or os.path.splitext(os.path.basename(os.environ.get("KV_BED_TEST", "bed")))[0]
        self.artifacts_dir = os.path.join(os.environ["KV_BED_ARTIFACTS"], name)
        shutil.rmtree(self.artifacts_dir, ignore_errors=True)
        os.makedirs(self.artifacts_dir)
        self.service = Service()
        self.service.scenario("ok")
        self.service.clear()
        self._procs = {}
        self._shells = []
        self._count = 0
        self._desktop = (False, False)
        self._start_x(screen)
        self._make_desktop()

    # -- context manager --------------------------------------------------------------------------
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for shell in self._shells:
            shell.kill()
        for name in ("compositor", "wm", "xvfb"):
            self._stop(name)

    # -- X display, window manager, compositor --------------------------------------------------------
    def _start_x(self, screen):
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets when its last client leaves, and a client that connects
        # during the reset (openbox right after a look at the display) is refused.
        argv = ["Xvfb", "-displayfd", str(write_end), "-nolock", "-noreset", "-nolisten", "tcp", "-screen", "0", screen]
        log_path = os.path.join(self.artifacts_dir, "xvfb.log")
        with open(log_path, "w") as log:
            self._procs["xvfb"] = subprocess.Popen(argv, pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log,
                                                   stderr=subprocess.STDOUT)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start; see %s" % log_path)
        self.display = ":" + number
        self.x_env = dict(os.environ, DISPLAY=self.display)
        self._x11 = _X11(self.display)

    def _start(self, name, argv, ready):
        log_path = os.path.join(self.artifacts_dir, name + ".log")
        with open(log_path, "a") as log:
            self._procs[name] = subprocess.Popen(argv, env=self.desktop_env, stdin=subprocess.DEVNULL,
                                                 stdout=log, stderr=subprocess.STDOUT)
        if not _poll(ready, 10):
            raise RuntimeError("%s did not become ready; see %s" % (name, log_path))

    def _stop(self, name):
        proc = self._procs.pop(name, None)
        if proc is not None and proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def _wm_running(self):
        return self._x11.selection_owned("WM_S0")

    def _compositor_running(self):
        return self._x11.selection_owned("_NET_WM_CM_S0")

    def set_desktop(self, wm=True, compositor=True):
        """Runs openbox and xcompmgr as asked. The compositing manager always starts after the window
        manager, so it is restarted whenever the window manager changes."""
        if self._desktop == (wm, compositor):
            return
        self._stop("compositor")
        _poll(lambda: not self._compositor_running(), 5)
        if not wm:
            self._stop("wm")
            _poll(lambda: not self._wm_running(), 5)
        elif "wm" not in self._procs:
            self._start("wm", ["openbox", "--sm-disable", "--config-file", self._openbox_config], self._wm_running)
        if compositor:
            self._start("compositor", ["xcompmgr"], self._compositor_running)
        self._desktop = (wm, compositor)

    # -- desktop: XDG tree with a recording default handler ---------------------------------------------
    def _make_desktop(self):
        root = os.path.join(self.artifacts_dir, "xdg")
        dirs = {name: os.path.join(root, name) for name in ("data", "config", "cache", "runtime", "home")}
        for path in dirs.values():
            os.makedirs(path, mode=0o700)
        os.makedirs(os.path.join(dirs["data"], "applications"))
        self._handoff_file = os.path.join(root, "handoffs")
        open(self._handoff_file, "w").close()
        recorder = os.path.join(root, "record-handoff")
        with open(recorder, "w") as f:
            f.write('#!/bin/sh\n# Stands in for the user\'s browser and mail program: records what it was given.\n'
                    'for url in "$@"; do printf \'%%s\\n\' "$url" >> "%s"; done\n' % self._handoff_file)
        os.chmod(recorder, 0o755)
        with open(os.path.join(dirs["data"], "applications", "kv-bed-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Bed recorder\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=%s\n" % (recorder, "".join("x-scheme-handler/%s;" % s for s in HANDLED_SCHEMES)))
        with open(os.path.join(dirs["config"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in HANDLED_SCHEMES:
                f.write("x-scheme-handler/%s=kv-bed-recorder.desktop\n" % scheme)
        self._openbox_config = os.path.join(dirs["config"], "openbox-rc.xml")
        with open(self._openbox_config, "w") as f:
            # No animation, so maximise and iconify take effect at once.
            f.write('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
                    '<theme><animateIconify>no</animateIconify></theme></openbox_config>\n')
        self.desktop_env = dict(self.x_env, XDG_DATA_HOME=dirs["data"], XDG_CONFIG_HOME=dirs["config"],
                                XDG_CACHE_HOME=dirs["cache"], XDG_RUNTIME_DIR=dirs["runtime"], HOME=dirs["home"],
                                XDG_DATA_DIRS="/usr/local/share:/usr/share", NO_AT_BRIDGE="1", GTK_A11Y="none")

    def handoffs(self):
        """URLs the recording default handler received so far, in order."""
        with open(self._handoff_file) as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def wait_handoffs(self, n=1, timeout=10):
        """Waits until at least n hand-offs were recorded; returns them all."""
        _poll(lambda: len(self.handoffs()) >= n, timeout, 0.05)
        return self.handoffs()

    # -- processes ----------------------------------------------------------------------------------------
    def launch(self, argv, env=None, hook=None, compositor=True, wm=True):
        """Starts any program on the bed's desktop; start_shell() is this with the shell executable."""
        self.set_desktop(wm=wm, compositor=compositor)
        full_env = dict(self.desktop_env)
        if hook is not None:
            full_env[HOOK_ENV] = hook
        full_env.update(env or {})
        self._count += 1
        base = os.path.join(self.artifacts_dir, "%s-%d" % (os.path.basename(argv[0]), self._count))
        with open(base + ".stdout", "w") as stdout, open(base + ".stderr", "w") as stderr:
            proc = subprocess.Popen(argv, env=full_env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        shell = Shell(self, proc, base + ".stderr")
        self._shells.append(shell)
        return shell

    def start_shell(self, env=None, hook=None, compositor=True, wm=True):
        return self.launch([os.environ[SHELL_ENV]], env=env, hook=hook, compositor=compositor, wm=wm)

    # -- looking at the screen ------------------------------------------------------------------------
    def window_info(self, wid):
        """What a test asks of a top-level window; None when it is gone or override-redirect."""
        props = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_NAME", "WM_NAME", "WM_CLASS", "_NET_WM_PID",
                                "_NET_WM_STATE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_WINDOW_TYPE"],
                               env=self.x_env, capture_output=True, text=True)
        geometry = subprocess.run(["xwininfo", "-id", str(wid)], env=self.x_env, capture_output=True, text=True)
        if props.returncode != 0 or geometry.returncode != 0:
            return None
        values = {}
        for line in props.stdout.splitlines():
            m = re.match(r"^(\w+)(?:\(\w+\))? = (.*)$", line)
            if m:
                values[m.group(1)] = m.group(2)
        geo = {}
        for key, pattern in (("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                             ("width", r"Width:\s+(\d+)"), ("height", r"Height:\s+(\d+)")):
            m = re.search(pattern, geometry.stdout)
            geo[key] = int(m.group(1)) if m else None
        if re.search(r"Override Redirect State:\s+yes", geometry.stdout):
            return None

        def text(name):
            raw = values.get(name)
            if raw is None:
                return None
            found = _QUOTED.findall(raw)
            return _unescape(found[0]) if found else raw

        def numbers(name):
            raw = values.get(name)
            return [int(v, 0) for v in raw.split(",")] if raw else []

        state = values.get("_NET_WM_STATE", "")
        motif = numbers("_MOTIF_WM_HINTS")
        extents = numbers("_NET_FRAME_EXTENTS")
        # _MOTIF_WM_HINTS: flags, functions, decorations, ...; bit 2 of flags says decorations is set.
        decorated = not (len(motif) >= 3 and motif[0] & 2 and motif[2] == 0)
        if decorated and extents and self._wm_running():
            decorated = any(extents)
        pid = numbers("_NET_WM_PID")
        return {
            "id": wid,
            "title": text("_NET_WM_NAME") or text("WM_NAME"),
            "x": geo["x"], "y": geo["y"], "width": geo["width"], "height": geo["height"],
            "frame_extents": extents or None,  # left, right, top, bottom (set by the window manager)
            "decorated": decorated,
            "above": "_NET_WM_STATE_ABOVE" in state,
            "skip_taskbar": "_NET_WM_STATE_SKIP_TASKBAR" in state,
            "maximized": "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state,
            "fullscreen": "_NET_WM_STATE_FULLSCREEN" in state,
            "hidden": "_NET_WM_STATE_HIDDEN" in state,
            "wm_name": text("WM_NAME"),
            "wm_class": [_unescape(v) for v in _QUOTED.findall(values.get("WM_CLASS", ""))],  # instance, class
            "pid": pid[0] if pid else None,
        }

    def screenshot(self, path):
        """The whole screen as PNG; a relative path lands in artifacts_dir. Returns the full path."""
        full = path if os.path.isabs(path) else os.path.join(self.artifacts_dir, path)
        subprocess.run(["import", "-window", "root", full], env=self.x_env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return full

    def colors(self, path):
        """Number of distinct colours in a screenshot (1 means a blank screen)."""
        out = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True, check=True)
        return int(out.stdout.strip())
