"""The started program on a real X server, driven the way a user drives it.

An `XSession` starts Xvfb and a window manager (openbox) on it, gives the
program a fresh home of its own and sends it input only through XTest
(xdotool), so every click and key takes the same path as a person's: through
the server, the window manager's focus and Qt's xcb platform. Screenshots and
the program's output go into an artefact folder that outlives the session.

Every call that needs the program checks first that it is still running and,
when it is not, raises `ProgramDied` carrying the sanitizer or allocator
report found in its log, so a test that drives a dead program fails with the
cause rather than with a timeout.
"""

from __future__ import annotations

import csv
import io
import os
import pwd
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

__all__ = ["XSession", "ProgramDied", "SessionError", "Window", "find_sanitizer_report",
           "missing_tools"]

# The tools the session cannot work without; a caller checks them first to
# skip rather than fail on a machine without them.
REQUIRED_TOOLS = ("Xvfb", "openbox", "xdotool")

# What the program runs with: sanitizers that stop at the first fault and
# leave the process's own SEGV handling out of it, leaks not reported (the
# program ends by killing in a monkey run).
ASAN_OPTIONS = ("allow_user_segv_handler=0:detect_leaks=0:abort_on_error=1:halt_on_error=1:"
                "handle_abort=1:disable_coredump=1:symbolize=1:detect_stack_use_after_return=0")
UBSAN_OPTIONS = "print_stacktrace=1:halt_on_error=1"

# Lines that open a report in the program's output: the sanitizers', glibc's
# allocator checks (plain and under libc_malloc_debug), and a debugger's stop
# when the program runs under one.
_REPORT_START = re.compile(
    r"(==\d+==\s*ERROR: (Address|Leak|Memory|Thread)Sanitizer"
    r"|AddressSanitizer:DEADLYSIGNAL"
    r"|UndefinedBehaviorSanitizer"
    r"|\bruntime error:"
    r"|\b(malloc|free|realloc|calloc|malloc_consolidate|munmap_chunk|_int_free|_int_malloc|_int_realloc"
    r"|tcache_thread_shutdown|malloc_check_\w*)\(\): "
    r"|^(malloc|free|realloc|calloc|memalign): "
    r"|double free or corruption"
    r"|\bcorrupted (size|double-linked|top|unsorted|fastbin|small|large|chunk)"
    r"|\bcorrupted\b.*\bchunk"
    r"|Fatal glibc error"
    r"|^Program received signal )")


def missing_tools(tools=REQUIRED_TOOLS):
    """The names among `tools` that are not on the PATH."""
    return [tool for tool in tools if shutil.which(tool) is None]


def find_sanitizer_report(text, max_lines=400):
    """The first sanitizer, allocator or debugger report in `text`, or None.

    A report runs from its first line to the sanitizer's closing line or the
    end of the log, so the stack that follows the headline comes with it.
    """
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if _REPORT_START.search(line):
            out = []
            for follow in lines[i:i + max_lines]:
                out.append(follow)
                if follow.startswith("==") and "ABORTING" in follow:
                    break
            return "\n".join(out)
    return None


class SessionError(RuntimeError):
    """The X server, the window manager or a tool failed."""


class ProgramDied(RuntimeError):
    """The program ended while the session still drove it."""

    def __init__(self, what, status, report, log_tail):
        self.status = status
        self.report = report
        self.log_tail = log_tail
        message = f"{what}: the program is not running (status {_describe_status(status)})"
        if report:
            message += "\n--- report from its log ---\n" + report
        else:
            message += "\n--- end of its log ---\n" + log_tail
        super().__init__(message)


def _describe_status(status):
    if status is None:
        return "unknown"
    if status < 0:
        try:
            return f"killed by {signal.Signals(-status).name}"
        except ValueError:
            return f"killed by signal {-status}"
    return f"exit {status}"


