#!/usr/bin/env python3
"""Writes an NE executable whose trailing records jump between the two halves of the file.

Its last 8 bytes are an "NB02" record leading into the first half; each record there leads
forward into the second half, which leads back again, and so on through the whole file (one
record every 16 bytes of each half), until a back-link leads to a small block after the NE
header. A search that follows every record reads millions of them, each far from the last.

Usage: make_hostile_file.py <path> <size-in-bytes>
"""
import struct
import sys


def main() -> None:
    path, size = sys.argv[1], int(sys.argv[2])
    data = bytearray(b"x" * size)
    data[0:2] = b"MZ"
    struct.pack_into("<H", data, 0x3C, 0x40)
    data[0x40:0x42] = b"NE"
    # An empty block at 48h: header, empty index, back-link.
    block = b"FBPR" + struct.pack("<ii", 19, 12) + struct.pack("<hhhB", 0, 0, 8, 0)
    block += b"FBBL" + struct.pack("<i", 27)
    data[0x48:0x48 + len(block)] = block
    first = 0x80
    pairs = (size // 2 - first) // 16 - 1
    for i in range(pairs):
        high = size - 8 - 16 * i
        low = first + 16 * i
        next_high = size - 8 - 16 * (i + 1)
        struct.pack_into("<4si", data, high, b"NB02", high - low)
        struct.pack_into("<4si", data, low, b"NB02", low - next_high if i + 1 < pairs else -16)
    link = first + 16 * pairs
    struct.pack_into("<4si", data, link, b"FBBL", link - 0x48 + 8)
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
