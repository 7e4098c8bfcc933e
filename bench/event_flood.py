"""The event path under its worst load: a batch of small files that all fail, so that progress event k carries
k error texts. Measures, per batch size, the batch's answer time, when the last event reached the page, the peak
memory of the program and of its web process, and how long a page call takes to be answered meanwhile.

Run under Xvfb: tests/e2e/xvfb_run.sh python3 bench/event_flood.py <tosukaya_e2e> [files ...]
(GSETTINGS_BACKEND=memory keeps GTK from looking for a settings service.)
"""

import os
import signal
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left behind in the test folder
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import webdriver  # noqa: E402
from e2e_support import child_pids, children_running  # noqa: E402

FOLDERS = 100
NOT_HEIF = b"not a HEIF file, thirty bytes\n"  # fails at the first read of the container
PROBE_EVERY = 0.2
# The flood must not take the machine's memory from others: past this (program and web process together)
# the run is ended and reported as over the cap.
MEMORY_CAP_MB = int(os.environ.get("EVENT_FLOOD_CAP_MB", "6000"))

# Listens, then starts the batch; the page keeps only counts and times, so its own memory stays out of the way.
START = """
const options = arguments[0];
const bridge = window.__LANTERN__;
const flood = window.__flood = {events: 0, inOrder: true, lastEvent: null, answer: null, answered: null,
                                start: performance.now()};
const handler = bridge.transformCallback(message => {
  const p = message.payload;
  if (p.completed !== flood.events || p.errors.length !== p.completed) flood.inOrder = false;
  flood.events++;
  flood.lastEvent = performance.now() - flood.start;
});
bridge.invoke('plugin:event|listen', {event: 'conversion-progress', target: {kind: 'Any'}, handler})
  .then(() => bridge.invoke('convert_heic_to_jpg', {options}))
  .then(value => ({ok: true, total: value.total_files, errors: value.errors.length}),
        value => ({ok: false, value}))
  .then(answer => { flood.answer = answer; flood.answered = performance.now() - flood.start; });
"""

# One responsiveness probe: a version call, timed in the page; gives the flood's state too.
PROBE = """
const done = arguments[0];
const began = performance.now();
window.__LANTERN__.invoke('plugin:app|version').then(() => {
  const f = window.__flood;
  done({page_ms: performance.now() - began,
        state: f && {events: f.events, inOrder: f.inOrder, lastEvent: f.lastEvent, answer: f.answer,
                     answered: f.answered}});
});
"""


def make_tree(root, files):
    for i in range(files):
        folder = root / f"{i % FOLDERS:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{i:05d}.heic").write_bytes(NOT_HEIF)


