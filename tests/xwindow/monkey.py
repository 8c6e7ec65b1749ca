#!/usr/bin/python3
"""A seeded monkey run: random but repeatable user input to the real program.

The program starts on its own X server (see xsession.py), is led through its
start assistant to the main window, and then gets random menu commands,
clicks, keys, typed words and window closes. After every action the run
checks that the program lives, that its log holds no sanitizer or allocator
report, and that it still shows a window. The first failure is a finding: the
seed, the action's index and the actions before it are printed, a screenshot
kept, and the run exits 1.

The actions come from random.Random(seed) alone, each drawing the same
numbers whatever the screen shows, so one seed always gives one sequence;
positions are taken relative to a window chosen by its index in the sorted
window list, so a replay makes the same choices as long as the screen is the
same.

Exit status: 0 no finding, 1 a finding, 2 the run could not be set up (the
start assistant not passed), 77 the tools for a run are missing.
"""

from __future__ import annotations

import argparse
import collections
import os
import random
import re
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402

SKIP = 77
MALLOC_DEBUG = "/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0"

MAIN_TITLE = re.compile(r"^Zentavo-DB")
ASSISTANT_TITLE = re.compile(r"^Bankzugang$")
LOGIN_TITLE = re.compile(r"^Anmelden$")
SAVE_DIALOG_TITLE = re.compile(r"^Wo soll die neue Datenbank liegen")
CATEGORIES_TITLE = re.compile(r"^Kategorien$")
CATEGORY_EDITOR_TITLE = re.compile(r"^Kategorie\b")

ADMIN_NAME = "Jürgen"
ADMIN_PASSWORD = "Größe1"
DATABASE_NAME = "Haushalt"

# The database menu's position of the categories' window: Down presses
# after the menu opened.
CATEGORIES_MENU = "Datenbank"
CATEGORIES_ITEM_DOWNS = 9

# The share of each kind of action. Menus and the categories' window get
# more than an even share: commands reach most of the program, and making
# categories one after the other has failed before.
WEIGHTS = collections.OrderedDict([
    ("menu", 28),
    ("category", 8),
    ("click", 18),
    ("right_click", 5),
    ("double_click", 4),
    ("key", 17),
    ("type", 8),
    ("close", 5),
])

KEYS = (["Escape", "Return", "Tab", "shift+Tab", "Up", "Down", "Left", "Right", "space", "BackSpace",
         "Delete", "Home", "End", "Page_Down", "Page_Up", "KP_Enter"]
        + list("aeknrstz") + ["adiaeresis", "odiaeresis", "udiaeresis", "ssharp"]
        + list("0123456789") + ["comma", "minus"]
        + ["ctrl+" + c for c in "acvxznospwfekilmbdgr"])

WORDS = ["Miete", "Gehalt", "Größe", "Überweisung", "Bäckerei", "Zinsen", "äöüß", "123,45", "-0,01",
         "DE02120300000000202051", "BYLADEM1001", "Müller & Söhne", "01.02.2024", "x", "",
         "Straße 1", "%s", "ÄÖÜ", "1e9", "Lohn/Gehalt"]

SETTLE = 0.35            # s after each action before the checks
# s without any window before that is a finding: the program brings a
# window back within about two seconds at its event loop's top, but a
# sanitized or checked build on a loaded machine may be busy longer
# between the windows of a start or a close.
WINDOWLESS_GRACE = 10.0
# The same while it starts: making the first database (the bank directory
# read in) or opening one takes a checked build tens of seconds on a loaded
# machine, with no window until the main window.
START_GRACE = 30.0
HISTORY = 50


class Finding(Exception):
    def __init__(self, kind, detail):
        self.kind = kind
        self.detail = detail
        super().__init__(f"{kind}: {detail}")


class SetupFailed(Exception):
    pass


