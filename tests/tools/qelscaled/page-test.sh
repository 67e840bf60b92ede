#!/usr/bin/env bash
# The service's page in Debian's Chromium, headless, driven by puppeteer-core
# (installed from npm into the build tree on the first run): the page shows
# the simulated scale's weight, and its tare button reaches the scale.
# Usage: page-test.sh QELSCALED SCALE_SIM WORK_DIR
# Exits 77 (skipped) without chromium or npm.
set -uo pipefail
qelscaled=$1 sim=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
chromium=$(command -v chromium || true)
if [[ -z "$chromium" || -z "$(command -v npm)" ]]; then
  echo "SKIP: chromium or npm is not installed (scripts/setup.sh installs them)"
  exit 77
fi
mkdir -p "$work/node"
if [[ ! -d "$work/node/node_modules/puppeteer-core" ]]; then
  (cd "$work/node" && npm install --silent --no-audit --no-fund puppeteer-core@25 >npm.log 2>&1) ||
    { cat "$work/node/npm.log"; echo "FAIL: npm install puppeteer-core"; exit 1; }
fi
cp "$here/page-test.mjs" "$work/node/"
run=$(mktemp -d /tmp/qelscaled-page-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$run"
}
trap cleanup EXIT

"$sim" --link "$run/tty" --weight 2.5 --trace >"$run/sim.out" 2>"$run/sim.trace" &
pids+=($!)
for _ in $(seq 50); do grep -q '^ready' "$run/sim.out" 2>/dev/null && break; sleep 0.1; done
"$qelscaled" --port "$run/tty" --listen 127.0.0.1:0 --archive "sqlite:$run/archive.sqlite" \
  2>"$run/service.log" &
pids+=($!)
for _ in $(seq 100); do grep -q 'scale scale: ready' "$run/service.log" && break; sleep 0.1; done
url=$(grep -o 'http://[0-9.:]*/' "$run/service.log" | head -n 1)
[[ -n "$url" ]] || { cat "$run/service.log"; echo "FAIL: the service did not start"; exit 1; }

(cd "$work/node" && timeout 90 node page-test.mjs "$chromium" "$url" "$run/profile") ||
  { cat "$run/service.log"; echo "FAIL: the page test"; exit 1; }
grep -qF 'ST\r\n' "$run/sim.trace" ||
  { echo "FAIL: the tare did not reach the scale"; exit 1; }
echo "the tare reached the simulated scale"
