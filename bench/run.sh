#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# All benchmarks against one release build (make bench):
#
#   bash bench/run.sh BUILD_DIR
#
# Builds nothing. Generates the large lesson set (2,000 lessons, ~50 MB) into
# a cache folder unless the same generator already made it there, measures
# loading it (wordmere_bench_load), then the program's start-up with the
# built-in lesson set and with the large one (startup.sh), then each screen at
# rest (wordmere_bench_idle), and ends with a
# summary against the targets. WORDMERE_BENCH_CACHE chooses the cache folder,
# WORDMERE_BENCH_RUNS the number of load runs (default 6, first one warm-up).
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: bash bench/run.sh BUILD_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
generator=$build/bench/wordmere_generate_lessons
bench_load=$build/bench/wordmere_bench_load
for exe in "$generator" "$bench_load" "$build/src/host/wordmere"; do
  [[ -x $exe ]] || { echo "missing $exe: build $build first (with WORDMERE_BENCH=ON)" >&2; exit 1; }
done
if grep -qs '^CMAKE_BUILD_TYPE:STRING=Debug' "$build/CMakeCache.txt"; then
  echo "warning: $build is a Debug build; the figures will not mean much" >&2
fi

lessons=2000
seed=1
cache=${WORDMERE_BENCH_CACHE:-${TMPDIR:-/tmp}/wordmere-bench-lessons-$lessons-$seed}
# The stamp names the generator that made the set: a changed generator makes
# the set anew.
stamp="$lessons $seed $(sha256sum "$generator" | cut -c1-16)"
if [[ $(cat "$cache/.generated" 2>/dev/null) != "$stamp" ]]; then
  echo "== Generating the lesson set into $cache"
  rm -rf "$cache"
  "$generator" "$cache" --lessons "$lessons" --seed "$seed"
  echo "$stamp" >"$cache/.generated"
else
  echo "== Using the lesson set cached in $cache"
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/wordmere-bench-logs.XXXXXX")
trap 'rm -rf "$logs"' EXIT

echo
echo "== Loading the lesson set"
"$bench_load" "$cache" --runs "${WORDMERE_BENCH_RUNS:-6}" | tee "$logs/load.txt"

echo
echo "== Start-up, built-in lesson set"
bash "$here/startup.sh" "$build" | tee "$logs/startup.txt"

echo
echo "== Start-up, large lesson set"
bash "$here/startup.sh" "$build" --lesson-set "$cache" | tee "$logs/startup-large.txt"

if [[ -x $build/bench/wordmere_bench_idle ]]; then
  echo
  echo "== At rest: CPU time of each screen over two idle seconds"
  "$build/bench/wordmere_bench_idle" | tee "$logs/idle.txt"
fi

pick() { grep -h "$1" "$2" | tail -n 1 || true; }
echo
echo "== Summary ($(uname -m), $(nproc) cores, build $(basename "$build"), load average now $(cut -d' ' -f1-3 /proc/loadavg))"
echo "targets: load within 1.5x of the JSON-only floor; start-up under 110 ms warm and under 60 MB RSS,"
echo "         at most 1.3x the time and 8 MB more resident memory than an empty window"
pick '^floor' "$logs/load.txt"
pick '^load (Localization' "$logs/load.txt"
pick '^ratio load' "$logs/load.txt"
pick '^load into fresh' "$logs/load.txt"
pick '^ratio fresh' "$logs/load.txt"
pick '^resident' "$logs/load.txt"
pick '^score pass' "$logs/load.txt"
pick '^start-up' "$logs/startup.txt"
pick '^empty window' "$logs/startup.txt"
pick '^against the empty window' "$logs/startup.txt"
pick '^start-up' "$logs/startup-large.txt"
pick '^against the empty window' "$logs/startup-large.txt"
[[ -f $logs/idle.txt ]] && pick '^worst' "$logs/idle.txt"

# The lesson-exchange server, when it was built.
if [[ -x $build/bench/wordmere_bench_exchange ]]; then
  echo
  echo "== Lesson-exchange server (targets: >= 5,000 req/s, p99 < 20 ms, one 5 MB upload < 300 ms)"
  "$build/bench/wordmere_bench_exchange"
fi
