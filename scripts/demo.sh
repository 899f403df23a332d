#!/usr/bin/env bash
# Installs what is missing, builds, and starts the harness on the
# demonstration files.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
cd demo
exec ../build/release/harness/tessary-harness
