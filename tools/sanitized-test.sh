#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ and runs the suites that need no camera under them; any
# report fails its suite. Arguments go to ctest, after -LE devices.
#
#   tools/sanitized-test.sh              # every suite that needs no camera
#   tools/sanitized-test.sh -L readers   # the readers' suites
#
# -O1 keeps the build and the runs about twice as fast as -O0 with the same
# reports; assertions stay on.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-sanitize"
"$top/tools/setup.sh" "$build" -DVELLICUE_SANITIZE=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
cd "$build"
ctest --output-on-failure --timeout 600 -LE devices "$@"
