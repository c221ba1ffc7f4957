#!/usr/bin/env bash
# Installs the Debian packages kelmara needs to build, test and run (and
# r-cran-adegenet, whose data sets the engine benchmark exports).
# With --engine only those that building the engine alone needs (what
# scripts/example.sh builds), so that a first run does not wait for Qt, Slurm,
# R and the packaging tools.
# Idempotent: packages already present are skipped, and the package lists are
# refreshed only when something has to be installed.
set -euo pipefail

ENGINE_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgsl-dev libcairo2-dev libpng-dev libfontconfig-dev fontconfig fonts-liberation2
  libssl-dev libhts-dev
  # The study library is configured with the engine (its console options).
  libcli11-dev
)

PACKAGES=(
  "${ENGINE_PACKAGES[@]}"
  clang libclang-rt-dev
  bcftools plink1.9
  libgtest-dev googletest libbenchmark-dev
  # Qt Charts' CMake package needs Qt OpenGL's, which qt6-charts-dev does not pull in.
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libgl-dev libxkbcommon-dev
  faketime time xvfb xauth xdotool
  slurmctld slurmd slurm-client munge
  dpkg-dev fakeroot lintian desktop-file-utils appstream shared-mime-info libglib2.0-bin groff-base man-db
  r-cran-adegenet
)

case "${1:-}" in
  --engine) PACKAGES=("${ENGINE_PACKAGES[@]}") ;;
  "") ;;
  *) echo "usage: scripts/install-deps.sh [--engine]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "error: packages are missing (${missing[*]}) and this script is not running as root; run it as root" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
