#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks that the files land in
# their standard places and that the program carries no path into the source
# tree's resources, then starts the installed program offscreen and ends it
# with SIGTERM: it must come up, quit cleanly and save its preferences.
# Usage: installed_program.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
scratch=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/fennelwright share/fennelwright/password.sh share/fennelwright/default-typers.txt \
         share/applications/fennelwright.desktop share/metainfo/org.fennelwright.fennelwright.metainfo.xml \
         share/icons/hicolor/64x64/apps/fennelwright.png share/icons/hicolor/256x256/apps/fennelwright.png \
         share/man/man1/fennelwright.1.gz share/doc/fennelwright/copyright; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
[ -x "$prefix/bin/fennelwright" ] || fail "the program is not executable"
[ -x "$prefix/share/fennelwright/password.sh" ] || fail "the password helper is not executable"
gzip -t "$prefix/share/man/man1/fennelwright.1.gz" || fail "the manual is not a good gzip file"

# The program finds its data relative to itself, never in the source tree.
if grep -qaF "$src/resources" "$prefix/bin/fennelwright"; then
  fail "the installed program names $src/resources"
fi

# Start it offscreen with a home of its own.
home=$scratch/home
mkdir -p "$home" "$scratch/run"
chmod 700 "$scratch/run"
prefs=$home/config/fennelwright/Fennelwright
cd "$scratch"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=offscreen \
    "$prefix/bin/fennelwright" >"$scratch/out" 2>&1 &
pid=$!
for _ in $(seq 300); do
  [ -s "$prefs" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$prefs" ]; then
  cat "$scratch/out" >&2
  fail "the installed program did not come up (no preferences written)"
fi
# Let it reach its event loop and paint its first window.
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$scratch/out" >&2; fail "the installed program ended by itself"; }
kill -TERM "$pid"
rc=0
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { cat "$scratch/out" >&2; fail "the installed program did not end on SIGTERM"; }
wait "$pid" || rc=$?
pid=
if [ "$rc" -ne 0 ]; then
  cat "$scratch/out" >&2
  fail "the installed program ended with status $rc on SIGTERM"
fi
# A clean quit saves the window places into the preferences.
grep -qa WGeo "$prefs" || fail "the window places were not saved on SIGTERM"
echo "installed under $prefix, came up offscreen and quit cleanly"
