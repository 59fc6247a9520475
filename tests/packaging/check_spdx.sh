#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source, build and script file of the project names its licence in an
# SPDX line at its top (after a #! line), so copies of single files keep it.
# Usage: check_spdx.sh SOURCE_DIR
set -euo pipefail
cd "${1:?source dir}"
missing=0
while IFS= read -r f; do
  case $f in
    assets/*|samples/*|tests/data/*|fuzz/corpus/*) continue ;;
  esac
  case $f in
    *.cpp|*.h|*.sh|*.cmake|*CMakeLists.txt|Makefile|.ci/run) ;;
    *) continue ;;
  esac
  if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
    echo "no SPDX licence line at the top of $f" >&2
    missing=$((missing + 1))
  fi
done < <(git ls-files --cached --others --exclude-standard)
[ "$missing" -eq 0 ] || { echo "FAIL: $missing file(s) without an SPDX line" >&2; exit 1; }
echo "every source file names its licence"