def exe_name(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return ""


def status_kb(pid, field):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def web_process(program_pid):
    """The WebKit web process, a child of the program (or of a sandbox launcher the program started)."""
    pending = child_pids(program_pid)
    while pending:
        pid = pending.pop()
        if "WebProcess" in exe_name(pid):
            return pid
        pending.extend(child_pids(pid))
    return None


class Watch(threading.Thread):
    """Samples the resident memory of the program and its web process; ends the program past the cap."""

    def __init__(self, program_pid, web_pid):
        super().__init__(daemon=True)
        self.pids = [p for p in (program_pid, web_pid) if p]
        self.program_pid = program_pid
        self.peak_total_mb = 0.0
        self.web_pid = web_pid
        self.peak_web_mb = 0.0
        self.over_cap_at = None
        self.began = time.monotonic()
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.wait(0.05):
            total = sum(status_kb(pid, "VmRSS") or 0 for pid in self.pids) / 1024
            self.peak_total_mb = max(self.peak_total_mb, total)
            if self.web_pid:
                self.peak_web_mb = max(self.peak_web_mb, (status_kb(self.web_pid, "VmRSS") or 0) / 1024)
            if total > MEMORY_CAP_MB:
                self.over_cap_at = time.monotonic() - self.began
                for pid in self.pids:
                    os.kill(pid, signal.SIGKILL)
                return


def run(program, files):
    with tempfile.TemporaryDirectory() as temp:
        root = Path(temp)
        make_tree(root / "in", files)
        driver = webdriver.Driver()
        try:
            session = driver.new_session(program)
            session.set_script_timeout(600000)
            session.wait_for("return document.readyState === 'complete' && !!window.__LANTERN__")
            program_pid = children_running(driver.process.pid, program)[0]
            web_pid = web_process(program_pid)
            web_idle_kb = status_kb(web_pid, "VmRSS") if web_pid else None

            idle = []
            for _ in range(5):
                began = time.monotonic()
                session.execute_async(PROBE)
                idle.append((time.monotonic() - began) * 1000)

            options = {"input_folder": str(root / "in"), "output_folder": str(root / "out"),
                       "quality": 80, "overwrite_mode": "Overwrite"}
            watch = Watch(program_pid, web_pid)
            session.execute(START, options)
            watch.start()
            latencies, page_latencies = [], []
            # The web process's peak while the events came, apart from what reading the answer (every error
            # again, as one script) adds at the end.
            web_before_answer_mb = None
            state = {"events": 0}
            deadline = time.monotonic() + 1200
            while True:
                began = time.monotonic()
                try:
                    probe = session.execute_async(PROBE)
                except Exception:
                    if watch.over_cap_at is None:
                        raise
                    return {"files": files, "over_cap_at": watch.over_cap_at, "events": state["events"],
                            "probe_max_ms": max(latencies, default=0), "probes": len(latencies)}
                latencies.append((time.monotonic() - began) * 1000)
                page_latencies.append(probe["page_ms"])
                state = probe["state"]
                if state["answer"] is None and watch.peak_web_mb > 0:
                    web_before_answer_mb = watch.peak_web_mb
                if state["answer"] is not None and state["events"] >= files:
                    break
                if time.monotonic() > deadline:
                    raise TimeoutError(f"{files} files: flood not over ({state})")
                time.sleep(max(0.0, PROBE_EVERY - (time.monotonic() - began)))

            watch.stopping.set()
            return {
                "files": files,
                "peak_total_mb": watch.peak_total_mb,
                "answer_s": state["answered"] / 1000,
                "last_event_s": state["lastEvent"] / 1000,
                "events_ok": state["events"] == files and state["inOrder"] and state["answer"]["ok"]
                and state["answer"]["errors"] == files,
                "program_hwm_mb": (status_kb(program_pid, "VmHWM") or 0) / 1024,
                "web_idle_mb": web_idle_kb / 1024 if web_idle_kb else None,
                "web_hwm_mb": (status_kb(web_pid, "VmHWM") or 0) / 1024 if web_pid else None,
                "web_before_answer_mb": web_before_answer_mb,
                "idle_ms": statistics.median(idle),
                "probe_max_ms": max(latencies),
                "probe_median_ms": statistics.median(latencies),
                "page_max_ms": max(page_latencies),
                "probes": len(latencies),
            }
        finally:
            session.delete()
            driver.stop()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    sizes = [int(n) for n in sys.argv[2:]] or [1000, 3000, 10000]
    header = ("files", "answer s", "last event s", "events ok", "program peak MB", "web idle MB", "web peak MB",
              "web peak before the answer MB", "both at once MB",
              "idle call ms", "call median ms", "call max ms", "page max ms", "probes")
    print(" | ".join(header))
    for files in sizes:
        r = run(program, files)
        if "over_cap_at" in r:
            print(f"{files} | over the {MEMORY_CAP_MB} MB cap after {r['over_cap_at']:.1f} s, {r['events']} events "
                  f"seen by the last probe; call max so far {r['probe_max_ms']:.0f} ms over {r['probes']} probes",
                  flush=True)
            continue
        before = "n/a" if r["web_before_answer_mb"] is None else f"{r['web_before_answer_mb']:.0f}"
        web = "n/a | n/a" if r["web_hwm_mb"] is None else f"{r['web_idle_mb']:.0f} | {r['web_hwm_mb']:.0f}"
        web += f" | {before}"
        print(" | ".join([str(files), f"{r['answer_s']:.2f}", f"{r['last_event_s']:.2f}", str(r["events_ok"]),
                          f"{r['program_hwm_mb']:.0f}", web, f"{r['peak_total_mb']:.0f}", f"{r['idle_ms']:.0f}", f"{r['probe_median_ms']:.0f}",
                          f"{r['probe_max_ms']:.0f}", f"{r['page_max_ms']:.0f}", str(r["probes"])]), flush=True)


if __name__ == "__main__":
    main()
