"""Headless Chromium driven through the DevTools protocol, for the report's browser test and
its benchmark. Chromium is started in its own process group and stopped whichever way the
caller ends (an exception, or SIGTERM from ctest's timeout)."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request

import websocket


class ProtocolError(Exception):
    pass


class HeadlessChromium:
    def __init__(self, width=1280, height=800, executable="chromium"):
        self.profile = tempfile.mkdtemp(prefix="report-chromium-")
        self.events = []
        self.next_id = 0
        self.process = None
        self.socket = None
        previous = signal.getsignal(signal.SIGTERM)
        self._previous_sigterm = previous
        signal.signal(signal.SIGTERM, self._terminated)
        try:
            self._start(executable, width, height)
        except BaseException:
            self.close()
            raise

    def _terminated(self, number, frame):
        raise SystemExit(128 + number)

    def _start(self, executable, width, height):
        self.process = subprocess.Popen(
            [executable, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars",
             "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
             "--window-size=%d,%d" % (width, height), "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.process.poll() is not None:
                raise ProtocolError("chromium ended at start, status %d" % self.process.returncode)
            if time.monotonic() > deadline:
                raise ProtocolError("chromium did not open its DevTools port")
            time.sleep(0.05)
        with open(port_file) as f:
            port = int(f.readline())
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=10) as answer:
            targets = json.load(answer)
        page = next(t for t in targets if t.get("type") == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=30,
                                                  suppress_origin=True)

    def close(self):
        if self.socket is not None:
            self.socket.close()
            self.socket = None
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
        signal.signal(signal.SIGTERM, self._previous_sigterm)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def send(self, method, **params):
        self.next_id += 1
        mine = self.next_id
        self.socket.send(json.dumps({"id": mine, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == mine:
                if "error" in message:
                    raise ProtocolError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def wait_for(self, method, timeout=30):
        """The first event named method not yet taken, waiting for it."""
        deadline = time.monotonic() + timeout
        while True:
            for at, event in enumerate(self.events):
                if event["method"] == method:
                    return self.events.pop(at)
            if time.monotonic() > deadline:
                raise ProtocolError("no %s within %d s" % (method, timeout))
            self.socket.settimeout(max(0.1, deadline - time.monotonic()))
            message = json.loads(self.socket.recv())
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression):
        answer = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in answer:
            raise ProtocolError("script failed: %s" % json.dumps(answer["exceptionDetails"]))
        return answer["result"].get("value")

    def wait_until(self, expression, timeout=10):
        """Polls expression in the page until it is true."""
        deadline = time.monotonic() + timeout
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                raise ProtocolError("still false after %d s: %s" % (timeout, expression))
            time.sleep(0.05)

    def drain(self):
        """Takes in the events sent so far."""
        self.evaluate("0")

    def open(self, url):
        """Loads url and waits for its load event; answers the seconds it took."""
        self.send("Page.enable")
        started = time.monotonic()
        self.send("Page.navigate", url=url)
        self.wait_for("Page.loadEventFired", timeout=60)
        return time.monotonic() - started
