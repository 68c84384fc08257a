#!/usr/bin/env python3
"""Ways out that tmux cannot arrange, on a pty of this script's own, which
answers status requests as terminals do (but where a case says not).

  pty_cases.py hangup PROGRAM TEXT
      The program in a session of its own, the pty not its controlling
      terminal; once TEXT shows, the pty's other side is closed, which sends
      no SIGHUP. Prints the exit code and the CPU seconds the program used.
  pty_cases.py typed-before-stop PROGRAM RUNS
      The meter as a job on a terminal that never answers and has
      stopped reading; v typed, then SIGTSTP sent by a process: nothing
      for the shell at the stop, and after fg the v has acted.
  pty_cases.py entry PROGRAM TEXT CAPS
      PROGRAM on a terminal whose entry (a private one) is
      xterm-256color's with CAPS (terminfo source) in place of its own;
      once TEXT shows, SIGTERM. Prints "drawn" or "not-drawn", "left" or
      "stayed" (the alternate screen), the exit code and the first line
      of standard error ("-": none).
  pty_cases.py synchronized PROGRAM TEXT esc|term|stop
      PROGRAM on a terminal whose entry (a private one) has synchronized
      output; once TEXT shows, ESC, SIGTERM, or SIGTSTP (put back and
      taken back: the program leads its session) then ESC. Prints "balanced" where no update's end came without its
      beginning, "drawn" (TEXT) and the exit code.
  pty_cases.py eight-bit PROGRAM TEXT LANG answers|silent
      PROGRAM under LANG (no LC_ALL, LC_CTYPE), on a terminal that answers
      its status requests or never does; once TEXT shows, ESC. Prints
      "none" or the first bytes of 0x80 or above it wrote, "drawn" or
      "not-drawn" (TEXT), and the exit code.
  pty_cases.py blocked PROGRAM TEXT LIMIT SIGNAL...
      Once TEXT shows, the terminal (one that never answers) stops reading
      and is resized until the program's writes block; then the signals are sent a millisecond apart.
      Prints the exit code, "under-LIMITs" if it ended within LIMIT seconds
      of the first signal (else the seconds it took), and whether the
      terminal came back: its modes (canonical, echo), the normal screen,
      the cursor keys' normal mode and a visible cursor.
  pty_cases.py sized PROGRAM TEXT ROWS COLUMNS [ROWS COLUMNS]
      The program on a terminal of the first size (as `stty rows R cols C`
      can make it, up to 65535), resized to the second once TEXT shows,
      then ESC. Prints whether TEXT showed, the exit code, whether it
      ended within 2 s of ESC, and the program's standard error.
  pty_cases.py slow PROGRAM TEXT RATE SECONDS
      Once TEXT shows, the terminal drains RATE bytes a second for SECONDS,
      then ESC, and drains on at that rate. Prints the exit code and
      whether the program ended within 2 s of ESC.
  pty_cases.py stops PROGRAM TEXT RUNS
      RUNS times, as a job-control shell would: the program in a process
      group of its own in the foreground of the pty; once TEXT shows, the
      pty is resized and SIGTSTP sent 0-2 ms later. Each run must stop the
      job with the pty's modes as before and the alternate screen, the
      hidden cursor and keypad mode left; SIGCONT in the foreground must
      bring TEXT back; ESC must end it with 0. Prints "all N" or the runs
      that went wrong and how.
  pty_cases.py stops-anytime PROGRAM TEXT RUNS SEED
      As stops, but SIGTSTP comes at a random moment of the program's
      whole life: 0-4 ms after exec (its start-up), while it draws (after
      TEXT, a resize 0-2 ms before), or 0-3 ms after ESC (its end, where a
      stop no longer stops it). Each run must leave the shell's modes and
      none of the program's terminal modes on, whether the program stopped
      or ended; a stopped one must come back on SIGCONT with TEXT, and end
      with 0 on ESC.
  pty_cases.py interrupted PROGRAM RUNS SEED
      SIGINT at a random moment 0-30 ms after the program's handlers are
      in (its start-up): each run must end with 255 (Ctrl-Break), the
      shell's modes back.
  pty_cases.py crash-on-request PROGRAM PRELOAD SIGNAL:MOMENT...
      For each SIGNAL:MOMENT, the program crashes by SIGNAL at MOMENT
      (PRELOAD, the library that makes it so, says which it can be): just
      after the write that sent its N-th status request (request:N), or as
      it has read the start of an answer whose rest comes 50 ms later
      (answer), or before its first read of the terminal after its N-th
      request (read:N); a shell's terminal that answers the requests and
      the program's cursor position requests. MOMENT+key: the terminal
      sends a key that looks like a cursor position report (Shift-F3,
      ESC [ 1 ; 2 R) before each status answer. Each run must die of
      SIGNAL (stop, for TSTP) with the shell's modes back and nothing left
      in the terminal's input for the shell; one stopped at a moment that
      comes once (not answer), continued in the foreground, must go on
      without stopping again and end with 0 on ESC. SIGNAL,SECOND: SECOND
      is raised at once after SIGNAL (TSTP,STOP: the stop that waits for
      ncurses' read, then SIGSTOP, which puts nothing back). Prints "all N" or the
      runs that went wrong and how.
  pty_cases.py killed-while-reading PROGRAM PRELOAD
      The program stopped by SIGSTOP just as ncurses reads the terminal
      (PRELOAD makes it so), the terminal taken back by the shell, then
      SIGTERM and SIGCONT, as kill %1 sends them: it must end by SIGTERM,
      with nothing written to the terminal. Prints "all 1" or what went
      wrong.
  pty_cases.py help-interrupted PROGRAM
      PROGRAM --help on a terminal whose output is stopped (Ctrl-S), so
      that its first write waits; then SIGINT. Prints the exit code (the
      shell's: 128 + n for a signal).
  pty_cases.py slow-frame PROGRAM SIGNAL
      devtest (PROGRAM) under strace, each frame made 0.3 s slow (its
      memory file's truncation delayed); at its first prompt x, and SIGNAL
      while the frame that follows goes out. Prints the exit code (the
      shell's) and whether its summary came ("summary" or "no-summary").
  pty_cases.py signalled PROGRAM TEXT SIGNAL
      Once TEXT shows, SIGNAL; prints how the parent saw the end: "killed
      by NAME" or "exit N".
  pty_cases.py flood PROGRAM TEXT SECONDS
      Once TEXT shows, the terminal (one that never answers) types 'x' as
      fast as the program lets it for SECONDS, then ESC. Prints "drawing" if the program went on
      writing at 1 kB/s or more during the flood (else its rate), the exit
      code and whether it ended within 2 s of ESC.
  pty_cases.py burst PROGRAM BYTES COUNT TEXT [KEY TEXT]...
      Once TEXT shows (and each KEY, typed then, has brought the next
      TEXT), BYTES (Python escapes: \x1b is ESC) COUNT times in one write,
      as a paste or a flood of terminal reports comes. Prints "running" if
      the program still runs a second later (else "ended" and its code),
      then ESC: the exit code and whether it ended within 2 s.
  pty_cases.py requests PROGRAM TEXT TERM
      The program with that TERM on a terminal that never answers: its
      output until TEXT shows and for three seconds more, then ESC. Prints how many
      status requests (ESC [ 5 n) it sent in all and after its first
      second and a half, the exit code and whether it ended within 2 s.
  pty_cases.py startup PROGRAM TEXT RUNS LIMIT
      RUNS times: the program on a terminal whose size flips, from before
      the program starts until TEXT shows, between 30x80 and sizes on both
      sides of 32768 rows and columns (20000x20000 among them); then 28x90,
      where the screen must come again, and ESC. Each run must show TEXT
      and draw it again, keep its resident size (VmHWM) under LIMIT MB,
      end with 0 within 2 s of ESC and say nothing of the terminal on
      standard error.
      Prints "all N" or the runs that went wrong and how.
"""
import fcntl
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
import pty_spawn  # noqa: E402
from pty_spawn import answer, drain, exec_on, read_ready, set_size, spawn, wait_text  # noqa: E402


