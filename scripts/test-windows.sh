# The Windows stage of scripts/test.sh (sourced after scripts/build-config.sh):
#
#   build_windows_stage   # Qt for mingw, then one cross build of QELScale.dll,
#                         # VeskTarvo.exe, qelscale.exe and the tests
#   run_windows_tests     # one wine session: the library's tests, then the
#                         # program's tests and its bundle
#
# Cheap enough for CI: one cross build (the windows-program preset, a unity
# build) serves both test runs, so the library is compiled for Windows once;
# what only Qt or portable code decides is left to the Linux run (see the
# test lists); wineboot and the wine server start once; the tests, which
# mostly wait on their peers, run two per core. Each step prints its seconds,
# so a slow one shows in CI's log.

windows_ctest_jobs=$((jobs * 2))

# windows_step NAME COMMAND...: runs the command, says how long it took.
windows_step() {
  local name=$1 started=$SECONDS status
  shift
  "$@"
  status=$?
  echo "windows: $name: $((SECONDS - started)) s"
  return "$status"
}

# Unpacks the shared archive, or builds Qt once per machine.
windows_qt() {
  scripts/qt-mingw.sh >/dev/null
}

build_windows_stage() {
  echo "=== windows build"
  # Building Qt from source alone would take CI past its time: there the stage
  # needs the shared archive (or a Qt built before), and says so when it is
  # missing.
  if [ "${CI:-}" = true ] && ! scripts/qt-mingw.sh --check >/dev/null; then
    echo "windows: SKIPPED: no Qt for mingw-w64; scripts/qt-mingw.sh builds it in about 16 min"
    return 1
  fi
  windows_step "Qt for mingw" windows_qt || { failed+=("windows Qt"); return 1; }
  windows_step "cross build" build_windows_program || { failed+=("windows build"); return 1; }
}

# Runs against the plain build's simulator and peer broker; fails when any
# part fails, and leaves no wine server behind.
run_windows_tests() {
  local status=0
  source scripts/wine-session.sh
  windows_step "wine session" wine_session_start "$windows_program_build_dir/wine" \
    "$plain_build_dir" || return 1
  trap wine_session_stop EXIT
  echo "=== windows library tests"
  windows_step "library tests" ctest --preset windows-program-library -j"$windows_ctest_jobs" ||
    status=1
  echo "=== windows program tests"
  windows_step "program tests and bundle" ctest --preset windows-program \
    -j"$windows_ctest_jobs" || status=1
  wine_session_stop
  trap - EXIT
  return "$status"
}
