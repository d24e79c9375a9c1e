#!/usr/bin/env python3
"""Writes a Pascal source of N lines whose identifiers are made of words of a word file, all in
lower case, so that every identifier has dictionary words to match.

usage: make_pascal_file.py WORDS LINES OUT
"""
import random
import sys


def main():
    words_path, lines, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(words_path, newline="") as f:
        words = [w for w in f.read().split("\r\n") if 3 <= len(w) <= 8]
    rng = random.Random(14)
    pool = rng.sample(words, 5000)

    def ident():
        return "".join(rng.choice(pool) for _ in range(rng.randint(1, 3))).lower()

    shapes = [
        lambda: f"    {ident()} := {ident()}({ident()}, {rng.randint(0, 999)}) + {ident()};",
        lambda: f"    if {ident()} > {ident()} then {ident()}({ident()});",
        lambda: f"    WriteLn('{ident()} = ', {ident()}.{ident()}); {{ {ident()} }}",
        lambda: f"  {ident()}: array[0..{rng.randint(1, 99)}] of {ident()};",
        lambda: f"    for {ident()} := 1 to {ident()} do inc({ident()}, ${rng.randint(0, 255):X});",
    ]
    out = ["program bench;", "begin"]
    while len(out) < lines - 1:
        out.append(rng.choice(shapes)())
    out.append("end.")
    with open(out_path, "w", newline="") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
