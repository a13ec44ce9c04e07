"""Nothing left behind: a test script works in a folder of its own (TMPDIR
points there, so Chromium's profiles land there too) and marks every process
it starts through the environment they inherit, daemons such as tmux's server
included. When the script ends, however it ends (killed by ctest's timeout as
well), a watcher outside its process tree ends the marked processes and
removes the folder. FLAMMIKORN_KEEP_TEST_FILES=1 keeps the folder for a look."""
import os
import shutil
import signal
import sys
import tempfile
import time

MARK = "FLAMMIKORN_E2E_RUN"


def marked(mark):
    """The processes whose environment carries `mark`."""
    wanted = f"{MARK}={mark}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass  # gone meanwhile, or not ours to read
    return found


def end_marked(mark, grace=3.0):
    """SIGTERM first (Xvfb removes its socket and lock then), SIGKILL after `grace` seconds."""
    deadline = time.monotonic() + grace
    sent = signal.SIGTERM
    for _ in range(200):
        pids = marked(mark)
        if not pids:
            return
        if time.monotonic() > deadline:
            sent = signal.SIGKILL
        for pid in pids:
            try:
                os.kill(pid, sent)
            except OSError:
                pass
        time.sleep(0.05)


def _watch(read_end, folder, mark):
    """In the watcher: waits until the script's end closes the pipe, then clears up."""
    while True:
        try:
            if not os.read(read_end, 1):
                break
        except InterruptedError:
            continue
    end_marked(mark)
    if os.environ.get("FLAMMIKORN_KEEP_TEST_FILES") != "1":
        shutil.rmtree(folder, ignore_errors=True)


def begin(name):
    """Makes the run's folder, points TMPDIR at it, marks this process's environment
    and starts the watcher; returns the folder."""
    folder = tempfile.mkdtemp(prefix=f"flammikorn-e2e-{name}-")
    mark = os.path.basename(folder)
    read_end, write_end = os.pipe()
    sys.stdout.flush()
    sys.stderr.flush()
    if os.fork() == 0:
        # Twice forked and in a session of its own: outside the tree ctest kills.
        os.setsid()
        if os.fork() == 0:
            os.close(write_end)
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            try:
                _watch(read_end, folder, mark)
            finally:
                os._exit(0)
        os._exit(0)
    os.wait()
    os.close(read_end)
    # The write end stays open, not inherited, until this process ends.
    os.environ[MARK] = mark
    os.environ["TMPDIR"] = folder
    tempfile.tempdir = folder
    begin.write_end = write_end
    return folder
