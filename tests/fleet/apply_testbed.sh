#!/usr/bin/env bash
# `orbtallix apply` through the real broadcast path of the private test bed,
# then the example Ansible playbook (docs/ansible/site.yml) against this host.
#   apply_testbed.sh CLI MODSIM TESTBED_SCRIPT REPO      (outer: sets up the test bed)
#   apply_testbed.sh --inner CLI SIMLOG REPO WORKDIR     (inside the tool's namespace)
#   apply_testbed.sh --faults CLI                        (inside, with lost, doubled and missing answers)
#   apply_testbed.sh --strange CLI PARALLEL OUT          (inside, modules answering strangely)
set -euo pipefail

if [ "${1:-}" != "--inner" ] && [ "${1:-}" != "--faults" ] && [ "${1:-}" != "--strange" ]; then
  cli=$1 modsim=$2 testbed=$3 repo=$4
  work=$(mktemp -d /tmp/orbapply.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  # Nothing may reach a real network: the test bed picks the adapter itself.
  unset ORBTALLIX_ADAPTER ORBTALLIX_TEST_DESTINATION ORBTALLIX_TEST_LOCAL_PORT
  bash "$testbed" run --modsim "$modsim" -- --current 4 --legacy 2 --reply broadcast --reboot 800 \
    --log "$work/sim.log" -- bash "$0" --inner "$cli" "$work/sim.log" "$repo" "$work" || exit $?
  # Faults: lost and doubled answers (the seed keeps every search answer), and
  # one module that never answers again after its write.
  cat >"$work/faulty.json" <<'EOF'
{"modules": [
  {"generation": "current", "mac": "02:0F:00:00:00:01"},
  {"generation": "current", "mac": "02:0F:00:00:00:02", "rebootMs": 86400000},
  {"generation": "current", "mac": "02:0F:00:00:00:03"},
  {"generation": "current", "mac": "02:0F:00:00:00:04"},
  {"generation": "legacy", "mac": "02:0F:00:00:01:01"}]}
EOF
  bash "$testbed" run --modsim "$modsim" -- --modules "$work/faulty.json" --drop 0.15 --duplicate 0.3 --seed 4 \
    --reboot 800 --log "$work/sim2.log" -- bash "$0" --faults "$cli" || exit $?
  # Modules that answer first under another module's MAC, repeat their
  # previous answer first, amid junk of any size: one request in flight and
  # many end alike, and every module ends changed.
  for parallel in 1 64; do
    bash "$testbed" run --modsim "$modsim" -- --current 4 --legacy 2 --other-mac-first --stale-first --junk 2 \
      --junk-size 700 --reboot 800 -- bash "$0" --strange "$cli" "$parallel" "$work/strange$parallel.json" || exit $?
  done
  python3 - "$work/strange1.json" "$work/strange64.json" <<'EOF'
import json, sys
one, many = (json.load(open(p)) for p in sys.argv[1:3])
outcomes = lambda r: [(m["mac"], m["outcome"]) for m in r["modules"]]
ok = outcomes(one) == outcomes(many) and all(o == "changed" for _, o in outcomes(one))
print(("ok: " if ok else "FAIL: ") + "strange answers: --parallel 1 and 64 end alike, all changed" +
      ("" if ok else f" {outcomes(one)} {outcomes(many)}"))
named = [m["mac"] for m in many["modules"] if m.get("strange")]
print(("ok: " if named else "FAIL: ") + "strange answers: the modules that answered strangely are named")
sys.exit(0 if ok and named else 1)
EOF
  exit $?
fi

if [ "$1" = "--strange" ]; then
  set +e
  cli=$2 parallel=$3 out=$4
  plan=$(mktemp /tmp/orbplan.XXXXXX)
  echo '{"select": "all", "defaults": {"port1.destPort": 9100, "destPort": 9100}}' >"$plan"
  "$cli" apply "$plan" --json --reboot-wait 1 --parallel "$parallel" >"$out"
  rc=$?
  rm -f "$plan"
  [ "$rc" -eq 0 ] || { echo "FAIL: strange answers, --parallel $parallel: exit $rc"; cat "$out"; exit 1; }
  exit 0
fi

if [ "$1" = "--faults" ]; then
  set +e  # the run is expected to fail one module
  cli=$2
  plan=$(mktemp /tmp/orbplan.XXXXXX)
  echo '{"select": "all", "defaults": {"port1.destPort": 9100, "destPort": 9100}}' >"$plan"
  "$cli" apply "$plan" --json --reboot-wait 1 >"$plan.out" 2>"$plan.err"
  rc=$?
  python3 - "$plan.out" "$rc" <<'EOF'
import json, sys
out, rc = json.load(open(sys.argv[1])), int(sys.argv[2])
by_mac = {m["mac"]: m for m in out["modules"]}
fails = 0
def check(name, ok, detail=""):
    global fails
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok else " " + detail))
    fails += not ok
