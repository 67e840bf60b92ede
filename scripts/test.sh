#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test: the whole project
# in a plain build, then the library and the program built for Windows, under
# wine, then the library and its tools under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then a short fuzzing run.
# QEL_QUICK=1 runs only the plain build (for a quick local check).
#
# Builds keep the processor busy while test runs mostly wait on the line's
# timeouts, so each build's tests run while the next build compiles. The
# builds run at the lowest priority, which leaves the tests the processor
# whenever they want it and so their timing as on an idle machine. Test runs
# take turns: they share loopback addresses and the modules' fixed port.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
source scripts/build-config.sh
build_priority="nice -n 19"

failed=()
runs=$(mktemp -d)
run_names=()
run_pids=()
trap 'kill "${run_pids[@]}" 2>/dev/null; rm -rf "$runs"' EXIT

# Every C++ file as .clang-format lays it out.
echo "=== formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror || failed+=("formatting")

# start_run NAME COMMAND...: runs COMMAND in the background once no other run
# is going, its output kept for the end.
start_run() {
  local name=$1
  shift
  (
    flock 9
    started=$SECONDS
    # Nothing the run starts holds the turn: a process left behind would
    # otherwise keep every later run waiting.
    "$@" >"$runs/${#run_names[@]}.log" 2>&1 9>&- || touch "$runs/${#run_names[@]}.failed"
    echo "($name: $((SECONDS - started)) s)" >>"$runs/${#run_names[@]}.log"
  ) 9>"$runs/turn" &
  run_names+=("$name")
  run_pids+=("$!")
}

# The test presets carry each build's sanitizer options.
ctest_preset() {  # preset, [prefix command...]
  local preset=$1
  shift
  # Most tests wait on the line's timeouts rather than compute: one more
  # than the cores keeps them busy.
  "$@" ctest --preset "$preset" -j"$((jobs + 1))"
}

if build_plain; then
  start_run "plain tests" ctest_preset plain
else
  failed+=("plain build")
fi

# The library and the program for Windows, cross-built with mingw-w64 and
# run under wine against the plain build's simulator and peer broker
# (QEL_WINDOWS=0 leaves them out).
source scripts/test-windows.sh
if [ "${QEL_QUICK:-0}" != 1 ] && [ "${QEL_WINDOWS:-1}" != 0 ] && build_windows_stage; then
  start_run "windows tests" run_windows_tests
fi

if [ "${QEL_QUICK:-0}" != 1 ]; then
  if build_asan; then
    start_run "asan+ubsan tests" ctest_preset asan
    start_run "fuzzing" scripts/fuzz.sh
  else
    failed+=("asan build")
  fi
  if build_tsan; then
    # ThreadSanitizer needs the classic address-space layout on recent kernels;
    # a preset cannot start ctest under setarch, so the script does.
    start_run "tsan tests" ctest_preset tsan setarch "$(uname -m)" -R
  else
    failed+=("tsan build")
  fi
fi

for i in "${!run_names[@]}"; do
  wait "${run_pids[$i]}"
  echo "=== ${run_names[$i]}"
  cat "$runs/$i.log"
  [ ! -e "$runs/$i.failed" ] || failed+=("${run_names[$i]}")
done
run_pids=()

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test runs passed."
