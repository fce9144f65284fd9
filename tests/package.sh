#!/usr/bin/env bash
# The Debian package end to end: made from this build tree (or DOZ_PACKAGE, a .deb made
# by scripts/package), unpacked into a scratch root without root, its files in place,
# and the unpacked doz making a demo installation and sending a quote from it.
set -euo pipefail
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=${DOZ_PACKAGE:-}
if [ -z "$deb" ]; then
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$dir/out" >"$dir/cpack.log" 2>&1 ||
    { cat "$dir/cpack.log" >&2; fail "cpack"; }
  deb=$(echo "$dir"/out/doz_*.deb)
fi
[ -f "$deb" ] || fail "no package: $deb"

info=$(dpkg-deb -f "$deb" Package Depends Recommends)
grep -qx 'Package: doz' <<<"$info" || fail "package name: $info"
# Found by dpkg-shlibdeps from the programs, and the ones they need without linking.
for dep in libodbc2 libqt6widgets6 libzip fonts-dejavu-core; do
  grep -q "^Depends:.*$dep" <<<"$info" || fail "Depends lacks $dep: $info"
done
grep -q '^Recommends:.*odbc-postgresql' <<<"$info" || fail "Recommends: $info"

root=$dir/root
dpkg -x "$deb" "$root"
for f in bin/doz bin/doz-desk bin/ravirora bin/doz-insurer share/applications/doz-desk.desktop \
         share/doc/doz/README.md \
         share/doz/schema/sqlite.sql share/doz/dtd/QML_Quote_2.03.dtd share/doz/reports/r250.mustache \
         share/doz/demo/demo.sql; do
  [ -f "$root/usr/$f" ] || fail "missing /usr/$f"
done
for p in doz doz-desk ravirora doz-insurer; do [ -x "$root/usr/bin/$p" ] || fail "$p not executable"; done
grep -qx 'Exec=doz-desk' "$root/usr/share/applications/doz-desk.desktop" || fail "desktop entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/doz-desk.desktop" || fail "desktop entry invalid"
fi
extra=$(find "$root" -name 'test_*' -o -name '*_bench')
[ -z "$extra" ] || fail "tests or benchmarks packed: $extra"

# Run from anywhere but the build tree, as an installed program is.
doz=$root/usr/bin/doz
cd "$dir"
eval "$("$doz" demo "$dir/demo" 2>/dev/null)"
[ "$DOZ_MACHINE_REGISTRY" = "$dir/demo/machine.reg" ] || fail "export lines"
"$doz" --quote 10051 --answer R send quote </dev/null >/dev/null || fail "send quote"
[ -f "$dir/demo/orbdoc/unsent/R77_10051_001.zip" ] || fail "no package in the outbox"
listing=$(unzip -l "$dir/demo/orbdoc/unsent/R77_10051_001.zip")
grep -q '10051_001\.xml' <<<"$listing" || fail "the zip lacks the message: $listing"
# The agent the send menu starts is the installed one, and carries the package out; the
# installed insurer answers it from the demo's folder exchange, with its own DTDs.
[ "$(readlink "$dir/demo/orbit32/ravirora")" = "$root/usr/bin/ravirora" ] || fail "the demo's agent link"
"$dir/demo/orbit32/ravirora" </dev/null >/dev/null || fail "the agent's pass"
[ -f "$dir/demo/exchange/outbox/R77_10051_001.zip" ] || fail "the agent did not carry the package"
"$root/usr/bin/doz-insurer" --exchange "$dir/demo/exchange" --state "$dir/insurer" </dev/null >/dev/null \
  || fail "doz-insurer pass"
[ -f "$dir/demo/exchange/inbox/10051_002_authorisation.xml" ] || fail "no answer: $(ls "$dir/demo/exchange/inbox")"
[ -z "$(ls "$dir/demo/exchange/outbox")" ] || fail "the answered package stayed in the outbox"

# A shop's own installation from the installed program: settings, folders and its database.
(
  unset DOZ_MACHINE_REGISTRY DOZ_USER_REGISTRY
  eval "$("$doz" init "$dir/shop" --shop-name "Test Panels" --shop-abn 11222333444 </dev/null 2>/dev/null)"
  [ -f "$DOZ_MACHINE_REGISTRY" ] || fail "init printed no settings"
  for d in unread read sent unsent DTD; do [ -d "$dir/shop/orbdoc/$d" ] || fail "init made no $d/"; done
  "$doz" info </dev/null >/dev/null || fail "info on the shop's installation"
) || exit 1
echo "package: ok"
