#!/usr/bin/env python3
"""SIGINT, SIGTERM, SIGHUP and SIGQUIT at random moments of command-line runs that append a long
tail to an existing page 68, in a random order.

The status tells a script what it may trust: 0 always comes with the whole tail on page 68, and
any other status with page 68 exactly as it was, byte for byte. A signal ends the run with status
128 + n and its line on standard error until page 68's append commits; one that comes after it
lets the run end with 0 ("quirefold: SIGNAME came once the pages were complete"), or finds the run
over. No undo record stays beside page 68, and the pages written are whole (the last one the run
wrote may hold whole lines of its own only). Page 68 grows while the source is read and is kept
only once the source has ended, so a signal while it grows puts it back as it was: told from one
that came before it grew by its modification time, which the run changes only by writing to it.
Prints how many signals landed before page 68 grew, while it grew (put back as it was), once the
pages were complete, and after the run's last step.

    python3 interrupted_append.py path/to/quirefold

QF_APPEND_LINES (300000) lines of 86 bytes, QF_APPEND_SIGNALS (4) signals of each kind;
QF_APPEND_NEED_THIRD=1 also fails unless a third of the signals landed while page 68 grew. The
files go to TMPDIR (/tmp). Runs without a signal first time when page 68 begins to grow and
when the run ends (page 68 looked at as often as it can be); each moment is then drawn from a
window that starts half as long before the growth as the growth lasts and ends with the run.
Each signal tells more of when the growth begins (it had not by a moment that left page 68 as it
was, it had by one that found it grown), and the window follows.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LINE_BYTES = 86
OLD = b"old\r\n"
# Page 68's modification time after each reset (nanoseconds): a time no run can write.
OLD_MTIME_NS = 1_000_000_000 * 10**9


def wait_until_caught(pid, sig):
    """Waits until the process `pid` catches `sig` (its SigCgt in /proc), or has ended."""
    while True:
        try:
            with open("/proc/%d/status" % pid) as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
        except OSError:
            return  # reaped
        if fields.get("State", "Z").split()[0] in ("Z", "X"):
            return  # ended
        if int(fields.get("SigCgt", "0").split()[0], 16) & (1 << (sig - 1)):
            return
        time.sleep(0.0002)


def write_source(path, count):
    pad = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" * 3
    with open(path, "wb") as out:
        chunk = []
        for n in range(1, count + 1):
            chunk.append(b"%09d %s\r\n" % (n, pad[n % 10:n % 10 + LINE_BYTES - 12]))
            if len(chunk) == 100000:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))


def size_of(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return -1


def is_start_of(path, whole):
    """The file's bytes are the first bytes of the file `whole`."""
    with open(path, "rb") as a, open(whole, "rb") as b:
        while True:
            piece = a.read(1 << 20)
            if not piece:
                return True
            if b.read(len(piece)) != piece:
                return False


def wait_for_handlers(process, signals):
    """Until the process catches every one of `signals` (its handlers installed), or has ended:
    a signal before then would end it the default way, which says nothing of the program."""
    wanted = sum(1 << (sig - 1) for sig in signals)
    while process.poll() is None:
        try:
            with open("/proc/%d/status" % process.pid) as status:
                caught = next(int(line.split()[1], 16) for line in status
                              if line.startswith("SigCgt:"))
        except (OSError, StopIteration):
            return
        if caught & wanted == wanted:
            return


def ends_with_line_end(path):
    with open(path, "rb") as f:
        f.seek(-2, os.SEEK_END)
        return f.read(2) == b"\r\n"


def verdict(storm):
    """Tells whether every check of `storm` passed; the exit status."""
    if storm.failures:
        print("%d check(s) failed" % storm.failures)
        return 1
    print("all checks passed")
    return 0


class Storm:
    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.failures = 0

    def fail(self, text):
        print("FAIL: " + text, flush=True)
        self.failures += 1

    def path(self, name):
        return os.path.join(self.work, name)

    def reset(self):
        os.truncate(self.path("K068.ASC"), len(OLD))
        os.utime(self.path("K068.ASC"), ns=(OLD_MTIME_NS, OLD_MTIME_NS))
        for name in os.listdir(self.work):
            if name.startswith("K0") and name != "K068.ASC":
                os.remove(self.path(name))

    def start(self):
        err = open(self.path("err"), "wb")
        # Every signal as a shell's foreground job gets it (SIGINT and SIGQUIT not ignored).
        process = subprocess.Popen([self.binary, "big.txt", "K"], cwd=self.work, stderr=err,
                                   restore_signals=True)
        err.close()
        return process

    def time_a_run(self):
        """The moments (seconds from the start) page 68 begins to grow and the run ends."""
        self.reset()
        began = time.monotonic()
        process = self.start()
        grew = None
        while process.poll() is None:
            if grew is None and size_of(self.path("K068.ASC")) > len(OLD):
                grew = time.monotonic() - began
        ended = time.monotonic() - began
        if process.returncode != 0:
            self.fail("the run without a signal failed: " + open(self.path("err")).read())
            sys.exit(1)
        return (grew if grew is not None else ended), ended

    def check_pages(self, what):
        """Pages 1-67 there are whole; the last may hold whole lines of its own only."""
        present = [k for k in range(1, 68) if os.path.exists(self.path("K%03d.ASC" % k))]
        if present != list(range(1, len(present) + 1)):
            self.fail(what + ": pages there are %s" % present)
        for k in present:
            name = "K%03d.ASC" % k
            ref = self.path("ref/" + name)
            if size_of(self.path(name)) == size_of(ref) and is_start_of(self.path(name), ref):
                continue
            if k == present[-1] and is_start_of(self.path(name), ref) and (
                    size_of(self.path(name)) == 0 or ends_with_line_end(self.path(name))):
                continue
            self.fail(what + ": " + name + " is not whole")


