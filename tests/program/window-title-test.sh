#!/usr/bin/env bash
# The window's title as the window system holds it, on an X server of its
# own (Xvfb): the caption alone, nothing appended to it.
# Usage: window-title-test.sh VESKTARVO
set -euo pipefail
program=$1
work=$(mktemp -d /tmp/vesktarvo-title-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs on the X server: starts the window, reads the titles of the windows
# named after the program, stops the window by its pid.
cat >"$work/look.sh" <<'LOOK'
#!/usr/bin/env bash
set -u
"$1" -platform xcb >"$2/program.log" 2>&1 &
pid=$!
titles=""
for _ in $(seq 150); do
  titles=$(xwininfo -root -tree 2>/dev/null | grep -o '"QEL Tarvo[^"]*"' | sort -u || true)
  [ -n "$titles" ] && break
  sleep 0.1
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
printf '%s\n' "$titles"
LOOK
chmod +x "$work/look.sh"

titles=$(XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  xvfb-run -a -s "-screen 0 1280x900x24" "$work/look.sh" "$program" "$work")
if [ "$titles" != '"QEL Tarvo v0.4"' ]; then
  echo "FAIL: the window's title is ${titles:-missing}" >&2
  cat "$work/program.log" >&2 || true
  exit 1
fi
echo "title: $titles"
