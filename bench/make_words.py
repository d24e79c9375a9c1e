#!/usr/bin/env python3
"""Writes the largest word file the dictionary can hold: all 676 two-letter words and 16,380
different words of every length from 3 to 64, letters in mixed case.

usage: make_words.py OUT_SORTED OUT_SHUFFLED
OUT_SORTED is in the order the program saves (longest first, then alphabetical without regard to
case); OUT_SHUFFLED holds the same lines in random order.
"""
import random
import string
import sys

PER_LENGTH = 16380


def mixed(word, rng):
    return "".join(c.upper() if rng.random() < 0.5 else c for c in word)


def main():
    rng = random.Random(2026)
    lines = []
    for length in range(64, 2, -1):
        words = set()
        while len(words) < PER_LENGTH:
            words.add("".join(rng.choices(string.ascii_lowercase, k=length)))
        lines.extend(mixed(w, rng) for w in sorted(words))
    pairs = sorted(a + b for a in string.ascii_lowercase for b in string.ascii_lowercase)
    lines.extend(mixed(w, rng) for w in pairs)
    with open(sys.argv[1], "w", newline="") as out:
        out.write("".join(w + "\r\n" for w in lines))
    rng.shuffle(lines)
    with open(sys.argv[2], "w", newline="") as out:
        out.write("".join(w + "\r\n" for w in lines))
    print(f"{len(lines)} words")


if __name__ == "__main__":
    main()
