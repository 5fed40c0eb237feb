#!/usr/bin/env python3
"""Prints the cursor shape the controlling terminal reports (DECRQSS for DECSCUSR), a number
on a line of its own; prints nothing when the terminal does not answer within a second."""

import os
import select
import sys
import termios
import time
import tty


def main():
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    answer = b""
    try:
        tty.setraw(fd)
        os.write(fd, b"\x1bP$q q\x1b\\")
        deadline = time.monotonic() + 1.0
        while not answer.endswith(b"\x1b\\"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            answer += os.read(fd, 64)
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
    start = answer.find(b"$r")
    end = answer.find(b" q", start)
    if start >= 0 and end > start:
        sys.stdout.write(answer[start + 2:end].decode() + "\n")


if __name__ == "__main__":
    main()
