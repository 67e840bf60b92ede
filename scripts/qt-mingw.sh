#!/usr/bin/env bash
# Qt 6.4.2 for 64-bit Windows, cross-built with Debian's mingw-w64, once per
# machine. Debian ships no Qt for mingw, but it ships Qt's source: this builds
# Debian's own qt6-base source against Debian's host Qt tools. Where the team's
# prebuilt archive lies beside the checkout (../shared/windows/), it unpacks
# that instead: the build takes about 16 minutes on two cores.
#
# Prints the folder of the finished Qt on its last line of output (the
# windows-program presets expect it in ~/.cache/qelscale/qt-6.4.2-mingw).
#
# Environment:
#   QT_MINGW_DIR      where the Qt goes (default ~/.cache/qelscale/qt-6.4.2-mingw)
#   QT_MINGW_ARCHIVE  a prebuilt archive to unpack (default: the shared one, if present)
#   QT_MINGW_BUILD=1  build from source even when an archive is there
#   QT_MINGW_JOBS     parallel build jobs (default: the number of cores)
#
# With --check it only says whether the Qt is there or comes from an archive
# (status 0), or would have to be built (status 3).
set -euo pipefail

qt_version=6.4.2
repo=$(cd "$(dirname "$0")/.." && pwd)
# Where the windows-program presets look for it ($env{HOME} is all a preset
# can read, so not XDG_CACHE_HOME).
cache=$HOME/.cache/qelscale
dest=${QT_MINGW_DIR:-$cache/qt-$qt_version-mingw}
archive=${QT_MINGW_ARCHIVE:-$repo/../shared/windows/qt-$qt_version-mingw.tar.xz}
jobs=${QT_MINGW_JOBS:-$(nproc)}
# Written last: a folder without it is a build or an unpacking that stopped
# half-way, and is never taken for a finished Qt.
stamp=$dest/.qelscale-qt-complete

say() { echo "qt-mingw: $*" >&2; }

finished() {
  say "Qt $qt_version for mingw-w64 is in $dest"
  echo "$dest"
  exit 0
}

[ -f "$stamp" ] && finished
if [ "${1:-}" = --check ]; then
  if [ "${QT_MINGW_BUILD:-0}" != 1 ] && [ -f "$archive" ]; then
    say "Qt $qt_version for mingw-w64 comes from $archive"
    exit 0
  fi
  say "no Qt $qt_version for mingw-w64 in $dest and no archive at $archive"
  exit 3
fi

