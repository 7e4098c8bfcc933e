"""Termination signals in the middle of a write: the program ends as when its window is closed, and no
temporary file of the write is left behind."""

import os
import shutil
import signal
import tempfile
import time
import unittest
from pathlib import Path

import webdriver
import x11_windows
from e2e_support import child_pids, children_running, encode_heif, wait_until

PROGRAM = os.environ["TOSUKAYA_E2E_PROGRAM"]
PHOTOS = 40


def make_noisy_photo(path, width=2000, height=1500):
    """A photograph of noise: its JPEG at quality 100 takes megabytes, so each write lasts a moment."""
    encode_heif(path, width, height, lambda y: os.urandom(width * 3), quality=50)


def temporaries(folder):
    try:
        return [entry.name for entry in os.scandir(folder) if entry.name.startswith(".") and entry.name.endswith(".tmp")]
    except FileNotFoundError:
        return []


def process_state(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return "gone"


def stop_during_a_write(pid, folder, timeout=120):
    """Stops the process at a moment when a temporary file of its batch exists; False if none was caught."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process_state(pid) != "gone":
        if temporaries(folder):
            os.kill(pid, signal.SIGSTOP)
            wait_until(lambda: process_state(pid) == "T", 10)
            if temporaries(folder):
                return True
            os.kill(pid, signal.SIGCONT)
        time.sleep(0.0005)
    return False


def setUpModule():
    x11_windows.wait_for_display()


class SignalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        root = Path(cls.temp.name)
        make_noisy_photo(root / "photo.heic")
        (root / "in").mkdir()
        for i in range(PHOTOS):
            shutil.copyfile(root / "photo.heic", root / "in" / f"{i:03d}.heic")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def check_signal_ends_the_program_like_a_window_close(self, signal_number):
        root = Path(self.temp.name)
        out = root / f"out-{signal_number}"
        exit_file = root / f"exit-{signal_number}"
        driver = webdriver.Driver()
        try:
            # The program runs under a shell that keeps its exit code: the driver, its parent otherwise, would
            # reap it unseen.
            session = driver.new_session("/bin/sh", ["-c", '"$0"; echo $? > "$1"', PROGRAM, str(exit_file)])
            session.wait_for("return document.readyState === 'complete' && !!window.__LANTERN__")
            program = [pid for shell in child_pids(driver.process.pid) for pid in children_running(shell, PROGRAM)]
            self.assertEqual(len(program), 1)
            options = {"input_folder": str(root / "in"), "output_folder": str(out),
                       "quality": 100, "overwrite_mode": "Overwrite"}
            session.execute("window.__LANTERN__.invoke('convert_heic_to_jpg', {options: arguments[0]})", options)

            self.assertTrue(stop_during_a_write(program[0], out), "no write of the batch was caught under way")
            os.kill(program[0], signal_number)
            os.kill(program[0], signal.SIGCONT)
            self.assertTrue(wait_until(lambda: exit_file.exists() and exit_file.read_text().strip(), 30),
                            "the program did not end")
            self.assertEqual(exit_file.read_text().strip(), "0")
            self.assertEqual(temporaries(out), [])
            written = list(out.glob("*.jpg"))
            self.assertLess(len(written), PHOTOS)
            for path in written:
                self.assertTrue(path.read_bytes().endswith(b"\xff\xd9"), path)
        finally:
            driver.stop()

    def test_sigterm(self):
        self.check_signal_ends_the_program_like_a_window_close(signal.SIGTERM)

    def test_sigint(self):
        self.check_signal_ends_the_program_like_a_window_close(signal.SIGINT)

    def test_sighup(self):
        self.check_signal_ends_the_program_like_a_window_close(signal.SIGHUP)


if __name__ == "__main__":
    unittest.main()
