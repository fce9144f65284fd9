#!/usr/bin/env bash
# The desktop host's windows on a real X server with a window manager, on a small
# screen (800x600) and at double scale (1280x1024 shown as 640x512): doz-desk opens
# each window in turn and measures it and its buttons; any outside the available
# screen, outside its window, covered or cut fails. The doubled scale runs once with
# the places saved on the small screen (too large for it now) and once afresh.
set -euo pipefail
doz=$1
desk=$2

if [ "${3:-}" = "--keys-on-display" ]; then
  # A clerk at the keyboard: Enter on a job opens it, Enter on View Messages opens the
  # browser, Enter on the selected message loads it (the request for quote, filed
  # in read/ under its new job).
  openbox >/dev/null 2>&1 &
  wm=$!
  home=$4
  QT_QPA_PLATFORM=xcb "$desk" >/dev/null 2>&1 &
  app=$!
  trap 'kill "$app" "$wm" 2>/dev/null || true' EXIT
  # Waits for the window and gives it the keyboard, however busy the machine is.
  window() {
    local id
    id=$(timeout 30 xdotool search --sync --name "$1" | tail -1) || { echo "FAIL: no window $1" >&2; exit 1; }
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
    sleep 0.5
  }
  window "Repair Shop Jobs"
  xdotool type --delay 50 10051
  sleep 0.5
  xdotool key Tab Return
  window "Vavore Zarezo Dizadareve"
  xdotool key Return
  window "DOZ Messages"
  # Enter on the message asks "OK to load this message now ?", whose default is Yes.
  for _ in $(seq 40); do
    [ -e "$home/read/10056_000.xml" ] && break
    xdotool key Return
    sleep 1
  done
  [ -e "$home/read/10056_000.xml" ] || { echo "FAIL: Enter did not load the selected message" >&2; exit 1; }
  echo "keys: ok"
  exit 0
fi

if [ "${3:-}" = "--on-display" ]; then
  # Inside the X server: the window manager frames the windows, as on a desktop.
  ready=$4
  openbox --startup "touch $ready" >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 200); do [ -e "$ready" ] && break; sleep 0.1; done
  if [ ! -e "$ready" ]; then
    echo "FAIL: the window manager did not start" >&2
    kill "$wm"
    exit 1
  fi
  status=0
  QT_QPA_PLATFORM=xcb "$desk" --check-geometry || status=$?
  kill "$wm" 2>/dev/null || true
  exit "$status"
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
eval "$("$doz" demo "$dir/demo" 2>/dev/null)"
cp "$dir/demo/inbox/"*.xml "$dir/demo/orbdoc/unread/"

run() {  # screen, scale, settings folder, log name
  rm -f "$dir/ready"
  echo "== $4: screen $1, scale $2"
  XDG_CONFIG_HOME=$3 QT_SCALE_FACTOR=$2 xvfb-run -a -s "-screen 0 $1x24" \
    "$0" "$doz" "$desk" --on-display "$dir/ready" >"$dir/$4.log" 2>&1 || {
    cat "$dir/$4.log"
    fail "$4: a window or a button is outside the screen or cut"
  }
  grep -E '^(window|button|geometry)' "$dir/$4.log"
  for w in doz-desk send-menu browser utilities print-preview; do
    grep -q "^window $w .* ok$" "$dir/$4.log" || fail "$4: window $w was not measured"
    grep -q "^button $w/" "$dir/$4.log" || fail "$4: no button of $w was measured"
  done
  grep -q "^button browser/cmdExit .* ok$" "$dir/$4.log" || fail "$4: the browser's Exit"
}

XDG_CONFIG_HOME=$dir/keys xvfb-run -a -s "-screen 0 800x600x24" \
  "$0" "$doz" "$desk" --keys-on-display "$dir/demo/orbdoc" || fail "the keyboard"

run 800x600 1 "$dir/kept" small
grep -q "frmEcomView" "$dir/kept/orbit32/doz.conf" || fail "the browser's place was not kept"
run 1280x1024 2 "$dir/kept" double-kept
run 1280x1024 2 "$dir/fresh" double-fresh
echo "desktop fit: ok"
