#!/usr/bin/env python3
"""Clients that misbehave on purpose, for the server tests. Each mode ends by printing one line of
JSON with what it saw; nothing here decides whether that is right.

  slow SOURCES DEST PORT PATH SLOTS INTERVAL
      SLOTS connections, spread over the comma-separated SOURCES, each sending its request head
      one byte every INTERVAL seconds (never sending at all when INTERVAL is 0) and never ending
      it; a connection the server closes is opened again. Prints "ready" once every slot has
      connected; ends when its standard input is closed and every slot has been closed by the
      server at least once.
  flood SOURCE DEST PORT PATH TOTAL_BYTES
      Header lines, one connection after another, until TOTAL_BYTES are sent in all; each
      connection is sent to until the server closes it (or until it alone took TOTAL_BYTES).
  cap SOURCE DEST PORT PATH COUNT HELD
      COUNT connections from one address, nothing sent; waits until all but HELD are closed,
      then sends a whole request on each of those left and reads their answers.
"""

import json
import os
import select
import socket
import sys
import time

HANG_SECONDS = 60.0  # ends a run that the server never ends
RECONNECT_SECONDS = 0.05


def connect(source, dest, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.connect((dest, port))
    return s


def closed_by_peer(sock):
    """Reads what is there without waiting: None while open, else the bytes received before the end."""
    got = b""
    while True:
        try:
            data = sock.recv(65536, socket.MSG_DONTWAIT)
        except BlockingIOError:
            return None
        except (ConnectionResetError, BrokenPipeError):
            return got
        if not data:
            return got
        got += data


class Slot:
    def __init__(self, source):
        self.source = source
        self.sock = None
        self.opened = 0.0
        self.sent = 0
        self.next_send = 0.0
        self.reconnect_at = 0.0
        self.closes = 0
        self.connected_once = False


def slow(sources, dest, port, path, slots, interval):
    head = ("GET %s HTTP/1.1\r\nHost: phone\r\nX-Slow: " % path).encode()
    all_slots = [Slot(sources[i % len(sources)]) for i in range(slots)]
    stats = {"connections": 0, "closed_by_server": 0, "closed_before_send": 0, "bytes_received": 0,
             "longest_closed_s": 0.0, "send_failures": 0, "timed_out": False}
    stdin_open = True
    ready = False
    start = time.monotonic()

    def close(slot, now):
        stats["closed_by_server"] += 1
        stats["longest_closed_s"] = max(stats["longest_closed_s"], now - slot.opened)
        if slot.sent == 0:
            stats["closed_before_send"] += 1
        slot.closes += 1
        slot.sock.close()
        slot.sock = None
        slot.reconnect_at = now + RECONNECT_SECONDS

    while True:
        now = time.monotonic()
        if now - start > HANG_SECONDS:
            stats["timed_out"] = True
            break
        if not stdin_open and all(s.closes > 0 for s in all_slots):
            break
        for slot in all_slots:
            if slot.sock is None and now >= slot.reconnect_at:
                slot.sock = connect(slot.source, dest, port)
                slot.opened = now
                slot.sent = 0
                slot.next_send = now if interval > 0 else float("inf")
                slot.connected_once = True
                stats["connections"] += 1
        if not ready and all(s.connected_once for s in all_slots):
            print("ready", flush=True)
            ready = True

        waits = [s.next_send for s in all_slots if s.sock] + [s.reconnect_at for s in all_slots if not s.sock]
        timeout = max(0.0, min(waits + [now + 0.5]) - now)
        readable = [s.sock for s in all_slots if s.sock] + ([sys.stdin] if stdin_open else [])
        got, _, _ = select.select(readable, [], [], timeout)
        now = time.monotonic()
        if sys.stdin in got:
            if not os.read(sys.stdin.fileno(), 4096):
                stdin_open = False
        for slot in all_slots:
            if slot.sock is not None and slot.sock in got:
                received = closed_by_peer(slot.sock)
                if received is not None:
                    stats["bytes_received"] += len(received)
                    close(slot, now)
        for slot in all_slots:
            if slot.sock is not None and now >= slot.next_send:
                byte = head[slot.sent:slot.sent + 1] or b"a"
                try:
                    slot.sock.send(byte)
                    slot.sent += 1
                except (BrokenPipeError, ConnectionResetError):
                    stats["send_failures"] += 1
                    close(slot, now)
                    continue
                slot.next_send = now + interval

    now = time.monotonic()
    open_slots = [s for s in all_slots if s.sock]
    stats["open_at_end"] = len(open_slots)
    stats["oldest_open_s"] = max([now - s.opened for s in open_slots], default=0.0)
    print(json.dumps(stats), flush=True)


def flood(source, dest, port, path, total):
    line = b"X-Flood: 0123456789012345678901234567890123456789\r\n"
    block = line * 1024
    stats = {"connections": 0, "sent": 0, "largest_connection": 0, "all_closed_by_server": True}
    while stats["sent"] < total:
        s = connect(source, dest, port)
        s.settimeout(30)  # a server that stops reading without closing shows as a stall
        stats["connections"] += 1
        sent = 0
        try:
            s.sendall(("GET %s HTTP/1.1\r\nHost: phone\r\n" % path).encode())
            while sent < total:
                sent += s.send(block)
            stats["all_closed_by_server"] = False  # it took the whole total
        except (BrokenPipeError, ConnectionResetError):
            pass
        except socket.timeout:
            stats["all_closed_by_server"] = False
            stats["stalled"] = True
            break
        finally:
            s.close()
        stats["sent"] += sent
        stats["largest_connection"] = max(stats["largest_connection"], sent)
    print(json.dumps(stats), flush=True)


def cap(source, dest, port, path, count, held):
    socks = [connect(source, dest, port) for _ in range(count)]
    closed = set()
    start = time.monotonic()
    while len(closed) < count - held and time.monotonic() - start < HANG_SECONDS:
        got, _, _ = select.select([s for s in socks if s not in closed], [], [], 0.5)
        for s in got:
            if closed_by_peer(s) is not None:
                closed.add(s)
    answers = []
    request = ("GET %s HTTP/1.1\r\nHost: phone\r\nConnection: close\r\n\r\n" % path).encode()
    for s in socks:
        if s in closed:
            continue
        s.settimeout(30)
        try:
            s.sendall(request)
            answers.append(s.recv(64).split(b"\r\n")[0].decode(errors="replace"))
        except OSError as e:
            answers.append(type(e).__name__)
    print(json.dumps({"closed_at_once": len(closed), "answers": answers}), flush=True)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "slow":
        slow(args[0].split(","), args[1], int(args[2]), args[3], int(args[4]), float(args[5]))
    elif mode == "flood":
        flood(args[0], args[1], int(args[2]), args[3], int(args[4]))
    elif mode == "cap":
        cap(args[0], args[1], int(args[2]), args[3], int(args[4]), int(args[5]))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
