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

# Over the throwaway SFTP server (scripts/test starts one): an unknown host key is refused
# with its fingerprint, --trust-host shows it and trusts it on "yes", then a pass goes.
if [ -n "${DOZ_TEST_SFTP:-}" ]; then
  server=$DOZ_TEST_SFTP
  own=cli-$$
  mkdir -p "$server/exchange/$own/outbox" "$server/exchange/$own/inbox"
  trap 'rm -rf "$dir" "$server/exchange/$own"' EXIT
  : >"$dir/known_hosts"
  printf '\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\orbit32\\ravirora]\n"ExchangeAddress"="%s"\n"ExchangeUser"="%s"\n"ExchangeKeyFile"="%s"\n"ExchangeKnownHosts"="%s"\n"ExchangeOutbox"="%s"\n"ExchangeInbox"="%s"\n' \
    "$(cat "$server/address")" "$(cat "$server/user")" "$server/client_key" "$dir/known_hosts" "$own/outbox" "$own/inbox" \
    >>"$DOZ_MACHINE_REGISTRY"
  "$doz" --quote 10052 --answer R --answer Yes send quote </dev/null >/dev/null 2>&1 || true
  cp "$dir/demo/inbox/request_CMI-2026-510077.xml" "$server/exchange/$own/inbox/"
  fingerprint=$(ssh-keygen -lf "$server/host_key.pub" | awk '{print $2}')
  set +e
  out=$("$agent" 2>&1); status=$?
  set -e
  [ "$status" -eq 2 ] || fail "exit $status for an unknown host key: $out"
  grep -q "$fingerprint" <<<"$out" && grep -q 'ravirora --trust-host' <<<"$out" || fail "no fingerprint or advice: $out"
  echo no | "$agent" --trust-host >/dev/null && fail "trusted on no"
  [ ! -s "$dir/known_hosts" ] || fail "written on no"
  out=$(echo yes | "$agent" --trust-host) || fail "--trust-host: $out"
  grep -q "$fingerprint" <<<"$out" || fail "--trust-host did not show the fingerprint: $out"
  out=$("$agent" 2>&1) || fail "the pass after trusting: $out"
  [ -f "$home/unread/request_CMI-2026-510077.xml" ] || fail "nothing came over SFTP: $out"
elif [ -n "${DOZ_REQUIRE_SFTP:-}" ]; then
  fail "DOZ_REQUIRE_SFTP is set but there is no DOZ_TEST_SFTP server"
fi
echo "transfer_cli: ok"
