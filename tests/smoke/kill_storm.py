#!/usr/bin/env python3
"""SIGKILL at random moments of command-line runs that append a long tail to page 68, each
followed by a clean run of the same source; then SIGSEGV, SIGABRT and SIGBUS while page 68 grows.

A kill leaves the program no moment to act: what it left of page 68 is the next run's to mend.
Right after each kill, page 68 is as it was, or holds the whole tail with its append committed
(no undo record beside it), or has its undo record beside it (empty where the kill came between
the record's making and its writing, and page 68 then untouched); nothing else. The clean run
then leaves page 68 as the old one plus exactly one tail, or plus two where the killed run had
committed; it says "put back as it was before an interrupted run" exactly when the killed run
left a record with anything in it; no record and no temporary stays beside page 68, and pages 1
to 67 are whole. The old page 68 ends in a Ctrl-Z (written over from the mark) for half of the
kills, is plain text for a quarter and is not there for the rest (a new one must appear only
whole). A third of the kills are aimed at the time page 68 grows, a sixth at the moments just
before it, when the undo record is made, the others anywhere in the run.

After every other kill that left a record, and after a SEGV, an ABRT or a BUS sent while page 68
grows (the command line leaves those signals their default, so the process dies at once), a run
whose source is missing, which stops once page 68 is recovered, must print the put-back line and
leave page 68 byte for byte as it was before the run that died.

    python3 kill_storm.py path/to/quirefold

QF_KILL_LINES (300000) lines of 86 bytes, QF_KILLS (12) kills; QF_KILL_NEED_THIRD=1 also fails
unless a third of the kills landed while page 68 grew. The files go to TMPDIR (/tmp). Prints how
many kills landed before page 68 grew (and between its record's making and writing), while it
grew, once its append had committed, and after the run's end.
"""
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interrupted_append import (  # noqa: E402
    LINE_BYTES, OLD, OLD_MTIME_NS, Storm, size_of, verdict, write_source)

FIRST_STREAMED_LINE = 4020
PUT_BACK = "quirefold: K068.ASC: put back as it was before an interrupted run\n"
# The old page 68 of each kind: None is no page 68 at all.
OLD_PAGES = {
    "ending in Ctrl-Z": b"old one\r\nold two\r\n\x1a",
    "plain": OLD,
    "not there": None,
}


# A sanitizer build's runtime takes SEGV, BUS and ABRT for its own reports: they are left their
# default action, as the program itself leaves them.
DEFAULT_CRASH_SIGNALS = dict(os.environ)
for _runtime in ("ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"):
    DEFAULT_CRASH_SIGNALS[_runtime] = ":".join(filter(None, [
        os.environ.get(_runtime), "handle_segv=0:handle_sigbus=0:handle_abort=0"]))


def kind_of(number):
    """Half of the kills with a page 68 ending in Ctrl-Z, a quarter plain, a quarter none."""
    return ["ending in Ctrl-Z", "plain", "ending in Ctrl-Z", "not there"][number % 4]


