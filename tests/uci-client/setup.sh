#!/usr/bin/env bash
# Makes the client package ready to run: Node.js and npm (Debian packages, installed only when
# missing), the packages of package-lock.json (npm ci), and a Release engine in build/ when it has
# none.
#   tests/uci-client/setup.sh [--reinstall]    --reinstall: npm ci even when node_modules is current
# Everything goes to the error stream, so a caller's standard output stays its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

{
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    wanted=()
    command -v node >/dev/null || wanted+=(nodejs)
    command -v npm >/dev/null || wanted+=(npm)
    echo "installing: ${wanted[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${wanted[@]}"
  fi

  # npm ci writes node_modules/.package-lock.json; a lockfile newer than it means a new install.
  if [ "${1:-}" = "--reinstall" ] || [ ! -f "$here/node_modules/.package-lock.json" ] ||
     [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  fi

  # QUORVANE_BUILD_DIR: another build tree than build/ (a developer's own), relative to the
  # repository root or absolute.
  build=${QUORVANE_BUILD_DIR:-build}
  [[ $build = /* ]] || build=$root/$build
  if [ ! -x "$build/quorvane" ]; then
    "$root/scripts/install-deps"
    "$root/scripts/build" "$build"
  fi
} >&2
