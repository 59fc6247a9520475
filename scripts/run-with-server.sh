#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs Wordmere against a lesson-exchange server of its own:
#
#   bash scripts/run-with-server.sh BUILD_DIR [program arguments...]
#
# Starts BUILD_DIR's wordmere-exchange on 127.0.0.1 at a free port, with its
# data in $WORDMERE_EXCHANGE_DATA (default build/exchange-data, seeded with the
# sample sets of samples/exchange on first use) and its log beside that data
# (exchange-server.log), so two runs never share one log; points the program at it through
# WORDMERE_EXCHANGE_URL and WORDMERE_DICTIONARY_URL; and stops the server when
# the program ends, however it ends.
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: bash scripts/run-with-server.sh BUILD_DIR [arguments...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
server_exe=$build/src/exchange_server/wordmere-exchange
program=$build/src/host/wordmere
for exe in "$server_exe" "$program"; do
  [[ -x $exe ]] || { echo "missing $exe: build $build first" >&2; exit 1; }
done
data=${WORDMERE_EXCHANGE_DATA:-$here/build/exchange-data}
mkdir -p "$data"
data=$(cd "$data" && pwd)
log=$data/exchange-server.log

fifo=$(mktemp -u "${TMPDIR:-/tmp}/wordmere-exchange.XXXXXX")
mkfifo "$fifo"
"$server_exe" serve --data "$data" --listen 127.0.0.1:0 --seed "$here/samples/exchange" >"$fifo" 2>"$log" &
server_pid=$!
stop_server() {
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  rm -f "$fifo"
}
trap stop_server EXIT

# The server's first lines: seeded codes (first start only), then its address.
url=
exec 3<"$fifo"
while IFS= read -r -t 60 line <&3; do
  case $line in
    "Listening on "*) url=${line#Listening on }; break ;;
    *) echo "exchange: $line" ;;
  esac
done
# Keep draining stdout so the server never blocks on a full pipe.
cat <&3 >/dev/null &
exec 3<&-
[[ -n $url ]] || { echo "the exchange server did not start; see $log" >&2; exit 1; }

echo "Lesson exchange at $url (log: $log)"
export WORDMERE_EXCHANGE_URL=$url
export WORDMERE_DICTIONARY_URL=$url
status=0
"$program" "$@" || status=$?
exit "$status"
