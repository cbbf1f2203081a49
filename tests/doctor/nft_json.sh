#!/bin/sh
# Prints what `nft -j list ruleset` prints for a ruleset (the file named, or
# stdin) loaded into a throwaway network namespace: how the JSON fixtures of
# the doctor's tests are made. Needs root; the host's own ruleset is not
# touched.
set -eu
ns="orbnft-$$"
ip netns add "$ns"
trap 'ip netns delete "$ns"' EXIT
ip netns exec "$ns" nft -f "${1:--}"
ip netns exec "$ns" nft -j list ruleset