require_commands() {
  local missing=()
  for command in "$@"; do
    command -v "$command" >/dev/null || missing+=("$command")
  done
  if ((${#missing[@]})); then
    say "missing ${missing[*]}: run scripts/setup.sh (it installs Debian's mingw-w64 and Qt tools)"
    exit 1
  fi
}

# Unpacks into a sibling folder and renames it into place, so that a stopped
# run leaves no half tree at $dest.
unpack_archive() {
  require_commands tar xz
  say "unpacking $archive"
  local staging
  staging=$(mktemp -d "$(dirname "$dest")/.qt-unpack.XXXXXX")
  tar -xJf "$archive" -C "$staging"
  local unpacked=$staging/qt-$qt_version-mingw
  if [ ! -f "$unpacked/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    say "$archive does not hold qt-$qt_version-mingw/lib/cmake/Qt6"
    rm -rf "$staging"
    exit 1
  fi
  rm -rf "$dest"
  mv "$unpacked" "$dest"
  rmdir "$staging"
  touch "$stamp"
}

# An apt configuration of our own that adds source lines for the archives the
# system already uses, so that `apt-get source` works without touching the
# system's apt. The lines are derived from the system's own, so this script
# names no archive.
private_apt() {
  local apt_dir=$1
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
  : >"$apt_dir/sources.list"
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$apt_dir/sources.list"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
  apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State::lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    # apt's download user cannot enter a folder in the caller's home.
    -o "APT::Sandbox::User=$(id -un)"
  )
  mkdir -p "$apt_dir/cache/archives/partial"
  apt-get "${apt_options[@]}" update -qq
}

fetch_source() {  # package, folder
  (cd "$2" && apt-get "${apt_options[@]}" source -qq "$1" >/dev/null)
}

# Debian's dfsg tarball drops Qt's bundled SQLite; Debian's sqlite3 source
# makes the same single-file amalgamation that Qt's SQLite driver compiles in.
add_sqlite_amalgamation() {  # work folder, qt source folder
  local work=$1 qt_source=$2
  fetch_source sqlite3 "$work"
  local sqlite_source
  sqlite_source=$(find "$work" -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
  (cd "$sqlite_source" && ./configure --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  mkdir -p "$qt_source/src/3rdparty/sqlite"
  cp "$sqlite_source/sqlite3.c" "$sqlite_source/sqlite3.h" "$qt_source/src/3rdparty/sqlite/"
}

# What is left out, and why:
# - OpenGL and Vulkan: the program draws with the raster engine only.
# - D-Bus, GLib, ICU, libproxy, GSSAPI: Linux desktop services, or Windows has
#   its own (text codecs and collation come from Windows without ICU).
# - OpenSSL: TLS, where wanted, goes through Windows' Schannel.
# - zstd and brotli: nothing here reads compressed resources or HTTP bodies.
# - tablet events: the dfsg source lacks the wintab header they need.
# - Concurrent and Xml: unused; every SQL driver but SQLite: the Windows
#   bundle archives to SQLite (a PostgreSQL client would need libpq for mingw).
# - qmake and the deploy tools: the project builds with CMake and lists what
#   its bundle needs.
# direct2d stays on: without it, PrintSupport still calls a DirectWrite font
# engine function that QtGui then does not build, and the link fails.
configure_qt() {  # qt source folder, build folder, install prefix
  local qt_source=$1 build=$2 prefix=$3
  mkdir -p "$build"
  (cd "$build" && "$qt_source/configure" \
    -prefix "$prefix" \
    -release -shared \
    -xplatform win32-g++ \
    -qt-host-path /usr \
    -nomake examples -nomake tests \
    -no-opengl -no-dbus -no-icu -no-glib -no-openssl -no-zstd -no-libproxy \
    -qt-zlib -qt-pcre -qt-doubleconversion -qt-libb2 -qt-libpng -qt-libjpeg -qt-libmd4c \
    -qt-freetype -qt-harfbuzz \
    -sql-sqlite -qt-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-ibase -no-sql-oci \
    -no-sql-db2 \
    -no-feature-concurrent -no-feature-xml -no-feature-vulkan -no-feature-tabletevent \
    -no-feature-brotli -no-feature-gssapi \
    -no-feature-androiddeployqt -no-feature-windeployqt -no-feature-qmake \
    -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
}

build_from_source() {
  require_commands apt-get dpkg-source x86_64-w64-mingw32-g++-posix cmake ninja make tclsh \
    /usr/lib/qt6/libexec/moc
  local work=$cache/qt-$qt_version-mingw-build
  rm -rf "$work"
  mkdir -p "$work"
  say "fetching Debian's qt6-base and sqlite3 sources into $work"
  private_apt "$work/apt"
  fetch_source qt6-base "$work"
  # dpkg-source unpacks into qt6-base-<upstream version>.
  local qt_source
  qt_source=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
  if [ -z "$qt_source" ] || [ ! -x "$qt_source/configure" ]; then
    say "apt-get source qt6-base did not give Qt $qt_version: $(ls "$work")"
    exit 1
  fi
  add_sqlite_amalgamation "$work" "$qt_source"

  local staging=$dest.partial
  rm -rf "$staging"
  say "configuring"
  local started=$SECONDS
  configure_qt "$qt_source" "$work/build" "$staging" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; exit 1; }
  say "building with $jobs jobs (about 16 minutes on two cores; log in $work/build.log)"
  cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; exit 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { tail -n 40 "$work/install.log" >&2; exit 1; }
  say "configured, built and installed in $((SECONDS - started)) s"
  rm -rf "$dest"
  mv "$staging" "$dest"
  touch "$stamp"
  rm -rf "$work"
}

mkdir -p "$(dirname "$dest")"
if [ "${QT_MINGW_BUILD:-0}" != 1 ] && [ -f "$archive" ]; then
  unpack_archive
else
  build_from_source
fi
finished