check("faults: all five modules found", len(by_mac) == 5, str(sorted(by_mac)))
lost = by_mac.get("02:0F:00:00:00:02", {})
check("faults: the module that never comes back failed", lost.get("outcome") == "failed" and
      "did not answer after its write" in lost.get("reason", ""), str(lost))
others = [m for mac, m in by_mac.items() if mac != "02:0F:00:00:00:02"]
check("faults: the others changed despite lost and doubled answers",
      all(m["outcome"] == "changed" for m in others), str(others))
check("faults: exit 1, summary 4 changed 1 failed",
      rc == 1 and out["summary"]["changed"] == 4 and out["summary"]["failed"] == 1, f"rc={rc} {out['summary']}")
sys.exit(1 if fails else 0)
EOF
  status=$?
  rm -f "$plan" "$plan.out" "$plan.err"
  exit $status
fi

cli=$2 simlog=$3 repo=$4 work=$5
failures=0
check() {  # check NAME CONDITION-STATUS [DETAIL]
  if [ "$2" -eq 0 ]; then echo "ok: $1"; else echo "FAIL: $1 ${3:-}"; failures=$((failures + 1)); fi
}
writes() {  # write requests the simulator received so far (command byte 1, 5, 6 or 7)
  python3 -c '
import sys
n = 0
for line in open(sys.argv[1]):
    n += line[32:34] in ("01", "05", "06", "07")
print(n)' "$simlog"
}
summary() {  # summary FIELD < JSON
  python3 -c 'import json,sys; print(json.load(sys.stdin)["summary"][sys.argv[1]])' "$1"
}

first=$("$cli" search --json | python3 -c 'import json,sys; print([r["mac"] for r in json.load(sys.stdin) if r["generation"]=="current"][0])')
cat >"$work/plan.json" <<EOF
{"select": "all",
 "defaults": {"port1.destPort": 9100, "destPort": 9100},
 "modules": {"$first": {"name": "Line-3"}}}
EOF
cat >"$work/bad.json" <<EOF
{"select": "all", "defaults": {"port1.destPort": 70000, "port9.mode": "TCP CLIENT"}}
EOF

set +e
"$cli" apply "$work/bad.json" >"$work/out" 2>"$work/err"; rc=$?
check "a bad plan: exit 2" $([ $rc -eq 2 ]; echo $?) "(got $rc)"
grep -q 'port1.destPort' "$work/err" && grep -q 'port9.mode' "$work/err"
check "a bad plan names every bad field" $? "$(cat "$work/err")"
check "a bad plan sends no write" $([ "$(writes)" -eq 0 ]; echo $?)

"$cli" apply "$work/plan.json" --dry-run >"$work/out" 2>"$work/err"; rc=$?
check "dry run: exit 0" $rc "$(cat "$work/err")"
grep -q "^6 would change, 0 unchanged, 0 failed .*dry run: nothing written" "$work/out"
check "dry run lists 6 modules to change" $? "$(cat "$work/out")"
check "dry run sends no write" $([ "$(writes)" -eq 0 ]; echo $?)

