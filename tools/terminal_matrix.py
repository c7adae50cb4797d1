#!/usr/bin/env python3
"""The full-screen program in real terminal emulators, driven by real X key presses.

Each emulator runs under Xvfb at 80 x 25 (kitty and alacritty on Mesa's software GL), one at a
time, with its own TERM and a fresh HOME, and is checked four ways:

  keys     `terminal_probe keys LOG` logs the PC pair of every key xdotool presses: every key of
           the line editor and of the PC key table, plain and with Shift, Ctrl and Alt; each pair
           is held to the table below, except for the keys the emulator keeps for itself (listed
           with the reason, and in the README)
  colours  the program's main screen in a screenshot, sampled at known cells: the blue screen and
           field, the red status bar; and the too-small notice's text light against its dark
           background
  resize   the window made 60 x 20 (the notice) and 80 x 25 again (the screen back)
  run      a path and a prefix typed, the answer N: the page files and the exit status

Usage: terminal_matrix.py BUILD_DIR [--only NAME,...] [--keep DIR]
Prints the matrix (emulator x check) and exits 0 when every check passed, 1 when one failed, and
77 (a skip, which CI fails on) when a tool or an emulator is missing. tools/ensure_deps.sh
matrix installs them all.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

FONT = "DejaVu Sans Mono"
DISPLAY_SIZE = (1600, 1200)

# xdotool's key name, and the PC pair the key gives (None: no key at all).
PC = {}


def pair(char, scan):
    return (char, scan)


LETTER_SCANS = dict(zip("qwertyuiop", range(16, 26)))
LETTER_SCANS.update(zip("asdfghjkl", range(30, 39)))
LETTER_SCANS.update(zip("zxcvbnm", range(44, 51)))
PUNCTUATION = [  # key name, character, shifted key name, shifted character, scan code
    ("minus", "-", "underscore", "_", 12), ("equal", "=", "plus", "+", 13),
    ("bracketleft", "[", "braceleft", "{", 26), ("bracketright", "]", "braceright", "}", 27),
    ("semicolon", ";", "colon", ":", 39), ("apostrophe", "'", "quotedbl", '"', 40),
    ("grave", "`", "asciitilde", "~", 41), ("backslash", "\\", "bar", "|", 43),
    ("comma", ",", "less", "<", 51), ("period", ".", "greater", ">", 52),
    ("slash", "/", "question", "?", 53),
]
DIGIT_SHIFTED = ["exclam", "at", "numbersign", "dollar", "percent", "asciicircum", "ampersand",
                 "asterisk", "parenleft", "parenright"]
GRAY = [  # key name, plain, Ctrl, Alt
    ("Up", 72, 141, 152), ("Down", 80, 145, 160), ("Left", 75, 115, 155), ("Right", 77, 116, 157),
    ("Home", 71, 119, 151), ("End", 79, 117, 159), ("Prior", 73, 132, 153), ("Next", 81, 118, 161),
    ("Insert", 82, 146, 162), ("Delete", 83, 147, 163),
]
KEYPAD = [  # without Num Lock: the gray keys' pairs
    ("KP_Up", 72), ("KP_Down", 80), ("KP_Left", 75), ("KP_Right", 77), ("KP_Home", 71),
    ("KP_End", 79), ("KP_Prior", 73), ("KP_Next", 81), ("KP_Insert", 82), ("KP_Delete", 83),
]


# Pressed after each key, so that what each key gave is told apart.
SEPARATOR = ("q", (113, 16))


def key_table():
    keys = []
    # A terminal sends Ctrl+H, Ctrl+I and Ctrl+M as the bytes of Backspace, Tab and Enter.
    same_bytes = {"h": pair(8, 14), "i": pair(9, 15), "m": pair(13, 28)}
    for letter in "abcdefghijklmnopqrstuvwxyz":
        scan = LETTER_SCANS[letter]
        if letter != SEPARATOR[0]:  # the separator, pressed after every key
            keys.append((letter, pair(ord(letter), scan)))
        keys.append((letter.upper(), pair(ord(letter.upper()), scan)))
        keys.append(("ctrl+" + letter, same_bytes.get(letter, pair(ord(letter) - 96, scan))))
        keys.append(("alt+" + letter, pair(0, scan)))
    for digit in range(10):
        name = str(digit)
        scan = 11 if digit == 0 else digit + 1
        keys.append((name, pair(ord(name), scan)))
        keys.append((DIGIT_SHIFTED[(digit + 9) % 10], pair(ord(")!@#$%^&*("[digit]), scan)))
        keys.append(("alt+" + name, pair(0, 129 if digit == 0 else 119 + digit)))
    for name, char, shifted_name, shifted_char, scan in PUNCTUATION:
        keys.append((name, pair(ord(char), scan)))
        keys.append((shifted_name, pair(ord(shifted_char), scan)))
    keys += [("alt+minus", pair(0, 130)), ("alt+equal", pair(0, 131)),
             ("alt+semicolon", pair(0, 39)),
             ("alt+comma", pair(0, 51)), ("alt+slash", pair(0, 53))]
    keys += [("space", pair(32, 57)), ("Return", pair(13, 28)), ("BackSpace", pair(8, 14)),
             ("Tab", pair(9, 15)), ("shift+Tab", pair(0, 15)), ("alt+Return", pair(0, 28)),
             ("alt+BackSpace", pair(0, 14)), ("ctrl+bracketright", pair(29, 27)),
             ("ctrl+backslash", pair(28, 43))]
    for name, plain, ctrl, alt in GRAY:
        keys += [(name, pair(0, plain)), ("ctrl+" + name, pair(0, ctrl)),
                 ("alt+" + name, pair(0, alt)), ("shift+" + name, pair(0, plain))]
    for n in range(1, 13):
        base = [59, 84, 94, 104] if n <= 10 else [133, 135, 137, 139]
        offset = n - 1 if n <= 10 else n - 11
        for mod, first in zip(["", "shift+", "ctrl+", "alt+"], base):
            if mod + "F%d" % n != "F10":  # the probe's end, pressed last
                keys.append((mod + "F%d" % n, pair(0, first + offset)))
    keys += [(name, pair(0, scan)) for name, scan in KEYPAD]
    keys += [("KP_Enter", pair(13, 28)), ("KP_Begin", None)]
    # Characters beyond ASCII: é and £ have PC codes, the euro sign none (refused with a bell).
    keys += [("eacute", pair(130, 0)), ("sterling", pair(156, 0)), ("EuroSign", pair(0, 0))]
    return keys


KEYS = key_table()
# Keys whose bytes start a sequence (Esc; Alt+[ is Esc [): each pressed alone, with pauses.
PAUSED_KEYS = [("Escape", pair(27, 1)), ("alt+bracketleft", pair(0, 26))]


class Emulator:
    def __init__(self, name, package, binary, term, argv, keeps=None, own=None, env=None,
                 sized=True):
        self.name = name
        self.package = package
        self.binary = binary
        self.term = term
        self.argv = argv  # the command line before the program's
        self.keeps = keeps or {}  # key -> why the emulator keeps it for itself
        self.own = own or {}  # key -> (pair the emulator gives instead, why)
        self.env = env or {}
        self.sized = sized  # does it open at 80 x 25 when asked to?


MENU = "opens the emulator's menu"
ST_PLAIN = "st sends the key as it is without the modifier"
RXVT_F11 = "urxvt sends Shift+F1 and Shift+F2 as it sends F11 and F12"


def menu_keys(letters):
    """Alt with the letter of a menu of the menu bar: that menu opens."""
    return {"alt+" + letter: "opens a menu of the menu bar" for letter in letters}



EMULATORS = [
    Emulator("xterm", "xterm", "xterm", "xterm",
             ["xterm", "-fa", FONT, "-fs", "11", "-geometry", "80x25", "-e"],
             keeps={"alt+Return": "toggles full screen",
                    "shift+Insert": "pastes the selection",
                    "shift+Prior": "scrolls the window back", "shift+Next": "scrolls forward"}),
    Emulator("rxvt-unicode", "rxvt-unicode", "urxvt", "rxvt-unicode-256color",
             ["urxvt", "-fn", "xft:%s:size=11" % FONT, "-geometry", "80x25", "-e"],
             keeps={"shift+Insert": "pastes the selection",
                    "shift+Prior": "scrolls the window back", "shift+Next": "scrolls forward",
                    "alt+s": "starts the search of the scrollback (the searchable-scrollback "
                             "extension), which takes the keys up to Enter"},
             own={"shift+F1": (pair(0, 133), RXVT_F11), "shift+F2": (pair(0, 134), RXVT_F11)}),
    Emulator("st", "stterm", "st", "st-256color",
             ["st", "-f", "%s:size=11" % FONT, "-g", "80x25", "-e"],
             keeps={"shift+Insert": "pastes the selection",
                    "shift+Prior": "scrolls back", "shift+Next": "scrolls forward"},
             own=dict({"ctrl+Home": (pair(0, 71), ST_PLAIN)},
                      **{"alt+" + name: (pair(0, plain), ST_PLAIN)
                         for name, plain, _, _ in GRAY
                         if name in ("Home", "End", "Prior", "Next", "Insert", "Delete")})),
    Emulator("mlterm", "mlterm", "mlterm", "xterm",
             ["mlterm", "--geometry", "80x25", "-e"],
             keeps=dict({"shift+Insert": "pastes the selection",
                         "shift+Prior": "scrolls the window back", "shift+Next": "scrolls forward",
                         "shift+Up": "scrolls a line back", "shift+Down": "scrolls a line forward"},
                        **{"shift+F%d" % n: "splits, or moves between, its screens"
                           for n in range(1, 8)},
                        **{"ctrl+F%d" % n: "opens or moves between its terminals"
                           for n in range(1, 6)}),
             own={"KP_Delete": (None, "mlterm sends nothing for it without Num Lock")}),
    Emulator("kitty", "kitty", "kitty", "xterm-kitty",
             ["kitty", "--config", "NONE", "-o", "initial_window_width=80c", "-o",
              "initial_window_height=25c", "-o", "remember_window_size=no"],
             env={"LIBGL_ALWAYS_SOFTWARE": "1"},
             keeps={"shift+Insert": "pastes the selection"}),
    Emulator("alacritty", "alacritty", "alacritty", "alacritty",
             ["alacritty", "--config-file", "/dev/null", "-o", "window.dimensions.columns=80",
              "-o", "window.dimensions.lines=25", "-e"],
             env={"LIBGL_ALWAYS_SOFTWARE": "1"},
             own={"KP_Enter": (pair(10, 36), "sends LF, which is Ctrl+J; the README says how "
                                             "to have it send CR")},
             keeps={"shift+Insert": "pastes the selection",
                    "shift+Prior": "scrolls back", "shift+Next": "scrolls forward"}),
    Emulator("xfce4-terminal", "xfce4-terminal", "xfce4-terminal", "xterm-256color",
             ["xfce4-terminal", "--disable-server", "--geometry=80x25", "-x"],
             keeps=dict({"F1": "opens its help", "F10": MENU,
                         "shift+F10": "opens the context menu", "F11": "toggles full screen",
                         "ctrl+Insert": "copies the selection",
                         "shift+Insert": "pastes the clipboard", "shift+Prior": "scrolls back",
                         "shift+Next": "scrolls forward"},
                        **menu_keys("aefhtv"))),
    Emulator("lxterminal", "lxterminal", "lxterminal", "xterm-256color",
             ["lxterminal", "--no-remote", "--geometry=80x25", "-e"],
             keeps=dict({"F10": MENU, "shift+F10": "opens the context menu",
                         "ctrl+Prior": "moves to the tab before", "ctrl+Next": "to the next tab",
                         "ctrl+Insert": "copies the selection",
                         "shift+Insert": "pastes the clipboard", "shift+Prior": "scrolls back",
                         "shift+Next": "scrolls forward"},
                        **menu_keys("efht"))),
    Emulator("qterminal", "qterminal", "qterminal", "xterm-256color", ["qterminal", "-e"],
             env={"QT_QPA_PLATFORM": "xcb"}, sized=False,
             keeps={"F11": "toggles full screen", "shift+Insert": "pastes the clipboard",
                    "shift+Prior": "scrolls back", "shift+Next": "scrolls forward"}),
]


def run(argv, **kwargs):
    return subprocess.run(argv, check=False, capture_output=True, text=True, **kwargs)


class Display:
    """An Xvfb server of the matrix's own."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % DISPLAY_SIZE, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as answer:
            self.name = ":" + answer.readline().strip()

    def env(self):
        return {"DISPLAY": self.name}

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()


