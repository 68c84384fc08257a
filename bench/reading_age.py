#!/usr/bin/env python3
"""How old the reading on the terminal is: the voltmeter on a simulated
device whose input tells the time (bench/voltmeter_clock.cpp) behind the
terminal tests' slow link (tests/e2e/slow_link.py), tmux at its end as the
terminal, its screen read back through tmux's control mode.

  reading_age.py measure PROGRAM [DELAY [REFRESH]]
                               the mean and the longest age, in ms, of the
                               latest reading the screen shows, over three
                               seconds of captures once the pacing has
                               learnt the link (two seconds and ten round
                               trips), then the captures made and the median time
                               one took, in ms (DELAY seconds each way, no
                               limit on the rate; REFRESH: the terminal
                               answers status requests only at a refresh
                               that often, as VTE does; without DELAY the
                               program runs in tmux with no link at all)

A reading's age is the time of the capture (the middle of the command's
round trip) less the time its input stood for: the sawtooth steps through
the converter's 254 readings one every TICK of CLOCK_MONOTONIC, and a
reading stands for the middle of its tick. Nothing else is subtracted.

The link is found on PYTHONPATH: bench/run sets it.
"""
import os
import random
import re
import subprocess
import sys
import time

import slow_link

SOCKET = "qjx-reading-age-%d" % os.getpid()
# As voltmeter_clock.cpp has them.
TICK = 0.004
READINGS = 254
PERIOD = TICK * READINGS
STEP = 2.5 / 128
ACTUAL = re.compile(r"Actual  Value:\S ([ -])(\d\.\d\d) V")


def tm(*args):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args],
                          capture_output=True, text=True).stdout


def clock():
    return time.clock_gettime(time.CLOCK_MONOTONIC)


class Control:
    """A tmux control-mode client: a command and its answer without a new
    process for each, so that a capture costs well under a millisecond."""

    def __init__(self, session):
        self.p = subprocess.Popen(["tmux", "-L", SOCKET, "-f", "/dev/null", "-C",
                                   "attach-session", "-f", "no-output", "-t", session],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.out = self.p.stdout
        self.answer()  # the attach's own

    def answer(self):
        lines = None
        while True:
            line = self.out.readline().decode("utf-8", "replace")
            if not line:
                raise RuntimeError("tmux's control client ended")
            if line.startswith("%begin"):
                lines = []
            elif lines is not None and line.startswith(("%end", "%error")):
                return lines
            elif lines is not None:
                lines.append(line)

    def command(self, text):
        self.p.stdin.write(text.encode() + b"\n")
        return self.answer()

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def phase(sign, digits):
    """The point in the sawtooth's period that a reading stands for."""
    count = round(float(digits) / STEP) * (-1 if sign == "-" else 1)
    i = count + 128 if count < 0 else 253 if count == 127 else count + 127
    return (i + 0.5) * TICK


def ages(control, seconds):
    """Each capture's age of the reading it shows, and each capture's time."""
    found, costs = [], []
    shown, taken = None, None
    rng = random.Random(1)
    end = clock() + seconds
    while clock() < end:
        start = clock()
        lines = control.command("capture-pane -p -t lag -S 3 -E 3")
        done = clock()
        costs.append(done - start)
        now = (start + done) / 2
        m = ACTUAL.search("".join(lines))
        if m:
            if m.group(0) != shown:
                # The latest time of that phase, up to an eighth of a
                # period ahead for the tick's own width; a reading that
                # stays is the same one, however long it stays.
                shown = m.group(0)
                taken = now + PERIOD / 8
                taken -= (taken - phase(*m.groups())) % PERIOD
            found.append(now - taken)
        # Apart at random, not in step with the frames.
        time.sleep(rng.uniform(0, 0.004))
    return found, costs


def measure(program, delay=None, refresh=0.0):
    command = program
    if delay is not None:
        command = "python3 %s 0 --delay %s --refresh %s %s" % (slow_link.__file__, delay,
                                                               refresh, program)
    tm("new-session", "-d", "-x", "80", "-y", "30", "-s", "lag", "-e", "TERM=tmux-256color",
       command)
    try:
        end = clock() + 60
        while "ESC-Quit" not in tm("capture-pane", "-p", "-t", "lag"):
            if clock() > end:
                sys.exit("never showed its screen")
            time.sleep(0.01)
        # Behind 200 ms each way the window of frames in flight takes
        # about six round trips to grow; the readings are old meanwhile.
        time.sleep(2 + 20 * (delay or 0))
        control = Control("lag")
        found, costs = ages(control, 3)
        control.close()
        if not found:
            sys.exit("no reading on the screen")
        costs.sort()
        print("%.1f %.1f %d %.2f" % (1000 * sum(found) / len(found), 1000 * max(found),
                                     len(found), 1000 * costs[len(costs) // 2]))
    finally:
        tm("kill-server")


if __name__ == "__main__":
    measure(sys.argv[2], *map(float, sys.argv[3:]))
