"""A small W3C WebDriver client for WebKitWebDriver driving the program under test (standard library only)."""

import json
import os
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import x11_windows


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    def __init__(self, status, value):
        super().__init__(f"HTTP {status}: {value}")
        self.status = status
        self.value = value


class Driver:
    """One WebKitWebDriver process. Its standard error, which the program inherits, is kept in a file."""

    def __init__(self, driver_binary="WebKitWebDriver"):
        if os.environ.get("DISPLAY"):
            x11_windows.wait_for_display()
        self.port = free_port()
        self.stderr_file = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [driver_binary, f"--port={self.port}"],
            stdout=subprocess.DEVNULL,
            stderr=self.stderr_file,
        )
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 20
        while True:
            try:
                if self.request("GET", "/status").get("ready"):
                    return
            except (urllib.error.URLError, ConnectionError):
                pass
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("WebKitWebDriver did not start")
            time.sleep(0.05)

    def request(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            payload = json.loads(error.read() or b"{}")
            raise WebDriverError(error.code, payload.get("value")) from None

    def new_session(self, program, args=()):
        value = self.request("POST", "/session", {
            "capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": os.fspath(program), "args": list(args)}}}})
        return Session(self, value["sessionId"])

    def stderr_text(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr_file.close()


class Session:
    def __init__(self, driver, session_id):
        self.driver = driver
        self.path = f"/session/{session_id}"

    def call(self, method, path="", body=None, timeout=120):
        return self.driver.request(method, self.path + path, body, timeout)

    def set_script_timeout(self, milliseconds):
        self.call("POST", "/timeouts", {"script": milliseconds})

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with `args`; its last argument is the callback that ends it with a value."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait_for(self, script, *args, timeout=20):
        """Polls a sync script until it gives a truthy value; returns that value. A poll cut short by the
        page unloading under it ("no such frame") counts as not yet: the condition may be the next page's."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.execute(script, *args)
            except WebDriverError as error:
                if not (isinstance(error.value, dict) and error.value.get("error") == "no such frame"):
                    raise
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"condition not met: {script}")
            time.sleep(0.05)

    def title(self):
        return self.call("GET", "/title")

    def url(self):
        return self.call("GET", "/url")

    def navigate(self, url):
        self.call("POST", "/url", {"url": url})

    def window_rect(self):
        return self.call("GET", "/window/rect")

    def delete(self):
        try:
            self.call("DELETE", timeout=30)
        except (WebDriverError, urllib.error.URLError, ConnectionError):
            pass


# Invokes a page call through the bridge and settles with {ok, value} so that rejections can be checked.
INVOKE = """
const [cmd, args, done] = arguments;
window.__LANTERN__.invoke(cmd, args).then(
  value => done({ok: true, value}), value => done({ok: false, value}));
"""