def kept_of(old):
    """What an append keeps of `old`: up to the first Ctrl-Z among its last 128 bytes."""
    if old is None:
        return b""
    mark = old.find(b"\x1a", max(0, len(old) - 128))
    return old if mark < 0 else old[:mark]


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class KillStorm(Storm):
    def __init__(self, binary, work, lines):
        super().__init__(binary, work)
        self.lines = lines
        self.source = os.path.join(work, "big.txt")
        self.tail_at = (FIRST_STREAMED_LINE - 1) * LINE_BYTES
        self.tail_size = lines * LINE_BYTES - self.tail_at
        self.put_back_alone = 0  # kills after which page 68 was put back by a run of its own

    def beside_page68(self):
        """The undo record and the temporaries of a new page 68 that are there."""
        return sorted(name for name in os.listdir(self.work)
                      if name == "K068.UND" or name.startswith(".K068.ASC."))

    def record_written(self):
        """The undo record holds more than zero bytes."""
        with open(self.path("K068.UND"), "rb") as record:
            return record.read().strip(b"\0") != b""

    def reset(self, old=OLD):
        for name in os.listdir(self.work):
            if name.startswith("K0") or name.startswith(".K068"):
                os.remove(self.path(name))
        if old is not None:
            with open(self.path("K068.ASC"), "wb") as page:
                page.write(old)
            os.utime(self.path("K068.ASC"), ns=(OLD_MTIME_NS, OLD_MTIME_NS))

    def start(self, source="big.txt"):
        err = open(self.path("err"), "wb")
        process = subprocess.Popen([self.binary, source, "K"], cwd=self.work, stderr=err,
                                   preexec_fn=no_core_dump, env=DEFAULT_CRASH_SIGNALS)
        err.close()
        return process

    def error_text(self):
        with open(self.path("err"), errors="replace") as err:
            return err.read()

    def page68_is(self, pieces):
        """Page 68 holds the concatenation of `pieces`: bytes, or a count of tails of the source
        (the source's bytes from line 4020 on)."""
        path = self.path("K068.ASC")
        expected = sum(len(p) if isinstance(p, bytes) else p * self.tail_size for p in pieces)
        if size_of(path) != expected:
            return False
        with open(path, "rb") as page, open(self.source, "rb") as source:
            for piece in pieces:
                if isinstance(piece, bytes):
                    if page.read(len(piece)) != piece:
                        return False
                    continue
                for _ in range(piece):
                    source.seek(self.tail_at)
                    while True:
                        chunk = source.read(1 << 20)
                        if not chunk:
                            break
                        if page.read(len(chunk)) != chunk:
                            return False
        return True

    def page68_state(self, old):
        """'as it was', 'one tail', 'two tails' or 'torn'."""
        if old is None and not os.path.exists(self.path("K068.ASC")):
            return "as it was"
        if old is not None and self.page68_is([old]):
            return "as it was"
        for tails, state in ((1, "one tail"), (2, "two tails")):
            if self.page68_is([kept_of(old), tails]):
                return state
        return "torn"

    def check_pages(self, what):
        """Pages 1 to 67 hold their lines of the source."""
        with open(self.source, "rb") as source:
            for number in range(1, 68):
                first = 1 if number == 1 else 60 * (number - 1)
                source.seek((first - 1) * LINE_BYTES)
                expected = source.read((60 * number - first) * LINE_BYTES)
                name = "K%03d.ASC" % number
                try:
                    with open(self.path(name), "rb") as page:
                        held = page.read()
                except FileNotFoundError:
                    held = None
                if held != expected:
                    self.fail("%s: %s is not whole" % (what, name))
                    return

    def time_a_run(self):
        """As the signal storm times a run, with a plain old page 68; then page 68 and the
        pages are checked."""
        timing = super().time_a_run()
        if self.page68_state(OLD) != "one tail":
            self.fail("the run without a kill: page 68 %s" % self.page68_state(OLD))
            sys.exit(1)
        self.check_pages("the run without a kill")
        return timing

    def clean_run(self, what, old, left_record, committed):
        """The run after a kill: page 68 with one tail more than the kill left it with."""
        run = subprocess.run([self.binary, "big.txt", "K"], cwd=self.work,
                             stderr=subprocess.PIPE, errors="replace")
        expected_err = PUT_BACK if left_record else ""
        if run.returncode != 0 or run.stderr != expected_err:
            self.fail("%s: the clean run: status %d, standard error %r (wanted %r)"
                      % (what, run.returncode, run.stderr, expected_err))
        state = self.page68_state(old)
        wanted = "two tails" if committed else "one tail"
        if state != wanted:
            self.fail("%s: after the clean run page 68 has %s, not %s" % (what, state, wanted))
        if self.beside_page68():
            self.fail("%s: left beside page 68 after the clean run: %s"
                      % (what, self.beside_page68()))
        self.check_pages(what)

    def kill(self, number, delay, grow):
        """One kill `delay` seconds into a run; where it landed."""
        kind = kind_of(number)
        old = OLD_PAGES[kind]
        what = "kill #%d (page 68 %s, at %.1f ms)" % (number, kind, delay * 1e3)
        self.reset(old)
        process = self.start()
        began = time.monotonic()
        time.sleep(max(0.0, began + delay - time.monotonic()))
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
        status = process.wait()
        left = self.beside_page68()
        record = "K068.UND" in left
        # A kill between the record's making and its writing leaves it empty: nothing was
        # changed under it, so nothing is put back, and it goes without a word.
        written = record and self.record_written()
        state = self.page68_state(old)
        touched = old is not None and (
            os.stat(self.path("K068.ASC")).st_mtime_ns != OLD_MTIME_NS)
        if status == 0:
            landed = "after the run's end"
            if state != "one tail" or left:
                self.fail("%s: the run ended with 0, page 68 %s, beside it %s"
                          % (what, state, left))
        elif status != -signal.SIGKILL:
            landed = "failed"
            self.fail("%s: status %d: %s" % (what, status, self.error_text()))
        elif record and not written:
            landed = "between the record's making and its writing"
        elif record:
            landed = "while page 68 grew" if touched else "before page 68 grew"
        elif state == "one tail":
            landed = "once the append had committed"
        elif state == "as it was":
            if old is None and delay >= grow:
                landed = "while page 68 grew"  # a new one grows where no name reaches it
            else:
                landed = "before page 68 grew"
        else:
            landed = "failed"
            self.fail("%s: page 68 %s with no undo record beside it" % (what, state))
        if [name for name in left if name != "K068.UND"] and old is not None:
            self.fail("%s: a temporary beside an existing page 68: %s" % (what, left))
        if record and not written and touched:
            self.fail("%s: page 68 changed while its record was still empty" % what)
        if written and number % 2 == 0:
            # Every other put-back is looked at alone, before the clean run.
            self.recover_only(what, old)
            self.put_back_alone += 1
            written = False
        # The whole tail with its record still there is no commit: it goes back.
        self.clean_run(what, old, written, state == "one tail" and not record)
        return landed

    def recover_only(self, what, old):
        """A run whose source is missing recovers page 68 and stops there: it says that page 68
        was put back, and page 68 is byte for byte as before the run that was ended."""
        run = subprocess.run([self.binary, "missing.txt", "K"], cwd=self.work,
                             stderr=subprocess.PIPE, errors="replace")
        if run.returncode != 1 or not run.stderr.startswith(PUT_BACK):
            self.fail("%s: the recovering run: status %d, standard error %r"
                      % (what, run.returncode, run.stderr))
        with open(self.path("K068.ASC"), "rb") as page:
            if page.read() != old:
                self.fail("%s: page 68 not byte for byte as before" % what)
        if self.beside_page68():
            self.fail("%s: left beside page 68: %s" % (what, self.beside_page68()))

    def crash_signal(self, sig):
        """`sig` while page 68 grows: the next run puts it back as it was, and says so."""
        old = OLD_PAGES["ending in Ctrl-Z"]
        what = "%s while page 68 grew" % sig.name
        for _ in range(20):
            self.reset(old)
            process = self.start()
            while process.poll() is None and not (
                    os.path.exists(self.path("K068.UND"))
                    and size_of(self.path("K068.ASC")) > len(old)):
                pass
            if process.poll() is not None:
                continue  # it ended before page 68 was seen growing: again
            process.send_signal(sig)
            status = process.wait()
            if (status in (0, -sig) and not os.path.exists(self.path("K068.UND"))
                    and self.page68_state(old) == "one tail"):
                continue  # a stall let the run commit before the signal came: again
            if status != -sig:
                self.fail("%s: status %d: %s" % (what, status, self.error_text()))
                return
            if self.page68_state(old) == "as it was":
                self.fail("%s: page 68 was not changed yet" % what)
            self.recover_only(what, old)
            self.clean_run(what, old, False, False)
            print("%s: put back by the next run" % what, flush=True)
            return
        self.fail("%s: page 68 never seen growing and the signal landing in 20 runs" % what)


