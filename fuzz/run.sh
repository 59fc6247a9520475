#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the libFuzzer targets of a fuzz build, all at once, each for a while:
#
#   bash fuzz/run.sh BUILD_DIR [SECONDS] [TARGET...]
#
# SECONDS defaults to 300; TARGETs (lesson ui_strings markup) to all. Each
# target starts from its seed corpus fuzz/corpus/TARGET, read only: inputs it
# finds interesting go to BUILD_DIR/fuzz-work/TARGET, and crashes, leaks and
# timeouts to BUILD_DIR/fuzz-findings/TARGET/ (crash-*, leak-*, timeout-*,
# oom-*). A finding is replayed with
#   BUILD_DIR/fuzz/fuzz_TARGET FILE
# and, once understood, belongs in fuzz/corpus/TARGET under a name that says
# what it was. A target goes on after a finding, so one run collects them all:
# its process is started again with the time left (one process as long as
# nothing is found, so the start-up, fonts and all, is paid once, not once
# per libFuzzer fork-mode job). FUZZ_FORK=1 uses libFuzzer's fork mode
# instead. The exit code is 1 when any target found something.
#
# The last line per target gives runs and executions per second over the whole
# run (start-up and seed corpus included); fuzz/README.md has the figures of a
# 60 s run of fuzz_markup and what one execution spends. Leak detection stays
# on for every execution.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 1 ]] || { echo "usage: bash fuzz/run.sh BUILD_DIR [SECONDS] [TARGET...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
seconds=${2:-300}
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(lesson ui_strings markup)

# Budgets: hostile input must stay cheap, so a few seconds for one input is a
# finding in itself (the sanitizers make everything 2-3 times slower).
declare -A max_len=([lesson]=65536 [ui_strings]=16384 [markup]=32768)
declare -A dict=([lesson]=json.dict [ui_strings]=json.dict [markup]=markup.dict)
timeout=${FUZZ_TIMEOUT:-5}
fork=(-print_final_stats=1)
[[ ${FUZZ_FORK:-0} == 0 ]] || fork=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)

export QT_QPA_PLATFORM=offscreen
# Allocation and free stacks of 8 frames: recording 30 for every malloc was a
# fifth of each execution. The checks are the same; replaying a finding
# (fuzz_TARGET FILE, without this script) prints the full stacks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:malloc_context_size=8}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for t in "${targets[@]}"; do
  exe=$build/fuzz/fuzz_$t
  [[ -x $exe ]] || { echo "no $exe: build the fuzz targets first (make fuzz)" >&2; exit 1; }
  work=$build/fuzz-work/$t
  findings=$build/fuzz-findings/$t
  mkdir -p "$work" "$findings"
  echo "fuzz_$t: ${seconds}s, max_len ${max_len[$t]}, timeout ${timeout}s, log $build/fuzz-$t.log"
  (
    # Started again after each finding with the time that is left; a finding
    # in the first seconds that is already known (a seed that crashes) ends it.
    end=$(( $(date +%s) + seconds ))
    : >"$build/fuzz-$t.log"
    while left=$(( end - $(date +%s) )); (( left > 0 )); do
      before=$(find "$findings" -type f | wc -l)
      started=$(date +%s)
      nice -n "${FUZZ_NICE:-10}" "$exe" "$work" "$here/corpus/$t" \
        -max_total_time="$left" -max_len="${max_len[$t]}" -timeout="$timeout" -rss_limit_mb=2048 \
        -dict="$here/dict/${dict[$t]}" -artifact_prefix="$findings/" \
        "${fork[@]}" \
        >>"$build/fuzz-$t.log" 2>&1 && break
      [[ ${fork[0]} == -print_final_stats=1 ]] || break
      after=$(find "$findings" -type f | wc -l)
      (( after > before || $(date +%s) - started >= 5 )) || break
    done
  ) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}" || status=1
  if [[ ${FUZZ_FORK:-0} == 0 ]]; then
    # One "stat::number_of_executed_units" per process started.
    runs=$(grep -a '^stat::number_of_executed_units:' "$build/fuzz-$t.log" | awk '{ n += $2 } END { print n + 0 }')
    speed=$(( runs / seconds ))
    kinds=()
    for kind in oom timeout 'crash|leak'; do
      kinds+=("$(find "$build/fuzz-findings/$t" -type f -regextype egrep -regex ".*/($kind)-.*" | wc -l)")
    done
    counts=$(IFS=/; echo "${kinds[*]}")
  else
    # The last status line: "#RUNS ... exec/s N oom/timeout/crash: A/B/C ...".
    last=$(grep -a '^#[0-9]' "$build/fuzz-$t.log" | tail -n 1 || true)
    runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
    speed=$(sed -n "s/.*exec\/s:\? *\([0-9]*\).*/\1/p" <<<"$last")
    counts=$(sed -n 's/.*oom\/timeout\/crash: \([0-9/]*\).*/\1/p' <<<"$last")
  fi
  found=$(find "$build/fuzz-findings/$t" -type f | wc -l)
  [[ $found -eq 0 ]] || status=1
  echo "fuzz_$t: ${runs:-?} runs, ${speed:-?} exec/s, oom/timeout/crash ${counts:-?}, $found file(s) in $build/fuzz-findings/$t"
done
exit $status
