#!/usr/bin/env python3
"""Writes a Pascal source of about SIZE bytes for whole-document formatting by the language
server: every identifier in lower case, made of words of a word file, so that nearly every one
needs an edit; strings and comments with characters beyond ASCII (some beyond the basic plane)
ahead of identifiers on their lines, so that UTF-16 columns differ from byte columns; a third of
the lines ended by CR LF. IDENTIFIERS distinct identifiers (default 50000) are used, as a large
project has; 0 makes each one new, the worst case for what the server remembers per identifier.

usage: make_lsp_format_file.py WORDS SIZE OUT [IDENTIFIERS]
"""
import random
import sys


def main():
    words_path, size, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    distinct = int(sys.argv[4]) if len(sys.argv) > 4 else 50000
    with open(words_path, newline="") as f:
        words = [w for w in f.read().split("\r\n") if 3 <= len(w) <= 8]
    rng = random.Random(29)
    pool = rng.sample(words, 5000)

    def fresh():
        return "".join(rng.choice(pool) for _ in range(rng.randint(1, 3))).lower()

    vocabulary = [fresh() for _ in range(distinct)]

    def ident():
        return rng.choice(vocabulary) if vocabulary else fresh()

    shapes = [
        lambda: f"    {ident()} := {ident()}({ident()}, {rng.randint(0, 999)}) + {ident()};",
        lambda: f"    if {ident()} > {ident()} then {ident()}({ident()});",
        lambda: f"    writeln('{ident()} = ', {ident()}.{ident()}); {{ {ident()} }}",
        lambda: f"  {ident()}: array[0..{rng.randint(1, 99)}] of {ident()};",
        lambda: f"    for {ident()} := 1 to {ident()} do inc({ident()}, ${rng.randint(0, 255):X});",
        lambda: f"    {ident()} := 'h\u00e9llo w\u00f6rld \U0001F600'; {ident()}({ident()});",
        lambda: f"    {{ gr\u00fc\u00dfe \u2192 {ident()} }} {ident()} := {ident()} * 2;",
        lambda: f"    (* \U0001D11E clef *) {ident()}.{ident()} := '\u00c5ngstr\u00f6m';",
    ]
    out = ["program bench;", "begin"]
    total = 0
    while total < size:
        line = rng.choice(shapes)()
        out.append(line)
        total += len(line.encode()) + 2
    out.append("end.")
    with open(out_path, "w", newline="", encoding="utf-8") as f:
        for i, line in enumerate(out):
            f.write(line + ("\r\n" if i % 3 == 1 else "\n"))


if __name__ == "__main__":
    main()
