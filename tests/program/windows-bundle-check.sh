#!/bin/sh
# The Windows bundle as a user gets it, under wine: cpack's ZIP unpacked into
# a folder of its own, whose programs find every DLL and plugin they need
# there. Its qelscale.exe reads the simulator over TCP into a CSV file and
# into the record archive (Qt's SQLite plugin), and its VeskTarvo.exe opens
# its window on the offscreen platform and keeps running.
#   windows-bundle-check.sh BUILD_DIR WINE SCALE_SIM
set -u
build=$1 wine=$2 scale_sim=$3
work=$build/bundle-check
sim=
program=

fail() {
  echo "FAIL: $*"
  exit 1
}

stop() {
  for pid in $program $sim; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
}
trap stop EXIT

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G ZIP -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G ZIP"; }
unzip -q "$work"/package/VeskTarvo-*-win64.zip -d "$work" || fail "unzip"
bin=$(echo "$work"/VeskTarvo-*-win64/bin)
[ -f "$bin/VeskTarvo.exe" ] && [ -f "$bin/qelscale.exe" ] && [ -f "$bin/QELScale.dll" ] ||
  fail "the bundle lacks a program: $(ls "$bin")"

"$scale_sim" --tcp 127.0.0.85:0 --records 300 --seed 5 >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 100); do
  grep -q '^ready$' "$work/sim.out" && break
  sleep 0.1
done
endpoint=$(sed -n 's/^tcp //p' "$work/sim.out")
[ -n "$endpoint" ] || fail "scale-sim did not start: $(cat "$work/sim.out")"

# Nothing but the bundle's own folder and Windows' may provide a DLL.
export WINEPATH=
cd "$work" || fail "cd $work"
"$wine" "$bin/qelscale.exe" --tcp "$endpoint" read --format csv --out "Z:$work/records.csv" \
  >"$work/read.out" 2>&1 || { cat "$work/read.out"; fail "qelscale.exe read: exit $?"; }
lines=$(wc -l <"$work/records.csv")
[ "$lines" -eq 301 ] || fail "records.csv has $lines lines, not a header and 300 records"
"$wine" "$bin/qelscale.exe" --tcp "$endpoint" read --archive >"$work/archive.out" 2>&1 ||
  { cat "$work/archive.out"; fail "qelscale.exe read --archive: exit $?"; }
echo "qelscale.exe: 300 records to CSV; the archive: $(cat "$work/archive.out")"

WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1 \
  "$wine" "$bin/VeskTarvo.exe" >"$work/program.out" 2>&1 &
program=$!
sleep 8
kill -0 "$program" 2>/dev/null ||
  { cat "$work/program.out"; fail "VeskTarvo.exe ended by itself"; }
if grep -qiE 'could not (find|load) the qt platform plugin|no qt platform plugin' \
  "$work/program.out"; then
  cat "$work/program.out"
  fail "VeskTarvo.exe misses a Qt plugin"
fi
echo "VeskTarvo.exe: its window is open"
echo "The bundle runs from its own folder."
