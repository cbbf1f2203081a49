#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from .clang-format (the house
# style). `scripts/check-format.sh --fix` formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format-14 -i "${files[@]}"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format-14 --dry-run -Werror "${files[@]}" 2>"$log"; then
  grep -o '^[^:]*\.\(cpp\|h\):' "$log" | sort -u | sed 's|:$|: not formatted (scripts/check-format.sh --fix)|' >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format has them"
