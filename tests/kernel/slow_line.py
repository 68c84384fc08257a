#!/usr/bin/env python3
"""A slow serial line between QEMU's serial port and this terminal.

  slow_line.py SOCKET RATE COMMAND...

Listens on the Unix socket SOCKET, runs COMMAND (QEMU, whose serial port
connects to SOCKET as a client), and passes what the guest sends to
standard output at RATE bytes a second, reading no faster: the guest's
UART waits for the line as a real one does. Keys typed here go to the
guest. Ends with COMMAND's exit code, the terminal's modes as it found
them.
"""
import os
import select
import socket
import subprocess
import sys
import termios
import time
import tty

TICK = 0.01


def main(path, rate, command):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(1)
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    listener.settimeout(0.1)
    while True:
        try:
            line, _ = listener.accept()
            break
        except socket.timeout:
            if qemu.poll() is not None:
                os.unlink(path)
                return qemu.returncode or 1
    line.setblocking(False)
    keys = sys.stdin.fileno()
    modes = termios.tcgetattr(keys)
    tty.setraw(keys)
    try:
        # Bytes owed at the rate: read only what the line has carried. A
        # late tick is made up for, up to a tenth of a second's worth.
        owed, last = 0.0, time.monotonic()
        # Until QEMU closes its side: what it sent last still comes out.
        while True:
            if select.select([keys], [], [], TICK)[0]:
                typed = os.read(keys, 64)
                try:
                    line.sendall(typed)
                except OSError:
                    pass  # the guest is going
            now = time.monotonic()
            owed = min(owed + (now - last) * rate, rate / 10)
            last = now
            if owed < 1:
                continue
            try:
                data = line.recv(int(owed))
            except BlockingIOError:
                owed = 0.0  # an idle line saves up nothing
                continue
            if not data:
                break
            owed -= len(data)
            os.write(sys.stdout.fileno(), data)
    finally:
        termios.tcsetattr(keys, termios.TCSADRAIN, modes)
        os.unlink(path)
    return qemu.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2]), sys.argv[3:]))
