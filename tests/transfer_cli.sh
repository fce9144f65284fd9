#!/usr/bin/env bash
# The transfer agent as a shop runs it, on a demo installation and its folder exchange:
# from the console menu's first choice, a pass with its exit status, the exchange away,
# the history, and --watch ended by SIGTERM.
set -euo pipefail
doz=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "transfer_cli: $*" >&2; exit 1; }

eval "$("$doz" demo "$dir/demo" 2>/dev/null)"
home=$dir/demo/orbdoc
exchange=$dir/demo/exchange
agent=$dir/demo/orbit32/ravirora
[ -x "$agent" ] || fail "the demo has no agent at $agent"

# The console menu's first choice runs a pass in the foreground and says how it ended.
"$doz" --quote 10051 --answer R send quote </dev/null >/dev/null || fail "send quote"
cp "$dir/demo/inbox/payment_10052.xml" "$exchange/inbox/"
out=$("$doz" --quote 10052 --answer 1 --answer '' menu </dev/null 2>&1) || fail "menu: $out"
grep -q 'R77_10051_001.zip: sent' <<<"$out" || fail "the menu's pass did not show the send: $out"
grep -q 'The transfer agent ended with exit status 0' <<<"$out" || fail "no exit status: $out"
[ -f "$exchange/outbox/R77_10051_001.zip" ] && [ ! -e "$home/unsent/R77_10051_001.zip" ] || fail "package not carried"
[ -f "$home/unread/payment_10052.xml" ] || fail "message not delivered"
grep -q ' pass .*1 sent .* 1 received' "$home/transfer.log" || fail "no pass line in the log"

# The exchange away: exit 1 and nothing moved; back: the next pass carries it.
"$doz" --quote 10053 --answer R send quote </dev/null >/dev/null || fail "send the quote of 10053"
ls "$home/unsent/" | grep -q . || fail "no second package to carry"
mv "$exchange" "$exchange.away"
set +e
out=$("$agent" 2>&1); status=$?
set -e
[ "$status" -eq 1 ] || fail "exit $status with the exchange away: $out"
grep -q 'is not there' <<<"$out" || fail "no reason given: $out"
ls "$home/unsent/" | grep -q . || fail "a package moved while the exchange was away"
mv "$exchange.away" "$exchange"
"$agent" >/dev/null || fail "the pass after the exchange came back"
[ -z "$(ls "$home/unsent/")" ] || fail "unsent/ not emptied"

# The journal, newest last.
hist=$("$agent" --history 2) || fail "history"
[ "$(wc -l <<<"$hist")" -eq 2 ] || fail "--history 2 printed: $hist"
"$agent" --history 0 >/dev/null 2>&1 && fail "--history 0 accepted"
"$agent" --bogus >/dev/null 2>&1 && fail "an unknown option accepted"

# --watch: passes until SIGTERM, then a clean end.
printf '\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\orbit32\\ravirora]\n"ExchangePollSeconds"="5"\n' >>"$DOZ_MACHINE_REGISTRY"
passes=$(grep -c ' pass ' "$home/transfer.log")
"$agent" --watch >"$dir/watch.out" 2>&1 &
watcher=$!
for _ in $(seq 100); do
  [ "$(grep -c ' pass ' "$home/transfer.log")" -gt "$passes" ] && break
  sleep 0.1
done
kill -TERM "$watcher"
set +e
wait "$watcher"; status=$?
set -e
[ "$status" -eq 0 ] || fail "--watch ended $status after SIGTERM: $(cat "$dir/watch.out")"
[ "$(grep -c ' pass ' "$home/transfer.log")" -gt "$passes" ] || fail "--watch made no pass"
if grep -qi 'password' "$home/transfer.log"; then fail "the log mentions a password"; fi
echo "transfer_cli: ok"
