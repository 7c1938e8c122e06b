#!/usr/bin/python3
"""How long Debian's chromium takes to start on its own, as the program starts it.

Starts the browser with the program's own command line (src/browser/ChromiumBridge.cpp,
a fresh profile each run) and drives it over the DevTools pipe with nothing
else running: from the spawn to its first answer (Browser.getVersion), to a
page target made and attached, to that page's first answer (Page.enable, once
its renderer runs), and to the first screencast picture of a page of one
colour. Prints every run and the medians in milliseconds.

Usage: bench/browser_start_time.py [runs] [browser]   (default 7, /usr/bin/chromium)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 7
BROWSER = sys.argv[2] if len(sys.argv) > 2 else "/usr/bin/chromium"
FLAGS = ["--headless", "--remote-debugging-pipe", "--no-first-run", "--no-default-browser-check",
         "--disable-breakpad", "--log-level=2", "--autoplay-policy=no-user-gesture-required",
         "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic"]
STEPS = ["ready", "target", "attached", "page_answers", "first_picture"]


class Pipe:
    def __init__(self, to_child, from_child):
        self.to_child, self.from_child, self.buffer, self.next_id = to_child, from_child, b"", 0

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method}
        if params:
            message["params"] = params
        if session:
            message["sessionId"] = session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self):
        while b"\0" not in self.buffer:
            data = os.read(self.from_child, 1 << 16)
            if not data:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += data
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None):
        wanted = self.send(method, params, session)
        while True:
            message = self.receive()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def event(self, method):
        while True:
            message = self.receive()
            if message.get("method") == method:
                return message


def one_run():
    profile = tempfile.mkdtemp(prefix="browser-start-")
    to_read, to_child = os.pipe()
    from_child, to_write = os.pipe()
    flags = FLAGS + ["--user-data-dir=" + profile] + (["--no-sandbox"] if os.geteuid() == 0 else [])

    def child_fds():
        os.dup2(to_read, 3)
        os.dup2(to_write, 4)

    start = time.monotonic()
    child = subprocess.Popen([BROWSER] + flags, preexec_fn=child_fds, pass_fds=(3, 4),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_read)
    os.close(to_write)
    pipe, marks = Pipe(to_child, from_child), {}
    try:
        mark = lambda step: marks.__setitem__(step, (time.monotonic() - start) * 1000.0)
        pipe.call("Browser.getVersion")
        mark("ready")
        target = pipe.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        mark("target")
        session = pipe.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        mark("attached")
        pipe.call("Page.enable", session=session)
        mark("page_answers")
        pipe.call("Page.startScreencast", {"format": "jpeg", "quality": 85}, session)
        pipe.call("Page.navigate", {"url": "data:text/html,<body style='margin:0;background:#3a7'></body>"}, session)
        pipe.event("Page.screencastFrame")
        mark("first_picture")
    finally:
        child.kill()
        child.wait()
        os.close(to_child)
        os.close(from_child)
        shutil.rmtree(profile, ignore_errors=True)
    return marks


def main():
    runs = []
    for run in range(1, RUNS + 1):
        marks = one_run()
        runs.append(marks)
        print(f"run {run}: " + ", ".join(f"{step} {marks[step]:.0f} ms" for step in STEPS), flush=True)
    print(f"{BROWSER} from spawn, medians of {RUNS} runs: "
          + ", ".join(f"{step} {statistics.median(r[step] for r in runs):.0f} ms" for step in STEPS))


if __name__ == "__main__":
    main()
