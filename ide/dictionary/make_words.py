#!/usr/bin/env python3
"""Builds the default dictionary `ide/words` from the run-time library sources of Debian's
package fpc-source-3.2.2.

It collects the names declared in the interface parts of the well-known units (System, SysUtils,
Classes, Math, Dos, Crt, Strings) and the compiler's built-in routines and types, keeps the
names that are 2 to 64 ASCII letters in mixed case and no reserved word, and writes one word a
line with CR LF line ends, longest first. Names that differ only in case are one word: the
compiler's spelling for its built-ins, otherwise the mixed-case spelling that the library's
sources use most.

Usage: make_words.py [FPC_SOURCE_DIR] [OUTPUT]
"""

import collections
import glob
import re
import sys

DEFAULT_SOURCE = "/usr/share/fpcsrc/3.2.2"
DEFAULT_OUTPUT = "ide/words"

# Interface parts of the units a Pascal programmer uses every day.
UNIT_FILES = [
    "rtl/inc/systemh.inc",
    "rtl/inc/objpash.inc",
    "rtl/inc/heaph.inc",
    "rtl/inc/mathh.inc",
    "rtl/inc/filerec.inc",
    "rtl/inc/textrec.inc",
    "rtl/inc/dosh.inc",
    "rtl/inc/strings.pp",
    "packages/rtl-console/src/inc/crth.inc",
    "rtl/objpas/sysutils/sysutilh.inc",
    "rtl/objpas/sysutils/sysstrh.inc",
    "rtl/objpas/sysutils/filutilh.inc",
    "rtl/objpas/sysutils/datih.inc",
    "rtl/objpas/sysutils/finah.inc",
    "rtl/objpas/sysutils/diskh.inc",
    "rtl/objpas/sysutils/osutilsh.inc",
    "rtl/objpas/sysutils/sysinth.inc",
    "rtl/objpas/math.pp",
    "rtl/objpas/classes/classesh.inc",
]

# The routines, types and constants that the compiler itself puts into the system unit.
COMPILER_FILE = "compiler/psystem.pas"
COMPILER_NAME = re.compile(r"(?:csyssym\.create|addtype|create_ord)\('([A-Za-z_][A-Za-z0-9_]*)'")

RESERVED = set("""and array asm begin case const constructor destructor div do downto else end
exports file for function goto if implementation in inherited inline interface label library mod
nil not object of or packed procedure program record repeat set shl shr string then to type unit
until uses var while with xor""".split())

SECTIONS = {"type", "const", "var", "threadvar", "resourcestring"}
ROUTINES = {"function", "procedure", "constructor", "destructor"}
# Statements that end a declaration section without starting a new one.
SECTION_ENDS = {"uses", "label", "operator", "property", "implementation", "begin",
                "initialization", "finalization"}

TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*|\$[0-9A-Fa-f]+|[0-9]+|:=|<>|<=|>=|\.\.|\S")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
WORD = re.compile(r"[A-Za-z]{2,64}")


