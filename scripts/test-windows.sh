# The Windows stages of scripts/test.sh (sourced after scripts/build-config.sh,
# inside test.sh, whose `failed` list and run_ctest they use):
#
#   run_windows_library   # cross-builds QELScale.dll, VeskTarvo.exe, qelscale.exe
#                         # and the tests for Windows, starts one wine session,
#                         # runs the library's tests under wine
#   run_windows_program   # the program's tests and its bundle under wine, in the
#                         # same session; ends the session
#
# Cheap enough for CI: one cross build (the windows-program preset, a unity
# build) serves both stages, so the library is compiled for Windows once;
# what only Qt or portable code decides is left to the Linux run (see the
# test lists); wineboot and the wine server start once for both stages;
# the tests, which mostly wait on their peers, run two per core.
# Each step prints its seconds, so a slow one shows in CI's log.

windows_ctest_jobs=$((jobs * 2))
windows_session_running=0

# windows_step NAME COMMAND...: runs the command, says how long it took.
windows_step() {
  local name=$1 started=$SECONDS status
  shift
  "$@"
  status=$?
  echo "windows: $name: $((SECONDS - started)) s"
  return "$status"
}

windows_session_begin() {
  ((windows_session_running)) && return 0
  source scripts/wine-session.sh
  wine_session_start "$windows_program_build_dir/wine" "$plain_build_dir" || return 1
  windows_session_running=1
  # A stage that fails half-way still leaves no wine server behind.
  trap windows_session_end EXIT
}

windows_session_end() {
  ((windows_session_running)) || return 0
  wine_session_stop
  windows_session_running=0
  trap - EXIT
}

# Unpacks the shared archive, or builds Qt once per machine.
windows_qt() {
  scripts/qt-mingw.sh >/dev/null
}

run_windows_library() {
  echo "=== windows library"
  windows_step "Qt for mingw" windows_qt || { failed+=("windows Qt"); return; }
  windows_step "cross build" build_windows_program || { failed+=("windows build"); return; }
  windows_step "wine session" windows_session_begin || { failed+=("wine session"); return; }
  windows_step "library tests" run_windows_ctest "windows library" windows-program-library
}

run_windows_program() {
  echo "=== windows program"
  if [ ! -f "$windows_program_build_dir/bin/VeskTarvo.exe" ]; then
    failed+=("windows program (no build: run_windows_library builds it)")
    return
  fi
  windows_step "wine session" windows_session_begin || { failed+=("wine session"); return; }
  windows_step "program tests and bundle" run_windows_ctest "windows program" windows-program
  windows_session_end
}

run_windows_ctest() {  # name, preset
  echo "=== $1 tests"
  ctest --preset "$2" -j"$windows_ctest_jobs" || failed+=("$1")
}
