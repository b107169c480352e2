#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators, and the
# entry declares that the program opens folders.
# Usage: desktop_files.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
desktop=$src/resources/fennelwright.desktop
metainfo=$build/resources/org.fennelwright.fennelwright.metainfo.xml
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -Eq '^MimeType=(.*;)?inode/directory;' "$desktop" || fail "the desktop entry does not declare inode/directory"
grep -Eq '^Exec=fennelwright %F$' "$desktop" || fail "the desktop entry does not hand over its folders"
grep -q "<release version=\"$(sed -n 's/.*FW_VERSION_STRING "\(.*\)"/\1/p' "$build/generated/BuildInfo.h")\"" "$metainfo" \
  || fail "the metainfo does not carry the program's version"

missing=()
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  missing+=(desktop-file-validate)
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
else
  missing+=(appstreamcli)
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "SKIP: ${missing[*]} not installed (tools/deps.sh installs them)"
  exit 77
fi