class Window(tuple):
    """A visible top-level window: (id, title, x, y, w, h), x and y on the screen."""

    __slots__ = ()

    def __new__(cls, wid, title, x, y, w, h):
        return super().__new__(cls, (wid, title, x, y, w, h))

    id = property(lambda self: self[0])
    title = property(lambda self: self[1])
    x = property(lambda self: self[2])
    y = property(lambda self: self[3])
    w = property(lambda self: self[4])
    h = property(lambda self: self[5])

    def centre(self):
        return self.x + self.w // 2, self.y + self.h // 2


def _kill_group(proc, grace=3.0):
    """Ends `proc` and everything it started in its process group."""
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def _children(pid):
    try:
        found = []
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(c) for c in f.read().split()]
        return found
    except OSError:
        return []


def _process_state(pid):
    """The one-letter state of `pid` from /proc, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        return stat[stat.rindex(")") + 2]
    except (OSError, ValueError, IndexError):
        return None


class XSession:
    """Xvfb, openbox, a fresh home and the program, torn down together.

    with XSession("artefacts/run1") as x:
        x.start_program("build/asan/app/zentavo")
        x.wait_window("Willkommen", 60)
        x.key("Return")
    """

    def __init__(self, artefacts, geometry="1600x1000x24", keyboard="de", window_manager=True,
                 tool_timeout=20.0, user=None):
        self.artefacts = Path(artefacts).resolve()
        # An account without rights of its own to run the program as: random
        # input reaches the save dialogs, which must not write over files of
        # the account that runs the session.
        self.user = user
        self.geometry = geometry
        self.keyboard = keyboard
        self.use_window_manager = window_manager
        self.tool_timeout = tool_timeout
        self.display = None
        self.home = None
        self._base = None
        self._xvfb = None
        self._wm = None
        self._program = None
        self._program_pid = None
        self._log_path = None
        self._log_file = None
        self._step = 0
        self._xlib_display = None

    # --- the session ---------------------------------------------------

    def __enter__(self):
        missing = missing_tools(("Xvfb",) + (("openbox",) if self.use_window_manager else ()) + ("xdotool",))
        if missing:
            raise SessionError("missing tools: " + ", ".join(missing))
        self.artefacts.mkdir(parents=True, exist_ok=True)
        try:
            self._start_server()
            self._make_home()
            if self.use_window_manager:
                self._start_window_manager()
            if self.keyboard and shutil.which("setxkbmap"):
                # A German keyboard puts the umlauts on keys of their own, as
                # the program's users type them.
                subprocess.run(["setxkbmap", "-display", self.display, self.keyboard],
                               env=self._tool_env(), timeout=self.tool_timeout,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.stop_program()
        if self._xlib_display is not None:
            try:
                self._xlib_display.close()
            except Exception:
                pass
            self._xlib_display = None
        _kill_group(self._wm)
        _kill_group(self._xvfb)
        self._wm = self._xvfb = None
        if self._base and os.path.isdir(self._base):
            shutil.rmtree(self._base, ignore_errors=True)
        return False

    def _start_server(self):
        read_end, write_end = os.pipe()
        try:
            server_log = open(self.artefacts / "xvfb.log", "wb")
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.geometry,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=server_log,
                stderr=subprocess.STDOUT, start_new_session=True)
            server_log.close()
            os.close(write_end)
            write_end = -1
            number = b""
            deadline = time.monotonic() + 30
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise SessionError("Xvfb did not report its display within 30 s")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise SessionError("Xvfb ended before it reported a display: "
                                       + (self.artefacts / "xvfb.log").read_text(errors="replace")[-2000:])
                number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)

    def _make_home(self):
        self._base = tempfile.mkdtemp(prefix="zentavo-xsession-")
        os.chmod(self._base, 0o755)
        self.home = os.path.join(self._base, "home")
        os.mkdir(self.home, 0o700)
        for sub in ("data", "config", "runtime", "cache"):
            os.makedirs(os.path.join(self.home, sub), mode=0o700, exist_ok=True)
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        if self.user is not None:
            entry = pwd.getpwnam(self.user)
            for folder, subs, files in os.walk(self.home):
                for name in [folder] + [os.path.join(folder, n) for n in subs + files]:
                    os.chown(name, entry.pw_uid, entry.pw_gid)

    def _tool_env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                            "SESSION_MANAGER", "LD_PRELOAD", "GLIBC_TUNABLES")}
        env["DISPLAY"] = self.display
        if self.home:
            env.update(HOME=self.home,
                       XDG_DATA_HOME=os.path.join(self.home, "data"),
                       XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                       XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                       XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"))
        return env

    def _start_window_manager(self):
        wm_log = open(self.artefacts / "openbox.log", "wb")
        self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=self._tool_env(),
                                    stdin=subprocess.DEVNULL, stdout=wm_log, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        wm_log.close()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self._wm.poll() is not None:
                raise SessionError("openbox ended at start: "
                                   + (self.artefacts / "openbox.log").read_text(errors="replace")[-2000:])
            if self._root_property("_NET_SUPPORTING_WM_CHECK"):
                return
            time.sleep(0.1)
        raise SessionError("openbox did not take the screen within 20 s")

    def _xlib(self):
        if self._xlib_display is None:
            from Xlib import display as xdisplay
            self._xlib_display = xdisplay.Display(self.display)
        return self._xlib_display

    def _root_property(self, name):
        try:
            d = self._xlib()
            prop = d.screen().root.get_full_property(d.intern_atom(name), 0)
            return None if prop is None else list(prop.value)
        except Exception:
            return None

    # --- the program ---------------------------------------------------

    def start_program(self, binary, args=(), env=None, wrapper=(), log_name="program.log"):
        """Starts `binary` on the session's display with its home and sanitizer settings.

        `env` adds to or overrides the environment (LD_PRELOAD for a checking
        allocator, say). `wrapper` runs the program under another command
        (gdb -batch -ex run -ex bt --args); the session then follows the
        wrapper's child as the program.
        """
        if self._program is not None and self._program.poll() is None:
            raise SessionError("a program is already running in this session")
        program_env = self._tool_env()
        program_env.update(QT_QPA_PLATFORM="xcb", ASAN_OPTIONS=ASAN_OPTIONS, UBSAN_OPTIONS=UBSAN_OPTIONS,
                           NO_AT_BRIDGE="1", LANG=os.environ.get("LANG", "C.UTF-8"))
        symbolizer = shutil.which("llvm-symbolizer")
        if symbolizer:
            program_env["ASAN_SYMBOLIZER_PATH"] = symbolizer
        if env:
            program_env.update(env)
        self._log_path = self.artefacts / log_name
        self._log_file = open(self._log_path, "ab")
        if self.user is not None:
            binary = self._stage_program(binary)
        command = list(wrapper) + [str(binary)] + list(args)
        if self.user is not None:
            entry = pwd.getpwnam(self.user)
            command = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups",
                       "--"] + command
            program_env["USER"] = program_env["LOGNAME"] = self.user
        self._log_file.write(("$ " + " ".join(command) + "\n").encode())
        self._log_file.flush()
        self._program = subprocess.Popen(command, env=program_env, stdin=subprocess.DEVNULL,
                                         stdout=self._log_file, stderr=subprocess.STDOUT,
                                         start_new_session=True, cwd=self.home)
        self._program_pid = self._program.pid
        if wrapper:
            self._program_pid = None
            deadline = time.monotonic() + 60
            name = os.path.basename(str(binary))
            while self._program_pid is None and time.monotonic() < deadline:
                for child in _children(self._program.pid):
                    try:
                        if os.path.basename(os.readlink(f"/proc/{child}/exe")) == name:
                            self._program_pid = child
                    except OSError:
                        pass
                if self._program.poll() is not None:
                    break
                time.sleep(0.1)
            if self._program_pid is None:
                raise self._died("start under " + wrapper[0])
        return self._program_pid

    def _stage_program(self, binary):
        """A copy of the program's folder that the session's user can read; the copied binary.

        The build leaves the resources and support files readable by their
        owner only, and the program finds them beside its own executable, so
        the folder is mirrored: files hard-linked where the user may read
        them, copied readable where not.
        """
        source = Path(binary).resolve().parent
        target = Path(self._base) / "program"
        if target.exists():
            shutil.rmtree(target)
        for folder, subs, files in os.walk(source):
            subs[:] = [d for d in subs if d != "CMakeFiles"]
            rel = Path(folder).relative_to(source)
            (target / rel).mkdir(mode=0o755, parents=True, exist_ok=True)
            for name in files:
                if name.endswith((".a", ".o", ".cmake")):
                    continue
                origin = Path(folder, name)
                try:
                    real = origin.resolve(strict=True)
                except OSError:
                    continue
                if not real.is_file():
                    continue
                dest = target / rel / name
                if real.stat().st_mode & 0o004:
                    try:
                        os.link(real, dest)
                        continue
                    except OSError:
                        pass
                shutil.copyfile(real, dest)
                os.chmod(dest, 0o755 if real.stat().st_mode & 0o100 else 0o644)
        return target / Path(binary).name

    @property
    def pid(self):
        return self._program_pid

    def alive(self):
        """True while the program runs (under a wrapper: while both run)."""
        if self._program is None or self._program.poll() is not None:
            return False
        if self._program_pid != self._program.pid:
            # A debugger stops its program for a moment at every new thread,
            # so a stopped program still counts; at a fault the debugger's
            # report and its end tell.
            return _process_state(self._program_pid) not in (None, "Z", "X")
        return True

    def exit_status(self):
        """The program's exit status (negative: the signal), or None while it runs."""
        if self._program is None:
            return None
        return self._program.poll()

    def log_text(self):
        if self._log_path is None or not self._log_path.exists():
            return ""
        if self._log_file is not None:
            self._log_file.flush()
        return self._log_path.read_text(errors="replace")

    @property
    def log_path(self):
        return self._log_path

    def sanitizer_report(self):
        """The sanitizer's, allocator's or debugger's report in the program's log, or None."""
        return find_sanitizer_report(self.log_text())

    def wait_exit(self, timeout=30.0):
        """Waits up to `timeout` s for the program to end; its status, or None while it runs.

        A sanitizer that found a fault writes its headline first and the
        stack after it, then ends the process: waiting for the end gives
        the whole report.
        """
        if self._program is None:
            return None
        try:
            return self._program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop_program(self, grace=5.0):
        """Ends the program (and a wrapper) and returns its status."""
        if self._program is None:
            return None
        _kill_group(self._program, grace)
        status = self._program.poll()
        if self._log_file is not None:
            self._log_file.close()
            self._log_file = None
        return status

    def _died(self, what):
        # A wrapper such as gdb may still be printing its backtrace.
        if self._program is not None and self._program.poll() is None:
            try:
                self._program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                pass
        text = self.log_text()
        return ProgramDied(what, self.exit_status(), find_sanitizer_report(text),
                           "\n".join(text.splitlines()[-40:]))

    def require_alive(self, what="call"):
        if not self.alive():
            raise self._died(what)
        if self._xvfb is None or self._xvfb.poll() is not None:
            raise SessionError(f"{what}: the X server has ended")

    # --- tools ---------------------------------------------------------

    def _run(self, argv, what, check=True, binary=False, timeout=None):
        env = self._tool_env()
        # One thread per OCR: tesseract's own threads only slow it down on a
        # machine that runs the program and other sessions beside it.
        env["OMP_THREAD_LIMIT"] = "1"
        timeout = timeout or self.tool_timeout
        try:
            done = subprocess.run(argv, env=env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            if self._program is not None and not self.alive():
                raise self._died(what)
            raise SessionError(f"{what}: {argv[0]} did not answer within {timeout} s")
        if check and done.returncode != 0:
            if self._program is not None and not self.alive():
                raise self._died(what)
            raise SessionError(f"{what}: {' '.join(argv)} failed ({done.returncode}): "
                               + done.stderr.decode(errors="replace").strip())
        return done.stdout if binary else done.stdout.decode(errors="replace")

    def _xdotool(self, *args, what="xdotool", check=True):
        return self._run(["xdotool"] + [str(a) for a in args], what, check=check)

    # --- input ---------------------------------------------------------

    def click(self, x, y, button=1, repeat=1):
        self.require_alive(f"click at {x},{y}")
        self._xdotool("mousemove", int(x), int(y), "sleep", "0.05",
                      "click", "--repeat", repeat, "--delay", 80, button, what=f"click at {x},{y}")
        self.require_alive(f"click at {x},{y}")

    def double_click(self, x, y, button=1):
        self.click(x, y, button, repeat=2)

    def move(self, x, y):
        self.require_alive(f"move to {x},{y}")
        self._xdotool("mousemove", int(x), int(y), what=f"move to {x},{y}")

    def key(self, *keys, delay_ms=60, may_end=False):
        """Presses each key (an X keysym chord such as "ctrl+n", "Down", "Return") in turn.

        With `may_end` the keys may end the program (a quit): it is not
        required to run once they are pressed."""
        if not keys:
            return
        what = "key " + " ".join(keys)
        self.require_alive(what)
        self._xdotool("key", "--delay", delay_ms, *keys, what=what)
        if not may_end:
            self.require_alive(what)

    def type_text(self, text, delay_ms=50):
        """Types `text` key by key; umlauts and ß come from the German keyboard."""
        what = f"type {text!r}"
        self.require_alive(what)
        self._xdotool("type", "--delay", delay_ms, "--", text, what=what)
        self.require_alive(what)

    # --- windows -------------------------------------------------------

    def _window_ids(self):
        if self._program_pid is None:
            return []
        out = self._run(["xdotool", "search", "--onlyvisible", "--pid", str(self._program_pid)],
                        "search windows", check=False)
        return [int(w) for w in out.split()]

    def _window(self, wid):
        try:
            from Xlib import X
            d = self._xlib()
            w = d.create_resource_object("window", wid)
            attrs = w.get_attributes()
            if attrs.map_state != X.IsViewable:
                return None
            geom = w.get_geometry()
            pos = w.translate_coords(d.screen().root, 0, 0)
            name = w.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
            title = name.value.decode("utf-8", "replace") if name is not None and name.value else ""
            if not title:
                legacy = w.get_wm_name()
                title = legacy if isinstance(legacy, str) else ""
            return Window(wid, title, -pos.x, -pos.y, geom.width, geom.height)
        except Exception:
            # Windows come and go between the search and the look.
            return None

    def describe_all_windows(self):
        """Every window of the program, mapped or not, one line each: for a
        failure that finds none shown."""
        if self._program_pid is None:
            return []
        out = self._run(["xdotool", "search", "--pid", str(self._program_pid)], "search all windows",
                        check=False)
        lines = []
        try:
            from Xlib import X
            d = self._xlib()
            states = {X.IsUnmapped: "unmapped", X.IsUnviewable: "unviewable", X.IsViewable: "viewable"}
            for wid in (int(w) for w in out.split()):
                try:
                    w = d.create_resource_object("window", wid)
                    attrs = w.get_attributes()
                    geom = w.get_geometry()
                    name = w.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
                    title = name.value.decode("utf-8", "replace") if name is not None and name.value else ""
                    extra = []
                    for prop in ("_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"):
                        value = w.get_full_property(d.intern_atom(prop), X.AnyPropertyType)
                        if value is not None:
                            extra.append(prop[8:].lower() + "=" + ",".join(
                                d.get_atom_name(a)[len(prop) + 1:] for a in value.value))
                    desktop = w.get_full_property(d.intern_atom("_NET_WM_DESKTOP"), X.AnyPropertyType)
                    if desktop is not None:
                        extra.append(f"desktop={list(desktop.value)}")
                    wm_state = w.get_full_property(d.intern_atom("WM_STATE"), X.AnyPropertyType)
                    if wm_state is not None:
                        extra.append(f"wm_state={list(wm_state.value)[:1]}")
                    transient = w.get_wm_transient_for()
                    if transient is not None:
                        extra.append(f"transient_for=0x{transient.id:x}")
                    lines.append(f"0x{wid:x} {states.get(attrs.map_state, attrs.map_state)} "
                                 f"{geom.width}x{geom.height}+{geom.x}+{geom.y} {title!r} " + " ".join(extra))
                except Exception as e:
                    lines.append(f"0x{wid:x} ({type(e).__name__})")
        except Exception as e:
            lines.append(f"(no window list: {e})")
        return lines

    def program_stacks(self, path):
        """The running program's thread stacks, by gdb, into `path`; the main
        thread's first frames, or "" without gdb."""
        if self._program_pid is None or not self.alive() or shutil.which("gdb") is None:
            return ""
        try:
            done = subprocess.run(["gdb", "-p", str(self._program_pid), "-batch", "-nx",
                                   "-ex", "set pagination off", "-ex", "thread apply all bt 40"],
                                  capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            return "(gdb did not answer)"
        text = done.stdout.decode(errors="replace")
        Path(path).write_text(text + done.stderr.decode(errors="replace"))
        main = text.split("\nThread ")[-1] if "\nThread " in text else text
        frames = [line for line in main.splitlines() if line.startswith("#")]
        return "\n".join(frames[:25])

    def windows(self):
        """The program's visible top-level windows as (id, title, x, y, w, h), sorted.

        Sorted by title and place, not by id, so that two runs over the same
        screen list them alike. Pop-up menus are windows of their own here.
        """
        self.require_alive("list windows")
        found = [w for w in (self._window(wid) for wid in self._window_ids()) if w is not None]
        return sorted(found, key=lambda w: (w.title, w.x, w.y, w.w, w.h, w.id))

    def wait_window(self, title_regex, timeout=30.0):
        """The first visible program window whose title matches, waiting up to `timeout` s."""
        pattern = re.compile(title_regex)
        deadline = time.monotonic() + timeout
        while True:
            for w in self.windows():
                if pattern.search(w.title):
                    return w
            if time.monotonic() >= deadline:
                titles = [w.title for w in self.windows()]
                raise TimeoutError(f"no window titled /{title_regex}/ within {timeout} s; visible: {titles}")
            time.sleep(0.2)

    def active_window(self):
        """The window that has the focus as a Window, or None (none, or not the program's)."""
        self.require_alive("active window")
        out = self._run(["xdotool", "getactivewindow"], "active window", check=False).strip()
        if not out.isdigit():
            return None
        return self._window(int(out))

    def close_window(self, wid):
        """Asks the window manager to close `wid`, as its title bar's close button does."""
        self.require_alive(f"close window {wid}")
        from Xlib import X
        from Xlib.protocol import event
        d = self._xlib()
        root = d.screen().root
        target = d.create_resource_object("window", wid)
        message = event.ClientMessage(window=target, client_type=d.intern_atom("_NET_CLOSE_WINDOW"),
                                      data=(32, [X.CurrentTime, 2, 0, 0, 0]))
        root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        d.flush()
        time.sleep(0.1)
        self.require_alive(f"close window {wid}")

    def frame_extents(self, wid):
        """The window manager's frame around `wid` as (left, right, top, bottom)."""
        try:
            d = self._xlib()
            prop = d.create_resource_object("window", wid).get_full_property(
                d.intern_atom("_NET_FRAME_EXTENTS"), 0)
            if prop is not None and len(prop.value) == 4:
                return tuple(int(v) for v in prop.value)
        except Exception:
            pass
        return (0, 0, 0, 0)

    def close_button(self, window):
        """Where the close button of `window`'s title bar is, or None without a title bar.

        The button is the right-most one in the title bar, as square as the
        bar is high.
        """
        left, right, top, bottom = self.frame_extents(window.id)
        if top < 8:
            return None
        return window.x + window.w + right - top // 2 - 1, window.y - top // 2

    def click_close_button(self, window):
        """Clicks the close button in the title bar of `window`; False when it has none."""
        place = self.close_button(window)
        if place is None:
            return False
        self.click(*place)
        return True

    def close_active_window(self):
        """Closes the focused window through the window manager; False when none has the focus."""
        w = self.active_window()
        if w is None:
            return False
        self.close_window(w.id)
        return True

    # --- the screen ----------------------------------------------------

    def screenshot(self, step_name):
        """The whole screen as a PNG in the artefact folder, numbered by step; its path.

        Works after the program died too, for the evidence.
        """
        self._step += 1
        safe = re.sub(r"[^A-Za-z0-9._-]+", "-", step_name).strip("-")[:60] or "step"
        path = self.artefacts / f"{self._step:04d}-{safe}.png"
        self._grab(path)
        return path

    def _grab(self, path, region=None):
        argv = ["import", "-display", self.display, "-window", "root"]
        if region:
            x, y, w, h = region
            argv += ["-crop", f"{int(w)}x{int(h)}+{int(x)}+{int(y)}", "+repage"]
        self._run(argv + [str(path)], "screenshot")
        return path

    def _ocr_scale(self, region, scale):
        # Small text reads better enlarged; a whole screen enlarged takes
        # tesseract too long, and its text is found at the screen's size.
        if scale is not None:
            return scale
        if region is None:
            return 1
        return 2 if region[2] * region[3] <= 1000 * 600 else 1

    def _ocr_image(self, region, scale):
        """A grab of `region` (or the screen) enlarged by `scale` for the OCR; its path."""
        fd, path = tempfile.mkstemp(suffix=".png", dir=self._base)
        os.close(fd)
        self._grab(path, region)
        if scale != 1:
            self._run(["convert", path, "-resize", f"{int(scale * 100)}%", path], "scale for OCR")
        return path

    def ocr(self, region=None, scale=None):
        """The text tesseract reads on the screen or in `region` (x, y, w, h)."""
        path = self._ocr_image(region, self._ocr_scale(region, scale))
        try:
            return self._run(["tesseract", path, "stdout", "-l", "deu", "--psm", "11"], "ocr",
                             timeout=max(self.tool_timeout, 90))
        finally:
            os.unlink(path)

    def ocr_words(self, region=None, scale=None):
        """Each word tesseract reads as (text, x, y, w, h, confidence) on the screen."""
        scale = self._ocr_scale(region, scale)
        path = self._ocr_image(region, scale)
        try:
            tsv = self._run(["tesseract", path, "stdout", "-l", "deu", "--psm", "11", "tsv"], "ocr",
                            timeout=max(self.tool_timeout, 90))
        finally:
            os.unlink(path)
        ox, oy = (region[0], region[1]) if region else (0, 0)
        words = []
        for row in csv.DictReader(io.StringIO(tsv), delimiter="\t", quoting=csv.QUOTE_NONE):
            text = (row.get("text") or "").strip()
            if not text:
                continue
            words.append((text, ox + int(row["left"]) / scale, oy + int(row["top"]) / scale,
                          int(row["width"]) / scale, int(row["height"]) / scale, float(row["conf"])))
        return words

    def find_text(self, word, region=None, scale=None):
        """The screen position (centre) of the first OCR'd `word` (or words), or None.

        Case and trailing punctuation do not count; a phrase of several words
        is found as consecutive words of one line.
        """
        def norm(s):
            return re.sub(r"[^\wäöüÄÖÜß]", "", s).casefold()

        wanted = [norm(w) for w in word.split()]
        words = self.ocr_words(region, scale)
        for i in range(len(words) - len(wanted) + 1):
            run = words[i:i + len(wanted)]
            if all(norm(run[k][0]) == wanted[k] for k in range(len(wanted))):
                left = run[0][1]
                right = run[-1][1] + run[-1][3]
                top = min(r[2] for r in run)
                bottom = max(r[2] + r[4] for r in run)
                return int((left + right) / 2), int((top + bottom) / 2)
        return None
