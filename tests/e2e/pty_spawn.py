"""A program on a pty of the caller's own, as a terminal would run it: the
terminal tests' pty cases and the benchmarks' frame counts both use it."""
import fcntl
import os
import re
import resource
import select
import struct
import termios
import time

ENV = {"TERM": "xterm-256color", "LANG": "C.UTF-8"}


def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def exec_on(slave, argv, stderr=os.devnull):
    """In a child: standard input and output on the pty's SLAVE side,
    standard error to the file STDERR, then ARGV (found on the PATH). A
    crash leaves no core file behind."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for fd in (0, 1):
        os.dup2(slave, fd)
    os.dup2(os.open(stderr, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)
    os.execvpe(argv[0], argv, dict(os.environ, **ENV))


def spawn(argv, controlling=True, rows=30, columns=80, stderr=os.devnull):
    """ARGV in a session of its own on a new pty of that size, the pty its
    controlling terminal or not. Returns the pid and the master side."""
    master, slave = os.openpty()
    set_size(slave, rows, columns)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        if controlling:
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        exec_on(slave, argv, stderr)
    os.close(slave)
    return pid, master


# The terminal answers the programs' status requests (ESC [ 5 n) and
# cursor position requests (ESC [ 6 n) as real terminals do, in order; a
# case that wants one that never answers turns it off.
ANSWERS = True
# Seconds between an answer's first two bytes and its rest (0: whole), as
# a link that passes them on in pieces.
APART = 0
REPLIES = {b"\x1b[5n": b"\x1b[0n", b"\x1b[6n": b"\x1b[1;1R"}
# Seconds a request's reply takes, by request (none: at once), as a link
# with that delay passes it on: in order, a late one holding up those
# behind it. They go out as answer() is called, with b"" too.
LATE = {}
_tails, _owed, _later = {}, {}, {}


def answer(master, data):
    """DATA, what the program wrote; each request in it is answered, one
    cut between two reads too. What a full input queue does not take now
    goes with the next call."""
    if ANSWERS and data:
        text = _tails.get(master, b"") + data
        requests = list(re.finditer(b"\x1b\\[[56]n", text))
        at = requests[-1].end() if requests else 0
        _tails[master] = text[at:][-3:]
        later = _later.setdefault(master, [])
        for r in requests:
            due = time.monotonic() + LATE.get(r.group(), 0)
            later.append((max(due, later[-1][0]) if later else due, REPLIES[r.group()]))
    later = _later.get(master, [])
    while later and later[0][0] <= time.monotonic():
        _owed[master] = _owed.get(master, b"") + later.pop(0)[1]
    while ANSWERS and _owed.get(master):
        try:
            if APART:
                n = os.write(master, _owed[master][:2])
                time.sleep(APART)
                n += os.write(master, _owed[master][2:4])
            else:
                n = os.write(master, _owed[master])
        except BlockingIOError:
            break
        except OSError:
            _owed[master] = b""
            break
        _owed[master] = _owed[master][n:]
    return data


def read_ready(master, timeout):
    """What the program wrote within TIMEOUT seconds (b"" for nothing), or
    None once its side is closed."""
    if not select.select([master], [], [], timeout)[0]:
        return b""
    try:
        return answer(master, os.read(master, 65536))
    except OSError:
        return None


def wait_text(master, text, seconds=10):
    """Reads what the program writes until TEXT (str or bytes) has come,
    for at most SECONDS; whether it came."""
    if isinstance(text, str):
        text = text.encode()
    seen = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = read_ready(master, 0.1)
        if got is None:
            break
        seen += got
        if text in seen:
            return True
    return False


def drain(master, seconds):
    """Reads away what the program writes for SECONDS, or until its side
    is closed."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if read_ready(master, 0.05) is None:
            return
