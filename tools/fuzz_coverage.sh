#!/bin/sh
# Runs each fuzz target of a coverage build once over its corpus in the tree
# and prints the line coverage per source folder, then the total.
#   sh tools/fuzz_coverage.sh BUILD_DIR [MAX_LEN]
# llvm-profdata and llvm-cov are taken unversioned or as the newest
# versioned name on PATH (llvm-profdata-14, ...).
set -eu
build=$1
max_len=${2:-65536}
tool() {
  if command -v "$1" >/dev/null 2>&1; then echo "$1"; return; fi
  for dir in $(echo "$PATH" | tr : ' '); do ls "$dir/$1"-[0-9]* 2>/dev/null; done | sort -t- -k3 -n | tail -1
}
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)
[ -n "$profdata" ] && [ -n "$cov" ] || { echo "fuzz_coverage: llvm-profdata and llvm-cov are needed" >&2; exit 1; }

rm -f "$build"/*.profraw
objects=
for pair in message_readers_fuzzer:message split_fuzzer:split packet_run_fuzzer:packet; do
  target=${pair%%:*}
  corpus=${pair#*:}/fuzz_corpus
  # Run once over the corpus: no mutations; the run's console goes nowhere.
  LLVM_PROFILE_FILE="$build/$target.profraw" "$build/$target" -runs=0 -max_len="$max_len" \
    "$corpus" >/dev/null 2>"$build/$target.log" || { tail -20 "$build/$target.log" >&2; exit 1; }
  objects="$objects -object $build/$target"
done
"$profdata" merge -sparse "$build"/*.profraw -o "$build/corpora.profdata"
# shellcheck disable=SC2086
"$cov" report $objects -instr-profile="$build/corpora.profdata" \
  -ignore-filename-regex='(_fuzz\.h|_fuzzer\.cpp|/tests/|/usr/)' >"$build/report.txt"
# Columns of a file's line: name, regions, missed, cover, functions, missed,
# executed, lines, missed lines, ...
awk -v root="$(pwd)/" '
  $1 ~ /\.(cpp|h)$/ {
    name = $1; sub(root, "", name)
    folder = name; sub("/[^/]*$", "", folder)
    lines[folder] += $8; missed[folder] += $9; all += $8; allMissed += $9
  }
  END {
    for (f in lines) printf "%-9s %6.1f%%  (%d of %d lines)\n", f "/", 100 * (lines[f] - missed[f]) / lines[f], lines[f] - missed[f], lines[f]
    printf "%-9s %6.1f%%  (%d of %d lines)\n", "total", 100 * (all - allMissed) / all, all - allMissed, all
  }' "$build/report.txt" | sort
echo "per file: $build/report.txt; lines not reached:"
echo "  $cov show $build/packet_run_fuzzer$objects -instr-profile=$build/corpora.profdata FILE"
