#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up time and memory of the program.
#
#   bash bench/startup.sh BUILD_DIR [--runs N] [--lesson-set DIR]
#
# Starts BUILD_DIR/src/host/wordmere N times (default 7) on a virtual X server
# (xvfb-run), in a fresh temporary HOME, so the built-in lesson set is loaded
# unless --lesson-set names a custom one to start with. After each start of the
# program it starts the floor, BUILD_DIR/bench/wordmere_bench_empty_window (an
# empty Qt Widgets window of the same size), the same way, and at the end it
# reports the program against it: the ratio of the median times (target at
# most 1.3x) and the difference in memory (target at most 8 MB more PSS). For
# each run it takes
# the time from just before the process is started to the moment the X server
# maps the main window, and the memory one second later (VmRSS, and PSS, which
# shares each library page among the processes mapping it); then
# it ends the program. The first run is cold (new preferences store, files not
# yet cached) and is reported but left out of the medians.
#
# How the window is seen: xdotool's --sync polls only twice a second, and a loop
# of xdotool calls is limited by starting a process per call (a few ms). Instead
# xev watches the root window for MapNotify events (no window manager runs on
# Xvfb, so the main window is a direct child of the root) and this script reads
# its line-buffered output as it comes, stamping it with bash's $EPOCHREALTIME
# (microseconds, no process start). The resolution is thus well under a
# millisecond; the figure includes the map request's trip through the server.
# At that moment it also reads the main thread's scheduler statistics
# (/proc/PID/schedstat, nanoseconds): time spent on a CPU and time spent
# waiting for one, which tells a slow start from a busy machine.
# Each mapped window is checked by its title ("Wordmere") before it counts.
set -euo pipefail

usage() { echo "usage: bash bench/startup.sh BUILD_DIR [--runs N] [--lesson-set DIR]" >&2; exit 2; }

now_us() { local t=$EPOCHREALTIME; echo "${t//[.,]/}"; }

median() { # numbers on stdin, one a line
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Starts PROG once, waits for its window titled TITLE to be mapped and sets
# ms, kb (VmRSS), pss (proportional set size: each mapped page divided by the
# number of processes mapping it), cpu_ms and wait_ms; the program is ended
# again.
measure() {
  local prog=$1 title=$2 log=$3
  local line t0 t1 pid win name cpu_ns wait_ns
  # Forget events of earlier runs (the windows they unmapped or destroyed).
  while IFS= read -r -t 0.05 line <&"$xev_in"; do :; done

  t0=$(now_us)
  "$prog" >"$log" 2>&1 &
  pid=$!
  t1='' win=''
  while IFS= read -r -t 60 line <&"$xev_in"; do
    [[ $line == MapNotify* ]] || continue
    t1=$(now_us)
    read -r cpu_ns wait_ns _ <"/proc/$pid/schedstat" || cpu_ns=0 wait_ns=0
    IFS= read -r -t 5 line <&"$xev_in" || true
    [[ $line =~ window\ (0x[0-9a-fA-F]+) ]] || continue
    win=${BASH_REMATCH[1]}
    name=$(xprop -id "$win" WM_NAME 2>/dev/null || true)
    [[ $name == *"\"$title\""* ]] && break
    t1='' win=''
  done
  if [[ -z $t1 ]]; then
    echo "no window \"$title\" appeared; $prog wrote:" >&2
    tail -n 20 "$log" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit 1
  fi
  ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1000 }')
  cpu_ms=$(awk -v n="$cpu_ns" 'BEGIN { printf "%.1f", n / 1e6 }')
  wait_ms=$(awk -v n="$wait_ns" 'BEGIN { printf "%.1f", n / 1e6 }')

  sleep 1
  if ! kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) \
     || ! pss=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null); then
    echo "$prog ended by itself; it wrote:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