def shell_code(status):
    """A wait status as a shell shows it: 128 + n for death by signal n."""
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


def reap(pid, seconds):
    end = time.time() + seconds
    while time.time() < end:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            return shell_code(status), usage.ru_utime + usage.ru_stime
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return "timeout", 0.0


def requests(program, text, term):
    pty_spawn.ANSWERS = False
    start = time.monotonic()
    pid, master = spawn(["env", "TERM=" + term, program])
    seen, late = b"", b""
    while text.encode() not in seen:
        got = read_ready(master, 0.1)
        if got is None or time.monotonic() > start + 10:
            print("never showed", text)
            return
        seen += got
    while time.monotonic() < start + 3.5:
        got = read_ready(master, 0.05) or b""
        if time.monotonic() < start + 1.5:
            seen += got
        else:
            late += got
    os.write(master, b"\x1b")
    ended = time.monotonic()
    code, _ = reap(pid, 5)
    asked = (seen + late).count(b"\x1b[5n")
    print(asked, late.count(b"\x1b[5n"), code,
          "under-2s" if time.monotonic() - ended < 2 else "slow")


def first_screen(program, seconds):
    """The meter on a pty that never answers status requests: by SECONDS
    after its first output every field of its first screen has gone out
    (five readings, two times of day), whatever the terminal's answer."""
    pty_spawn.ANSWERS = False
    pid, master = spawn([program])
    seen = read_ready(master, 10) or b""
    start = time.monotonic()
    while time.monotonic() < start + seconds:
        got = read_ready(master, start + seconds - time.monotonic())
        if got is None:
            break
        seen += got
    readings = len(re.findall(rb"-?\d\.\d\d V", seen))
    times = len(re.findall(rb"\d: ?\d\d?: ?\d\d?", seen))  # the PC's " 8: 7: 5"
    code, _ = end_on_escape(pid, master)
    print("whole" if readings >= 5 and times >= 2 else
          "%d readings and %d times of day" % (readings, times), code)


def signal_when_full(program, library, name):
    """PROGRAM on a terminal that stops taking output between two frames
    (its output stopped, as XOFF does), SIG<NAME> raised just before the
    program blocks its signals for the next frame (the signal_at_request
    library): the frame must not wait for a terminal that the signal has
    given up on. Prints the exit code."""
    pty_spawn.ANSWERS = False
    preload(program, library)
    os.environ.update(SIGNAL_AT="full", SIGNAL_NUMBER=str(getattr(signal, "SIG" + name)))
    pid, master = spawn([program])
    if not wait_text(master, "ESC-Quit"):
        print("never showed ESC-Quit")
        return
    # Its standard input: standard output is a file of its own while it
    # makes a frame.
    terminal = os.open("/proc/%d/fd/0" % pid, os.O_WRONLY | os.O_NOCTTY)
    termios.tcflow(terminal, termios.TCOOFF)
    code, _ = reap(pid, 15)
    os.close(terminal)
    print(code)


def hangup(program, text):
    pid, master = spawn([program], controlling=False)
    if not wait_text(master, text):
        print("never showed", text)
        return
    time.sleep(0.3)
    os.close(master)
    code, cpu = reap(pid, 5)
    print(code, "%.2f" % cpu)


