#!/usr/bin/env bash
# Builds the .deb from the already built tree and checks what it holds and
# that its dependencies were read from the binaries.
# Usage: deb-test.sh BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
build=$1 version=$2 source=$3
work=$(mktemp -d /tmp/qelscale-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/VeskTarvo ./usr/bin/qelscale ./usr/bin/scale-sim ./usr/lib/libQELScale.so.1.0.0 \
            ./usr/include/QELScale.h ./usr/lib/cmake/QELScale/QELScaleConfig.cmake \
            ./usr/lib/pkgconfig/qelscale.pc ./usr/share/applications/vesktarvo.desktop \
            ./usr/share/man/man1/qelscale.1.gz ./usr/bin/qelscaled ./usr/share/man/man1/qelscaled.1.gz \
            ./usr/lib/systemd/system/qelscaled.service ./usr/share/doc/qelscaled/qelscaled.conf; do
  grep -q " $path\( \|$\)" <<<"$contents" || { echo "$contents"; fail "$path is not in the package"; }
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6widgets6 libqt6printsupport6 qt6-translations-l10n; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# Unpacked anywhere, the packaged programs find the packaged library.
dpkg-deb -x "$deb" "$work/unpacked"
answer=$(env -u LD_LIBRARY_PATH "$work/unpacked/usr/bin/qelscale" --version) ||
  fail "the packaged qelscale does not start"
[ "$answer" = "qelscale $version" ] || fail "the packaged qelscale said '$answer'"
# The README's install line, as it stands, with sudo and as root where there
# is none; apt only simulates the installation. Each case gets a PATH of its
# own: the system's commands without sudo, and a sudo that notes its use.
line=$(grep -E '^ +.*apt install .*\.deb' "$source/README.md" | sed 's/^ *//') ||
  fail "the README has no install line"
mkdir -p "$work/tree/build/release" "$work/with-sudo" "$work/no-sudo"
cp "$deb" "$work/tree/build/release/"
IFS=: read -ra system_path <<<"$PATH"
for folder in "${system_path[@]}"; do
  for command in "$folder"/*; do
    name=$(basename "$command")
    [ "$name" != sudo ] && [ -x "$command" ] && [ ! -e "$work/no-sudo/$name" ] &&
      ln -s "$command" "$work/no-sudo/$name"
  done
done
cat >"$work/with-sudo/sudo" <<'SUDO'
#!/bin/sh
echo sudo >"$(dirname "$0")/used"
exec "$@"
SUDO
chmod +x "$work/with-sudo/sudo"
simulated=${line/apt install/apt install --simulate}
for case in no-sudo with-sudo; do
  case_path=$work/no-sudo
  [ "$case" = with-sudo ] && case_path=$work/with-sudo:$work/no-sudo
  (cd "$work/tree" && PATH=$case_path bash -c "$simulated") >"$work/$case.log" 2>&1 ||
    { cat "$work/$case.log"; fail "the README's install line ($case): $line"; }
  grep -q -e "^Inst vesktarvo " -e "vesktarvo is already the newest version" "$work/$case.log" || { cat "$work/$case.log"; fail "no installation ($case)"; }
done
[ -e "$work/with-sudo/used" ] || fail "the README's install line does not use sudo where there is one"
echo "$(basename "$deb"): $depends"
