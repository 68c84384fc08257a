#!/usr/bin/env python3
"""How far the screen falls behind on a slow link: the voltmeter behind
the terminal tests' slow link (tests/e2e/slow_link.py: what the program
writes passes on at a given rate, as ssh or a terminal server passes it)
with a real terminal at its end (tmux, which answers status requests as
terminals do).

  link_lag.py measure PROGRAM RATE [DELAY [REFRESH]]
                                     the frames a second that the program
                                     sends (strace counts its writes to the
                                     terminal over three seconds, once two
                                     have passed), the lag, in ms, from V to
                                     the new range text on the terminal,
                                     four times (RATE bytes a second; 0: as
                                     fast as the terminal reads; DELAY
                                     seconds each way; REFRESH: the
                                     terminal answers status requests only
                                     at a refresh that often, as VTE does;
                                     negative: never, as st), then the
                                     seconds from ESC to the program's end,
                                     and the longest pause between frames
                                     in the first five seconds, in ms

The link is found on PYTHONPATH: bench/run sets it.
"""
import os
import subprocess
import sys
import tempfile
import time

import slow_link

SOCKET = "qjx-link-lag-%d" % os.getpid()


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


def measure(program, rate, delay=0.0, refresh=0.0):
    log = tempfile.mktemp()
    tm("new-session", "-d", "-x", "80", "-y", "30", "-s", "lag", "-e", "TERM=tmux-256color",
       "python3 %s %s --delay %s --refresh %s strace --seccomp-bpf -f -ttt -o %s "
       "-e trace=write,openat %s" % (slow_link.__file__, rate, delay, refresh, log, program))
    try:
        if not until("ESC-Quit", 60):
            print("never showed its screen")
            return
        # The readings change all the time, and each frame is one write to
        # the program's own open of the terminal.
        time.sleep(2)  # the pacing learns the link meanwhile
        window = time.time()
        time.sleep(3)
        frames = frames_sent(log, window, window + 3) / 3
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
        print("%.0f" % frames, " ".join(lags), "%.1f" % (time.monotonic() - start),
              "%.0f" % (longest_pause(log, 5) * 1000))
    finally:
        tm("kill-server")
        if os.path.exists(log):
            os.unlink(log)


def frame_times(log):
    """When each write to the terminal's own open (of /proc/self/fd/1) went
    out, in strace's LOG (seconds since the epoch)."""
    out, times = set(), []
    for line in open(log):
        fields = line.split(None, 2)
        if len(fields) < 3:
            continue
        at, call = float(fields[1]), fields[2]
        if call.startswith("openat(") and '"/proc/self/fd/1"' in call and "= " in call:
            out.add(call.rsplit("= ", 1)[1].split()[0])
        elif call.startswith("write(") and call[6:].split(",")[0] in out:
            times.append(at)
    return times


def longest_pause(log, seconds):
    """The longest time without a frame in the first SECONDS after the first."""
    times = frame_times(log)
    times = [t for t in times if t < times[0] + seconds]
    return max((b - a for a, b in zip(times, times[1:])), default=0.0)


def frames_sent(log, start, end):
    """Writes to the terminal's own open (of /proc/self/fd/1) between START
    and END (seconds since the epoch) in strace's LOG."""
    return sum(1 for at in frame_times(log) if start <= at < end)


if __name__ == "__main__":
    measure(sys.argv[2], *map(float, sys.argv[3:]))