def eight_bit(program, text, lang, answers):
    """PROGRAM under LANG (LC_ALL and LC_CTYPE unset) on a terminal that
    answers or not; once TEXT shows, ESC. Prints "none" or the first bytes
    of 0x80 or above that it wrote, and its exit code."""
    pty_spawn.ANSWERS = answers == "answers"
    pty_spawn.ENV = dict(pty_spawn.ENV, LANG=lang)
    for name in ("LC_ALL", "LC_CTYPE"):
        os.environ.pop(name, None)
    pid, master = spawn([program])
    seen = b""

    def read(until, stop):
        nonlocal seen
        while time.time() < until and not stop():
            got = read_ready(master, 0.05)
            if got is None:
                return
            seen += got

    read(time.time() + 10, lambda: text.encode() in seen)
    os.write(master, b"\x1b")
    # Ended, not reaped: reap() below takes its code.
    read(time.time() + 5,
         lambda: os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None)
    read(time.time() + 0.1, lambda: False)
    code, _ = reap(pid, 5)
    high = [i for i, b in enumerate(seen) if b >= 0x80]
    print("none" if not high else repr(seen[high[0]:high[0] + 6]),
          "drawn" if text.encode() in seen else "not-drawn", code)


def entry(program, text, caps):
    """PROGRAM on a terminal whose entry (a private one, made with tic) is
    xterm-256color's with CAPS in place of its own; once TEXT shows (or
    after 5 s), SIGTERM. Prints "drawn" or "not-drawn", "left" where the
    alternate screen was left after it was last entered (else "stayed"),
    the exit code and standard error's first line ("-": none)."""
    folder = tempfile.mkdtemp()
    source = os.path.join(folder, "entry.src")
    with open(source, "w") as f:
        f.write("qjx-entry|xterm with other strings,\n\t%s, use=xterm-256color,\n" % caps)
    subprocess.run(["tic", "-x", "-o", folder, source], check=True)
    pty_spawn.ENV = dict(pty_spawn.ENV, TERM="qjx-entry", TERMINFO=folder)
    error = os.path.join(folder, "stderr")
    pid, master = spawn([program], stderr=error)
    seen = b""
    until = time.time() + 5
    while time.time() < until and text.encode() not in seen:
        got = read_ready(master, 0.05)
        if got is None:
            break
        seen += got
    os.kill(pid, signal.SIGTERM)
    code, until = "timeout", time.time() + 5
    while time.time() < until:
        seen += read_ready(master, 0.05) or b""
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            code = shell_code(status)
            break
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    with open(error) as f:
        said = f.readline().strip() or "-"
    shutil.rmtree(folder)
    left = seen.rfind(b"\x1b[?1049l") > seen.rfind(b"\x1b[?1049h")
    print("drawn" if text.encode() in seen else "not-drawn", "left" if left else "stayed", code, said)


def synchronized(program, text, way):
    """PROGRAM on a terminal whose entry has synchronized output (a private
    one, made with tic); once TEXT shows, it ends or stops as WAY says
    (esc, term, stop: SIGTSTP, which puts the terminal back and, the
    program leading its session, takes it back at once; then ESC). Prints "balanced" when
    no update's end came without its beginning, else where one did, and
    the exit code."""
    folder = tempfile.mkdtemp()
    source = os.path.join(folder, "sync.src")
    with open(source, "w") as f:
        f.write("qjx-sync|xterm with synchronized output,\n"
                "\tSync=\\E[?2026%?%p1%{1}%-%tl%eh%;, use=xterm-256color,\n")
    subprocess.run(["tic", "-x", "-o", folder, source], check=True)
    pty_spawn.ENV = dict(pty_spawn.ENV, TERM="qjx-sync", TERMINFO=folder)
    pid, master = spawn([program])
    seen = b""

    def read(seconds, stop=lambda: False):
        nonlocal seen
        until = time.time() + seconds
        while time.time() < until and not stop():
            got = read_ready(master, 0.02)
            if got is None:
                return
            seen += got

    read(10, lambda: text.encode() in seen)
    read(0.3)
    if way == "stop":  # a session's leader: put back, no stop, taken back
        os.kill(pid, signal.SIGTSTP)
        read(0.5)
    if way == "term":
        os.kill(pid, signal.SIGTERM)
    else:
        os.write(master, b"\x1b")
    # Ended, not reaped: reap() below takes its code.
    read(5, lambda: os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None)
    read(0.1)
    code, _ = reap(pid, 5)
    shutil.rmtree(folder)
    depth, where = 0, None
    for m in re.finditer(rb"\x1b\[\?2026([hl])", seen):
        depth += 1 if m.group(1) == b"h" else -1
        if depth < 0 and where is None:
            where = m.start()
        depth = max(depth, 0)
    print("balanced" if where is None else "an end without a beginning at byte %d" % where,
          "drawn" if text.encode() in seen else "not-drawn", code)


def blocked(program, text, limit, names):
    # A terminal that stops reading answers nothing either: one known to
    # answer would get no more frames than the one on its way.
    pty_spawn.ANSWERS = False
    pid, master = spawn([program])
    if not wait_text(master, text):
        print("never showed", text)
        return
    # Full redraws until a write blocks in the terminal driver.
    end = time.time() + 20
    blocked_now = False
    while time.time() < end and not blocked_now:
        for rows, columns in ((60, 200), (30, 80)):
            set_size(master, rows, columns)
            time.sleep(0.02)
        # A blocking write sleeps in n_tty_write (wait_woken) while the
        # terminal is full; a frame on a non-blocking open of it waits for
        # room in select, the only place the programs call it.
        with open("/proc/%d/wchan" % pid) as f:
            blocked_now = f.read() in ("wait_woken", "n_tty_write", "do_select")
    if not blocked_now:
        print("never blocked")
        os.kill(pid, signal.SIGKILL)
        return
    start = time.time()
    for name in names:
        os.kill(pid, getattr(signal, "SIG" + name))
        time.sleep(0.001)
    code, _ = reap(pid, 5)
    took = time.time() - start
    mode = termios.tcgetattr(master)
    restored = bool(mode[3] & termios.ICANON) and bool(mode[3] & termios.ECHO)
    # What the terminal reads once it reads again: the last word on each.
    seen = b""
    while True:
        got = read_ready(master, 0.2)
        if not got:
            break
        seen += got
    for on, off in ((b"\x1b[?1049h", b"\x1b[?1049l"), (b"\x1b[?1h", b"\x1b[?1l"),
                    (b"\x1b[?25l", b"\x1b[?25h")):
        restored = restored and last_word(seen, on, off)
    print(code, "under-%gs" % limit if took < limit else "%.3fs" % took,
          "restored" if restored else "not-restored")