def wait_for(what, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(step)
    return None


class Session:
    """One emulator running one command: its window, its terminal, its process."""

    def __init__(self, emulator, display, work, command):
        self.emulator = emulator
        self.display = display
        self.work = work
        self.pid_file = os.path.join(work, "pid")
        if os.path.exists(self.pid_file):
            os.remove(self.pid_file)
        self.env = dict(os.environ)
        self.env.update(display.env())
        self.env.update(emulator.env)
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        self.env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                         "XDG_RUNTIME_DIR": home, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.env.pop("TERM", None)
        for name in ("TMUX", "ESCDELAY", "TERMINFO", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        before = set(self.windows())
        # The command notes its pid (that of the shell, whose terminal it keeps) first.
        shell = 'echo $$ > "$0"; cd "$1" && ' + command
        self.process = subprocess.Popen(
            emulator.argv + ["sh", "-c", shell, self.pid_file, work],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        # An emulator starts in well under a second on an idle machine, but a machine busy with a
        # parallel test run (or CI's) has been seen to take far longer: a minute is allowed.
        self.window = wait_for(lambda: self.new_window(before), timeout=60)
        self.pid = wait_for(self.read_pid, timeout=60)
        self.tty = os.readlink("/proc/%d/fd/0" % self.pid) if self.pid else None

    def windows(self):
        answer = run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""],
                     env=self.display.env())
        return [int(w) for w in answer.stdout.split()]

    def new_window(self, before):
        fresh = [w for w in self.windows() if w not in before]
        if not fresh:
            return None
        return max(fresh, key=lambda w: self.geometry(w)[2] * self.geometry(w)[3])

    def geometry(self, window=None):
        answer = run(["xdotool", "getwindowgeometry", "--shell", str(window or self.window)],
                     env=self.display.env())
        values = dict(line.split("=", 1) for line in answer.stdout.split() if "=" in line)
        return tuple(int(values.get(k, 0)) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def read_pid(self):
        try:
            with open(self.pid_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def size(self):
        answer = run(["stty", "-F", self.tty, "size"])
        parts = answer.stdout.split()
        return (int(parts[0]), int(parts[1])) if len(parts) == 2 else (0, 0)

    def raw(self):
        return "-icanon" in run(["stty", "-F", self.tty, "-a"]).stdout.split()

    def resize(self, rows, columns):
        """Resizes the window until its terminal is `rows` x `columns`; True when it is. The
        cell's size in pixels is guessed from the window's at first (its margins left out),
        then learnt from how much each resize changed."""
        cell = None
        for _ in range(6):
            now = self.size()
            if now == (rows, columns):
                return True
            _, _, width, height = self.geometry()
            if cell is None:
                cell = [width / max(now[1], 1), height / max(now[0], 1)]
            target = (int(round(width + (columns - now[1]) * cell[0])),
                      int(round(height + (rows - now[0]) * cell[1])))
            run(["xdotool", "windowsize", str(self.window), str(target[0]), str(target[1])],
                env=self.display.env())
            wait_for(lambda: self.size() != now, timeout=2)
            after = self.size()
            _, _, new_width, new_height = self.geometry()
            if after[1] != now[1] and new_width != width:
                cell[0] = (new_width - width) / (after[1] - now[1])
            if after[0] != now[0] and new_height != height:
                cell[1] = (new_height - height) / (after[0] - now[0])
        return self.size() == (rows, columns)

    def focus(self):
        run(["xdotool", "windowfocus", "--sync", str(self.window)], env=self.display.env())

    def keys(self, names, delay_ms=25):
        run(["xdotool", "windowfocus", "--sync", str(self.window), "key", "--delay",
             str(delay_ms)] + list(names), env=self.display.env())

    def type(self, text):
        self.focus()
        run(["xdotool", "type", "--delay", "25", text], env=self.display.env())

    def screenshot(self):
        answer = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                                capture_output=True, check=False)
        return Picture(answer.stdout)

    def alive(self):
        return self.pid is not None and os.path.exists("/proc/%d" % self.pid)

    def close(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()


class Picture:
    """A screenshot as a PPM (P6)."""

    def __init__(self, ppm):
        fields = []
        at = 0
        while len(fields) < 4 and at < len(ppm):
            while ppm[at:at + 1].isspace():
                at += 1
            start = at
            while at < len(ppm) and not ppm[at:at + 1].isspace():
                at += 1
            fields.append(ppm[start:at])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[at + 1:]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def region(self, left, top, width, height):
        return [self.at(x, y) for y in range(top, top + height) for x in range(left, left + width)
                if 0 <= x < self.width and 0 <= y < self.height]


def is_red(p):
    return p[0] >= 100 and p[0] > p[1] + 50 and p[0] > p[2] + 50


def is_blue(p):
    return p[2] >= 100 and p[2] > p[0] + 40 and p[2] >= p[1]


def is_dark(p):
    return max(p) <= 80


def is_light(p):
    return min(p) >= 140


class Grid:
    """Where the terminal's cells are in a screenshot, found from the red status bar (row 24,
    all 80 columns)."""

    def __init__(self, picture, left, top, cell_width, cell_height):
        self.picture = picture
        self.left, self.top = left, top
        self.cell_width, self.cell_height = cell_width, cell_height

    @staticmethod
    def find(picture):
        rows = []
        for y in range(picture.height):
            best, run_start, best_start = 0, None, 0
            for x in range(0, picture.width):
                if is_red(picture.at(x, y)):
                    if run_start is None:
                        run_start = x
                    if x - run_start + 1 > best:
                        best, best_start = x - run_start + 1, run_start
                else:
                    run_start = None
            if best >= 300:
                rows.append((y, best_start, best))
        if not rows:
            return None
        top, left, width = rows[0]
        bottom = top
        for y, _, _ in rows:
            if y == bottom + 1:
                bottom = y
        cell_height = bottom - top + 1
        return Grid(picture, left, top - 23 * cell_height, width / 80.0, cell_height)

    def cell(self, row, column):
        """The pixels of the middle of cell `row`, `column` (from 0)."""
        x = int(self.left + column * self.cell_width + self.cell_width * 0.25)
        y = int(self.top + row * self.cell_height + self.cell_height * 0.25)
        return self.picture.region(x, y, max(1, int(self.cell_width / 2)),
                                   max(1, int(self.cell_height / 2)))

    def whole_cell(self, row, column):
        x = int(self.left + column * self.cell_width)
        y = int(self.top + row * self.cell_height)
        return self.picture.region(x, y, int(self.cell_width), self.cell_height)

    def again(self, picture):
        return Grid(picture, self.left, self.top, self.cell_width, self.cell_height)


def share(pixels, test):
    return sum(1 for p in pixels if test(p)) / max(len(pixels), 1)


# Cells of the main screen (row, column from 0) and the colour they show: the screen's blue,
# the path field's, the red bar.
MAIN_SCREEN_CELLS = [((15, 0), "blue", is_blue), ((9, 40), "blue", is_blue),
                     ((23, 40), "red", is_red), ((23, 79), "red", is_red)]
NOTICE = "Please enlarge the terminal to 80 x 24 or more."


def check_main_screen(grid, label):
    problems = []
    for (row, column), colour, test in MAIN_SCREEN_CELLS:
        if share(grid.cell(row, column), test) < 0.9:
            sample = grid.cell(row, column)[:1]
            problems.append("%s: cell %d,%d not %s %s" % (label, row + 1, column + 1, colour,
                                                           sample))
    return problems


def main_screen(session, label):
    """The main screen in a screenshot: its grid (None where there is no red bar to find it by),
    and what is wrong with its colours."""
    grid = Grid.find(session.screenshot())
    if grid is None:
        return None, ["%s: no red status bar in the screenshot" % label]
    return grid, check_main_screen(grid, label)


def check_notice(grid):
    """The notice's text cells: their background dark, their glyphs light."""
    text_cells = [c for c, ch in enumerate(NOTICE) if ch != " "]
    pixels = [p for c in text_cells for p in grid.whole_cell(0, c)]
    problems = []
    if share(pixels, is_dark) < 0.5:
        problems.append("notice: its background is not dark")
    if share(pixels, is_light) < 0.03:
        problems.append("notice: its text does not show light on the background")
    return problems


class Result:
    def __init__(self):
        self.checks = {}  # check -> list of problems ([] passed, None not run)

    def set(self, check, problems):
        self.checks[check] = problems


def pairs_in(log):
    found = []
    try:
        with open(log) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[0] == "KEY":
                    found.append((int(parts[1]), int(parts[2])))
    except OSError:
        pass
    return found


def keys_check(emulator, display, work, probe):
    log = os.path.join(work, "keys.log")
    if os.path.exists(log):
        os.remove(log)
    command = 'exec env ESCDELAY=20 "%s" keys "%s"' % (probe, log)
    session = Session(emulator, display, work, command)
    try:
        if not session.window or not session.pid:
            return ["no window with the probe"]
        if not wait_for(session.raw, timeout=10):
            return ["the probe did not set its terminal up"]
        if not session.resize(25, 80):
            return ["the window could not be made 80 x 25: %s" % (session.size(),)]
        time.sleep(0.3)
        # The keys an emulator keeps are not pressed: what they do (a menu, a search of the
        # scrollback) would take the keys after them.
        pressed = [(name, want) for name, want in KEYS if name not in emulator.keeps]
        # Each key with its separator, the window focused again before it, so that a key
        # that takes the focus away takes no more than itself.
        for name, _ in pressed:
            session.keys([name, SEPARATOR[0]])
        # Esc on its own, and Alt+[ (Esc [), told from a sequence by the delay: pauses around
        # them. F10 ends the probe: it comes last.
        for name, _ in PAUSED_KEYS:
            time.sleep(0.3)
            session.keys([name])
            time.sleep(0.3)
            session.keys([SEPARATOR[0]])
        session.keys(["F10"] if "F10" not in emulator.keeps else [])
        wait_for(lambda: not session.alive(), timeout=3 if "F10" in emulator.keeps else 10)
        got = pairs_in(log)
        groups, current = [], []
        for p in got:
            if p == SEPARATOR[1]:
                groups.append(current)
                current = []
            else:
                current.append(p)
        if "F10" not in emulator.keeps:
            groups.append(current)  # F10, after the last separator
        expected = pressed + PAUSED_KEYS
        if "F10" not in emulator.keeps:
            expected.append(("F10", pair(0, 68)))
        problems = []
        if len(groups) != len(expected):
            with open(os.path.join(work, "keys.groups"), "w") as f:
                for group in groups:
                    f.write("%s\n" % group)
            return ["%d keys logged for %d pressed (keys.groups)" % (len(groups), len(expected))]
        for (name, want), seen in zip(expected, groups):
            if name in emulator.own:
                want = emulator.own[name][0]
            wanted = [want] if want is not None else []
            if seen != wanted:
                problems.append("%s gave %s, want %s" % (name, seen, wanted))
        return problems
    finally:
        session.close()


def screen_checks(emulator, display, work, program):
    """The colours, the resize and a typed run, in one run of the program."""
    results = {"colours": [], "resize": [], "run": []}
    for name in os.listdir(work):
        if name.endswith(".ASC") or name in ("status", "err"):
            os.remove(os.path.join(work, name))
    with open(os.path.join(work, "offer.txt"), "w", newline="") as f:
        for n in range(1, 131):
            f.write("line %d\r\n" % n)
    command = '"%s" 2> err; echo $? > status' % program
    session = Session(emulator, display, work, command)
    try:
        if not session.window or not session.pid:
            return {check: ["no window with the program"] for check in results}
        if not wait_for(session.raw, timeout=10):
            return {check: ["the program did not set its terminal up"] for check in results}
        if not session.resize(25, 80):
            return {check: ["the window could not be made 80 x 25"] for check in results}
        time.sleep(0.8)
        grid, problems = main_screen(session, "80 x 25")
        results["colours"] += problems
        if not session.resize(20, 60):
            results["resize"].append("the window could not be made 60 x 20: %s" % (session.size(),))
        else:
            time.sleep(0.8)
            if grid is not None:
                results["colours"] += check_notice(grid.again(session.screenshot()))
            if not session.resize(25, 80):
                results["resize"].append("the window could not be made 80 x 25 again")
            else:
                time.sleep(0.8)
                results["resize"] += main_screen(session, "80 x 25 again")[1]
        session.type("offer.txt")
        session.keys(["Return"])
        session.type("ltr")
        session.keys(["Return"])
        pages = [os.path.join(work, "LTR%03d.ASC" % n) for n in (1, 2, 68)]
        if not wait_for(lambda: all(os.path.exists(p) for p in pages), timeout=10):
            results["run"].append("the page files were not written: %s" % os.listdir(work))
        time.sleep(0.5)
        session.keys(["n"])
        status_file = os.path.join(work, "status")
        if not wait_for(lambda: os.path.exists(status_file) and open(status_file).read(),
                        timeout=10):
            results["run"].append("the program did not end at N")
        else:
            status = open(status_file).read().strip()
            if status != "0":
                results["run"].append("status %s: %s" % (status, open(os.path.join(work, "err")).read()))
        lines = ["line %d\r\n" % n for n in range(1, 131)]
        want = {pages[0]: lines[:59], pages[1]: lines[59:119], pages[2]: lines[119:]}
        for page, text in want.items():
            if os.path.exists(page):
                with open(page, newline="") as f:
                    if f.read() != "".join(text):
                        results["run"].append("%s differs" % os.path.basename(page))
        return results
    finally:
        session.close()


def missing_tools():
    missing = [tool for tool in ("Xvfb", "xdotool", "import", "stty") if not shutil.which(tool)]
    missing += [e.binary for e in EMULATORS if not shutil.which(e.binary)]
    return missing


CHECKS = ["keys", "colours", "resize", "run"]


def print_matrix(results):
    width = max([len("emulator")] + [len(e) for e in results]) + 2
    print("emulator".ljust(width) + "".join(c.ljust(10) for c in CHECKS))
    for emulator, checks in results.items():
        row = emulator.ljust(width)
        for check in CHECKS:
            problems = checks.get(check)
            row += ("-" if problems is None else "ok" if not problems else "FAIL").ljust(10)
        print(row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--only", default="")
    parser.add_argument("--keep", default="")
    args = parser.parse_args()
    program = os.path.realpath(os.path.join(args.build, "quirefold"))
    probe = os.path.realpath(os.path.join(args.build, "terminal_probe"))
    missing = missing_tools()
    if missing:
        print("SKIP: needs %s (bash tools/ensure_deps.sh matrix installs them)" % " ".join(missing))
        return 77
    chosen = [e for e in EMULATORS if not args.only or e.name in args.only.split(",")]
    work_root = args.keep or tempfile.mkdtemp(prefix="qf-matrix.")
    display = Display()
    results = {}
    failed = False
    started = time.monotonic()
    try:
        for emulator in chosen:
            begun = time.monotonic()
            work = os.path.join(work_root, emulator.name)
            os.makedirs(work, exist_ok=True)
            checks = {"keys": keys_check(emulator, display, work, probe)}
            checks.update(screen_checks(emulator, display, work, program))
            results[emulator.name] = checks
            for check in CHECKS:
                for problem in checks.get(check) or []:
                    print("FAIL: %s %s: %s" % (emulator.name, check, problem))
                    failed = True
            print("%s: %.1f s" % (emulator.name, time.monotonic() - begun), flush=True)
    finally:
        display.close()
        if not args.keep:
            shutil.rmtree(work_root, ignore_errors=True)
    print_matrix(results)
    print("the matrix took %.0f s" % (time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