def main():
    binary = os.path.realpath(sys.argv[1])
    lines = int(os.environ.get("QF_KILL_LINES", "300000"))
    kills = int(os.environ.get("QF_KILLS", "12"))
    need_third = os.environ.get("QF_KILL_NEED_THIRD") == "1"
    work = tempfile.mkdtemp(prefix="qf-kill.", dir=os.environ.get("TMPDIR", "/tmp"))
    storm = KillStorm(binary, work, lines)
    try:
        write_source(storm.source, lines)
        timings = [storm.time_a_run() for _ in range(3)]
        grow = sorted(t[0] for t in timings)[1]
        end = sorted(t[1] for t in timings)[1]
        print("%d lines; page 68 grows from %.1f ms to the end of the run at %.1f ms"
              % (lines, grow * 1e3, end * 1e3), flush=True)
        landed = {}
        for number in range(kills):
            # A third aimed at the growth, a sixth at the moments before it, when the undo
            # record is made, the others anywhere from the start to the end.
            if number % 3 == 0:
                delay = random.uniform(grow, end)
            elif number % 6 == 1:
                delay = random.uniform(0.75 * grow, grow)
            else:
                delay = random.uniform(0.0, end)
            where = storm.kill(number, delay, grow)
            landed[where] = landed.get(where, 0) + 1
        print("%d kills: %s; %d times page 68 was put back byte for byte by a run that stopped "
              "there" % (kills, ", ".join("%d %s" % (count, where)
                                          for where, count in sorted(landed.items())),
                         storm.put_back_alone), flush=True)
        grew = landed.get("while page 68 grew", 0)
        if need_third and 3 * grew < kills:
            storm.fail("only %d of %d kills landed while page 68 grew" % (grew, kills))
        for sig in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS):
            storm.crash_signal(sig)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return verdict(storm)


if __name__ == "__main__":
    sys.exit(main())
