# What the demo and the screenshot script share (sourced): the RelWithDebInfo
# build, a work folder that goes with the script, simulated scales on
# pseudo-terminals, and the program's settings pointing at one of them.
# Everything started here is stopped by its pid when the script exits.

demo_build=${BUILD_DIR:-build/plain}

# demo_build_targets [targets...]: sets up and builds (everything without
# targets).
demo_build_targets() {
  scripts/setup.sh
  cmake -S . -B "$demo_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  if (($#)); then
    cmake --build "$demo_build" --target "$@"
  else
    cmake --build "$demo_build"
  fi
}

demo_pids=()
demo_work=""

# demo_make_work PREFIX: a fresh work folder in $demo_work, removed on exit
# together with every process demo_track was given.
demo_make_work() {
  demo_work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap demo_cleanup EXIT
}

demo_track() {
  demo_pids+=("$1")
}

demo_cleanup() {
  local pid
  for pid in "${demo_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      wait "$pid" 2>/dev/null || true
    fi
  done
  [ -z "$demo_work" ] || rm -rf "$demo_work"
}

# demo_start_scale NAME ARGS...: a simulated scale on a pseudo-terminal
# linked at $demo_work/NAME, ready when this returns; its pid is in
# $demo_scale_pid.
demo_start_scale() {
  local name=$1
  shift
  "$demo_build/bin/scale-sim" --pty --link "$demo_work/$name" "$@" >"$demo_work/$name.out" &
  demo_scale_pid=$!
  demo_track "$demo_scale_pid"
  for _ in $(seq 100); do
    grep -q '^ready$' "$demo_work/$name.out" 2>/dev/null && return 0
    kill -0 "$demo_scale_pid" 2>/dev/null || { echo "scale-sim did not start" >&2; exit 1; }
    sleep 0.1
  done
  echo "scale-sim did not get ready" >&2
  exit 1
}

# demo_write_settings PORT: the program's settings under
# $demo_work/config, as a save of its settings panel would leave them.
demo_write_settings() {
  mkdir -p "$demo_work/config/VESK"
  cat >"$demo_work/config/VESK/Tarvo.conf" <<CONF
[General]
COM_baudrate=9600
COM_bits=8
COM_parity=None
COM_port=$1
Last%20Used=COM
CONF
}

# demo_polish_locale COMMAND...: runs the command under the Polish locale when
# the machine has it (the program's dates and numbers follow the user's
# locale), under the user's own otherwise.
demo_polish_locale() {
  if locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
    LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 "$@"
  else
    echo "The locale pl_PL.UTF-8 is missing: dates and numbers follow ${LC_ALL:-${LANG:-C}}." >&2
    "$@"
  fi
}
