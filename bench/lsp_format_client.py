#!/usr/bin/env python3
"""Formats a whole document with `recase --lsp` and measures it: the time from sending
textDocument/formatting to the last byte of the response read here, and the server's peak
resident memory against its memory with the dictionary loaded and no document open. Then checks
the edits: applied to the document they give EXPECTED (what `recase` writes as a filter), and
each one is minimal (one line, only characters whose case changes, no two touching).

usage: lsp_format_client.py RECASE WORDS SOURCE EXPECTED [--no-check]
With --no-check the edits are only counted as sent, not checked (edits is then null).
Prints one JSON object: seconds (the formatting request's round trip), header_seconds (until the
reply's header came, so until the server began to send its body), server_cpu_seconds (the
server's processor time in it), baseline_kb (resident, dictionary loaded, no document),
open_peak_kb and open_kb (the peak while the document was opened, and after), format_peak_kb
(the peak while formatting), peak_kb (the higher of the two), before_words_kb, document_bytes,
response_bytes, edits, peak_reset (whether the peak could be reset, else each peak counts from
the start), errors.
"""
import io
import json
import os
import subprocess
import sys
import time
from pathlib import Path


def frame(message):
    body = json.dumps(message, ensure_ascii=False).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Server:
    def __init__(self, program, cwd):
        self.process = subprocess.Popen([os.path.abspath(program), "--lsp"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        cwd=cwd, bufsize=0)
        self.output = io.BufferedReader(self.process.stdout, 1 << 20)

    def send(self, message):
        self.process.stdin.write(frame(message))

    def read_body(self):
        length = None
        while True:
            line = self.output.readline()
            if not line:
                raise RuntimeError("the server closed its output")
            line = line.rstrip(b"\r\n")
            if not line:
                break
            self.header_read = time.perf_counter()
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        body = self.output.read(length)
        if len(body) != length:
            raise RuntimeError("the server's output ended inside a message")
        return body

    def response(self, request_id):
        """The body of the response to `request_id`; messages before it are skipped."""
        while True:
            body = self.read_body()
            if len(body) > 1 << 20:  # only the formatting reply is this large
                return body
            message = json.loads(body)
            if message.get("id") == request_id and "method" not in message:
                return body

    def status_kb(self, field):
        for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
        raise RuntimeError("no " + field)

    def cpu_seconds(self):
        fields = Path(f"/proc/{self.process.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def reset_peak(self):
        try:
            Path(f"/proc/{self.process.pid}/clear_refs").write_text("5")
            return True
        except OSError:
            return False


def line_starts(text):
    """Where each line of `text` starts, as the protocol splits lines (LF, CR LF, CR)."""
    starts = [0]
    i = 0
    n = len(text)
    while True:
        lf = text.find("\n", i)
        cr = text.find("\r", i)
        if lf < 0 and cr < 0:
            break
        if cr < 0 or (0 <= lf < cr):
            starts.append(lf + 1)
            i = lf + 1
        elif cr + 1 < n and text[cr + 1] == "\n":
            starts.append(cr + 2)
            i = cr + 2
        else:
            starts.append(cr + 1)
            i = cr + 1
    return starts


def code_point_index(line, units):
    """The index in `line` of the UTF-16 column `units`."""
    if line.isascii():
        return units
    counted = 0
    for index, c in enumerate(line):
        if counted >= units:
            return index
        counted += 2 if ord(c) > 0xFFFF else 1
    return len(line)


def check_edits(text, expected, body, errors):
    """Applies the edits of the response `body` to `text`; returns how many there were."""
    reply = body.decode("utf-8")
    start = reply.find('"result":[')
    if start < 0:
        errors.append("no result array in the reply: " + reply[:200])
        return 0
    decoder = json.JSONDecoder()
    position = start + len('"result":[')
    starts = line_starts(text)
    pieces = []
    done = 0  # the offset in `text` up to which pieces hold the result
    count = 0
    last_line, last_end = -1, -1
    cached_line, cached = -1, ""
    while reply[position] != "]":
        edit, position = decoder.raw_decode(reply, position)
        if reply[position] == ",":
            position += 1
        count += 1
        begin, end, new = edit["range"]["start"], edit["range"]["end"], edit["newText"]
        line = begin["line"]
        if end["line"] != line:
            errors.append(f"edit {count} spans lines")
            break
        if line != cached_line:
            stop = starts[line + 1] if line + 1 < len(starts) else len(text)
            cached_line, cached = line, text[starts[line]:stop].rstrip("\r\n")
        a = code_point_index(cached, begin["character"])
        b = code_point_index(cached, end["character"])
        old = cached[a:b]
        if (line, begin["character"]) <= (last_line, last_end):
            errors.append(f"edit {count} is out of order or touches the one before")
            break
        if len(old) != len(new) or not new or new.lower() != old.lower() or any(
                x == y for x, y in zip(old, new)):
            errors.append(f"edit {count} is not minimal: {old!r} -> {new!r}")
            break
        last_line, last_end = line, end["character"]
        offset = starts[line] + a
        pieces.append(text[done:offset])
        pieces.append(new)
        done = offset + len(old)
    pieces.append(text[done:])
    if not errors and "".join(pieces) != expected:
        errors.append("the edits applied do not give the filter's text")
    return count


def main():
    program, words, source, expected_path = sys.argv[1:5]
    check = "--no-check" not in sys.argv[5:]
    text = Path(source).read_bytes().decode("utf-8")
    expected = Path(expected_path).read_bytes().decode("utf-8") if check else ""
    folder = Path(source).resolve().parent
    uri = folder.joinpath(Path(source).name).as_uri()
    server = Server(program, folder)
    server.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {
        "processId": os.getpid(), "rootUri": folder.as_uri(), "capabilities": {},
        "initializationOptions": {"words": str(Path(words).resolve())}}})
    server.response(1)
    server.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    before_words = server.status_kb("VmRSS")
    # A request for a document not open loads the dictionary and answers with an error.
    server.send({"jsonrpc": "2.0", "id": 2, "method": "textDocument/formatting", "params": {
        "textDocument": {"uri": folder.joinpath("not-open.pas").as_uri()}, "options": {}}})
    server.response(2)
    baseline = server.status_kb("VmRSS")
    peak_reset = server.reset_peak()

    server.send({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
        "uri": uri, "languageId": "pascal", "version": 1, "text": text}}})
    # A small request after it: answered once the document is in.
    server.send({"jsonrpc": "2.0", "id": 3, "method": "textDocument/rangeFormatting", "params": {
        "textDocument": {"uri": uri}, "options": {},
        "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}}})
    server.response(3)
    open_peak = server.status_kb("VmHWM")
    opened = server.status_kb("VmRSS")
    server.reset_peak()

    cpu = server.cpu_seconds()
    started = time.perf_counter()
    server.send({"jsonrpc": "2.0", "id": 4, "method": "textDocument/formatting", "params": {
        "textDocument": {"uri": uri}, "options": {"tabSize": 2, "insertSpaces": True}}})
    body = server.response(4)
    seconds = time.perf_counter() - started
    header_seconds = server.header_read - started
    cpu = server.cpu_seconds() - cpu
    peak = server.status_kb("VmHWM")

    server.send({"jsonrpc": "2.0", "id": 5, "method": "shutdown"})
    server.response(5)
    server.send({"jsonrpc": "2.0", "method": "exit"})
    server.process.stdin.close()
    server.process.wait(timeout=60)

    errors = []
    edits = check_edits(text, expected, body, errors) if check else None
    print(json.dumps({
        "seconds": seconds, "header_seconds": header_seconds, "server_cpu_seconds": cpu, "baseline_kb": baseline,
        "open_peak_kb": open_peak, "open_kb": opened, "peak_kb": max(peak, open_peak),
        "format_peak_kb": peak,
        "before_words_kb": before_words, "document_bytes": len(text.encode()),
        "response_bytes": len(body), "edits": edits, "peak_reset": peak_reset,
        "errors": errors}))


if __name__ == "__main__":
    main()
