#!/usr/bin/env bash
# Builds the INI store's fuzz target with Debian's clang (libFuzzer with the address and
# undefined-behaviour sanitizers) into build/fuzz/ and runs it. By hand, not in CI. Arguments
# go to the fuzzer; the default is a million inputs: scripts/fuzz-ini.sh -runs=1000000
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang++ >/dev/null || { echo "needs Debian's clang (apt-get install clang)" >&2; exit 1; }
out=${ORVIK_BUILD_DIR:-build}/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I. \
  tests/fuzz/fuzz_ini.cpp platform/IniFile.cpp platform/Text.cpp -o "$out/fuzz_ini"
cp -n tests/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true
[ $# -gt 0 ] || set -- -runs=1000000
# Each input writes and renames a file: a memory file system keeps that fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ]; then export TMPDIR=/dev/shm; fi
# The store's own line for each refused name goes to standard error: -close_fd_mask=2 drops
# it, while the fuzzer's statistics and any sanitizer report still print.
"$out/fuzz_ini" -close_fd_mask=2 -print_final_stats=1 "$@" "$out/corpus"