def wait_end(pid, master, seconds):
    """What the program writes read away (so that it never blocks on its
    terminal) until it ends: its wait status, or None after SECONDS, when
    it is killed."""
    end = time.time() + seconds
    while time.time() < end:
        read_ready(master, 0.05)
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return None


def end_on_escape(pid, master, seconds=10):
    """ESC, then until the program ends. Returns its exit code (128 + n for
    a signal, "timeout") and the seconds it took."""
    start = time.time()
    try:
        os.write(master, b"\x1b")
    except OSError:
        pass
    status = wait_end(pid, master, seconds)
    if status is None:
        return "timeout", time.time() - start
    return shell_code(status), time.time() - start


def sized(program, text, sizes):
    err = os.path.join(os.environ.get("TMPDIR", "/tmp"), "pty_sized.%d" % os.getpid())
    pid, master = spawn([program], True, sizes[0], sizes[1], err)
    shown = wait_text(master, text, 5)
    if len(sizes) == 4:
        set_size(master, sizes[2], sizes[3])
        os.kill(pid, signal.SIGWINCH)
        drain(master, 1)  # let it draw
    code, took = end_on_escape(pid, master)
    with open(err) as f:
        message = f.read().strip()
    os.unlink(err)
    print("shown" if shown else "not-shown", code, "under-2s" if took < 2 else "%.1fs" % took,
          message or "-")


