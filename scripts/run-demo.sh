#!/usr/bin/env bash
# Installs what is missing, builds, and starts VeskTarvo ready to read a
# simulated scale: scale-sim serves an alibi memory of a few thousand records
# on a pseudo-terminal, and VeskTarvo starts with settings and a record
# archive of its own (the user's stored settings and archive are not touched)
# pointing at that line. Press "Odczytaj" to fill the grid. The scale weighs
# 10 more times every 15 seconds; press "Odczytaj" again: the second read is
# incremental, it fetches only the new records and the one it checks against
# the archive (the status bar says "Odczyt przyrostowy: nowe 10, z archiwum
# ..."). Closing the window stops the simulator.
#   scripts/run-demo.sh [number of records]      (BUILD_DIR: default build/plain)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-common.sh
records=${1:-5000}

demo_build_targets

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to show the window on; scripts/screenshot.sh reads a scale under Xvfb." >&2
  exit 1
fi

demo_make_work vesktarvo-demo
link="$demo_work/ttyScale"
demo_start_scale ttyScale --records "$records" --seed 1 --grow 10
sim_pid=$demo_scale_pid
echo "scale-sim (pid $sim_pid) serves $records records on $link"

# New weighings on top of the memory, as a scale in use makes them.
(
  while sleep 15; do
    kill -USR1 "$sim_pid" 2>/dev/null || exit 0
  done
) &
demo_track $!

demo_write_settings "$link"
XDG_CONFIG_HOME="$demo_work/config" XDG_DATA_HOME="$demo_work/data" "$demo_build/bin/VeskTarvo"
