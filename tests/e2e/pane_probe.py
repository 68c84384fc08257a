#!/usr/bin/env python3
"""What the terminal tests read of a tmux pane that tmux does not say.

  pane_probe.py unread TTY
      Waits (up to 5 s) until whatever runs on the terminal TTY has read
      every byte typed into it; exits 1 if it never does.
  pane_probe.py style ROW COLUMN
      From capture-pane -e on standard input, which only marks changes:
      what is in effect at that cell. Prints the attributes bold,
      underline and reverse (1, 4, 7) as a string such as "14", a "|",
      then the SGR foreground code (30-37, 90-97, 39, or 38 with its
      colour).
  pane_probe.py background ROWS COLUMNS
      From capture-pane -e -N on standard input: how many cells of the
      top-left ROWS x COLUMNS are not on black (SGR 40), and the first.
"""
import fcntl
import os
import re
import struct
import sys
import termios
import time


def unread(tty):
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    end = time.monotonic() + 5
    while struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0]:
        if time.monotonic() > end:
            sys.exit(1)
        time.sleep(0.01)


def walk(text):
    """capture-pane -e's lines, in order: ("code", CODE) for each SGR code
    (38 and 48 with what follows them, 5;N or 2;R;G;B, as one: "38;5;N"),
    ("cell", ROW, COLUMN) for each cell and ("end", ROW, COLUMNS) at each
    line's end, rows and columns counted from 1."""
    for r, line in enumerate(text.split("\n"), 1):
        c = 0
        for part in re.split(r"(\x1b\[[0-9;]*m)", line):
            if part.startswith("\x1b["):
                params = part[2:-1].split(";") if part[2:-1] else ["0"]
                i = 0
                while i < len(params):
                    n = 1
                    if params[i] in ("38", "48"):
                        n = 3 if params[i + 1:i + 2] == ["5"] else 5
                    yield "code", ";".join(params[i:i + n])
                    i += n
                continue
            for _ in part:
                c += 1
                yield "cell", r, c
        yield "end", r, c


def style(row, col, text):
    on, fg = set(), "39"
    for event in walk(text):
        if event[0] == "code":
            p = event[1]
            if p in ("0", ""):
                on.clear()
                fg = "39"
            elif p in ("1", "4", "7"):
                on.add(p)
            elif p in ("22", "24", "27"):
                on.discard("1" if p == "22" else p[1])
            elif p.startswith("38;") or (p.isdigit() and (30 <= int(p) <= 37 or 90 <= int(p) <= 97
                                                          or p == "39")):
                fg = p
        elif event[0] == "cell" and event[1:] == (row, col):
            break
    print("".join(sorted(on)) + "|" + fg)


def background(rows, columns, text):
    """Of the cells in ROWS x COLUMNS from the top left, how many are not
    on black (SGR 40), and the first of them."""
    bg, wrong = "49", []
    for event in walk(text):
        if event[0] == "code":
            p = event[1]
            if p in ("0", "", "49"):
                bg = "49"
            elif p.startswith("48;") or (p.isdigit() and (40 <= int(p) <= 47 or 100 <= int(p) <= 107)):
                bg = p
        elif event[1] > rows:
            break
        elif event[0] == "cell" and event[2] <= columns and bg != "40":
            wrong.append(event[1:])
        elif event[0] == "end":  # cut: the terminal's own
            wrong += [(event[1], k) for k in range(event[2] + 1, columns + 1)]
    print(len(wrong), "%d,%d" % wrong[0] if wrong else "")


if __name__ == "__main__":
    if sys.argv[1] == "unread":
        unread(sys.argv[2])
    elif sys.argv[1] == "background":
        background(int(sys.argv[2]), int(sys.argv[3]), sys.stdin.read())
    else:
        style(int(sys.argv[2]), int(sys.argv[3]), sys.stdin.read())
