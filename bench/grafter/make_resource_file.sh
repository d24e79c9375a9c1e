#!/usr/bin/env bash
# Writes a resource file holding one block with $2 bytes of resource data (random bytes in
# resources of at most 16 MB each) to the path $1.
# Usage: make_resource_file.sh <path> <data-bytes>
set -euo pipefail
path=$1
data_bytes=$2
piece=$((16 * 1024 * 1024))

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

sizes=()
left=$data_bytes
while [ "$left" -gt 0 ]; do
  size=$((left < piece ? left : piece))
  sizes+=("$size")
  left=$((left - size))
done
count=${#sizes[@]}
key_length=8  # keys RES00000, RES00001, ... sort as they are written
index_size=$((6 + count * (9 + key_length) + 1))
index_offset=$((12 + data_bytes))
block_size=$((index_offset + index_size))

{
  printf FBPR; le32 "$block_size"; le32 "$index_offset"
  for size in "${sizes[@]}"; do head -c "$size" /dev/urandom; done
  le16 "$count"; le16 "$count"; le16 8
  position=12
  for i in "${!sizes[@]}"; do
    le32 "$position"; le32 "${sizes[$i]}"
    printf "\\x$(printf %02x $key_length)RES%05d" "$i"
    position=$((position + sizes[i]))
  done
  printf '\x00'
  printf FBBL; le32 $((block_size + 8))
} >"$path"