def strip_comments_and_strings(text):
    """Removes comments (also compiler directives) and quoted strings, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "{":
            j = text.find("}", i + 1)
            j = n if j < 0 else j + 1
        elif text.startswith("(*", i):
            j = text.find("*)", i + 2)
            j = n if j < 0 else j + 2
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif c == "'":
            j = text.find("'", i + 1)
            j = n if j < 0 else j + 1
            out.append("''")
            i = j
            continue
        else:
            out.append(c)
            i += 1
            continue
        out.append("\n" * text.count("\n", i, j) or " ")
        i = j
    return "".join(out)


def interface_part(text):
    """The part of a unit before its implementation; .inc headers hold only that part."""
    match = re.search(r"(?im)^\s*implementation\b", text)
    return text[: match.start()] if match else text


def declared_names(text):
    """Yields the names declared by routine headers and in type, const and var sections."""
    tokens = TOKEN.findall(strip_comments_and_strings(interface_part(text)))
    section = None
    depth = 0  # nesting of record, object, class and interface types
    parens = 0  # inside parentheses: parameter lists, enumerations, expressions
    at_start = False  # the token starts a declaration
    hidden = False  # in a private or protected part of a class or object
    for i, tok in enumerate(tokens):
        low = tok.lower()
        nxt = tokens[i + 1].lower() if i + 1 < len(tokens) else ""
        prev = tokens[i - 1].lower() if i > 0 else ""
        if tok == "(":
            parens += 1
            if section == "type" and depth == 0 and parens == 1 and prev == "=":
                # An enumeration's members are constants of the unit.
                for member in tokens[i + 1:]:
                    if member == ")":
                        break
                    if re.match(r"[A-Za-z_]", member):
                        yield member
            continue
        if tok == ")":
            parens = max(parens - 1, 0)
            continue
        if parens > 0:
            continue
        if depth == 0 and low in SECTIONS:
            section, at_start = low, True
            continue
        if depth == 0 and low in SECTION_ENDS:
            section, at_start = None, False
        if depth > 0 and low in ("private", "protected"):
            hidden = True
        elif depth > 0 and low in ("public", "published"):
            hidden = False
        if low in ROUTINES:
            # `name` or `Class.name`; procedural types (`= procedure(...)`) have no name.
            j = i + 1
            while j + 2 < len(tokens) and tokens[j + 1] == ".":
                j += 2
            if j < len(tokens) and re.match(r"[A-Za-z_]", tokens[j]) and not hidden:
                yield tokens[j]
            if depth == 0 and prev != "=":
                section = None
            at_start = False
            continue
        if low in ("record", "object") or (low == "interface" and prev == "="):
            depth += 1
            hidden = False
        elif low == "class" and nxt not in ("of", ";", "function", "procedure", "operator",
                                            "var", "property", "constructor", "destructor"):
            depth += 1
            hidden = False
        elif low == "end" and depth > 0:
            depth -= 1
            hidden = False
        if tok == ";" and depth == 0:
            at_start = section is not None
            continue
        if at_start and depth == 0 and re.match(r"[A-Za-z_]", tok):
            if nxt in ("=", ":", ","):
                yield tok
            if nxt == ",":
                continue  # `A, B: Integer;` declares both
        at_start = False


def usage_files(source):
    """Every Pascal source of the run-time library and its console package."""
    for root in ("rtl/inc", "rtl/objpas", "packages/rtl-console/src/inc"):
        for path in glob.glob(f"{source}/{root}/**/*", recursive=True):
            if path.endswith((".inc", ".pp", ".pas")):
                yield path


# The method-table offsets of the object model are constants for the compiler's helpers only.
INTERNAL_PREFIXES = ("vmt",)


def is_dictionary_word(name):
    return (WORD.fullmatch(name) is not None and name.lower() not in RESERVED
            and name != name.lower() and name != name.upper()
            and not name.lower().startswith(INTERNAL_PREFIXES))


def main(argv):
    source = argv[1] if len(argv) > 1 else DEFAULT_SOURCE
    output = argv[2] if len(argv) > 2 else DEFAULT_OUTPUT
    spellings = collections.defaultdict(collections.Counter)

    def add(name):
        if is_dictionary_word(name):
            spellings[name.lower()][name] += 1

    # The compiler's own spelling of its built-ins is canonical (WriteLn, LongInt, SizeOf),
    # however the library's code happens to write them.
    canonical = {}
    with open(f"{source}/{COMPILER_FILE}", encoding="latin-1") as f:
        for name in COMPILER_NAME.findall(f.read()):
            add(name)
            if is_dictionary_word(name):
                canonical.setdefault(name.lower(), name)
    for path in UNIT_FILES:
        with open(f"{source}/{path}", encoding="latin-1") as f:
            for name in declared_names(f.read()):
                add(name)

    # The spelling of a name is the one the library's own code uses most.
    usage = collections.Counter()
    for path in sorted(usage_files(source)):
        with open(path, encoding="latin-1") as f:
            for tok in IDENT.findall(strip_comments_and_strings(f.read())):
                if tok.lower() in spellings and is_dictionary_word(tok):
                    usage[tok] += 1
    for spelling, count in usage.items():
        spellings[spelling.lower()][spelling] += count

    # Most frequent spelling; ties go to the alphabetically first, so reruns give the same file.
    words = [canonical.get(key) or min(c, key=lambda s: (-c[s], s))
             for key, c in spellings.items()]
    # Longest words first, then alphabetical without regard to case: the order in which the
    # dictionary saves itself, so loading appends every word at the end of its list.
    with open(output, "w", newline="") as f:
        for word in sorted(words, key=lambda w: (-len(w), w.lower())):
            f.write(word + "\r\n")
    print(f"{len(words)} words written to {output}")


if __name__ == "__main__":
    main(sys.argv)
