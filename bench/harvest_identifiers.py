#!/usr/bin/env python3
"""Collects the mixed-case identifiers of a Pascal source tree as dictionary words.

Writes one word per line: identifiers made of 2 to 64 ASCII letters only, with both upper- and
lower-case letters, outside comments and strings, each spelling once, sorted.

usage: harvest_identifiers.py SOURCE_DIR OUTPUT_FILE
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.pas', '.pp', '.inc', '.lpr')
# Comments ({ }, (* *), //) and strings are skipped; what is left is scanned for identifiers.
TOKEN = re.compile(rb"\{[^}]*\}|\(\*.*?\*\)|//[^\r\n]*|'[^'\r\n]*'|[A-Za-z_][A-Za-z0-9_]*",
                   re.DOTALL)


def identifiers(data):
    for match in TOKEN.finditer(data):
        token = match.group()
        if token[:1] in (b'{', b'(', b'/', b"'"):
            continue
        yield token


def is_mixed_case_word(token):
    return (2 <= len(token) <= 64 and token.isalpha() and token.isascii()
            and token.lower() != token and token.upper() != token)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source_dir, output = sys.argv[1], sys.argv[2]
    words = set()
    for root, _, files in os.walk(source_dir):
        for name in files:
            if name.lower().endswith(SOURCE_SUFFIXES):
                with open(os.path.join(root, name), 'rb') as f:
                    words.update(t for t in identifiers(f.read()) if is_mixed_case_word(t))
    with open(output, 'wb') as f:
        for word in sorted(words):
            f.write(word + b'\n')
    print(f'{len(words)} words from {source_dir}')


if __name__ == '__main__':
    main()
