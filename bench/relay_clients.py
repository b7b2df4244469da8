#!/usr/bin/env python3
"""Many clients of one relay at once, for bench/relay.sh: idle (trickling) connections, page requests left
waiting, or one header flood. Loopback only; prints one line when its clients are in place, then holds them
until killed (the flood prints what it sent and ends).

Usage: relay_clients.py idle PORT COUNT | wait PORT CODES_FILE COUNT | flood PORT MEBIBYTES
"""
import socket
import sys
import time

# 127.0.0.0/8 is all loopback: clients spread over these addresses as over many machines.
ADDRESSES = ["127.0.0.%d" % n for n in range(2, 40)]
PER_ADDRESS = 1000


def connect(port, index):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((ADDRESSES[index // PER_ADDRESS], 0))
    s.connect(("127.0.0.1", port))
    return s


def hold(sockets, trickle):
    # A byte every few seconds keeps each connection within the relay's 10 s idle time-out.
    while True:
        time.sleep(4)
        if trickle:
            for s in sockets:
                try:
                    s.send(b"a")
                except OSError:
                    pass


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "idle":
        count = min(int(sys.argv[3]), len(ADDRESSES) * PER_ADDRESS)
        sockets = []
        for i in range(count):
            s = connect(port, i)
            s.send(b"GET /pictos/p-clair.gif HTTP/1.1\r\nX-Idle: ")
            sockets.append(s)
        print("open %d" % len(sockets), flush=True)
        hold(sockets, True)
    elif mode == "wait":
        codes = [line.strip() for line in open(sys.argv[3]) if line.strip()]
        count = int(sys.argv[4])
        sockets = []
        for i in range(count):
            s = connect(port, i)
            code = codes[i % len(codes)]
            s.send(("GET /FR/mameteo/prevVille.jsp?LIEUID=FR%s HTTP/1.1\r\nHost: relay\r\n\r\n" % code).encode())
            sockets.append(s)
        print("sent %d" % len(sockets), flush=True)
        hold(sockets, False)
    elif mode == "flood":
        total = int(sys.argv[3]) * 1024 * 1024
        s = socket.create_connection(("127.0.0.1", port))
        s.send(b"GET /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\n")
        line = b"X-Flood: " + b"f" * 1000 + b"\r\n"
        sent = 0
        try:
            while sent < total:
                sent += s.send(line)
        except OSError:
            pass
        answer = b""
        try:
            s.settimeout(5)
            answer = s.recv(200)
        except OSError:
            pass
        status = answer.split(b"\r\n", 1)[0].decode("latin-1") if answer else "no answer"
        print("sent %d bytes before the relay stopped reading; it said: %s" % (sent, status), flush=True)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
