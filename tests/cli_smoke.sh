#!/usr/bin/env bash
# The command-line host end to end: a demo installation, the entry run on it, and
# the failure path when the job database is missing.
set -euo pipefail
doz=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

eval "$("$doz" demo "$dir/demo" 2>/dev/null)"
[ "$DOZ_MACHINE_REGISTRY" = "$dir/demo/machine.reg" ] || fail "export lines"
"$doz" demo "$dir/demo" >/dev/null 2>&1 && fail "a second demo over the first was allowed"

out=$("$doz" --quote 10052 --repairer-abn "12 345 678 901 234" info </dev/null)
grep -qx 'CurrentQuoteNo:   10052' <<<"$out" || fail "quote number: $out"
grep -qx 'RepairerABN:      12345678901' <<<"$out" || fail "business number rule: $out"
grep -qx 'CarMake:          MAZDA' <<<"$out" || fail "vehicle filled from the job database: $out"
grep -qx "ZipPath:          $dir/demo/orbzip/" <<<"$out" || fail "zip folder: $out"

# One send from a script: sent and recorded gives 0, a cancelled send 1.
"$doz" --quote 10051 --answer R send quote </dev/null >/dev/null || fail "send quote"
[ -f "$dir/demo/orbdoc/unsent/R77_10051_001.zip" ] || fail "no package in the outbox"
[ -f "$dir/demo/orbdoc/sent/10051_001.xml" ] || fail "no message under its final name"
rc=0; "$doz" --quote 10052 --answer "" send decline </dev/null >/dev/null || rc=$?
[ $rc -eq 1 ] || fail "a cancelled send gives $rc"
rc=0; "$doz" --quote 10051 send bogus </dev/null >/dev/null 2>&1 || rc=$?
[ $rc -eq 2 ] || fail "an unknown send choice gives $rc"

# A received message loaded from unread/ and filed in read/.
printf '<!DOCTYPE QML_TotalLoss SYSTEM "../DTD/QML_TotalLoss_2.03.dtd">\r\n<QML_TotalLoss>\r\n<Version><TimeStamp>20261210 09:30</TimeStamp></Version>\r\n<MessageNo>2</MessageNo>\r\n<Header><RepairerID>R77</RepairerID><QuoteNo>10052</QuoteNo></Header>\r\n</QML_TotalLoss>\r\n' \
  >"$dir/demo/orbdoc/unread/in.xml"
"$doz" load in.xml </dev/null >/dev/null || fail "load"
[ -f "$dir/demo/orbdoc/read/10052_002.xml" ] || fail "the loaded message is not filed in read/"
rc=0; "$doz" load in.xml </dev/null >/dev/null 2>&1 || rc=$?
[ $rc -ne 0 ] || fail "a missing file loaded"

# An authorisation: loaded, its adjustment report written as HTML and PDF, and the
# same report written again from read/ without changing the job.
printf '<!DOCTYPE QML_Quote SYSTEM "../DTD/QML_Quote_2.03.dtd">\r\n<QML_Quote><Version><TimeStamp>20261211 10:00</TimeStamp></Version><MessageNo>3</MessageNo><Header><RepairerID>R77</RepairerID><QuoteNo>10052</QuoteNo><AssessorName>J Citizen</AssessorName></Header><QuoteStatus Value="Authorised"/><QuoteDetails><EstimatedStartDate>20261214</EstimatedStartDate><EstimatedEndDate>20261218</EstimatedEndDate></QuoteDetails><QuoteItems><QuoteItem><ItemNo>1</ItemNo><Changed/><Part><PartValue>500</PartValue></Part></QuoteItem></QuoteItems><Totals><GrandTotalExGST>1500.00</GrandTotalExGST></Totals></QML_Quote>\r\n' \
  >"$dir/demo/orbdoc/unread/auth.xml"
out=$("$doz" --report-dir "$dir/reports" load auth.xml </dev/null) || fail "load authorisation: $out"
[ -f "$dir/demo/orbdoc/read/10052_003.xml" ] || fail "the authorisation is not filed in read/"
ls "$dir"/reports/r250*.html "$dir"/reports/r250*.pdf >/dev/null 2>&1 || fail "no adjustment report: $out"
grep -q "500.00" "$dir"/reports/r250*.html || fail "the report lacks the new price"
rm -rf "$dir/reports"
"$doz" --report-dir "$dir/reports" reprint 10052_003.xml </dev/null >/dev/null || fail "reprint"
ls "$dir"/reports/r250*.pdf >/dev/null 2>&1 || fail "no reprinted report"
[ -f "$dir/demo/orbdoc/read/10052_003.xml" ] || fail "the reprinted message moved"
rc=0; "$doz" reprint 10052_002.xml </dev/null >/dev/null 2>&1 || rc=$?
[ $rc -eq 1 ] || fail "a message without a report reprinted with status $rc"

