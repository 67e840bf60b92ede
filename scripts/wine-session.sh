# A wine session for running Windows test programs (sourced). It keeps one
# wine prefix per build folder, maps a range of COM ports to links that a
# pseudo-terminal broker points at its terminals, and runs a persistent wine
# server and the broker (tests/wine/broker) for the length of a test run.
#
#   source scripts/wine-session.sh
#   wine_session_start <state folder> <Linux build folder>   # the broker and
#                                                            # scale-sim live there
#   ctest --preset windows ...
#   wine_session_stop
#
# wine_session_start exports WINEPREFIX (and the other WINE* settings) and
# QEL_PEER_BROKER (the broker's address:port), which the Windows tests read.
#
# What wine needs here, learnt the hard way:
# - wine rewrites dosdevices/comN at each start, so ports are mapped through
#   HKLM\Software\Wine\Ports, each COMn to a link <state>/ports/vcom<n>;
#   COM1 is left alone, wine ties it to /dev/ttyS0.
# - A wine server started by a test holds ctest's output pipe open, and so
#   do wine's helper processes (services.exe, winedevice.exe, ...): both are
#   started here first, with their output in a file.
# - wineserver takes a pseudo-terminal as its controlling terminal and dumps
#   its object table on a hang-up: its output goes to a file too.
# - Everything started here is stopped by its pid.

# The COM ports the broker hands out: COM10 and up (COM1 to COM9 may be real
# ports of the machine or wine's own).
qel_wine_first_com=10
qel_wine_com_count=40

wine_session_environment() {
  local state=$1
  export WINEPREFIX="$state/prefix"
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono, no Gecko, no desktop menu entries: nothing to download, nothing
  # to ask, nothing to write outside the prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# The ports' registry file; applied when it differs from the one applied
# last (a new prefix, a moved state folder). It also gives wine its null
# display driver: with no X display wine otherwise fails to create a window
# now and then, even the hidden one behind a Qt program's event loop.
wine_session_map_ports() {
  local state=$1 reg="$1/ports.reg" n
  {
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
    for ((n = qel_wine_first_com; n < qel_wine_first_com + qel_wine_com_count; n++)); do
      printf '"COM%d"="%s/ports/vcom%d"\n' "$n" "$state" "$n"
    done
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\n"Graphics"="null"\n'
  } >"$reg.new"
  if cmp -s "$reg.new" "$reg"; then
    rm -f "$reg.new"
    return 0
  fi
  wine regedit /S "$reg.new" >>"$state/wine.log" 2>&1 || return 1
  mv "$reg.new" "$reg"
}

wine_session_start() {
  local state linux_build=$2
  mkdir -p "$1/ports" || return 1
  state=$(cd "$1" && pwd)
  wine_session_environment "$state"
  local log="$state/wine.log"
  : >"$log"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: making the prefix $WINEPREFIX"
    wineboot --init >>"$log" 2>&1 || { cat "$log"; return 1; }
  fi
  wine_session_map_ports "$state" || { cat "$log"; return 1; }
  # A server from the set-up above ends by itself; the ports take effect at
  # the next start.
  wineserver -w >>"$log" 2>&1
  wineserver -f -p >>"$log" 2>&1 &
  QEL_WINESERVER_PID=$!
  # The helper processes start with the first program, with output to the log.
  wineboot >>"$log" 2>&1
  if ! kill -0 "$QEL_WINESERVER_PID" 2>/dev/null; then
    echo "wine: the server did not start (another one runs on $WINEPREFIX?):"
    cat "$log"
    return 1
  fi
  # Emptied here: the broker's own redirection may come after the first look
  # below, which would then read the last session's address.
  : >"$state/broker.out"
  "$linux_build/bin/peer-broker" --ports "$state/ports" --address 127.0.0.90 \
    --first-com "$qel_wine_first_com" --coms "$qel_wine_com_count" \
    --scale-sim "$linux_build/bin/scale-sim" --wine "$(command -v wine)" \
    >"$state/broker.out" 2>"$state/broker.log" &
  QEL_BROKER_PID=$!
  local waited
  for ((waited = 0; waited < 100; waited++)); do
    grep -q '^ready$' "$state/broker.out" 2>/dev/null && break
    kill -0 "$QEL_BROKER_PID" 2>/dev/null || break
    sleep 0.1
  done
  QEL_PEER_BROKER=$(sed -n 's/^broker //p' "$state/broker.out")
  if [ -z "$QEL_PEER_BROKER" ]; then
    echo "wine: the peer broker did not start:"
    cat "$state/broker.log"
    wine_session_stop
    return 1
  fi
  export QEL_PEER_BROKER
}

# Stops the broker, then the session's wine processes and its server. Wine's
# helper processes (services.exe, winedevice.exe, plugplay.exe, rpcss.exe...)
# outlive a server stopped by a signal, holding whatever descriptors they
# were started with: the server ends them first (wineserver -k, which reaches
# only this prefix's processes), and any left after that are ours by their
# prefix and stopped by pid.
wine_session_stop() {
  local pid
  if [ -n "${QEL_WINESERVER_PID:-}" ] && kill -0 "$QEL_WINESERVER_PID" 2>/dev/null; then
    timeout 20 wineserver -k >/dev/null 2>&1
  fi
  for pid in ${QEL_BROKER_PID:-} ${QEL_WINESERVER_PID:-} $(wine_session_processes); do
    kill "$pid" 2>/dev/null || continue
    local waited
    for ((waited = 0; waited < 50; waited++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  QEL_BROKER_PID=
  QEL_WINESERVER_PID=
}

# The pids of wine programs still running on this session's prefix.
wine_session_processes() {
  local entry exe
  [ -n "${WINEPREFIX:-}" ] || return 0
  for entry in /proc/[0-9]*; do
    exe=$(readlink "$entry/exe" 2>/dev/null) || continue
    case "$exe" in
      */wine/wine64 | */wine/wine64-preloader | */wine/wine | */wine/wine-preloader) ;;
      *) continue ;;
    esac
    tr '\0' '\n' <"$entry/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      echo "${entry#/proc/}"
  done
}
