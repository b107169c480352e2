#!/usr/bin/env bash
# Builds the Debian package of Fennelwright with CPack: an optimised build in
# build-package/ (or $FW_BUILD_DIR), then build-package/fennelwright_<version>_<arch>.deb.
# Runs lintian on it when lintian is installed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if [ "${FW_SKIP_DEPS:-}" != 1 ]; then bash tools/deps.sh; fi
build=${FW_BUILD_DIR:-build-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFW_TESTS=OFF -DFW_BENCH=OFF -DFW_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"${FW_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/fennelwright_*.deb | head -n1)
echo "$deb"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
fi