"$cli" apply "$work/plan.json" --json --reboot-wait 1 >"$work/out" 2>"$work/err"; rc=$?
check "apply: exit 0" $rc "$(cat "$work/err")"
check "apply: 6 changed" $([ "$(summary changed <"$work/out")" -eq 6 ]; echo $?) "$(cat "$work/out")"
check "apply: one write per module" $([ "$(writes)" -eq 6 ]; echo $?) "(got $(writes))"
"$cli" read "$first" --json | python3 -c '
import json,sys; c = json.load(sys.stdin); sys.exit(0 if c["name"] == "Line-3" and c["port1"]["destPort"] == 9100 else 1)'
check "the module holds the plan" $?

"$cli" apply "$work/plan.json" --json --reboot-wait 1 >"$work/out" 2>"$work/err"; rc=$?
check "again: exit 0, nothing changed" $([ $rc -eq 0 ] && [ "$(summary unchanged <"$work/out")" -eq 6 ]; echo $?)
check "again: no write sent" $([ "$(writes)" -eq 6 ]; echo $?) "(got $(writes))"

# A capture of a search and a read, decoded by tshark with the dissector.
"$cli" search --pcap "$work/cap.pcap" >/dev/null 2>&1 && "$cli" read "$first" --pcap "$work/read.pcap" >/dev/null 2>&1
check "search and read with --pcap" $?
if command -v tshark >/dev/null; then
  decode() {  # decode FILE FIELD...: one line per frame, the fields separated by |
    local file=$1; shift
    local args=(); for f in "$@"; do args+=(-e "$f"); done
    tshark -r "$file" -X lua_script:"$repo/contrib/orbtallix.lua" -T fields -E separator='|' "${args[@]}" 2>/dev/null
  }
  decode "$work/cap.pcap" orbtallix.search.mac orbtallix.search.name | grep -q "^$(echo "$first" | tr 'A-F' 'a-f')|Line-3$"
  check "tshark decodes the search answer of the renamed module" $? "$(decode "$work/cap.pcap" orbtallix.search.mac orbtallix.search.name)"
  decode "$work/read.pcap" orbtallix.command orbtallix.name orbtallix.target_mac | grep -qi "Line-3|$first"
  check "tshark decodes the read reply's block" $? "$(decode "$work/read.pcap" orbtallix.command orbtallix.name orbtallix.target_mac)"
fi

# The example playbook, run once against this host: changed, then not.
if command -v ansible-playbook >/dev/null; then
  sed 's/9100/9300/g' "$work/plan.json" >"$work/plan2.json"
  printf '[segments]\nlocalhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n' >"$work/inventory.ini"
  run_playbook() {
    ANSIBLE_NOCOLOR=1 ANSIBLE_LOCAL_TEMP="$work/ansible" ANSIBLE_REMOTE_TEMP="$work/ansible" \
      ansible-playbook -i "$work/inventory.ini" "$repo/docs/ansible/site.yml" \
      -e "plan_file=$work/plan2.json orbtallix=$cli plan_on_host=$work/plan-on-host.json" \
      -e '{"apply_args": ["--reboot-wait", "1"]}' >"$work/ansible.out" 2>&1
  }
  run_playbook; rc=$?
  check "playbook: runs" $rc "$(tail -20 "$work/ansible.out")"
  grep -Eq 'localhost +: ok=3 +changed=2 +unreachable=0 +failed=0' "$work/ansible.out"
  check "playbook: the segment changed" $? "$(grep -A2 RECAP "$work/ansible.out")"
  run_playbook; rc=$?
  grep -Eq 'localhost +: ok=3 +changed=0 +unreachable=0 +failed=0' "$work/ansible.out"
  check "playbook again: nothing changed" $? "$(grep -A2 RECAP "$work/ansible.out")"
else
  echo "FAIL: ansible-playbook is not installed (scripts/install-deps.sh)"
  failures=$((failures + 1))
fi

echo "apply in the test bed: $failures failed"
[ $failures -eq 0 ]