inner() {
  local prog=$1 runs=$2 label=$3 logdir=$4 empty=$5

  # xev must be listening before the first program starts.
  coproc XEV { exec stdbuf -oL xev -root -event substructure; }
  sleep 1
  xev_in=${XEV[0]}

  local -a times=() rss=() psss=() cpus=() waits=() etimes=() erss=() epsss=() ecpus=()
  local run cold ms kb pss cpu_ms wait_ms
  for ((run = 1; run <= runs; run++)); do
    # The two programs take turns, so that both see the same machine.
    measure "$prog" Wordmere "$logdir/run-$run.log"
    cold=$([[ $run == 1 ]] && echo ' (cold)' || echo '       ')
    printf '  run %d%s: window mapped after %7.1f ms (main thread: %6.1f ms on a CPU, %6.1f ms waiting for one), VmRSS %6.1f MB, PSS %6.1f MB\n' \
      "$run" "$cold" "$ms" "$cpu_ms" "$wait_ms" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$pss" 'BEGIN { print k / 1024 }')"
    if ((run > 1)); then
      times+=("$ms") rss+=("$kb") psss+=("$pss") cpus+=("$cpu_ms") waits+=("$wait_ms")
    fi
    if [[ -n $empty ]]; then
      measure "$empty" 'Empty window' "$logdir/empty-$run.log"
      printf '        empty window: mapped after %7.1f ms (main thread: %6.1f ms on a CPU, %6.1f ms waiting for one), VmRSS %6.1f MB, PSS %6.1f MB\n' \
        "$ms" "$cpu_ms" "$wait_ms" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$pss" 'BEGIN { print k / 1024 }')"
      if ((run > 1)); then
        etimes+=("$ms") erss+=("$kb") epsss+=("$pss") ecpus+=("$cpu_ms")
      fi
    fi
  done
  kill "$XEV_PID" 2>/dev/null || true

  local tmed rmed pmed cmed wmed
  tmed=$(printf '%s\n' "${times[@]}" | median)
  rmed=$(printf '%s\n' "${rss[@]}" | median)
  pmed=$(printf '%s\n' "${psss[@]}" | median)
  cmed=$(printf '%s\n' "${cpus[@]}" | median)
  wmed=$(printf '%s\n' "${waits[@]}" | median)
  printf 'start-up %s: median %.1f ms to the mapped window (main thread %.1f ms on a CPU, %.1f ms waiting), median VmRSS %.1f MB, PSS %.1f MB (%d warm runs)\n' \
    "$label" "$tmed" "$cmed" "$wmed" "$(awk -v k="$rmed" 'BEGIN { print k / 1024 }')" "$(awk -v k="$pmed" 'BEGIN { print k / 1024 }')" "${#times[@]}"
  if [[ -n $empty ]]; then
    local etmed ermed epmed ecmed
    etmed=$(printf '%s\n' "${etimes[@]}" | median)
    ermed=$(printf '%s\n' "${erss[@]}" | median)
    epmed=$(printf '%s\n' "${epsss[@]}" | median)
    ecmed=$(printf '%s\n' "${ecpus[@]}" | median)
    printf 'empty window: median %.1f ms to the mapped window (main thread %.1f ms on a CPU), median VmRSS %.1f MB, PSS %.1f MB\n' \
      "$etmed" "$ecmed" "$(awk -v k="$ermed" 'BEGIN { print k / 1024 }')" "$(awk -v k="$epmed" 'BEGIN { print k / 1024 }')"
    awk -v t="$tmed" -v e="$etmed" -v c="$cmed" -v ec="$ecmed" -v r="$rmed" -v er="$ermed" -v p="$pmed" -v ep="$epmed" 'BEGIN {
      printf "against the empty window: %.2fx the time (target at most 1.3x), %.2fx the CPU time, %+.1f MB PSS (target at most +8 MB), %+.1f MB resident\n",
        t / e, (ec > 0 ? c / ec : 0), (p - ep) / 1024, (r - er) / 1024 }'
  fi
}

if [[ ${1:-} == --inner ]]; then
  shift
  inner "$@"
  exit 0
fi

[[ $# -ge 1 ]] || usage
build=$(cd "$1" && pwd)
shift
runs=7
lesson_set=''
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=${2:?}; shift 2 ;;
    --lesson-set) lesson_set=$(cd "${2:?}" && pwd); shift 2 ;;
    *) usage ;;
  esac
done
((runs >= 2)) || usage

prog=$build/src/host/wordmere
helper=$build/bench/wordmere_bench_load
empty=$build/bench/wordmere_bench_empty_window
[[ -x $prog ]] || { echo "no program at $prog: build it first" >&2; exit 1; }
if [[ ! -x $empty ]]; then
  echo "no $empty (build the bench targets): measuring the program alone" >&2
  empty=''
fi
for tool in xvfb-run xev xprop stdbuf; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (packages xvfb, x11-utils)" >&2; exit 1; }
done

home=$(mktemp -d "${TMPDIR:-/tmp}/wordmere-startup.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/tmp" "$home/logs"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export TMPDIR=$home/tmp WORDMERE_THEME=light
unset QT_QPA_PLATFORM

label='(built-in lesson set)'
if [[ -n $lesson_set ]]; then
  [[ -x $helper ]] || { echo "no $helper: build the bench targets first" >&2; exit 1; }
  # The program starts with the lesson set its preferences store names.
  "$helper" --remember-lesson-set "$lesson_set" >/dev/null
  label="(lesson set $(basename "$lesson_set"))"
fi

echo "Start-up $label: $runs runs, first one cold; window seen through X MapNotify events (resolution < 1 ms)"
xvfb-run -a -s '-screen 0 1920x1080x24' bash "$0" --inner "$prog" "$runs" "$label" "$home/logs" "$empty"
