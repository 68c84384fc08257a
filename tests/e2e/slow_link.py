#!/usr/bin/env python3
"""A slow link between a program and the terminal this runs on, as ssh or
a terminal server puts one between them.

  slow_link.py RATE [--apart SECONDS] [--delay SECONDS] [--refresh SECONDS]
               PROGRAM [ARGS...]

PROGRAM runs on a pty of its own (in a session of its own, that pty its
controlling terminal and its standard error too). What it writes goes on to standard output at RATE
bytes a second (0: as fast as the terminal reads), read from the pty no
faster, so that what the link cannot carry yet waits in the pty. What the
terminal sends (keys, its answers to status requests) goes to the program
at once; with --apart, one byte at a time, SECONDS apart, as a link that
cuts everything in pieces would pass it. --delay holds what passes each way
for SECONDS, as a far host's link does. --refresh answers the program's
status requests (ESC [ 5 n) itself, in place of the terminal, only at a
refresh every SECONDS, as VTE's terminals do, and passes no request on; a
negative SECONDS never answers them, as st does.
Ends with PROGRAM's exit code (128 + n for a signal), the terminal's modes
as it found them.

Uses pty_spawn.py, beside it (the benchmarks find it on PYTHONPATH).
"""
import fcntl
import os
import select
import signal
import sys
import termios
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_spawn import spawn  # noqa: E402


REQUEST = b"\x1b[5n"


def relay(rate, argv, apart=0.0, delay=0.0, refresh=0.0):
    pid, master = spawn(argv, rows=30, columns=80, stderr="/dev/tty")
    if os.isatty(0):
        # The terminal's size is the program's, as ssh passes it on.
        def resized(*_):
            fcntl.ioctl(master, termios.TIOCSWINSZ, fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))
        resized()
        signal.signal(signal.SIGWINCH, resized)
    owed, last = 0.0, time.monotonic()
    # The link passes its bytes on in pieces of 5 ms.
    piece = max(1.0, rate / 200)
    inputs = [0]
    typed = b""  # what the terminal sent, still to pass on
    next_byte = 0.0
    held = []  # (due, data) on their way to the terminal, behind the delay
    keys = []  # (due, data) on their way to the program
    asked, next_refresh, cut = 0, time.monotonic() + refresh, b""
    while True:
        timeout = 0.005
        if typed:
            timeout = max(0.0, min(timeout, next_byte - time.monotonic()))
        # The pty is looked at only once the link can carry a byte: what
        # waits there would wake the loop at once, again and again.
        carries = rate <= 0 or owed >= piece
        if not carries:
            timeout = min(timeout, (piece - owed) / rate)
        ready = select.select(inputs + [master] if carries else inputs, [], [], timeout)[0]
        if 0 in ready:
            data = os.read(0, 1024)
            if data:
                keys.append((time.monotonic() + delay, data))
            else:
                inputs = []  # the end of the terminal's input
        now = time.monotonic()
        while keys and keys[0][0] <= now:
            typed += keys.pop(0)[1]
        if refresh > 0 and now >= next_refresh:  # negative: never
            next_refresh = now + refresh
            if asked:
                keys.append((now + delay, b"\x1b[0n" * asked))
                asked = 0
        if typed and now >= next_byte:
            count = 1 if apart > 0 else len(typed)
            os.write(master, typed[:count])
            typed = typed[count:]
            next_byte = now + apart
        owed = min(owed + (now - last) * rate, rate / 10) if rate > 0 else 1 << 16
        last = now
        if master in ready and carries:
            try:
                data = os.read(master, int(owed))
            except OSError:
                data = b""
            owed -= len(data)
            if data and refresh != 0:
                # The requests are this terminal's to answer; one cut at the
                # end of a read joins the next.
                data = cut + data
                cut = b""
                for n in range(len(REQUEST) - 1, 0, -1):
                    if data.endswith(REQUEST[:n]):
                        data, cut = data[:-n], REQUEST[:n]
                        break
                asked += data.count(REQUEST)
                data = data.replace(REQUEST, b"")
            if data:
                held.append((now + delay, data))
        while held and held[0][0] <= now:
            os.write(1, held.pop(0)[1])
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            # What it wrote last still goes out, after the delay and at the
            # link's rate.
            for due, data in held:
                time.sleep(max(0.0, due - time.monotonic()))
                os.write(1, data)
            while True:
                try:
                    data = os.read(master, int(piece) if rate > 0 else 65536)
                except OSError:
                    break
                if not data:
                    break
                os.write(1, data)
                if rate > 0:
                    time.sleep(len(data) / rate)
            return os.waitstatus_to_exitcode(status)


def main():
    args = sys.argv[1:]
    rate = float(args.pop(0))
    options = {"--apart": 0.0, "--delay": 0.0, "--refresh": 0.0}
    while args[0] in options:
        name = args.pop(0)
        options[name] = float(args.pop(0))
    apart, delay, refresh = options["--apart"], options["--delay"], options["--refresh"]
    modes = termios.tcgetattr(0) if os.isatty(0) else None
    if modes:
        tty.setraw(0)  # keys as they come, and the terminal's answers with them
    try:
        code = relay(rate, args, apart, delay, refresh)
    finally:
        if modes:
            termios.tcsetattr(0, termios.TCSADRAIN, modes)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
