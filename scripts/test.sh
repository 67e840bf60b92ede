#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test: the whole project
# in a plain build, then the library and its tools under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then a short fuzzing run,
# then the program built for Windows, under wine.
# QEL_QUICK=1 runs only the plain build (for a quick local check).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
source scripts/build-config.sh

failed=()

# Every C++ file as .clang-format lays it out.
echo "=== formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror || failed+=("formatting")

# The test presets carry each build's sanitizer options.
run_ctest() {  # name, preset, [prefix command...]
  local name=$1 preset=$2
  shift 2
  echo "=== $name tests"
  # Most tests wait on the line's timeouts rather than compute: one more
  # than the cores keeps them busy.
  "$@" ctest --preset "$preset" -j"$((jobs + 1))" || failed+=("$name")
}

if build_plain; then
  run_ctest plain plain
else
  failed+=("plain build")
fi

# The library for Windows: QELScale.dll and the library's tests, cross-built
# with mingw-w64 and run under wine, with the plain build's simulator and
# peer broker on the Linux side (scripts/wine-session.sh).
run_windows_library() {
  local started=$SECONDS
  echo "=== windows library"
  if ! build_windows; then
    failed+=("windows library build")
    return
  fi
  source scripts/wine-session.sh
  if ! wine_session_start "$windows_build_dir/wine" "$plain_build_dir"; then
    failed+=("wine session")
    return
  fi
  run_ctest "windows library" windows
  wine_session_stop
  echo "windows library stage: $((SECONDS - started)) s"
}

if [ "${QEL_QUICK:-0}" != 1 ]; then
  run_windows_library
fi

if [ "${QEL_QUICK:-0}" != 1 ]; then
  if build_asan; then
    run_ctest "asan+ubsan" asan
    echo "=== fuzzing"
    scripts/fuzz.sh || failed+=("fuzzing")
  else
    failed+=("asan build")
  fi
  if build_tsan; then
    # ThreadSanitizer needs the classic address-space layout on recent kernels;
    # a preset cannot start ctest under setarch, so the script does.
    run_ctest tsan tsan setarch "$(uname -m)" -R
  else
    failed+=("tsan build")
  fi
fi

# The program for Windows under wine, against the plain build's simulator:
# the core and window tests, then the bundle unpacked as a user gets it.
run_windows_program() {
  local started=$SECONDS
  echo "=== windows program"
  if ! build_windows_program; then
    failed+=("windows program build")
    return
  fi
  source scripts/wine-session.sh
  if ! wine_session_start "$windows_program_build_dir/wine" "$plain_build_dir"; then
    failed+=("wine session")
    return
  fi
  run_ctest "windows program" windows-program
  wine_session_stop
  echo "windows program stage: $((SECONDS - started)) s"
}

if [ "${QEL_QUICK:-0}" != 1 ]; then
  run_windows_program
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test runs passed."
