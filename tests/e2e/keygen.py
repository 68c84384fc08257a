#!/usr/bin/env python3
"""Random keyboard input as hex chunks for tmux send-keys -H, one chunk a line.

Usage: keygen.py SEED COUNT MODE
MODE "meter": nothing that a voltmeter takes as ESC or Ctrl-C (no ESC
alone, no Alt+], no byte 3), so that it must keep measuring; "any": every
byte but Ctrl-C, ESC included. Never Ctrl-Z (byte 26), which stops the
program as the terminal's suspend character.
"""
import random
import sys

seed, count, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(seed)

complete = [b"\x1b[A", b"\x1b[B", b"\x1bOC", b"\x1b[1;5D", b"\x1b[6;5~", b"\x1b[1;2R",
            b"\x1b[24~", b"\x1bOP", b"\x1b[3~", b"\x1b[2~", b"\x1b[Z", b"\x1bv", b"\x1br"]
controls = [bytes([c]) for c in range(1, 32) if c not in (3, 26, 27)] + [b"\x7f"]


def broken():
    # An escape sequence cut short or with a final nobody knows; always
    # at least one parameter so that ESC [ is never alone.
    body = bytes(rng.choice(b"0123456789;") for _ in range(rng.randint(1, 6)))
    return b"\x1b[" + body + rng.choice([b"q", b"z", b"~", b"@", b""])


pieces, total = [], 0
while total < count:
    kind = rng.random()
    if kind < 0.5:
        piece = bytes([rng.randint(0x20, 0x7e)])
    elif kind < 0.7:
        piece = rng.choice(controls)
    elif kind < 0.85:
        piece = rng.choice(complete)
    elif kind < 0.95:
        piece = broken() + b"a"  # a letter after it keeps ESC from standing alone
    elif mode == "any":
        piece = bytes([rng.choice([b for b in range(256) if b not in (3, 26)])])
    else:
        continue
    pieces.append(piece)
    total += len(piece)

# Chunks end between pieces: a chunk of its own is a burst of its own.
line = bytearray()
for piece in pieces:
    if len(line) + len(piece) > 64:
        print(" ".join(f"{b:02x}" for b in line))
        line = bytearray()
    line += piece
if line:
    print(" ".join(f"{b:02x}" for b in line))
