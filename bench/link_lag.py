#!/usr/bin/env python3
"""How far the screen falls behind on a slow link: the voltmeter on a pty
whose reader passes its output on to a real terminal (tmux, which answers
status requests as terminals do) at a given rate, as ssh or a terminal
server does.

  link_lag.py measure PROGRAM RATE   the lag, in ms, from V to the new
                                     range text on the terminal, four
                                     times (RATE bytes a second; 0: as fast
                                     as the terminal reads), then the
                                     seconds from ESC to the program's end
  link_lag.py relay RATE PROGRAM     the relay itself (what tmux runs)

It uses the terminal tests' pty helpers (tests/e2e/pty_spawn.py), found
on PYTHONPATH: bench/run sets it.
"""
import os
import select
import subprocess
import sys
import time
import tty

from pty_spawn import spawn

SOCKET = "qjx-link-lag-%d" % os.getpid()


def relay(rate, program):
    """PROGRAM on a pty of its own; what it writes goes to standard output
    at RATE bytes a second, read no faster, so that what the link cannot
    carry yet waits in the pty; what the terminal sends (keys, status
    answers) goes to the program at once."""
    pid, master = spawn([program], rows=30, columns=80)
    tty.setraw(0)  # keys as they come, and the terminal's answers with them
    owed, last = 0.0, time.monotonic()
    while True:
        ready = select.select([0, master], [], [], 0.005)[0]
        if 0 in ready:
            data = os.read(0, 1024)
            if data:
                os.write(master, data)
        now = time.monotonic()
        owed = min(owed + (now - last) * rate, rate / 10) if rate > 0 else 1 << 16
        last = now
        if master in ready and owed >= 1:
            try:
                data = os.read(master, int(owed))
            except OSError:
                break
            if not data:
                break
            owed -= len(data)
            os.write(1, data)
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break


def tm(*args):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args],
                          capture_output=True, text=True).stdout


def shows(text):
    return text in tm("capture-pane", "-p", "-t", "lag")


def until(text, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if shows(text):
            return True
        time.sleep(0.01)
    return False


def measure(program, rate):
    here = os.path.abspath(__file__)
    tm("new-session", "-d", "-x", "80", "-y", "30", "-s", "lag", "-e", "TERM=tmux-256color",
       "python3 %s relay %s %s" % (here, rate, program))
    try:
        if not until("ESC-Quit", 60):
            print("never showed its screen")
            return
        lags = []
        for text in ("+/- 1.25V", "+/- 2.5V", "+/- 1.25V", "+/- 2.5V"):
            start = time.monotonic()
            tm("send-keys", "-t", "lag", "v")
            if not until(text, 60):
                lags.append("never")
                break
            lags.append("%.0f" % ((time.monotonic() - start) * 1000))
        start = time.monotonic()
        tm("send-keys", "-t", "lag", "Escape")
        end = start + 60
        while time.monotonic() < end and tm("list-panes", "-t", "lag", "-F", "#{pane_dead}"):
            time.sleep(0.01)
        print(" ".join(lags), "%.1f" % (time.monotonic() - start))
    finally:
        tm("kill-server")


if __name__ == "__main__":
    if sys.argv[1] == "relay":
        relay(float(sys.argv[2]), sys.argv[3])
    else:
        measure(sys.argv[2], float(sys.argv[3]))
