#!/usr/bin/env bash
# Installs what is missing, builds the program, the library and the simulator
# (nothing else), and starts VeskTarvo ready to read a simulated scale:
# scale-sim serves an alibi memory of a few thousand records on a
# pseudo-terminal, at the real line rate of 115200 baud, and VeskTarvo starts
# with settings and a record archive of its own (the user's stored settings
# and archive are not touched) pointing at that line. Press "Odczytaj": the
# first read takes about 40 seconds for 5,000 records, with its progress, the
# time left and the stop button. The scale weighs 10 more times every 15
# seconds; press "Odczytaj" again: the second read is incremental, it fetches
# only the new records and the one it checks against the archive, in well
# under a second (the status bar says "Odczyt przyrostowy: nowe 10, z
# archiwum ..."). The window starts under the Polish locale (dates, decimal
# commas) when the machine has it. Closing the window stops the simulator.
#   scripts/run-demo.sh [--fast] [number of records]   (BUILD_DIR: default build/plain)
#   --fast   the scale answers as fast as the pseudo-terminal carries it
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-common.sh
pace=(--pace)
if [ "${1:-}" = "--fast" ]; then
  pace=()
  shift
fi
records=${1:-5000}

demo_build_targets VeskTarvo QELScale scale-sim

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to show the window on; scripts/screenshot.sh reads a scale under Xvfb." >&2
  exit 1
fi

demo_make_work vesktarvo-demo
link="$demo_work/ttyScale"
demo_start_scale ttyScale --records "$records" --seed 1 --grow 10 "${pace[@]}"
sim_pid=$demo_scale_pid
echo "scale-sim (pid $sim_pid) serves $records records on $link${pace:+ at the real line rate}"

# New weighings on top of the memory, as a scale in use makes them.
(
  while sleep 15; do
    kill -USR1 "$sim_pid" 2>/dev/null || exit 0
  done
) &
demo_track $!

demo_write_settings "$link"
XDG_CONFIG_HOME="$demo_work/config" XDG_DATA_HOME="$demo_work/data" demo_polish_locale \
  "$demo_build/bin/VeskTarvo"
