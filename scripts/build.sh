#!/usr/bin/env bash
# Configures and builds the project in build/ (Ninja, ccache). Used by scripts/run and scripts/test.
set -euo pipefail
cd "$(dirname "$0")/.."
# One cache for every checkout of the project on this machine (CI builds a fresh clone).
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/reinf-ccache}
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
cmake --preset default >/dev/null
cmake --build --preset default -- -j"${REINF_JOBS:-2}" "$@"
