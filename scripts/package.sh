#!/usr/bin/env bash
# Builds the Debian package of kelmara with CPack and checks it with lintian:
# a Release build for /usr in build-deb/ with Debian's hardening flags, the
# package made from the install rules, its library dependencies found by
# dpkg-shlibdeps. The package lands in the build folder:
#   apt install ./build-deb/kelmara_*.deb
# Usage: scripts/package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-deb}"

scripts/install-deps.sh

# The flags Debian builds its packages with, hardening included (relro, now,
# stack protector, fortified functions); the build type's -O3 comes after
# their -O2 and wins, so the package computes what the benchmarks measured.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Only what the package holds is built: no tests, and installing does not
# build everything first.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${LAUNCHER[@]}" \
  -DCMAKE_INSTALL_PREFIX=/usr -DKELMARA_DEBIAN_PACKAGE=ON -DBUILD_TESTING=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  "-DCMAKE_CXX_FLAGS=$CXXFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" >/dev/null
cmake --build "$BUILD_DIR" --target kelmara kelmara-study kelmara-gui kelmara-manual kelmara-icons kelmara-debian-docs

rm -f "$BUILD_DIR"/kelmara_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
deb=$(ls "$BUILD_DIR"/kelmara_*.deb)

echo "== lintian $deb"
# Every tag is shown; an error or a warning fails. Tags that do not apply are
# overridden, with the reason, in packaging/lintian-overrides (installed in
# the package, where lintian reads them).
lintian --display-info --fail-on error,warning "$deb"
echo "built $deb"
