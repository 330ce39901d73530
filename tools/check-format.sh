#!/usr/bin/env bash
# Fails when a C++ file that git tracks is not as clang-format writes it with
# the repo's .clang-format, and names each such file and line.
#
#   tools/check-format.sh      # fix what it names with clang-format -i FILE...
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (tools/install-packages.sh installs it)" >&2
  exit 2
fi

patterns=('*.c' '*.cc' '*.cpp' '*.cxx' '*.c++' '*.h' '*.hh' '*.hpp' '*.hxx' '*.h++' '*.inl' '*.ipp' '*.tpp')
mapfile -d '' files < <(git ls-files -z -- "${patterns[@]}")
if report=$(clang-format --dry-run --Werror -- "${files[@]}" 2>&1); then
  echo "check-format: the ${#files[@]} tracked C++ files are as clang-format writes them"
  exit 0
fi
printf '%s\n' "$report"
echo "check-format: not as clang-format writes them (clang-format -i FILE... fixes them):" >&2
sed -nE 's/^(.+):[0-9]+:[0-9]+: error: .*\[-Wclang-format-violations\]$/  \1/p' <<<"$report" | sort -u >&2
exit 1
