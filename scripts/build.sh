#!/usr/bin/env bash
# Configures and builds the project in build/ (Ninja, ccache). Used by scripts/run and scripts/test.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/reinf-ccache}
cmake --preset default >/dev/null
cmake --build --preset default -- -j"${REINF_JOBS:-2}" "$@"