# The demo inbox's request for quote becomes the next job, and its report reprints.
cp "$dir/demo/inbox/request_CMI-2026-510077.xml" "$dir/demo/orbdoc/unread/"
"$doz" --report-dir "$dir/reports" load request_CMI-2026-510077.xml </dev/null >/dev/null || fail "load request"
[ -f "$dir/demo/orbdoc/read/10056_000.xml" ] || fail "the request is not filed under its new job"
"$doz" --report-dir "$dir/reports" reprint 10056_000.xml </dev/null >/dev/null || fail "reprint request"
[ "$(ls "$dir"/reports/r240*.pdf | wc -l)" -ge 1 ] || fail "no quote request report"

# The browser and the tools at the command line.
out=$("$doz" inbox read --filter 10056 </dev/null) || fail "inbox"
grep -q "10056_000.xml" <<<"$out" || fail "inbox read --filter: $out"
out=$("$doz" inbox read </dev/null 2>/dev/null) || true
grep -q "10056_000.xml" <<<"$out" && fail "the read folder listed without a filter"
"$doz" view --folder read 10056_000.xml </dev/null | grep -q "<QML_RequestForQuote>" || fail "view"
# A truncated file is shown as its own text under its first error, never as the
# message read before it.
unread=$dir/demo/orbdoc/unread
printf '<!DOCTYPE QML_JobCancelled SYSTEM "../DTD/QML_JobCancelled_2.03.dtd">\r\n<QML_JobCancelled>\r\n<Version><TimeStamp>20261210 09:30</TimeStamp></Version>\r\n<MessageNo>1</MessageNo>\r\n<Header><RepairerID>R77</RepairerID><QuoteNo>99999</QuoteNo></Header>\r\n</QML_JobCancelled>\r\n' \
  >"$unread/jobcancelled_99999.xml"
printf '<!DOCTYPE QML_Quote SYSTEM "../DTD/QML_Quote_2.03.dtd">\r\n<QML_Quote>\r\n<Version><TimeStamp>2026121' \
  >"$unread/broken_10051.xml"
out=$("$doz" view broken_10051.xml </dev/null) || fail "view of a truncated file: $out"
grep -q "QML_JobCancelled" <<<"$out" && fail "view showed another message: $out"
[ "$(head -1 <<<"$out" | tr -d '\r')" = "[broken_10051.xml]" ] || fail "view caption: $out"
[ "$(sed -n 2p <<<"$out" | tr -d '\r')" = "XML file has errors" ] || fail "no error above the text: $out"
grep -q "^Error Message: ." <<<"$out" || fail "no parser error: $out"
[[ "$out" == *"$(cat "$unread/broken_10051.xml")" ]] || fail "not the file's own text at the end: $out"
rm "$unread/jobcancelled_99999.xml" "$unread/broken_10051.xml"
pw=$(( ($(date +%s) - $(date -d 2000-01-01 +%s)) / 86400 + 1357913 ))
"$doz" --quote 10052 --answer "$pw" utilities --msgno 009 </dev/null >/dev/null || fail "utilities"
[ "$(sqlite3 "$dir/demo/orbit32/job.db" "SELECT msgno FROM quote1 WHERE qtnno = '10052'")" = "009" ] ||
  fail "utilities did not save the message number"
rc=0; "$doz" --quote 10052 --answer "$pw" utilities --msgno abc </dev/null >/dev/null || rc=$?
[ $rc -eq 1 ] || fail "a message number that is not a number gave $rc"
[ "$(sqlite3 "$dir/demo/orbit32/job.db" "SELECT msgno FROM quote1 WHERE qtnno = '10052'")" = "009" ] ||
  fail "utilities saved a message number that is not a number"
rc=0; "$doz" --quote 10052 --answer 1 utilities </dev/null >/dev/null 2>&1 || rc=$?
[ $rc -eq 1 ] || fail "a wrong login gave $rc"
"$doz" --quote 10052 items --all-added </dev/null >/dev/null || fail "items"
[ "$(sqlite3 "$dir/demo/orbit32/job.db" "SELECT COUNT(*) FROM quote2 WHERE qtnno = '10052' AND tosend <> 'A'")" = 0 ] ||
  fail "items --all-added"

# No job database: one message, one log entry, exit status 2.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\orbit32\\frmsplash]\r\n"DefaultPath"="%s/"\r\n"DatabaseName"="missing.db"\r\n' "$dir" >"$dir/m.reg"
set +e
out=$(DOZ_MACHINE_REGISTRY="$dir/m.reg" DOZ_USER_REGISTRY="$dir/u.reg" "$doz" info </dev/null 2>&1)
rc=$?
set -e
[ $rc -eq 2 ] || fail "exit status $rc without a database"
[ "$(grep -c '^\[ERROR\]' <<<"$out")" -eq 1 ] || fail "one message box: $out"
[ "$(grep -c 'Source: orbEcom.eEcom.EcomMenu' "$dir/logerror.log")" -eq 1 ] || fail "one log entry"
[ ! -e "$dir/missing.db" ] || fail "a missing job database was created"
rc=0; "$doz" nosuch >/dev/null 2>&1 || rc=$?
[ $rc -eq 2 ] || fail "usage error status $rc"
echo "1 passed, 0 failed"
