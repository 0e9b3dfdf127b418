"""Looking into the shell's pages from a test, through the end-to-end build's control pipe."""
import errno
import itertools
import json
import os
import time


class ControlledShell:
    """Starts the end-to-end shell with a control pipe; `eval` runs JavaScript in a window's page (a private
    script world: the page's own scripts cannot see or change it) and returns the value."""

    _ids = itertools.count(1)

    def __init__(self, bed, hook=None, env=None, **kwargs):
        self.bed = bed
        self.pipe = os.path.join(bed.artifacts_dir, "control-%d" % next(self._ids))
        os.mkfifo(self.pipe)
        self.shell = bed.start_shell(hook=hook, env=dict(env or {}, KV_E2E_CONTROL=self.pipe), **kwargs)
        self._stdout = self.shell._stderr_path[: -len(".stderr")] + ".stdout"
        self._fd = None

    def __getattr__(self, name):
        return getattr(self.shell, name)

    def _writer(self, timeout=10):
        deadline = time.monotonic() + timeout
        while self._fd is None:
            try:
                self._fd = os.open(self.pipe, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as error:
                if error.errno != errno.ENXIO or time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        return self._fd

    def stdout_text(self):
        with open(self._stdout, errors="replace") as f:
            return f.read()

    def _ask(self, line, timeout):
        request_id = next(self._ids)
        os.write(self._writer(), ("%d %s\n" % (request_id, line.replace("\n", " "))).encode())
        prefix = "result %d " % request_id
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for out in self.stdout_text().splitlines():
                if out.startswith(prefix):
                    return json.loads(out[len(prefix):])
            time.sleep(0.05)
        raise TimeoutError("no answer to %r within %ss" % (line, timeout))

    def eval(self, label, body, timeout=10):
        """The value of `body`, run as an async function in the page of the window `label`."""
        return self._ask("eval %s %s" % (label, body), timeout)

    def url(self, label):
        return self._ask("url %s" % label, 10)

    def wait_eval(self, label, body, predicate, timeout=10):
        """Polls `body` until predicate(value) holds; returns the last value."""
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            try:
                value = self.eval(label, body, timeout=5)
            except TimeoutError:
                value = None
            if predicate(value):
                return value
            time.sleep(0.1)
        return value

    def kill(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None
        self.shell.kill()