def main():
    binary = os.path.realpath(sys.argv[1])
    count = int(os.environ.get("QF_APPEND_LINES", "300000"))
    per_signal = int(os.environ.get("QF_APPEND_SIGNALS", "4"))
    need_third = os.environ.get("QF_APPEND_NEED_THIRD") == "1"
    work = tempfile.mkdtemp(prefix="qf-append.", dir=os.environ.get("TMPDIR", "/tmp"))
    storm = Storm(binary, work)
    try:
        write_source(storm.path("big.txt"), count)
        with open(storm.path("K068.ASC"), "wb") as f:
            f.write(OLD)
        timings = [storm.time_a_run() for _ in range(3)]
        grow = sorted(t[0] for t in timings)[1]
        end = sorted(t[1] for t in timings)[1]
        os.mkdir(storm.path("ref"))
        for name in os.listdir(work):
            if name.endswith(".ASC"):
                shutil.copy(storm.path(name), storm.path("ref/" + name))
        full = size_of(storm.path("ref/K068.ASC"))
        print("%d lines; page 68 grows from %.1f ms to the end of the run at %.1f ms"
              % (count, grow * 1e3, end * 1e3), flush=True)
        not_yet, grown = 0.0, end  # the growth had not begun by the one, had by the other

        signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
        sends = [(sig, n) for n in range(1, per_signal + 1) for sig in signals]
        random.shuffle(sends)
        landed = {"before": 0, "put back": 0, "complete": 0, "late": 0}
        for sig, round_number in sends:
            what = "%s #%d" % (sig.name, round_number)
            storm.reset()
            delay = random.uniform(max(0.0, grow - (end - grow) / 2), end)
            process = storm.start()
            began = time.monotonic()
            wait_for_handlers(process, signals)
            time.sleep(max(0.0, began + delay - time.monotonic()))
            # A signal before the program has set its handlers kills it by the default action,
            # however well it handles one: on a loaded machine the earliest moments of the
            # window can come before that. It goes once the program catches it.
            wait_until_caught(process.pid, sig)
            if process.poll() is None:
                process.send_signal(sig)
            status = process.wait()
            err = open(storm.path("err")).read()
            page = storm.path("K068.ASC")
            size = size_of(page)
            touched = os.stat(page).st_mtime_ns != OLD_MTIME_NS
            if status == 128 + sig:
                if err != "quirefold: ended by %s\n" % sig.name:
                    storm.fail("%s: standard error %r" % (what, err))
                with open(page, "rb") as held:
                    as_it_was = held.read(len(OLD) + 1) == OLD
                if not as_it_was:
                    storm.fail("%s: status %d, yet page 68 (%d bytes) is not as it was"
                               % (what, status, size))
                elif not touched:
                    landed["before"] += 1
                    not_yet = max(not_yet, delay)
                else:
                    landed["put back"] += 1
                    grown = min(grown, delay)
                if not_yet < grown:
                    grow = (not_yet + grown) / 2
            elif status == 0:
                if not (size == full and is_start_of(page, storm.path("ref/K068.ASC"))):
                    storm.fail("%s: status 0, yet page 68 (%d bytes) is not whole" % (what, size))
                if err == "quirefold: %s came once the pages were complete\n" % sig.name:
                    landed["complete"] += 1
                elif err == "":
                    landed["late"] += 1  # the run had done its last step
                else:
                    storm.fail("%s: status 0, standard error %r" % (what, err))
            else:
                storm.fail("%s: status %d: %s" % (what, status, err))
            if os.path.exists(storm.path("K068.UND")):
                storm.fail("%s: the undo record stays beside page 68" % what)
            storm.check_pages(what)

        total = len(sends)
        print("page 68 begins to grow at about %.1f ms" % (grow * 1e3))
        grew = landed["put back"]
        print("%d signals: %d before page 68 grew, %d while it grew (put back as it was), %d once "
              "the pages were complete (status 0), %d after the run's last step; %s" % (
                  total, landed["before"], grew, landed["complete"], landed["late"],
                  "every status told page 68 as it was or whole" if storm.failures == 0
                  else "failed as above"))
        if need_third and 3 * grew < total:
            storm.fail("only %d of %d signals landed while page 68 grew" % (grew, total))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return verdict(storm)


if __name__ == "__main__":
    sys.exit(main())
