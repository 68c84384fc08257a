#!/usr/bin/env python3
"""The voltmeter-sim program on a pty of its own, as a terminal sees it.

  frames.py writes PROGRAM   write() calls that reach the terminal per frame,
                             from strace over three seconds of measuring
  frames.py startup PROGRAM  milliseconds from the start to the first full
                             screen (its last line, "ESC-Quit", read back)
"""
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time


def spawn(argv):
    pid, fd = os.forkpty()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        os.environ.update(TERM="xterm-256color", LANG="C.UTF-8")
        os.execvp(argv[0], argv)
    return pid, fd


def read_until(fd, text, seconds):
    seen = b""
    end = time.monotonic() + seconds
    while text not in seen and time.monotonic() < end:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                break
    return text in seen


def drain(fd, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                os.read(fd, 65536)
            except OSError:
                return


def writes(program):
    log = tempfile.mktemp()
    pid, fd = spawn(["strace", "-o", log, "-e", "trace=write,dup2", program])
    read_until(fd, b"ESC-Quit", 10)
    drain(fd, 3)
    os.write(fd, b"\x1b")
    drain(fd, 0.5)
    os.waitpid(pid, 0)
    # Each frame is collected while standard output is the frame's memory
    # file (between two dup2 calls); only the writes outside reach the
    # terminal.
    collecting, terminal, frames = False, 0, 0
    for line in open(log):
        if line.startswith("dup2("):
            collecting = not collecting
            frames += collecting
        elif line.startswith("write(1,") and not collecting:
            terminal += 1
    os.unlink(log)
    print(terminal, frames)


def startup(program):
    times = []
    for _ in range(15):
        start = time.monotonic()
        pid, fd = spawn([program])
        if read_until(fd, b"ESC-Quit", 5):
            times.append((time.monotonic() - start) * 1000)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
    times.sort()
    print("%.1f %.1f %.1f" % (times[len(times) // 2], times[0], times[-1]))


if __name__ == "__main__":
    {"writes": writes, "startup": startup}[sys.argv[1]](sys.argv[2])
