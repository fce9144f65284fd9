#!/usr/bin/env bash
# doz-insurer's exit status as its help promises (0 all answered, 1 something
# refused or left, 2 a failure) and what it leaves on a folder exchange.
set -euo pipefail
insurer=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ex=$dir/exchange
mkdir -p "$ex/outbox" "$ex/inbox"
fail() { echo "cli_insurer: $*" >&2; exit 1; }
run() {  # run STATUS ARGS...
  local want=$1 got=0
  shift
  "$insurer" "$@" --state "$dir/state" >"$dir/out" 2>"$dir/err" </dev/null || got=$?
  [ "$got" = "$want" ] || fail "doz-insurer $* gave $got, not $want: $(cat "$dir/out" "$dir/err")"
}

run 0 --exchange "$ex"                                   # nothing waiting
run 2                                                    # no exchange
run 2 --exchange "$ex" --policy generous
run 2 --exchange "$dir/none"                             # no such folder
run 2 request --exchange "$ex" --claim CLM-1            # no repairer
run 0 request --exchange "$ex" --repairer R77 --claim CLM-1 --rego ABC123
[ -f "$ex/inbox/request_CLM-1.xml" ] || fail "no request: $(ls -A "$ex/inbox")"
grep -q '<RegistrationNo>ABC123</RegistrationNo>' "$ex/inbox/request_CLM-1.xml" || fail "request without its rego"

echo "not a zip" >"$ex/outbox/R77_1_001.zip"
echo "half" >"$ex/outbox/.R77_1_002.zip.part"
run 1 --exchange "$ex"
grep -q 'R77_1_001.zip: REFUSED' "$dir/out" || fail "refusal not printed: $(cat "$dir/out")"
grep -q 'R77_1_001.zip refused: not a zip package' "$dir/state/insurer.log" || fail "refusal not logged"
[ -f "$ex/outbox/R77_1_001.zip" ] && [ -f "$ex/outbox/.R77_1_002.zip.part" ] || fail "outbox changed"
[ "$(ls -A "$ex/inbox")" = "request_CLM-1.xml" ] || fail "an answer to a refused package: $(ls -A "$ex/inbox")"
echo "cli_insurer: ok"
