#!/usr/bin/env bash
# Builds the container fuzzer with clang's libFuzzer and runs it for FUZZ_SECONDS (default 600).
# Inputs reach 256 KiB, well past the streams' 32 KiB buffers; each is searched, read, copied
# into an empty file and into itself, and grafted as destination, as source and as both.
# Usage: bash grafter/fuzz/run_fuzz.sh   (from anywhere; output goes to build-fuzz/ at the root)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build-fuzz
seconds=${FUZZ_SECONDS:-600}
cxx=${FUZZ_CXX:-clang++}
max_len=${FUZZ_MAX_LEN:-262144}
# libFuzzer comes with clang's run-time libraries; only this target needs them.
if ! command -v "$cxx" >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get update -qq && apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
mkdir -p "$out/corpus" "$out/artifacts"

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -fno-omit-frame-pointer -I"$root")
sources=(grafter/fuzz/container_fuzzer.cpp grafter/fuzz/container_check.cpp
         grafter/resource_container.cpp grafter/stream.cpp grafter/file_io.cpp grafter/graft.cpp)
(cd "$root" && "$cxx" "${flags[@]}" "${sources[@]}" -o "$out/container_fuzzer")

# Seeds: the valid fixtures the tests build, so the fuzzer starts from real blocks.
if [ -z "$(ls -A "$out/corpus")" ]; then
  bash "$root/grafter/fuzz/make_seeds.sh" "$out/corpus"
fi

"$out/container_fuzzer" "$out/corpus" -max_total_time="$seconds" -max_len="$max_len" -len_control=0 -timeout=10 -dict="$root/grafter/fuzz/container.dict" \
  -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" -print_final_stats=1
