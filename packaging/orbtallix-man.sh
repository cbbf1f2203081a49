#!/usr/bin/env bash
# orbtallix.1 from the program's own help: the main --help through help2man,
# and each command's --help as a subsection of COMMANDS, so the page cannot
# drift from the program. Usage: orbtallix-man.sh ORBTALLIX OUT.1.gz
set -euo pipefail
exe=$1 out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

roff() { sed -e 's/\\/\\e/g' -e 's/^\([.'"'"']\)/\\\&\1/'; }
{
  echo '[COMMANDS]'
  "$exe" --help | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p' | while read -r cmd; do
    [ "$cmd" = help ] && continue
    echo ".SS \"$cmd\""
    echo '.nf'
    "$exe" "$cmd" --help | roff
    echo '.fi'
  done
  echo '[SEE ALSO]'
  echo '.BR orbtallixconfig (1)'
} > "$work/include.h2m"

help2man --no-info --no-discard-stderr --section=1 --source="OrbTallixConfig" \
  --name="configure serial-to-Ethernet converter modules from a shell" \
  --include="$work/include.h2m" --output="$work/orbtallix.1" "$exe"
gzip -9n -c "$work/orbtallix.1" > "$out"
