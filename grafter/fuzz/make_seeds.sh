#!/usr/bin/env bash
# Writes a few small, valid files into the folder $1 as starting points for the fuzzer.
set -euo pipefail
dir=$1
mkdir -p "$dir"

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

# A block with one resource "ICON" of 5 bytes.
block() {
  local data=hello key=ICON
  local index_offset=$((12 + ${#data}))
  local index_size=$((6 + 9 + ${#key} + 1))
  local block_size=$((index_offset + index_size))
  printf FBPR; le32 $block_size; le32 $index_offset
  printf %s "$data"
  le16 1; le16 8; le16 8
  le32 12; le32 ${#data}; le16 ${#key} | head -c 1; printf %s "$key"
  printf '\x00'
  printf FBBL; le32 $((block_size + 8))
}

# An NE executable of 128 bytes: "MZ", the word at 3Ch pointing to "NE" at 40h.
executable() {
  printf MZ; head -c 58 /dev/zero | tr '\0' 'a'; le16 64; printf 'aa'
  printf NE; head -c 62 /dev/zero | tr '\0' 'b'
}

block >"$dir/resource_file"
{ executable; block; } >"$dir/executable_with_block"
# The "NB02" record's size is the distance back to the block's back-link.
{ executable; block; printf 'debug info'; printf NB02; le32 $((10 + 8)); } \
  >"$dir/executable_with_trailer"
{ executable; printf 'no block'; } >"$dir/executable_without_block"
printf 'plain text, no block\r\n' >"$dir/plain_text"
# Past the 32 KiB buffers: 40 KiB of code before the block, and a trailer after it.
{ executable; head -c 40960 /dev/zero | tr '\0' 'c'; block; printf 'debug info'; printf NB02
  le32 $((10 + 8)); } >"$dir/large_executable_with_trailer"
