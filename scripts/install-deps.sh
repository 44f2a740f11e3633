#!/usr/bin/env bash
# Installs, from Debian's packages, everything that the build, the tests, the
# training pipeline and the benchmarks need. Idempotent: only missing packages
# are installed, so a second run costs one dpkg query.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake pkg-config git
  libopencv-dev libpolyclipping-dev libsqlite3-dev libdnnl-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
)
# Python side: training, export checks, evaluation. libopenblas0-pthread makes
# Debian's PyTorch use a threaded BLAS instead of the slow reference one.
PY_PKGS=(
  python3 python3-torch python3-numpy python3-pil python3-opencv
  python3-pyclipper python3-shapely libopenblas0-pthread
)
# Fonts for synthetic pages, real documents and the comparison tool for evaluation.
DATA_PKGS=(
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-noto-core
  fonts-noto-cjk fonts-wqy-zenhei poppler-utils tesseract-ocr tesseract-ocr-chi-sim
)

want=("${BUILD_PKGS[@]}")
case "${1:-all}" in
  build) ;;
  all) want+=("${PY_PKGS[@]}" "${DATA_PKGS[@]}") ;;
  *) echo "usage: $0 [build|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
