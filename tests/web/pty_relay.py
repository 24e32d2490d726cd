#!/usr/bin/env python3
"""Runs a program in a pseudo-terminal of COLUMNS x ROWS, as a user's
terminal would: the bytes that arrive on standard input are typed, and
everything the program writes to the terminal comes out on standard
output unchanged. Exits with the program's exit status, or with 128 plus
the number of the signal that ended it, as a shell reports it.

    pty_relay.py COLUMNS ROWS PROGRAM [ARGUMENT...]
"""
import fcntl
import os
import select
import signal
import struct
import sys
import termios


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def main():
    cols, rows, command = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        if slave > 2:
            os.close(slave)
        # As a shell starts a job: every signal at its default action.
        for sig in (signal.SIGPIPE, signal.SIGINT, signal.SIGXFSZ):
            signal.signal(sig, signal.SIG_DFL)
        try:
            os.execv(command[0], command)
        finally:
            os._exit(127)
    os.close(slave)

    keys, out = 0, 1
    readers = [keys, master]
    while True:
        ready, _, _ = select.select(readers, [], [])
        if keys in ready:
            data = os.read(keys, 4096)
            if data:
                write_all(master, data)
            else:
                readers.remove(keys)
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the program and all it started have closed the terminal
                data = b""
            if not data:
                break
            write_all(out, data)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


if __name__ == "__main__":
    main()
