#!/usr/bin/env python3
"""The IDE under kase taking a paste: the machine's requests per key and keys per second.

usage: paste_peers.py BUILD_DIR
A 1,000-line Pascal text reaches kase's standard input as fast as the keyboard source takes it,
as a paste does; then F2 saves and Alt+X leaves. The requests are counted by kase_counting (kase
that prints its machine's request count when the IDE has run). Beside it, the same kind of keys
typed one at a time, 25 ms apart, so that no key finds another waiting and each gets the whole
redraw, at the top of the pasted file so that the screen is full. Lines carry no indentation: the IDE's Enter keeps the indentation of the line above, so
pasted indentation would pile up.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

LINES = 1000
TYPED_KEYS = 200
TYPED_GAP_S = 0.025
TARGET_REQUESTS_PER_KEY = 10
F2 = b"\x1bOQ"
ALT_X = b"\x1bx"

TEMPLATES = [
    "procedure Step{n}(var Count: Integer; const Name: string);",
    "begin",
    "if count > MaxInt - {n} then inc(count) else dec(Count, {n});",
    "writeln('line {n}: ', name, ' ', sizeof(count));",
    "for i := 1 to {n} do Buffer[i] := chr(ord('a') + i mod 26);",
    "{{ comment {n} }} x := (y * {n}) div 3 + $1F;",
    "case Count of 1: exit; {n}: halt(2) end;",
    "end;",
]


def pascal_text(lines):
    return [TEMPLATES[i % len(TEMPLATES)].format(n=i) for i in range(lines)]


def keys_of(lines):
    return "".join(line + "\r" for line in lines).encode("ascii")


def requests_of(stderr):
    found = re.search(rb"requests: (\d+)", stderr)
    if not found:
        sys.exit("kase_counting printed no request count:\n" + stderr.decode(errors="replace"))
    return int(found.group(1))


# A short PATH: kase looks for bp.xxx and words on it before its own directory.
ENV = dict(os.environ, PATH="/usr/bin:/bin")


def run_pasted(kase, work, keys):
    keys_file = os.path.join(work, "keys")
    with open(keys_file, "wb") as f:
        f.write(keys + F2 + ALT_X)
    with open(keys_file, "rb") as stdin:
        start = time.perf_counter()
        done = subprocess.run([kase, "pasted.pas"], cwd=work, stdin=stdin, env=ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
        seconds = time.perf_counter() - start
    return requests_of(done.stderr), seconds


def run_typed(kase, work, keys):
    process = subprocess.Popen([kase, "typed.pas"], cwd=work, stdin=subprocess.PIPE, env=ENV,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for key in [keys[i:i + 1] for i in range(len(keys))] + [F2, ALT_X]:
        time.sleep(TYPED_GAP_S)
        process.stdin.write(key)
        process.stdin.flush()
    process.stdin.close()
    stderr = process.stderr.read()
    if process.wait() != 0:
        sys.exit("kase_counting failed:\n" + stderr.decode(errors="replace"))
    return requests_of(stderr)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    kase = os.path.abspath(os.path.join(build, "bin", "kase_counting"))
    with tempfile.TemporaryDirectory() as work:
        lines = pascal_text(LINES)
        pasted_keys = keys_of(lines)
        key_count = len(pasted_keys) + 2  # and F2, Alt+X
        requests, seconds = run_pasted(kase, work, pasted_keys)
        with open(os.path.join(work, "pasted.pas"), "rb") as f:
            saved_lines = f.read().count(b"\r\n")
        if saved_lines < LINES:
            sys.exit(f"the paste saved {saved_lines} lines, not {LINES}")
        per_key = requests / key_count

        # Typed at the top of the pasted file, so the screen is full as during the paste.
        os.rename(os.path.join(work, "pasted.pas"), os.path.join(work, "typed.pas"))
        typed_keys = keys_of(lines)[:TYPED_KEYS]
        typed_requests = run_typed(kase, work, typed_keys)
        typed_per_key = typed_requests / (len(typed_keys) + 2)

    print(f"paste of {LINES} lines ({key_count} keys): {requests} requests, "
          f"{per_key:.2f} per key (target <= {TARGET_REQUESTS_PER_KEY}), "
          f"{key_count / seconds:.0f} keys per second ({seconds:.2f} s)")
    print(f"typed one at a time ({len(typed_keys) + 2} keys, {TYPED_GAP_S * 1000:.0f} ms apart): "
          f"{typed_per_key:.2f} requests per key, idle checks between keys included; "
          f"ratio typed / pasted {typed_per_key / per_key:.1f}")
    return 1 if per_key > TARGET_REQUESTS_PER_KEY else 0


if __name__ == "__main__":
    sys.exit(main())
