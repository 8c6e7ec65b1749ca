"""Steps of a user's journey through the program on a real X server.

A `Journey` wraps one `XSession`: it starts the program, finds windows by
their titles and text by reading the screen back (tesseract, German), clicks
and types only through the X server, and keeps a screenshot of every step in
the journey's artefact folder. Each step first checks that the program still
runs and that its log holds no sanitizer report, so a journey that crashes
the program fails at the step that did it, with the report.

What the session module leaves to its callers lives here: matching a phrase
read back from the screen (tolerant of the reader's small slips, such as a
missed umlaut or two words run together), menus and pop-up menus, labelled
fields, and waiting for a window to go.
"""

from __future__ import annotations

import csv
import difflib
import io
import os
import re
import subprocess
import tempfile
import time
from pathlib import Path

from xsession import XSession

# Pop-up and pull-down menus are windows of their own, named after the program.
MENU_TITLE = r"^zentavo$"
MAIN_TITLE = r"^Zentavo-DB: "


class StepFailed(AssertionError):
    """A step did not see what it should."""


def norm(text):
    """`text` as the comparison sees it: letters and digits only, case folded."""
    text = text.replace("ß", "ss")
    return re.sub(r"[^0-9a-zäöü]", "", text.casefold())


def _similar(a, b):
    return difflib.SequenceMatcher(None, a, b).ratio()


def _lines(words):
    """The OCR'd words grouped into lines (words whose boxes share a middle), each sorted by x."""
    lines = []
    for word in sorted(words, key=lambda w: (w[2] + w[4] / 2, w[1])):
        middle = word[2] + word[4] / 2
        for line in lines:
            if abs(line["middle"] - middle) <= max(6, word[4] / 2):
                line["words"].append(word)
                break
        else:
            lines.append({"middle": middle, "words": [word]})
    result = []
    for line in lines:
        result.append(sorted(line["words"], key=lambda w: w[1]))
    return sorted(result, key=lambda ws: min(w[2] for w in ws))


def find_phrase(words, phrase, whole_line=False, min_ratio=0.84, line_start=False):
    """Boxes (x, y, w, h) of each place where `phrase` stands in `words`, best first.

    A phrase matches a run of neighbouring words of one line whose letters
    and digits, run together, equal the phrase's or come close to them (the
    reader drops an umlaut's dots or a letter now and then); with
    `whole_line` the run must be the whole line, with `line_start` it must
    begin the line.
    """
    target = norm(phrase)
    if not target:
        return []
    found = []
    for line in _lines(words):
        starts = [0] if whole_line or line_start else range(len(line))
        for i in starts:
            text = ""
            for j in range(i, len(line)):
                text += norm(line[j][0])
                if len(text) < len(target) - 2:
                    continue
                if whole_line and j != len(line) - 1:
                    continue
                ratio = 1.0 if text == target else _similar(text, target)
                if ratio >= (1.0 if len(target) <= 4 else min_ratio):
                    run = line[i:j + 1]
                    left = min(w[1] for w in run)
                    top = min(w[2] for w in run)
                    right = max(w[1] + w[3] for w in run)
                    bottom = max(w[2] + w[4] for w in run)
                    found.append((ratio, (left, top, right - left, bottom - top)))
                if len(text) > len(target) + 2:
                    break
    found.sort(key=lambda f: -f[0])
    return [box for _ratio, box in found]


def reads(words, phrase, min_ratio=0.86):
    """True when `phrase` can be read in `words`, also across a line break."""
    if find_phrase(words, phrase, min_ratio=min_ratio):
        return True
    target = norm(phrase)
    text = "".join(norm(w[0]) for line in _lines(words) for w in line)
    if target in text:
        return True
    if len(target) < 8:
        return False
    n = len(target)
    return any(_similar(text[i:i + n], target) >= min_ratio for i in range(0, max(1, len(text) - n + 1)))


def centre(box):
    return int(box[0] + box[2] / 2), int(box[1] + box[3] / 2)


