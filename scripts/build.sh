#!/usr/bin/env bash
# Configures and builds the project in build/ (Ninja, ccache). Used by scripts/run and scripts/test.
# REINF_PRESET names the CMake preset (default; sanitize; fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
# One cache for every checkout of the project on this machine (CI builds a fresh clone).
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/reinf-ccache}
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
preset=${REINF_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -- -j"${REINF_JOBS:-2}" "$@"
