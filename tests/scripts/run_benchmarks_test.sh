#!/usr/bin/env bash
# The benchmark runner of `make bench`, against stand-in benchmark programs:
# a miss, a crash and a success in one folder all run, the misses are listed
# at the end with their lines, and the exit status says whether any missed.
# Usage: run_benchmarks_test.sh <path of scripts/run-benchmarks>
set -u
runner="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # check <description> <command...>
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

mkdir "$dir/mixed" "$dir/good" "$dir/empty"
write() {  # write <file> <body>
  printf '#!/bin/sh\n%s\n' "$2" >"$1"
  chmod +x "$1"
}
write "$dir/mixed/bench_a_first" 'echo "job / floor: 1.059 (limit 1.05): TOO SLOW"; exit 1'
write "$dir/mixed/bench_b_crash" 'echo "started"; kill -SEGV $$'
write "$dir/mixed/bench_c_fine" 'echo "poll / alone: 1.010 (limit 1.05): ok"'
write "$dir/mixed/bench_d_missed" 'echo "ratio 3.2 (target 2.0): MISSED"; exit 1'
write "$dir/good/bench_one" 'echo "ratio: 1.00 (limit 1.05): ok"'
write "$dir/good/bench_two" 'echo "ratio 1.2 (target 2.0): met"'
: >"$dir/mixed/bench_not_a_program"  # not executable: not run

output="$("$runner" "$dir/mixed" 2>&1)"
status=$?
check "a folder with misses exits non-zero" test "$status" -ne 0
for name in bench_a_first bench_b_crash bench_c_fine bench_d_missed; do
  check "$name ran" grep -q "^== $dir/mixed/$name\$" <<<"$output"
done
check "the benchmark after a miss printed its ratio" grep -q "poll / alone: 1.010" <<<"$output"
summary="$(sed -n '/^missed targets/,$p' <<<"$output")"
check "the summary counts the misses" grep -q "^missed targets (3 of 4 benchmarks):" <<<"$summary"
check "the summary names the first miss" grep -q "^  bench_a_first (exit status 1)" <<<"$summary"
check "the summary names the crash" grep -qE "^  bench_b_crash \(exit status [1-9][0-9]*\)" <<<"$summary"
check "the summary names the last miss" grep -q "^  bench_d_missed (exit status 1)" <<<"$summary"
check "the summary quotes the missed ratio" grep -q "^    job / floor: 1.059 (limit 1.05): TOO SLOW" <<<"$summary"
check "the summary quotes a MISSED line" grep -q "^    ratio 3.2 (target 2.0): MISSED" <<<"$summary"
check "the summary leaves out the met target" bash -c '! grep -q bench_c_fine <<<"$1"' _ "$summary"
check "a file that is no program is not run" bash -c '! grep -q bench_not_a_program <<<"$1"' _ "$output"

output="$("$runner" "$dir/good" 2>&1)"
check "a folder without misses exits 0" test $? -eq 0
check "all met is said" grep -q "^all 2 benchmarks met their targets\$" <<<"$output"

"$runner" "$dir/empty" >/dev/null 2>&1
check "an empty folder is an error" test $? -ne 0

if [ "$failures" -ne 0 ]; then
  printf '%s\n' "--- runner output of the mixed folder:" "$("$runner" "$dir/mixed" 2>&1)"
  exit 1
fi
echo "all checks passed"
