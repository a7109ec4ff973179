#!/usr/bin/env bash
# Writes the road benchmark's data deterministically: the same bytes on every machine and run.
#
#   bench/road/generate.sh DIR [SIZE_MIB]
#
#   a.bin        SIZE_MIB of pseudo-random bytes (AES-128-CTR keystream under a fixed key)
#   same.bin     a byte-identical copy of a.bin
#   diff.bin     a.bin with one byte changed in the middle (same size)
#   half_a.bin   the first 512 MiB of a.bin (the largest size the first-difference search reads)
#   half_b.bin   half_a.bin with its last byte changed
#   tiny_a.bin, tiny_b.bin   two small different files, for the memory baseline
# Files that already exist with the right size are kept.
set -euo pipefail

dir=${1:?usage: generate.sh DIR [SIZE_MIB]}
size_mib=${2:-1024}
half_mib=$(( size_mib < 512 ? size_mib : 512 ))
mkdir -p "$dir"

keystream() {  # keystream MIB > file
  head -c "$(( $1 * 1048576 ))" /dev/zero |
    openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000
}

have() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -eq "$2" ]; }

flip_byte() {  # flip_byte FILE OFFSET: replaces the byte at OFFSET with its complement
  local old
  old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $(( 255 - old )))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

bytes=$(( size_mib * 1048576 ))
half=$(( half_mib * 1048576 ))

if ! have "$dir/a.bin" "$bytes"; then keystream "$size_mib" > "$dir/a.bin"; rm -f "$dir/same.bin" "$dir/diff.bin" "$dir/half_a.bin" "$dir/half_b.bin"; fi
have "$dir/same.bin" "$bytes" || cp "$dir/a.bin" "$dir/same.bin"
if ! have "$dir/diff.bin" "$bytes"; then cp "$dir/a.bin" "$dir/diff.bin"; flip_byte "$dir/diff.bin" $(( bytes / 2 )); fi
have "$dir/half_a.bin" "$half" || head -c "$half" "$dir/a.bin" > "$dir/half_a.bin"
if ! have "$dir/half_b.bin" "$half"; then cp "$dir/half_a.bin" "$dir/half_b.bin"; flip_byte "$dir/half_b.bin" $(( half - 1 )); fi
printf 'tiny before\n' > "$dir/tiny_a.bin"
printf 'tiny after!\n' > "$dir/tiny_b.bin"
