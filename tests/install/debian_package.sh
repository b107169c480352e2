#!/usr/bin/env bash
# Packs the build with CPack into a Debian package, checks its control data
# (dependencies, recommendations) and, unpacked with dpkg -x into a scratch
# root, its file list; runs lintian on it when lintian is installed.
# Usage: debian_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool not installed (tools/deps.sh installs it)"
    exit 77
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) \
  || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$scratch"/out/fennelwright_*.deb)
version=$(sed -n 's/.*FW_VERSION_STRING "\(.*\)"/\1/p' "$build/generated/BuildInfo.h")
[ "$(dpkg-deb -f "$deb" Package)" = fennelwright ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not the program's $version"

description=$(dpkg-deb -f "$deb" Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "the description has no long part: $description"
if printf '%s\n' "$description" | grep -q '^ *;'; then fail "a stray list separator in the description: $description"; fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libsecret-1-0 zlib1g libutf8proc2; do
  [[ ",$depends," =~ [,\ ]$lib[\ ,] ]] || fail "Depends lacks $lib: $depends"
done
[[ $depends != *cvs* && $depends != *openssh* ]] || fail "cvs and ssh are recommendations, not dependencies: $depends"
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *cvs* && $recommends == *openssh-client* ]] || fail "Recommends: $recommends"

root=$scratch/root
dpkg -x "$deb" "$root"
(cd "$root" && find . -type f -o -type l | sort) >"$scratch/files"
cat >"$scratch/expected" <<'LIST'
./usr/bin/fennelwright
./usr/share/applications/fennelwright.desktop
./usr/share/doc/fennelwright/changelog.gz
./usr/share/doc/fennelwright/copyright
./usr/share/fennelwright/default-typers.txt
./usr/share/fennelwright/password.sh
./usr/share/icons/hicolor/256x256/apps/fennelwright.png
./usr/share/icons/hicolor/64x64/apps/fennelwright.png
./usr/share/man/man1/fennelwright.1.gz
./usr/share/metainfo/org.fennelwright.fennelwright.metainfo.xml
LIST
diff -u "$scratch/expected" "$scratch/files" || fail "the package's file list"
[ -x "$root/usr/bin/fennelwright" ] && [ -x "$root/usr/share/fennelwright/password.sh" ] \
  || fail "the program and the password helper must be executable"

if command -v lintian >/dev/null; then
  # Errors fail; warnings are shown.
  lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
else
  echo "lintian not installed: the package was not linted (tools/deps.sh installs it)"
fi
echo "packed and checked $(basename "$deb")"
