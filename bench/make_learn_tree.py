#!/usr/bin/env python3
"""Writes a tree of Pascal units holding a given number of distinct identifiers (counted without
regard to case), for timing recase --learn. Identifiers are put together from a pool of made-up
capitalised words and a few acronyms, mostly in one spelling, sometimes in lower or upper case;
a fifth of them turn up again in a later file, and each declaration names a type from a small
common set, so words are shared across files as in real code.

usage: make_learn_tree.py IDENTIFIERS OUT_DIR
"""
import os
import random
import sys

FILES_PER_FOLDER = 100
IDENTIFIERS_PER_FILE = 4000


def make_pool(rng):
    consonants = "bcdfghjklmnprstvwz"
    vowels = "aeiou"
    words = set()
    while len(words) < 3000:
        syllables = rng.randint(1, 3)
        word = "".join(rng.choice(consonants) + rng.choice(vowels) for _ in range(syllables))
        if rng.random() < 0.5:
            word += rng.choice(consonants)
        words.add(word.capitalize())
    acronyms = set()
    while len(acronyms) < 60:
        acronyms.add("".join(rng.choice("ABCDEFGHKLMNPRSTVXZ") for _ in range(rng.randint(2, 4))))
    return sorted(words), sorted(acronyms)


def main():
    count, out_dir = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(2026)
    words, acronyms = make_pool(rng)

    def part():
        return rng.choice(acronyms) if rng.random() < 0.04 else rng.choice(words)

    types = ["".join(part() for _ in range(2)) for _ in range(200)]
    seen = set()
    later = []  # identifiers to be met again in a later file
    made = 0
    file_number = 0
    while made < count:
        names = []
        while len(names) < IDENTIFIERS_PER_FILE and made < count:
            name = "".join(part() for _ in range(rng.choice((1, 2, 2, 3, 3, 4))))
            if rng.random() < 0.03:
                name += str(rng.randint(1, 9))
            key = name.lower()
            if key in seen:
                continue
            seen.add(key)
            made += 1
            names.append(name)
            if rng.random() < 0.2:
                later.append(name)
        # Those met again come from earlier files.
        again = later[: len(names) // 5]
        del later[: len(again)]
        occurrences = names + again
        rng.shuffle(occurrences)

        def spelt(name):
            r = rng.random()
            return name.lower() if r < 0.06 else name.upper() if r < 0.08 else name

        folder = os.path.join(out_dir, "d%03d" % (file_number // FILES_PER_FOLDER))
        os.makedirs(folder, exist_ok=True)
        lines = ["unit u%d;" % file_number, "interface", "var"]
        for i in range(0, len(occurrences), 4):
            group = ", ".join(spelt(n) for n in occurrences[i : i + 4])
            lines.append("  %s: %s;" % (group, rng.choice(types)))
        lines += ["implementation", "end.", ""]
        with open(os.path.join(folder, "u%d.pas" % file_number), "w", newline="") as f:
            f.write("\n".join(lines))
        file_number += 1


if __name__ == "__main__":
    main()
