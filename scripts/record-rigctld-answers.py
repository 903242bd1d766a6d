#!/usr/bin/env python3
"""Records again what Hamlib's rigctld answers on its dummy rig to each request
of the rig-control reference table, and rewrites the table with it.

Each request goes to a fresh `rigctld -m 1 -P RIG` on a free loopback port,
on a connection of its own that is then closed for writing, so rigctld runs
the whole request and closes; its answer is everything it sent until then.
No request sees what an earlier one left behind. Our answers ("=" lines), the
reasons above them and the notes above requests are kept; an "=" line that
now equals rigctld's answer is dropped, with its reasons, and named.

Needs Hamlib's rigctld (Debian libhamlib-utils). Run from anywhere:
    scripts/record-rigctld-answers.py [TABLE]
TABLE defaults to tests/data/rigctld-4.5-answers.txt. The table is written
only when every request was answered or closed within the time allowed.
"""
import os
import re
import shutil
import socket
import string
import subprocess
import sys
import time

HEADER = """\
# What rigctld of Hamlib 4.5.4 answered on the dummy rig
# (rigctld -m 1 -P RIG), and what we answer where it differs. Each request
# went to a fresh rigctld, on a connection the client closed for writing
# once the request was sent; the answer is all rigctld sent before it closed
# the connection. Written by scripts/record-rigctld-answers.py, which keeps
# the "=" lines, their reasons and the notes above the requests.
#
#   > line         a line of the request, sent with an LF after it; the
#                  "> " lines before one "< " are one request, sent in turn
#   >- line        the same, sent without a line end
#   < answer       rigctld's
#   = answer       ours, where it differs; the comment lines above it say why
#   # note         right above a request: a note on it
#
# In requests \\xHH is the byte HH, any other backslash itself; answers are
# C-escaped (\\n \\t \\\\ \\xHH).
#
# A fresh dummy is at 145000000 Hz, FM 15000, so a request that reads the
# frequency or the mode sets it first (14074000 Hz, USB 2400); the split
# ones, which we refuse, read the dummy's own.
#
# {body} stands for the text of dump_state and dump_caps, cut here: the
# dummy's describes the dummy, ours our rig (their content has tests of its
# own). Our {body} is what the plain form answers, without the report that
# closes dump_caps.
"""

HOST = "127.0.0.1"
START_LIMIT_S = 10     # for rigctld to take connections
ANSWER_LIMIT_S = 10    # for rigctld to answer and close; only a safety net
START_ATTEMPTS = 3     # another program may take the free port first
# The characters before a command that do not make an extended answer.
NOT_SEPARATORS = "\\_#()"
DUMPS = (b"\\dump_state", b"\x8f", b"\\dump_caps", b"1")


class Entry:
    def __init__(self, notes):
        self.notes = notes      # comment lines above the request
        self.request = []       # its "> " and ">- " lines, as written
        self.theirs = None      # rigctld's answer, escaped
        self.reasons = []       # comment lines above ours
        self.ours = None        # our answer, escaped; None: as rigctld's


def read_table(path):
    entries = []
    comments = []  # since the last blank line or entry line
    with open(path, encoding="ascii") as table:
        for line in table.read().splitlines():
            if line.startswith("> ") or line.startswith(">- "):
                if not entries or entries[-1].theirs is not None:
                    entries.append(Entry(comments))
                entries[-1].request.append(line)
                comments = []
            elif line.startswith("< ") or line == "<":
                entries[-1].theirs = line[2:]
                comments = []
            elif line.startswith("= ") or line == "=":
                entries[-1].reasons = comments
                entries[-1].ours = line[2:]
                comments = []
            elif line.startswith("#"):
                comments.append(line)
            elif line == "":
                comments = []
            else:
                sys.exit(f"{path}: a line of no kind: {line!r}")
    return entries


def unescaped_request(text):
    out = bytearray()
    i = 0
    while i < len(text):
        hex_digits = text[i + 2:i + 4]
        if text.startswith("\\x", i) and re.fullmatch("[0-9a-f]{2}", hex_digits):
            out.append(int(hex_digits, 16))
            i += 4
        else:
            out += text[i].encode("ascii")
            i += 1
    return bytes(out)