def flood(program, text, seconds):
    # The frame clock's own pace, on a terminal that never answers: from one
    # that does, each frame waits for its answer behind the keys typed
    # before it (about half the rate, in this flood).
    pty_spawn.ANSWERS = False
    pid, master = spawn([program])
    if not wait_text(master, text):
        print("never showed", text)
        return
    flags = fcntl.fcntl(master, fcntl.F_GETFL)
    fcntl.fcntl(master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    drawn = 0
    end = time.time() + seconds
    while time.time() < end:
        try:
            os.write(master, b"x" * 4096)
        except BlockingIOError:
            pass
        if select.select([master], [], [], 0)[0]:
            drawn += len(answer(master, os.read(master, 65536)))
    fcntl.fcntl(master, fcntl.F_SETFL, flags)
    code, took = end_on_escape(pid, master)
    rate = drawn / seconds
    print("drawing" if rate >= 1000 else "%.0f B/s" % rate, code,
          "under-2s" if took < 2 else "%.1fs" % took)


def slow(program, text, rate, seconds):
    """The terminal drains RATE bytes a second for SECONDS, then ESC."""
    pid, master = spawn([program])
    if not wait_text(master, text):
        print("never showed", text)
        return
    chunk = max(1, int(rate / 20))
    def drain_for(duration):
        end = time.time() + duration
        while time.time() < end:
            try:
                if select.select([master], [], [], 0)[0]:
                    answer(master, os.read(master, chunk))
            except OSError:
                return False
            time.sleep(0.05)
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
        return None
    drain_for(seconds)
    start = time.time()
    os.write(master, b"\x1b")
    code = None
    while code is None and time.time() < start + 30:
        code = drain_for(0.05)
    took = time.time() - start
    print(code, "under-2s" if took < 2 else "%.1fs" % took)


def last_word(seen, on, off):
    """Whether what was written last of a pair of modes is the one off."""
    return seen.rfind(off) > seen.rfind(on)


def modes_left_on(seen):
    """The terminal modes that what the program wrote leaves on."""
    return [name for name, on, off in (("alternate screen", b"\x1b[?1049h", b"\x1b[?1049l"),
                                       ("keypad", b"\x1b[?1h", b"\x1b[?1l"),
                                       ("cursor", b"\x1b[?25l", b"\x1b[?25h"))
            if seen.rfind(on) > seen.rfind(off)]


def running(pid, program):
    """Whether PID runs PROGRAM (has exec'd it)."""
    try:
        return os.readlink("/proc/%d/exe" % pid) == os.path.realpath(program)
    except OSError:
        return False


def caught(pid, sig):
    """Whether PID has a handler for SIG."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (sig - 1)))
    except OSError:
        pass
    return False


def job_shell(runs, one_run):
    """A job-control shell: a session of its own with a new pty as its
    terminal, each run's program a job in its own process group in the
    foreground. one_run(run, master, slave, start, read_for, shell_modes)
    returns what went wrong (a list). Prints "all N" or the runs that went
    wrong, and ends the process."""
    master, slave = os.openpty()
    set_size(slave, 30, 80)
    shell = os.fork()
    if shell:  # this side only keeps the pty open and waits
        os.close(slave)
        _, status = os.waitpid(shell, 0)
        sys.exit(os.waitstatus_to_exitcode(status))
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    shell_modes = termios.tcgetattr(slave)

    def read_for(seconds, until=None):
        seen = b""
        end = time.time() + seconds
        while time.time() < end:
            if select.select([master], [], [], 0.005)[0]:
                seen += answer(master, os.read(master, 65536))
                if until is not None and until in seen:
                    break
            else:
                answer(master, b"")  # the late replies that are due
        return seen

    def start(program):
        pid = os.fork()
        if pid == 0:
            # In the foreground before exec, as a shell's child puts itself:
            # the parent's tcsetpgrp alone may come after the program looked.
            os.setpgid(0, 0)
            os.tcsetpgrp(slave, os.getpid())  # SIGTTOU still ignored here
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            exec_on(slave, [program])
        try:
            os.setpgid(pid, pid)
        except PermissionError:
            pass
        os.tcsetpgrp(slave, pid)
        return pid

    wrong = []
    for run in range(runs):
        termios.tcflush(slave, termios.TCIOFLUSH)  # nothing of the last run
        what = one_run(run, master, slave, start, read_for, shell_modes)
        os.tcsetpgrp(slave, os.getpgrp())
        if termios.tcgetattr(slave) != shell_modes:
            termios.tcsetattr(slave, termios.TCSANOW, shell_modes)
        if what:
            wrong.append("%d: %s" % (run, ", ".join(what)))
    print("all %d" % runs if not wrong else "; ".join(wrong[:10]))
    sys.stdout.flush()
    os._exit(0)


def frame_waits(pid, slave):
    """Full redraws, unread, until a frame of PID's waits for room in the
    terminal (in select, where the programs wait for it); whether one did
    within 20 s."""
    end = time.time() + 20
    while time.time() < end:
        for rows, columns in ((60, 200), (30, 80)):
            set_size(slave, rows, columns)
            time.sleep(0.02)
        with open("/proc/%d/wchan" % pid) as f:
            if f.read() == "do_select":
                return True
    return False


def kill_now(pid):
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)


def meter_shown(pid, read_for):
    """Whether the meter's first screen came within 5 s; where not, it is
    killed."""
    if b"ESC-Quit" in read_for(5, b"ESC-Quit"):
        return True
    kill_now(pid)
    return False


def end_or_stop(pid, read_for, seconds=5):
    """Until PID stops or ends: ("stopped", None), ("ended", code) or
    ("running", None), and what it wrote meanwhile."""
    seen = b""
    end = time.time() + seconds
    while time.time() < end:
        seen += read_for(0.005)
        done, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
        if done and os.WIFSTOPPED(status):
            return "stopped", None, seen + read_for(0.05)
        if done:
            return "ended", os.waitstatus_to_exitcode(status), seen + read_for(0.05)
    return "running", None, seen


def stops_anytime(program, text, runs, seed, moments=("start-up", "drawing", "start-up", "end")):
    rng = random.Random(seed)
    text = text.encode()

    def one_run(run, master, slave, start, read_for, shell_modes):
        moment = moments[run % len(moments)]
        what = []
        pid = start(program)
        seen = b""
        if moment == "start-up":
            end = time.time() + 5
            while not running(pid, program) and time.time() < end:
                pass
            time.sleep(rng.uniform(0, 0.004))
        else:
            seen = read_for(5, text)
            if text not in seen:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                return ["no first screen"]
            if moment == "drawing":
                set_size(master, 30 + run % 2, 80 + run % 3)
                time.sleep(rng.uniform(0, 0.002))
            else:
                os.write(master, b"\x1b")
                time.sleep(rng.uniform(0, 0.003))
        os.kill(pid, signal.SIGTSTP)
        how, code, more = end_or_stop(pid, read_for)
        seen += more
        if how == "running":
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return [moment + ": neither stopped nor ended"]
        if termios.tcgetattr(slave) != shell_modes:
            what.append(moment + ": modes")
        what += ["%s: %s left on" % (moment, m) for m in modes_left_on(seen)]
        if how == "ended":
            if code != 0 or moment != "end":
                what.append("%s: ended with %s at the stop" % (moment, code))
            return what
        os.tcsetpgrp(slave, pid)
        os.kill(pid, signal.SIGCONT)
        if moment != "end" and text not in read_for(5, text):
            what.append(moment + ": not back after SIGCONT")
        os.write(master, b"\x1b")
        how, code, more = end_or_stop(pid, read_for)
        if how != "ended" or code != 0:
            what.append("%s: ended with %s" % (moment, code if how == "ended" else how))
            if how != "ended":
                kill_now(pid)
        return what

    job_shell(runs, one_run)


def interrupted(program, runs, seed):
    rng = random.Random(seed)

    def one_run(run, master, slave, start, read_for, shell_modes):
        pid = start(program)
        end = time.time() + 5
        while not running(pid, program) and time.time() < end:
            pass
        while not caught(pid, signal.SIGINT) and time.time() < end:
            pass
        time.sleep(rng.uniform(0, 0.03))
        os.kill(pid, signal.SIGINT)
        how, code, _ = end_or_stop(pid, read_for)
        if how != "ended":
            kill_now(pid)
        what = [] if how == "ended" and code == 255 else ["%s %s" % (how, code)]
        if termios.tcgetattr(slave) != shell_modes:
            what.append("modes")
        return what

    job_shell(runs, one_run)


def preload(program, library):
    """LIBRARY preloaded into PROGRAM from now on (a sanitizer build wants
    its runtime first)."""
    asan = [w for w in subprocess.run(["ldd", program], capture_output=True, text=True)
            .stdout.split() if "libasan" in w and w.startswith("/")]
    os.environ["LD_PRELOAD"] = " ".join(asan[:1] + [library])


def left_for_shell(slave, shell_modes):
    """What the terminal's input holds for the shell, read as the shell
    would, in the foreground: a line not yet ended shows only in
    non-canonical mode."""
    os.tcsetpgrp(slave, os.getpgrp())
    raw = termios.tcgetattr(slave)
    raw[3] &= ~termios.ICANON
    raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
    termios.tcsetattr(slave, termios.TCSANOW, raw)
    left = os.read(slave, 4096)
    termios.tcsetattr(slave, termios.TCSANOW, shell_modes)
    return left


def crash_on_request(program, library, runs):
    """Each run crashes the program at the moment its row says."""
    preload(program, library)

    def one_run(run, master, slave, start, read_for, shell_modes):
        name, at = runs[run]
        at, keyed, _ = at.partition("+key")
        first, _, then = name.partition(",")
        os.environ["SIGNAL_NUMBER"] = str(getattr(signal, "SIG" + first))
        os.environ["SIGNAL_THEN"] = str(getattr(signal, "SIG" + then)) if then else "0"
        os.environ["SIGNAL_AT"] = at
        pty_spawn.APART = 0.05 if at == "answer" else 0
        pty_spawn.REPLIES[b"\x1b[5n"] = b"\x1b[1;2R" * bool(keyed) + b"\x1b[0n"
        pid = start(program)
        how, code, _ = end_or_stop(pid, read_for)
        stops = first in ("TSTP", "TTIN", "TTOU")
        if how != "ended" and not (stops and how == "stopped"):
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        read_for(0.3)  # what the terminal still owes, answered
        right = how == "stopped" if stops else code == -getattr(signal, "SIG" + first)
        what = [] if right else ["%s %s" % (how, code)]
        # SIGSTOP puts nothing back: only what comes after it is looked at.
        if then != "STOP":
            if termios.tcgetattr(slave) != shell_modes:
                what.append("modes")
            left = left_for_shell(slave, shell_modes)
            if left:
                what.append("%r for the shell" % left)
        if stops and how == "stopped" and at != "answer":  # fg: one stop for one
            os.tcsetpgrp(slave, pid)
            os.kill(pid, signal.SIGCONT)
            again, _, _ = end_or_stop(pid, read_for, 1)
            if again == "running":
                os.write(master, b"\x1b")
                again, code, _ = end_or_stop(pid, read_for)
            if again != "ended" or code != 0:
                what.append("after fg: %s %s" % (again, code))
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        return ["%s at %s%s: %s" % (name, at, keyed, ", ".join(what))] if what else []

    job_shell(len(runs), one_run)


def typed_before_stop(program, runs):
    """The meter on a terminal that never answers and has stopped reading,
    so that a frame waits for it; v typed, then SIGTSTP sent by a process
    50 ms later (no line discipline drops the v). The stop must leave
    nothing in the terminal's input for the shell, and after fg the v must
    have acted (the narrow range shows)."""
    pty_spawn.ANSWERS = False

    def one_run(run, master, slave, start, read_for, shell_modes):
        pid = start(program)
        if not meter_shown(pid, read_for):
            return ["no first screen"]
        read_for(1.5)  # past the time its first request had for an answer
        frame_waits(pid, slave)
        os.write(master, b"v")
        time.sleep(0.05)
        os.kill(pid, signal.SIGTSTP)
        how, _, _ = end_or_stop(pid, read_for)
        what = [] if how == "stopped" else ["not stopped: " + how]
        left = left_for_shell(slave, shell_modes)
        if left:
            what.append("%r for the shell" % left)
        os.tcsetpgrp(slave, pid)
        os.kill(pid, signal.SIGCONT)
        if b"1.25V" not in read_for(3, b"1.25V"):
            what.append("v lost")
        os.write(master, b"\x1b")
        how, code, _ = end_or_stop(pid, read_for)
        if how != "ended":
            kill_now(pid)
        return [", ".join(what)] if what else []

    job_shell(runs, one_run)


def back_after_stop(program, runs, limit):
    """The meter stopped by SIGSTOP (no handler sees it) just as a frame's
    status request went out; the answer never reaches it (the shell's
    line took it). After SIGCONT in the foreground its screen is drawn
    again within LIMIT seconds: the lost answer's wait is bounded by the
    round trip measured, not a fixed time."""

    def one_run(run, master, slave, start, read_for, shell_modes):
        pty_spawn.ANSWERS = True
        pid = start(program)
        if not meter_shown(pid, read_for):
            return ["no first screen"]
        read_for(0.3)  # answers enough to learn the round trip
        pty_spawn.ANSWERS = False
        read_for(2, b"\x1b[5n")
        os.kill(pid, signal.SIGSTOP)
        how, _, _ = end_or_stop(pid, read_for)
        what = [] if how == "stopped" else ["not stopped: " + how]
        termios.tcflush(slave, termios.TCIFLUSH)
        pty_spawn.ANSWERS = True
        continued = time.time()
        os.kill(pid, signal.SIGCONT)
        if b"QJX VoltMeter - Ver1.0" not in read_for(5, b"QJX VoltMeter - Ver1.0"):
            what.append("not drawn again")
        elif time.time() - continued >= limit:
            what.append("drawn again after %.1fs" % (time.time() - continued))
        os.write(master, b"\x1b")
        how, code, _ = end_or_stop(pid, read_for)
        if how != "ended" or code != 0:
            what.append("ESC: %s %s" % (how, code))
            if how != "ended":
                kill_now(pid)
        return [", ".join(what)] if what else []

    job_shell(runs, one_run)


def written(pid):
    """The bytes PID has written so far, to any file."""
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def stopped_mid_frame(program, runs):
    """The meter on a terminal that has stopped reading, a frame waiting to
    go out, stopped by SIGSTOP (which no handler sees), then continued in
    the background (bg): the terminal is the shell's, and nothing more of
    the frame may reach it. kill %1 then ends the meter, as SIGTERM does."""
    pty_spawn.ANSWERS = False

    def one_run(run, master, slave, start, read_for, shell_modes):
        pid = start(program)
        if not meter_shown(pid, read_for):
            return ["no first screen"]
        what = [] if frame_waits(pid, slave) else ["no frame waited"]
        os.kill(pid, signal.SIGSTOP)
        os.waitpid(pid, os.WUNTRACED)
        before = written(pid)
        os.tcsetpgrp(slave, os.getpgrp())  # the shell's again, then bg
        os.kill(pid, signal.SIGCONT)
        read_for(1)  # the terminal reads again: what the frame left
        # The program's own wake-ups are a byte each to its pipe; the rest
        # of a frame is hundreds.
        if written(pid) - before > 16:
            what.append("%d bytes more after bg" % (written(pid) - before))
        os.kill(pid, signal.SIGTERM)
        os.kill(pid, signal.SIGCONT)
        how, code, _ = end_or_stop(pid, read_for)
        if how != "ended" or code != -signal.SIGTERM:
            what.append("kill %%1: %s %s" % (how, code))
            if how != "ended":
                kill_now(pid)
        return [", ".join(what)] if what else []

    job_shell(runs, one_run)


def odd_reports(program, kind, runs):
    """The restore's report of the cursor (ESC [ 6 n) from odd terminals;
    after ESC nothing reaches the shell, and each stop and the end are done
    within a second, not after the 3 s an answer may take at most.
    shift-f3: Shift-F3 (ESC [ 1 ; 2 R, like a report) typed just as the
    request went out, ahead of the report. none: a terminal that answers
    status requests but never reports the cursor. other: reports of other
    kinds and a malformed one ahead of the report. twice: a terminal that
    answers everything twice. With none, twice and late-report, two stops
    (Ctrl-Z) first."""
    # none-late: the same, each answer 50 ms late, so that answers are owed
    # at each stop. late-report: the report 0.25 s late, each other answer
    # 10 ms (a link whose delay varies so).
    pty_spawn.LATE = {"none-late": {b"\x1b[5n": 0.05},
                      "late-report": {b"\x1b[5n": 0.01, b"\x1b[6n": 0.25}}.get(kind, {})
    kind = {"none-late": "none", "late-report": "plain"}.get(kind, kind)
    replies = {"shift-f3": (b"\x1b[0n", b"\x1b[1;2R\x1b[1;1R"), "none": (b"\x1b[0n", b""),
               "other": (b"\x1b[0n", b"\x1b[?62;22c\x1b[12;R\x1b[0x\x1b[1;1R"),
               "twice": (b"\x1b[0n\x1b[0n", b"\x1b[1;1R\x1b[1;1R"),
               "plain": (b"\x1b[0n", b"\x1b[1;1R")}[kind]
    pty_spawn.REPLIES = {b"\x1b[5n": replies[0], b"\x1b[6n": replies[1]}

    def until(pid, read_for, how):
        start = time.time()
        got, code, _ = end_or_stop(pid, read_for)
        took = time.time() - start
        return ([] if got == how and took < 1 else ["%s %s after %.1fs" % (got, code, took)]), code

    def one_run(run, master, slave, start, read_for, shell_modes):
        pid = start(program)
        if not meter_shown(pid, read_for):
            return ["no first screen"]
        read_for(0.3)
        what = []
        for _ in range(2 if kind in ("none", "twice", "plain") else 0):
            os.write(master, b"\x1a")
            wrong, _ = until(pid, read_for, "stopped")
            what += wrong
            left = left_for_shell(slave, shell_modes)
            if left:
                what.append("%r for the shell at the stop" % left)
            os.tcsetpgrp(slave, pid)
            os.kill(pid, signal.SIGCONT)
            read_for(0.3)
        os.write(master, b"\x1b")
        wrong, code = until(pid, read_for, "ended")
        what += wrong
        if code is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        left = left_for_shell(slave, shell_modes)
        if left:
            what.append("%r for the shell at the end" % left)
        return [", ".join(what)] if what else []

    job_shell(runs, one_run)


def killed_while_reading(program, library):
    """SIGSTOP as ncurses is about to read the answer to the third request;
    the shell takes its terminal back, then kill %1 (SIGTERM, SIGCONT). The
    program goes on in the background, where the read stops it (SIGTTIN)
    unless the end comes first."""
    preload(program, library)
    os.environ["SIGNAL_NUMBER"] = str(int(signal.SIGSTOP))
    os.environ["SIGNAL_AT"] = "read:3"

    def one_run(run, master, slave, start, read_for, shell_modes):
        pid = start(program)
        how, _, _ = end_or_stop(pid, read_for)
        if how != "stopped":
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return ["not stopped: " + how]
        os.tcsetpgrp(slave, os.getpgrp())
        read_for(0.2)
        os.kill(pid, signal.SIGTERM)
        os.kill(pid, signal.SIGCONT)
        how, code, seen = end_or_stop(pid, read_for)
        what = []
        if how != "ended" or code != -signal.SIGTERM:
            what.append("%s %s" % (how, code))
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        if seen.replace(b"\x1b[0n", b""):
            what.append("wrote %r to the shell's terminal" % seen[:40])
        return what

    job_shell(1, one_run)


def help_interrupted(program):
    master, slave = os.openpty()
    termios.tcflow(slave, termios.TCOOFF)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        exec_on(slave, [program, "--help"])
    end = time.time() + 5
    waiting = False
    while not waiting and time.time() < end:
        try:
            with open("/proc/%d/wchan" % pid) as f:
                waiting = running(pid, program) and f.read() in ("wait_woken", "n_tty_write")
        except OSError:
            break
    os.kill(pid, signal.SIGINT)
    termios.tcflow(slave, termios.TCOON)
    status = wait_end(pid, master, 5)
    print("timeout" if status is None else shell_code(status))


def slow_frame(program, name):
    err = os.path.join(os.environ.get("TMPDIR", "/tmp"), "pty_slow.%d" % os.getpid())
    # The sanitizers' leak check cannot run under ptrace (strace).
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    pid, master = spawn(["strace", "-qq", "-f", "-o", "/dev/null", "-e", "trace=ftruncate", "-e",
                         "inject=ftruncate:delay_exit=300000", program], stderr=err)
    if not wait_text(master, "QJX detected", 20):
        print("never showed QJX detected")
        os.kill(pid, signal.SIGKILL)
        return
    drain(master, 0.5)
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        child = int(f.read().split()[0])
    os.write(master, b"x")
    time.sleep(0.15)  # within the slow frame that the key's screen makes
    os.kill(child, getattr(signal, "SIG" + name))
    status = wait_end(pid, master, 10)
    with open(err) as f:
        said = f.read()
    os.unlink(err)
    print("timeout" if status is None else shell_code(status),
          "summary" if "QJX at 0x378" in said else "no-summary")


def signalled(program, text, name):
    pid, master = spawn([program])
    if not wait_text(master, text):
        print("never showed", text)
        return
    os.kill(pid, getattr(signal, "SIG" + name))
    status = wait_end(pid, master, 5)
    if status is None:
        print("timeout")
    elif os.WIFSIGNALED(status):
        print("killed by", signal.Signals(os.WTERMSIG(status)).name[3:])
    else:
        print("exit", os.WEXITSTATUS(status))


def burst(program, data, count, steps):
    """BYTES COUNT times in one write, at the stage that STEPS reach."""
    pid, master = spawn([program])
    text, keys = steps[0], steps[1:]
    if not wait_text(master, text):
        print("never showed", text)
        return
    for key, text in zip(keys[0::2], keys[1::2]):
        os.write(master, key.encode())
        if not wait_text(master, text):
            print("never showed", text)
            return
    os.write(master, data.encode("latin-1").decode("unicode_escape").encode("latin-1") * count)
    end = time.time() + 1
    while time.time() < end:
        read_ready(master, 0.05)
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            print("ended", shell_code(status))
            return
    code, took = end_on_escape(pid, master)
    print("running", code, "under-2s" if took < 2 else "%.1fs" % took)


def resident_kb(pid, field):
    """A line of /proc/PID/status in kB (0 once the process is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def startup(program, text, runs, limit_mb):
    sizes = ((30, 80), (65535, 65535), (30, 80), (20000, 20000), (32768, 80), (30, 80),
             (25, 32768), (40000, 40000))
    limit = limit_mb * 1024
    wrong = []
    err = os.path.join(os.environ.get("TMPDIR", "/tmp"), "pty_startup.%d" % os.getpid())
    for run in range(runs):
        pid, master = spawn([program], stderr=err)
        what = []
        seen = b""
        flips = 0
        shown = over = False
        end = time.monotonic() + 10
        # Flips as fast as the terminal takes them until the screen shows;
        # a program that takes a size in the many thousands allocates
        # gigabytes, and is stopped once it passes the limit.
        while time.monotonic() < end and not shown and not over:
            set_size(master, *sizes[(run + flips) % len(sizes)])
            flips += 1
            over = resident_kb(pid, "VmRSS") > limit
            got = read_ready(master, 0)
            if got is None:
                break
            seen = (seen + got)[-4096:]
            shown = text.encode() in seen
        if shown and not over:
            set_size(master, 28, 90)
            # The whole screen again at the last size: the text with it.
            if not wait_text(master, text, 3):
                what.append("not drawn again at 28x90")
        peak = resident_kb(pid, "VmHWM")
        over = over or peak > limit
        if over:
            what.append("resident %d MB" % (peak // 1024))
        if shown and not over:
            code, took = end_on_escape(pid, master)
            if code != 0 or took >= 2:
                what.append("ESC: %s in %.1fs" % (code, took))
        else:
            os.kill(pid, signal.SIGKILL)
            status = os.waitpid(pid, 0)[1]
            if not over:
                what.append("never showed, exit %s" % shell_code(status))
        os.close(master)
        with open(err) as f:
            message = f.read().strip()
        # devtest's summary comes on standard error at every end.
        if "terminal" in message or (what and message):
            what.append("said: " + message)
        if what:
            wrong.append("%d: %s" % (run, ", ".join(what)))
    os.unlink(err)
    print("all %d" % runs if not wrong else "; ".join(wrong[:10]))

if __name__ == "__main__":
    if sys.argv[1] == "typed-before-stop":
        typed_before_stop(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "entry":
        entry(*sys.argv[2:5])
    elif sys.argv[1] == "synchronized":
        synchronized(*sys.argv[2:5])
    elif sys.argv[1] == "eight-bit":
        eight_bit(*sys.argv[2:6])
    elif sys.argv[1] == "stops":
        stops_anytime(sys.argv[2], sys.argv[3], int(sys.argv[4]), 0, ("drawing",))
    elif sys.argv[1] == "slow-frame":
        slow_frame(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "crash-on-request":
        crash_on_request(sys.argv[2], sys.argv[3], [a.split(":", 1) for a in sys.argv[4:]])
    elif sys.argv[1] == "killed-while-reading":
        killed_while_reading(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "help-interrupted":
        help_interrupted(sys.argv[2])
    elif sys.argv[1] == "stops-anytime":
        stops_anytime(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "interrupted":
        interrupted(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif sys.argv[1] == "back-after-stop":
        back_after_stop(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    elif sys.argv[1] == "stopped-mid-frame":
        stopped_mid_frame(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "odd-reports":
        odd_reports(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif sys.argv[1] == "signal-when-full":
        signal_when_full(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "first-screen":
        first_screen(sys.argv[2], float(sys.argv[3]))
    elif sys.argv[1] == "requests":
        requests(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "hangup":
        hangup(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "signalled":
        signalled(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "slow":
        slow(sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5]))
    elif sys.argv[1] == "flood":
        flood(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    elif sys.argv[1] == "burst":
        burst(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:])
    elif sys.argv[1] == "startup":
        startup(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "sized":
        sized(sys.argv[2], sys.argv[3], [int(n) for n in sys.argv[4:]])
    else:
        blocked(sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5:])
