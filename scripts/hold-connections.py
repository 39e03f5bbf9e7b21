#!/usr/bin/env python3
"""Holds COUNT TCP connections open on the loopback interface, as a busy machine has them, for
test.sh --stress: one listener on 127.0.0.1 takes them, so that each uses an outgoing port of the
kernel's ephemeral range and two sockets. Prints "holding N connections" once they are all open
and keeps them until its standard input ends or it is told to stop (SIGTERM, SIGINT); it also
stops when its parent goes, so that nothing is left running however the script ends.

Usage: hold-connections.py COUNT
"""
import ctypes
import os
import resource
import signal
import socket
import sys


def main():
    count = int(sys.argv[1]) if len(sys.argv) == 2 and sys.argv[1].isdigit() else 0
    if count < 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    # Told to stop when the parent goes (PR_SET_PDEATHSIG); then whether it went already.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)
    if os.getppid() == 1:
        return 0
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    need = 2 * count + 64
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(need, hard), hard))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1024)
    held = []
    for _ in range(count):
        held.append(socket.create_connection(listener.getsockname()))
        held.append(listener.accept()[0])
    print("holding %d connections" % count, flush=True)
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
