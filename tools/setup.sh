#!/usr/bin/env bash
# Installs the missing Debian packages of tools/debian-packages.txt, then
# configures and builds the project out of tree.
#
#   tools/setup.sh [BUILD_DIR [CMAKE_OPTION...]]
#
# BUILD_DIR defaults to build/; the options are used when BUILD_DIR is first
# configured. Used by ./run, ./test and tools/sanitized-test.sh; a second run
# only rebuilds what changed.
#
# VELLICUE_WARNINGS_AS_ERRORS=ON makes every compiler warning fail the build
# (.ci/run sets it), =OFF lets warnings through again; either is applied to
# BUILD_DIR on every run. Unset, BUILD_DIR keeps what it had (off at first).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/tools/install-packages.sh"

build=${1:-$top/build}
shift $(($# > 0 ? 1 : 0))
warnings=()
if [[ -n "${VELLICUE_WARNINGS_AS_ERRORS:-}" ]]; then
  warnings=("-DCMAKE_COMPILE_WARNING_AS_ERROR:BOOL=$VELLICUE_WARNINGS_AS_ERRORS")
fi
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" "${warnings[@]}"
elif ((${#warnings[@]})); then
  cmake "$build" "${warnings[@]}" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"