def generate(rng):
    """The next action as drawn from `rng`: the same draws for every kind.

    Every action takes the kind, four fractions, a count, a key and a word,
    whether it uses them or not, so the sequence of one seed never depends
    on what the screen showed.
    """
    kind = rng.choices(list(WEIGHTS), weights=list(WEIGHTS.values()))[0]
    fractions = [rng.random() for _ in range(4)]
    count = rng.randint(1, 12)
    key = rng.choice(KEYS)
    word = rng.choice(WORDS)
    return {"kind": kind, "f": fractions, "n": count, "key": key, "word": word}


def actions(seed):
    rng = random.Random(seed)
    while True:
        yield generate(rng)


def describe(action):
    f = ",".join(f"{v:.2f}" for v in action["f"])
    return f"{action['kind']}(f={f} n={action['n']} key={action['key']} word={action['word']!r})"


class Monkey:
    def __init__(self, session, args):
        self.x = session
        self.args = args
        self.history = collections.deque(maxlen=HISTORY)
        self.index = -1
        self.restarts = 0

    # --- the program's start -------------------------------------------

    def start(self):
        env = {}
        wrapper = []
        if self.args.fatal_warnings:
            env["QT_FATAL_WARNINGS"] = "1"
        if self.args.glibc_check:
            if not os.path.exists(MALLOC_DEBUG):
                raise SetupFailed(f"{MALLOC_DEBUG} is missing (package libc6)")
            checking = {"LD_PRELOAD": MALLOC_DEBUG, "GLIBC_TUNABLES": "glibc.malloc.check=3"}
            if self.args.gdb:
                # The debugger itself keeps the ordinary allocator.
                for name, value in checking.items():
                    wrapper += ["-ex", f"set environment {name}={value}"]
            else:
                env.update(checking)
        if self.args.gdb:
            # A release build closes itself to debuggers and core files unless told.
            env["ZENTAVO_KEEP_CORES"] = "1"
            wrapper = ["gdb", "-nx", "-batch", "-ex", "set pagination off",
                       "-ex", "handle SIGPIPE nostop noprint pass"] + wrapper + [
                "-ex", "run", "-ex", "bt", "-ex", "thread apply all bt 25", "--args"]
        self.x.start_program(self.args.binary, env=env, wrapper=wrapper)
        self.through_assistant()

    def wait_windows(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            wins = self.x.windows()
            if wins or time.monotonic() > deadline:
                return wins
            time.sleep(0.25)

    def click_label(self, window, label):
        """Clicks `label` where the screen shows it in `window`; False when it is not seen."""
        place = self.x.find_text(label, (window.x, window.y, window.w, window.h))
        if place is None:
            self.note(f"prologue: {label!r} not seen yet")
            return False
        self.note(f"prologue: click {label!r} at {place}")
        self.x.click(*place)
        return True

    def through_assistant(self):
        """From the start to the main window, whatever page the assistant shows first.

        A first start makes a new empty database and its administrator; a
        later one opens the last database and logs in. Each page is told by
        its window title and, for the assistant's pages, its heading.
        """
        self.x.wait_window(r".", 120)
        admin_tries = 0
        for _ in range(30):
            time.sleep(0.8)
            wins = self.wait_windows(START_GRACE)
            titles = [w.title for w in wins]
            login = [w for w in wins if LOGIN_TITLE.search(w.title)]
            save = [w for w in wins if SAVE_DIALOG_TITLE.search(w.title)]
            assistant = [w for w in wins if ASSISTANT_TITLE.search(w.title)]
            main = [w for w in wins if MAIN_TITLE.search(w.title)]
            # The program's alerts carry its name; pop-up menus do too but
            # have no frame.
            alerts = [w for w in wins if w.title == "zentavo" and self.x.frame_extents(w.id)[2] > 0]
            if save:
                self.x.screenshot("prologue-database-file")
                self.note("prologue: database file name")
                self.x.key("ctrl+a")
                self.x.type_text(DATABASE_NAME)
                self.x.key("Return")
            elif alerts:
                self.x.screenshot("prologue-alert")
                self.note("prologue: alert answered with Return: "
                          + " ".join(self.x.ocr((alerts[0].x, alerts[0].y, alerts[0].w, alerts[0].h)).split()))
                self.x.key("Return")
            elif login:
                w = login[0]
                self.x.screenshot("prologue-login")
                self.note("prologue: log in")
                self.x.type_text(ADMIN_PASSWORD)
                self.click_label(w, "Anmelden")
            elif assistant:
                w = assistant[0]
                active = self.x.active_window()
                if active is None or active.id != w.id:
                    # Raised by its title bar, as a user brings it to the front.
                    self.x.click(w.x + w.w // 3, w.y - self.x.frame_extents(w.id)[2] // 2)
                    time.sleep(0.4)
                page = self.x.ocr((w.x, w.y, w.w, 60))
                self.x.screenshot("prologue-" + (page.split("\n")[0] or "page"))
                if "Verwalter" in page:
                    admin_tries += 1
                    if admin_tries > 2:
                        raise SetupFailed("the administrator page did not take name and password")
                    # The page opens with the focus in the name field. Typed
                    # and tabbed only: after a click into a field the first
                    # Tab does not leave it.
                    self.note("prologue: administrator")
                    self.x.type_text(ADMIN_NAME)
                    self.x.key("Tab")
                    self.x.type_text(ADMIN_PASSWORD)
                    self.x.key("Tab")
                    self.x.type_text(ADMIN_PASSWORD)
                    self.x.key("Tab")
                    self.click_label(w, "Fertig")
                else:
                    self.click_label(w, "Weiter")
            elif main:
                m = main[0]
                # The main window on the whole screen, so that the menus
                # that come with other windows find room in its menu bar.
                if m.w < 1000:
                    self.note("prologue: maximize the main window")
                    self.x.double_click(m.x + m.w // 2, m.y - self.x.frame_extents(m.id)[2] // 2)
                    time.sleep(1.0)
                self.x.screenshot("prologue-main-window")
                return
            elif not wins:
                raise Finding("windowless", f"the program runs (pid {self.x.pid}) but shows no window "
                                            f"for {START_GRACE:.0f} s while it starts")
            else:
                raise SetupFailed(f"the start shows no known window: {titles}")
        raise SetupFailed("the start assistant was not passed in 30 steps")

    # --- actions ---------------------------------------------------------

    def note(self, text):
        self.history.append(f"#{self.index} {text}" if self.index >= 0 else text)
        if self.args.verbose:
            print(self.history[-1], flush=True)

    def pick_window(self, fraction):
        wins = self.x.windows()
        if not wins:
            return None
        return wins[min(int(fraction * len(wins)), len(wins) - 1)]

    def main_window(self):
        for w in self.x.windows():
            if MAIN_TITLE.search(w.title):
                return w
        return None

    def menu_titles(self, window):
        """The menu bar's titles in `window` as (text, x, y), read from the screen.

        Words closer than a space's width belong to one title ("Eigene Konten").
        """
        words = self.x.ocr_words((window.x, window.y, window.w, 24))
        words.sort(key=lambda w: w[1])
        titles = []
        for text, x, y, w, h, conf in words:
            if titles and x - titles[-1][2] < 10:
                title = titles[-1]
                titles[-1] = [title[0] + " " + text, title[1], x + w, y + h / 2]
            else:
                titles.append([text, x, x + w, y + h / 2])
        return [(t[0], int((t[1] + t[2]) / 2), int(t[3])) for t in titles]

    def inside(self, window, fx, fy):
        width, height = (int(v) for v in self.x.geometry.split("x")[:2])
        px = min(max(window.x + int(fx * window.w), 0), width - 1)
        py = min(max(window.y + int(fy * window.h), 0), height - 1)
        return px, py

    def open_menu(self, title_fraction, downs, then_downs, window=None):
        """A menu of the menu bar opened by a click on its title, then Down x `downs` and Return.

        When the bar has moved its menus into its extension (»), the
        extension's item opens a submenu: Down x `then_downs` and Return
        choose in that.
        """
        window = window or self.main_window() or self.pick_window(0.0)
        if window is None:
            self.note("menu: no window")
            return None
        titles = self.menu_titles(window)
        if not titles:
            # A bar that shows nothing but its extension button, which the
            # OCR does not always read alone.
            titles = [("»", window.x + window.w - 8, window.y + 10)]
        text, px, py = titles[min(int(title_fraction * len(titles)), len(titles) - 1)]
        extension = text in ("»", ">>", "››")
        self.note(f"menu {text!r} of {window.title!r} at ({px},{py}), Down x{downs}, Return"
                  + (f", Down x{then_downs}, Return" if extension else ""))
        self.x.click(px, py)
        time.sleep(0.25)
        self.x.key(*(["Down"] * downs))
        self.x.key("Return")
        if extension:
            time.sleep(0.2)
            self.x.key(*(["Down"] * then_downs))
            self.x.key("Return")
        return text

    def do_menu(self, a):
        self.open_menu(a["f"][1], a["n"], 1 + int(a["f"][2] * 10))

    def do_category(self, a):
        """A new category made in the categories' window and saved, as a user makes one."""
        main = self.main_window()
        if main is None:
            self.note("category: no main window")
            return
        titles = self.menu_titles(main)
        database = [t for t in titles if t[0] == CATEGORIES_MENU]
        if not database:
            self.note("category: no database menu")
            return
        self.note(f"category: menu {CATEGORIES_MENU!r} Down x{CATEGORIES_ITEM_DOWNS}, Return")
        self.x.click(database[0][1], database[0][2])
        time.sleep(0.25)
        self.x.key(*(["Down"] * CATEGORIES_ITEM_DOWNS), "Return")
        time.sleep(0.8)
        lists = [w for w in self.x.windows() if CATEGORIES_TITLE.search(w.title)]
        if not lists:
            self.note("category: the categories' window did not open")
            return
        k = lists[0]
        place = self.inside(k, 0.5, 0.3 + 0.6 * a["f"][2])
        self.note(f"category: click the list at {place}")
        self.x.click(*place)
        time.sleep(0.3)
        titles = [t for t in self.menu_titles(self.main_window() or main) if t[0] == "Kategorien"]
        if not titles:
            self.note("category: no categories menu in the menu bar")
            return
        self.note("category: menu 'Kategorien' Down, Return (Neue Kategorie)")
        self.x.click(titles[0][1], titles[0][2])
        time.sleep(0.25)
        self.x.key("Down", "Return")
        time.sleep(0.8)
        editors = [w for w in self.x.windows() if CATEGORY_EDITOR_TITLE.search(w.title)]
        if not editors:
            self.note("category: no category editor opened")
            return
        e = editors[0]
        self.note(f"category: name {a['word']!r} in {e.title!r}")
        self.x.click(e.x + int(0.65 * e.w), e.y + 24)
        self.x.type_text(a["word"])
        place = self.x.find_text("Sichern", (e.x, e.y + e.h - 50, e.w, 50))
        if place is None:
            self.note("category: no Sichern button seen")
            return
        self.note(f"category: click 'Sichern' at {place}")
        self.x.click(*place)

    def do_click(self, a, button=1, double=False):
        w = self.pick_window(a["f"][0])
        if w is None:
            self.note("click: no window")
            return
        place = self.inside(w, a["f"][1], a["f"][2])
        what = {1: "click", 3: "right-click"}[button] if not double else "double-click"
        self.note(f"{what} in {w.title!r} at {place}")
        if double:
            self.x.double_click(*place)
        else:
            self.x.click(*place, button=button)

    def do_right_click(self, a):
        self.do_click(a, button=3)

    def do_double_click(self, a):
        self.do_click(a, double=True)

    def do_key(self, a):
        self.note(f"key {a['key']}")
        self.x.key(a["key"])

    def do_type(self, a):
        self.note(f"type {a['word']!r}")
        if a["word"]:
            self.x.type_text(a["word"])

    def do_close(self, a):
        w = self.pick_window(a["f"][0])
        if w is None:
            self.note("close: no window")
            return
        if self.args.avoid_close and re.search(self.args.avoid_close, w.title):
            self.note(f"close: {w.title!r} is left open (--avoid-close)")
            return
        if a["f"][3] < 0.5 and self.x.close_button(w) is not None:
            self.note(f"close {w.title!r} by its title bar's close button at {self.x.close_button(w)}")
            self.x.click_close_button(w)
        else:
            self.note(f"close {w.title!r} through the window manager")
            self.x.close_window(w.id)

    # --- checks ----------------------------------------------------------

    def check(self):
        """A finding when the program died, reported a fault or shows no window."""
        report = self.x.sanitizer_report()
        if report:
            # The stack follows the headline; the sanitizer ends the process
            # once it is written.
            self.x.wait_exit(60)
            raise Finding("report", self.x.sanitizer_report())
        if not self.x.alive():
            status = self.x.exit_status()
            report = self.x.sanitizer_report()
            if report:
                raise Finding("report", report)
            if status == 0:
                return "quit"
            raise Finding("died", f"status {status}; log ends:\n" + "\n".join(self.x.log_text().splitlines()[-30:]))
        if not self.x.windows():
            deadline = time.monotonic() + WINDOWLESS_GRACE
            while time.monotonic() < deadline:
                time.sleep(0.5)
                if not self.x.alive():
                    return self.check()
                if self.x.windows():
                    return None
            raise Finding("windowless", f"the program runs (pid {self.x.pid}) but shows no window "
                                        f"for {WINDOWLESS_GRACE:.0f} s")
        return None

    def run(self):
        started = time.monotonic()
        done = 0
        for self.index, action in enumerate(actions(self.args.seed)):
            if self.args.actions is not None and self.index >= self.args.actions:
                break
            if self.args.seconds is not None and time.monotonic() - started >= self.args.seconds:
                break
            self.note("draw " + describe(action))
            try:
                getattr(self, "do_" + action["kind"])(action)
                time.sleep(SETTLE)
                outcome = self.check()
                if self.args.shots:
                    self.x.screenshot(f"action{self.index}-{action['kind']}")
            except xsession.ProgramDied as died:
                outcome = self.check_after_death(died)
            except xsession.SessionError as err:
                # A tool that failed because a window went away mid-action:
                # the checks tell whether the program is to blame.
                self.note(f"tool failed: {err}")
                outcome = self.check()
            done = self.index + 1
            if outcome == "quit":
                self.restarts += 1
                self.note("the program quit; started again on the same database")
                self.start()
        return done

    def check_after_death(self, died):
        outcome = self.check()
        if outcome is None:
            raise Finding("died", str(died))
        return outcome


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--binary", required=True, help="the program (build/asan/app/zentavo)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--seconds", type=float, help="stop after this long (the actions' part)")
    p.add_argument("--actions", type=int, help="stop after this many actions")
    p.add_argument("--artefacts", default=None, help="folder for screenshots and logs")
    p.add_argument("--replay", action="store_true",
                   help="replay the seed: print every action as it is made (the sequence is the seed's anyway)")
    p.add_argument("--verbose", action="store_true", help="print every action as it is made")
    p.add_argument("--shots", action="store_true", help="a screenshot after every action")
    p.add_argument("--glibc-check", action="store_true",
                   help="run under glibc's checking allocator (for a build without sanitizers)")
    p.add_argument("--gdb", action="store_true", help="run under gdb and print its backtrace at a fault")
    p.add_argument("--fatal-warnings", action="store_true", help="QT_FATAL_WARNINGS=1")
    p.add_argument("--run-as", default="nobody" if os.geteuid() == 0 else None,
                   help="the account the program runs as (default: nobody when run as root, so random "
                        "input to save dialogs cannot write over the caller's files); '' for the caller")
    p.add_argument("--geometry", default="1600x1000x24")
    p.add_argument("--avoid-close", metavar="REGEX",
                   help="windows whose title matches are never closed (to get past a known finding)")
    args = p.parse_args(argv)
    if args.seconds is None and args.actions is None:
        args.actions = 200
    if args.replay:
        args.verbose = True
    if args.artefacts is None:
        args.artefacts = f"monkey-artefacts/seed-{args.seed}"
    if not args.run_as:
        args.run_as = None
    return args


def main(argv=None):
    args = parse(argv if argv is not None else sys.argv[1:])
    missing = xsession.missing_tools(xsession.REQUIRED_TOOLS + ("import", "tesseract"))
    if args.gdb and shutil.which("gdb") is None:
        missing.append("gdb")
    try:
        import Xlib  # noqa: F401
    except ImportError:
        missing.append("python3-xlib")
    if missing:
        print(f"monkey: skipped, missing tools: {', '.join(missing)}")
        return SKIP
    if not os.access(args.binary, os.X_OK):
        print(f"monkey: no program at {args.binary}")
        return 2
    artefacts = Path(args.artefacts)
    if artefacts.exists():
        shutil.rmtree(artefacts)
    artefacts.mkdir(parents=True)
    print(f"monkey: seed {args.seed} binary {args.binary}"
          f"{' (glibc checking allocator)' if args.glibc_check else ''}{' under gdb' if args.gdb else ''}"
          f", artefacts {artefacts.resolve()}", flush=True)
    done = 0
    with xsession.XSession(artefacts, geometry=args.geometry, user=args.run_as) as x:
        monkey = Monkey(x, args)
        try:
            monkey.start()
            x.screenshot("start-of-actions")
            done = monkey.run()
        except SetupFailed as err:
            x.screenshot("setup-failed")
            print(f"monkey: seed {args.seed}: the run could not start: {err}")
            print(f"monkey: seed {args.seed} actions 0 outcome setup-failed")
            return 2
        except (Finding, xsession.ProgramDied, xsession.SessionError, TimeoutError) as err:
            if isinstance(err, Finding):
                kind, detail = err.kind, err.detail
            elif isinstance(err, xsession.ProgramDied):
                kind, detail = "died", str(err)
            else:
                # Outside an action (the start or a restart): the program
                # may still be the cause.
                report = x.sanitizer_report()
                kind, detail = ("report", report) if report else ("setup", str(err))
            shot = x.screenshot(f"finding-seed{args.seed}-action{monkey.index}")
            if kind == "setup":
                print(f"monkey: seed {args.seed}: the run could not go on: {detail}")
                print(f"monkey: seed {args.seed} actions {max(monkey.index, 0)} outcome setup-failed")
                return 2
            print(f"monkey: FINDING ({kind}) seed {args.seed} at action {monkey.index}"
                  f" (binary {args.binary}{', glibc check' if args.glibc_check else ''})")
            print(f"--- the last {len(monkey.history)} steps ---")
            print("\n".join(monkey.history))
            print(f"--- {kind} ---")
            print(detail)
            print(f"--- screenshot {shot}; log {x.log_path} ---")
            print(f"monkey: replay: {sys.argv[0]} --binary {args.binary} --seed {args.seed} "
                  f"--actions {monkey.index + 1}{' --glibc-check' if args.glibc_check else ''} --replay")
            print(f"monkey: seed {args.seed} actions {monkey.index + 1} outcome finding-{kind}")
            return 1
        x.screenshot("end")
    print(f"monkey: seed {args.seed} actions {done} outcome ok (restarts after a quit: {monkey.restarts})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