def request_bytes(lines):
    out = b""
    for line in lines:
        if line.startswith(">- "):
            out += unescaped_request(line[3:])
        else:
            out += unescaped_request(line[2:]) + b"\n"
    return out


def escaped_answer(data):
    named = {ord("\n"): "\\n", ord("\t"): "\\t", ord("\\"): "\\\\"}
    return "".join(named.get(b) or (chr(b) if 0x20 <= b < 0x7f else f"\\x{b:02x}") for b in data)


def free_port():
    with socket.socket() as probe:
        probe.bind((HOST, 0))
        return probe.getsockname()[1]


def connect_to_fresh_rigctld():
    """A fresh rigctld and a connection to it; None, None when none started."""
    for _ in range(START_ATTEMPTS):
        port = free_port()
        server = subprocess.Popen(["rigctld", "-m", "1", "-P", "RIG", "-T", HOST, "-t", str(port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + START_LIMIT_S
        while server.poll() is None and time.monotonic() < deadline:
            try:
                return server, socket.create_connection((HOST, port), timeout=ANSWER_LIMIT_S)
            except OSError:  # not listening yet
                time.sleep(0.02)
        stop(server)
    return None, None


def stop(server):
    server.terminate()
    try:
        server.wait(timeout=START_LIMIT_S)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def answer_of(request):
    """rigctld's whole answer to `request`; None when it did not finish."""
    server, connection = connect_to_fresh_rigctld()
    if server is None:
        return None
    answer = b""
    try:
        with connection:
            connection.sendall(request)
            connection.shutdown(socket.SHUT_WR)
            while chunk := connection.recv(65536):
                answer += chunk
            return answer
    except socket.timeout:
        return None
    except ConnectionResetError:
        return answer
    finally:
        stop(server)


def dump_asked(request):
    if request[:1] and chr(request[0]) in string.punctuation and chr(request[0]) not in NOT_SEPARATORS:
        request = request[1:]
    return request.rstrip(b"\n") in DUMPS


def written_answer(request, answer):
    """The answer escaped, a dump's text cut to {body}."""
    if request.count(b"\n") > 1 or not dump_asked(request):
        return escaped_answer(answer)
    start = 0
    for name in (b"dump_state:", b"dump_caps:"):
        if answer.startswith(name):
            start = len(name) + 1
    report = re.search(rb"RPRT -?\d+\n\Z", answer)
    end = report.start() if report else len(answer)
    if end <= start:
        return escaped_answer(answer)
    return escaped_answer(answer[:start]) + "{body}" + escaped_answer(answer[end:])


def shown(entry):
    return " | ".join(line.split(" ", 1)[1] for line in entry.request)


def write_table(path, entries):
    lines = [HEADER]
    for entry in entries:
        lines += entry.notes + entry.request + ["< " + entry.theirs]
        if entry.ours is not None:
            lines += entry.reasons + ["= " + entry.ours]
        lines.append("")
    text = "\n".join(lines)
    with open(path + ".new", "w", encoding="ascii") as table:
        table.write(text)
    os.replace(path + ".new", path)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/data/rigctld-4.5-answers.txt")
    entries = read_table(path)
    if shutil.which("rigctld") is None:
        sys.exit("no rigctld here: it comes with Hamlib (Debian libhamlib-utils)")
    unfinished = []
    for entry in entries:
        request = request_bytes(entry.request)
        answer = answer_of(request)
        if answer is None:
            unfinished.append(entry)
            continue
        entry.theirs = written_answer(request, answer)
        if answer == b"":
            print(f"no answer: {shown(entry)}", file=sys.stderr)
        if entry.ours is not None and entry.ours == entry.theirs:
            print(f"now the same as ours, its '=' dropped: {shown(entry)}", file=sys.stderr)
            entry.ours = None
            entry.reasons = []
    if unfinished:
        for entry in unfinished:
            print(f"rigctld did not start, or did not answer and close: {shown(entry)}", file=sys.stderr)
        sys.exit(f"{path} left as it was")
    write_table(path, entries)


if __name__ == "__main__":
    main()
