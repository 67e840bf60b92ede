#!/usr/bin/env bash
# Runs a test program with a desktop keyring of its own: a private D-Bus
# session (dbus-run-session) with an unlocked GNOME keyring in a throwaway
# home folder, so that nothing reaches the user's own keyring. Exits 77
# (skipped) when Debian's dbus-bin and gnome-keyring are not installed.
#
#   with-keyring.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

if [[ -z "${VESK_KEYRING_SESSION:-}" ]]; then
  for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (packages dbus-bin, gnome-keyring)" >&2
      exit 77
    fi
  done
  VESK_KEYRING_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d /tmp/vesk-keyring.XXXXXX)
keyring_pid=
finish() {
  if [[ -n "$keyring_pid" ]]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap finish EXIT

export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The login keyring is made with this password and left unlocked: no prompt.
printf 'keyring-of-the-test' |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/keyring.log" 2>&1 &
keyring_pid=$!
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'; then
    VESK_TEST_KEYRING=1 "$@"
    exit $?
  fi
  sleep 0.1
done
echo "the keyring did not start:" >&2
cat "$home/keyring.log" >&2
exit 1