class Journey:
    """One journey: its session, its program, its steps and their screenshots."""

    def __init__(self, session: XSession, program, name):
        self.x = session
        self.program = str(Path(program).resolve())
        self.name = name
        self.steps = []  # (number, label, screenshot path)
        self.current = "start"
        # What went wrong on the way where the journey could still go on
        # another way a user has; the journey fails with them at its end.
        self.problems = []
        self.shots = 0

    # --- the program and the evidence ---------------------------------

    def start(self, *args):
        self.x.start_program(self.program, args)

    @property
    def home(self):
        return Path(self.x.home)

    def shot(self, label):
        """The whole screen as a PNG in the artefact folder, numbered through the whole
        journey (restarts of the program included); its path."""
        self.shots += 1
        safe = re.sub(r"[^A-Za-z0-9._-]+", "-", label).strip("-")[:60] or "step"
        path = self.x.artefacts / f"{self.shots:03d}-{safe}.png"
        subprocess.run(["import", "-display", self.x.display, "-window", "root", str(path)],
                       env=dict(os.environ, DISPLAY=self.x.display), check=True, timeout=90,
                       capture_output=True)
        return path

    def step(self, label):
        """Ends a step: the program must run without a report; the screen is kept."""
        self.current = label
        number = len(self.steps) + 1
        path = self.shot(label)
        self.steps.append((number, label, path))
        self.healthy(label)
        return path

    def healthy(self, what, running=True):
        report = self.x.sanitizer_report()
        if report:
            raise StepFailed(f"{what}: the program's log holds a report:\n{report}")
        if running:
            self.x.require_alive(what)

    def problem(self, what):
        """Notes a fault that a user could get round; the journey goes on and fails at its end."""
        path = self.shot(f"problem-{len(self.problems) + 1}")
        self.problems.append(f"{what} (screenshot {path})")

    def doing(self, what):
        """Names what the journey does next, for the failure message."""
        self.current = what

    # --- windows ------------------------------------------------------

    def window(self, title_regex, timeout=40):
        """The window whose title matches, waiting for it; a `Window` given instead is looked up by its id."""
        if not isinstance(title_regex, str):
            self.healthy(f"look for window {title_regex.title!r}")
            return self.refresh(title_regex)
        self.healthy(f"wait for window /{title_regex}/")
        try:
            return self.x.wait_window(title_regex, timeout)
        except TimeoutError as e:
            self.healthy(f"wait for window /{title_regex}/")
            raise StepFailed(str(e)) from None

    def windows(self, title_regex=None):
        found = self.x.windows()
        if title_regex is None:
            return found
        return [w for w in found if re.search(title_regex, w.title)]

    def titles(self):
        return sorted(w.title for w in self.x.windows())

    def gone(self, title_regex, timeout=40):
        """Waits until no window's title matches."""
        deadline = time.monotonic() + timeout
        while self.windows(title_regex):
            if time.monotonic() > deadline:
                raise StepFailed(f"window /{title_regex}/ still open after {timeout} s; open: {self.titles()}")
            time.sleep(0.2)

    def gone_id(self, wid, timeout=40):
        """Waits until the window `wid` is closed."""
        deadline = time.monotonic() + timeout
        while any(w.id == wid for w in self.x.windows()):
            if time.monotonic() > deadline:
                raise StepFailed(f"window {wid} still open after {timeout} s; open: {self.titles()}")
            time.sleep(0.2)

    def main_window(self, timeout=40):
        return self.window(MAIN_TITLE, timeout)

    def maximise(self, w):
        """Maximises `w` the way a user does: a double click on its title bar. A window
        that opens at the size it was left at (the screen's width) stays as it is."""
        screen_width = int(self.x.geometry.split("x")[0])
        if w.w >= screen_width - 8:
            return w
        self.x.double_click(w.x + w.w // 2, w.y - 10)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            now = [v for v in self.x.windows() if v.id == w.id]
            if now and now[0].w > w.w:
                return now[0]
            time.sleep(0.2)
        raise StepFailed(f"window {w.title!r} did not grow on a double click on its title bar")

    def restore(self, w):
        """Gives a maximised `w` back its size from before: a second double click on its
        title bar."""
        self.x.double_click(w.x + w.w // 2, w.y - 10)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            now = [v for v in self.x.windows() if v.id == w.id]
            if now and now[0].w < w.w:
                return now[0]
            time.sleep(0.2)
        raise StepFailed(f"window {w.title!r} did not shrink on a double click on its maximised title bar")

    def refresh(self, w):
        for v in self.x.windows():
            if v.id == w.id:
                return v
        raise StepFailed(f"window {w.title!r} is gone; open: {self.titles()}")

    # --- reading the screen -------------------------------------------

    def words(self, w, region=None):
        """The words in window `w` (or in `region`, x, y, w, h relative to it)."""
        if region is None:
            box = (w.x, w.y, w.w, w.h)
        else:
            box = (w.x + region[0], w.y + region[1], region[2], region[3])
        return self.x.ocr_words(box)

    def words_thresholded(self, w, region=None):
        """The words of a second reading in black and white only.

        A selected row's blue band throws the reader's layout analysis off so
        that it misses the row; with the blue turned white the row reads like
        any other (greyed-out text is lost in this reading).
        """
        box = (w.x, w.y, w.w, w.h) if region is None else (w.x + region[0], w.y + region[1], region[2], region[3])
        fd, path = tempfile.mkstemp(suffix=".png")
        os.close(fd)
        env = dict(os.environ, DISPLAY=self.x.display)
        try:
            subprocess.run(["import", "-display", self.x.display, "-window", "root", "-crop",
                            f"{int(box[2])}x{int(box[3])}+{int(box[0])}+{int(box[1])}", "+repage", path],
                           env=env, check=True, timeout=90, capture_output=True)
            subprocess.run(["convert", path, "-colorspace", "Gray", "-threshold", "35%", "-resize", "200%", path],
                           check=True, timeout=90, capture_output=True)
            tsv = subprocess.run(["tesseract", path, "stdout", "-l", "deu", "--psm", "11", "tsv"],
                                 check=True, timeout=90, capture_output=True, text=True).stdout
        finally:
            os.unlink(path)
        words = []
        for row in csv.DictReader(io.StringIO(tsv), delimiter="\t", quoting=csv.QUOTE_NONE):
            text = (row.get("text") or "").strip()
            if text:
                words.append((text, box[0] + int(row["left"]) / 2, box[1] + int(row["top"]) / 2,
                              int(row["width"]) / 2, int(row["height"]) / 2, float(row["conf"])))
        return words

    def text(self, w, region=None):
        return " ".join(" ".join(word[0] for word in line) for line in _lines(self.words(w, region)))

    def locate(self, title_regex, phrase, timeout=20, whole_line=False, region=None, pick=0):
        """The screen box of `phrase` in the window, waiting for it up to `timeout` s."""
        deadline = time.monotonic() + timeout
        while True:
            w = self.window(title_regex, timeout=max(1, deadline - time.monotonic()))
            words = self.words(w, region)
            boxes = find_phrase(words, phrase, whole_line=whole_line)
            if not boxes:
                # A default button's blue frame or a selected row hides text from the first reading.
                boxes = find_phrase(self.words_thresholded(w, region), phrase, whole_line=whole_line)
            if pick == "last":
                boxes.sort(key=lambda b: b[1])
                boxes = boxes[-1:]
            elif pick == "first":
                boxes.sort(key=lambda b: b[1])
            if boxes:
                return boxes[0]
            if time.monotonic() > deadline:
                seen = " | ".join(" ".join(x[0] for x in line) for line in _lines(words))
                raise StepFailed(f"no {phrase!r} in window {w.title!r} within {timeout} s; it reads: {seen}")
            time.sleep(0.3)

    def expect(self, title_regex, *phrases, timeout=30, absent=()):
        """The window once every phrase can be read in it (and none of `absent`)."""
        deadline = time.monotonic() + timeout
        while True:
            w = self.window(title_regex, timeout=max(1, deadline - time.monotonic()))
            words = self.words(w)
            readings = [words]
            if absent or any(not reads(words, p) for p in phrases):
                # A selected row is only read with the colours turned round; a
                # row that should be gone must not hide there either.
                readings.append(self.words_thresholded(w))
            missing = [p for p in phrases if not any(reads(r, p) for r in readings)]
            present = [p for p in absent if any(reads(r, p, min_ratio=1.0) for r in readings)]
            if not missing and not present:
                return w
            if time.monotonic() > deadline:
                seen = " | ".join(" ".join(x[0] for x in line) for line in _lines(words))
                what = []
                if missing:
                    what.append(f"missing {missing}")
                if present:
                    what.append(f"still showing {present}")
                raise StepFailed(f"window {w.title!r}: {', '.join(what)} after {timeout} s; it reads: {seen}")
            time.sleep(0.4)

    # --- input --------------------------------------------------------

    def click_text(self, title_regex, phrase, timeout=20, button=1, whole_line=False, region=None,
                   pick=0, double=False):
        box = self.locate(title_regex, phrase, timeout, whole_line, region, pick)
        x, y = centre(box)
        if double:
            self.x.double_click(x, y)
        else:
            self.x.click(x, y, button=button)
        return x, y

    def button(self, title_regex, label, timeout=20):
        """Clicks the button `label` in the lower part of the window, where the buttons are."""
        w = self.window(title_regex)
        top = int(w.h * 0.55)
        return self.click_text(title_regex, label, timeout=timeout, region=(0, top, w.w, w.h - top), pick="last")

    def new_window(self, before_ids, timeout=30, reading=None):
        """A window opened since `before_ids` (and showing `reading`, when given)."""
        deadline = time.monotonic() + timeout
        while True:
            for w in self.x.windows():
                if w.id in before_ids:
                    continue
                if reading is None or reads(self.words(w), reading):
                    return w
            if time.monotonic() > deadline:
                raise StepFailed(f"no new window{' reading ' + repr(reading) if reading else ''} within "
                                 f"{timeout} s; open: {self.titles()}")
            self.healthy("wait for a new window")
            time.sleep(0.3)

    def menus_open(self):
        return {w.id for w in self.windows(MENU_TITLE)}

    def new_menu(self, before, timeout=10):
        """The pop-up menu window that was not open in `before`."""
        deadline = time.monotonic() + timeout
        while True:
            fresh = [w for w in self.windows(MENU_TITLE) if w.id not in before]
            if fresh:
                time.sleep(0.2)  # drawn after it is mapped
                return self.refresh(fresh[-1])
            if time.monotonic() > deadline:
                raise StepFailed(f"no menu opened within {timeout} s; open: {self.titles()}")
            time.sleep(0.1)

    def choose(self, before, *items, shoot=None):
        """Chooses `items` (a path through submenus) in the menu opened since `before`.

        With `shoot` each open menu is kept as a step of that name first.
        """
        for item in items:
            menu = self.new_menu(before)
            if shoot:
                self.step(f"{shoot}-menu")
            before = self.menus_open()
            boxes = []
            for _ in range(3):
                words = self.words(menu)
                # An item's line may go on with "…" and its shortcut.
                boxes = find_phrase(words, item, whole_line=True) or find_phrase(words, item, line_start=True)
                if boxes:
                    break
                time.sleep(0.4)
            if not boxes:
                seen = " | ".join(" ".join(x[0] for x in line) for line in _lines(self.words(menu)))
                raise StepFailed(f"no menu item {item!r}; the menu reads: {seen}")
            x, y = centre(boxes[0])
            self.x.click(x, y)

    def menu(self, menu_title, *items, window=MAIN_TITLE, shoot=None):
        """Chooses menu `menu_title` in the menu bar of `window`, then `items`."""
        w = self.window(window)
        before = self.menus_open()
        self.click_text(window, menu_title, region=(0, 0, w.w, 30))
        self.choose(before, *items, shoot=shoot)

    def context_menu(self, title_regex, phrase, *items, whole_line=False, pick=0, at=None, shoot=None):
        """Right-clicks `phrase` (or the window point `at`) in the window and chooses `items`."""
        before = self.menus_open()
        if at is not None:
            w = self.window(title_regex)
            self.x.click(w.x + at[0], w.y + at[1], button=3)
        else:
            self.click_text(title_regex, phrase, button=3, whole_line=whole_line, pick=pick)
        self.choose(before, *items, shoot=shoot)

    def fill(self, title_regex, label, text, field_x=None, clear=True):
        """Clicks the field beside `label` and types `text` into it.

        `field_x` is where the field lies, from the window's left edge; without
        it the click lands a little right of the label.
        """
        w = self.window(title_regex)
        box = self.locate(title_regex, label)
        x = w.x + field_x if field_x is not None else box[0] + box[2] + 50
        self.x.click(x, centre(box)[1])
        if clear:
            self.x.key("ctrl+a")
        self.x.type_text(text)

    def drag(self, start, end):
        """Presses the left button at `start`, moves to `end` in steps and lets go there."""
        self.x.require_alive("drag")
        env = dict(os.environ, DISPLAY=self.x.display)
        steps = ["mousemove", str(start[0]), str(start[1]), "mousedown", "1"]
        for k in range(1, 6):
            steps += ["sleep", "0.05", "mousemove", str(int(start[0] + (end[0] - start[0]) * k / 5)),
                      str(int(start[1] + (end[1] - start[1]) * k / 5))]
        steps += ["sleep", "0.1", "mouseup", "1"]
        subprocess.run(["xdotool"] + steps, env=env, check=True, timeout=30)
        self.x.require_alive("drag")

    def move_window(self, title_regex, to):
        """Drags the window by its title bar so that its left top corner comes to `to`."""
        w = self.window(title_regex)
        grab = (w.x + 40, w.y - 10)
        self.drag(grab, (to[0] + 40, to[1] - 10))
        time.sleep(0.3)
        return self.refresh(w)

    def shorten_window(self, w, height):
        """Drags the bottom edge of window `w` up until the window is `height` px high."""
        _left, _right, _top, bottom = self.x.frame_extents(w.id)
        grab = (w.x + w.w // 2, w.y + w.h + max(1, bottom // 2))
        self.drag(grab, (grab[0], grab[1] - (w.h - height)))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            now = self.refresh(w)
            if abs(now.h - height) <= 8:
                return now
            time.sleep(0.2)
        raise StepFailed(f"window {w.title!r} is {now.h} px high after its bottom edge was dragged, not {height}")

    def wheel(self, x, y, clicks, down=True):
        """Turns the mouse wheel over (x, y) by `clicks` notches."""
        self.x.move(x, y)
        for _ in range(clicks):
            self.x.click(x, y, button=5 if down else 4)
        time.sleep(0.5)

    def key(self, *keys):
        self.x.key(*keys)

    def quit_key(self):
        """Ctrl+Q, which may end the program before the key is released."""
        self.x.key("ctrl+q", may_end=True)

    def type(self, text):
        self.x.type_text(text)

    def save_file_dialog(self, title_regex, path, timeout=40):
        """Answers a file dialog with a full path typed into its name field."""
        self.window(title_regex, timeout)
        time.sleep(0.3)
        self.x.key("ctrl+a")
        self.x.type_text(str(path))
        self.x.key("Return")
        self.gone(title_regex, timeout)

    def wait_file(self, path, timeout=40):
        deadline = time.monotonic() + timeout
        while not (os.path.exists(path) and os.path.getsize(path) > 0):
            if time.monotonic() > deadline:
                raise StepFailed(f"no file {path} after {timeout} s")
            self.healthy(f"wait for {path}")
            time.sleep(0.3)

    def wait_exit(self, timeout=40):
        """The program's exit status once it has ended within `timeout` s."""
        deadline = time.monotonic() + timeout
        while self.x.alive():
            if time.monotonic() > deadline:
                raise StepFailed(f"the program still runs {timeout} s later; open: {self.titles()}")
            time.sleep(0.2)
        return self.x.exit_status()
