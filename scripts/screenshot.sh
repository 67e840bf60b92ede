#!/usr/bin/env bash
# Builds, then under Xvfb starts VeskTarvo against a simulated scale, reads its
# alibi memory and saves pictures of the window after the read:
#   <folder>/vesktarvo-after-read.png     as the window opens, grid filled
#   <folder>/vesktarvo-settings.png       the same with the settings panel shown
#   <folder>/vesktarvo-after-read-en.png  both again after a switch to English
#   <folder>/vesktarvo-settings-en.png
#   <folder>/vesktarvo-during-read.png    a read of a large memory at the real line
#                                         rate: the stop button and the time left
#   scripts/screenshot.sh [folder]        (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-common.sh
out=$(realpath -m "${1:-build/screenshots}")

demo_build_targets VeskTarvo vesktarvo-screenshot scale-sim QELScale
mkdir -p "$out"

demo_make_work vesktarvo-shot
link="$demo_work/ttyScale"
demo_start_scale ttyScale --records 3000 --seed 1
demo_start_scale ttyPaced --records 100000 --seed 2 --pace
demo_write_settings "$link"

# A Polish desktop, as the program's own texts are.
XDG_CONFIG_HOME="$demo_work/config" XDG_DATA_HOME="$demo_work/data" QT_QPA_PLATFORM=xcb \
  demo_polish_locale xvfb-run -a -s "-screen 0 1280x900x24" \
  "$demo_build/bin/vesktarvo-screenshot" "$out" "$demo_work/ttyPaced"
