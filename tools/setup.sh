#!/usr/bin/env bash
# Prepares a machine for building: system packages and the Python 3.12 virtual environment. The
# build itself fetches the pinned third-party sources. Safe to run again; done steps are skipped.
# VELTRIX_VENV and VELTRIX_REQUIREMENTS select another environment (the benchmarks use their own).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
venv="${VELTRIX_VENV:-$root/.venv}"

# --- system packages -------------------------------------------------------------------------
# adms and ngspice are for the tests only: admsXml reads the written Verilog-A modules, ngspice
# elaborates the written SPICE schematics.
packages=(g++ cmake ninja-build ccache zlib1g-dev libboost-dev nlohmann-json3-dev libeigen3-dev
          libqhull-dev libgtest-dev adms ngspice)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "setup: please install these Debian packages first: ${missing[*]}" >&2
    echo "       sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# --- Python 3.12 --------------------------------------------------------------------------------
find_python() {
  local v="${PYENV_VERSION:-3.12.1}"
  local pyroot="${PYENV_ROOT:-$HOME/.pyenv}"
  for c in "$pyroot/versions/$v/bin/python3.12" "$(command -v python3.12 || true)"; do
    if [ -n "$c" ] && [ -x "$c" ]; then echo "$c"; return 0; fi
  done
  return 1
}

req="${VELTRIX_REQUIREMENTS:-$root/tools/requirements.txt}"
stamp="$venv/.requirements-$(cat "$req" "$root/tools/requirements.txt" | sha256sum | cut -c1-16)"
if [ ! -f "$stamp" ]; then
  if [ ! -x "$venv/bin/python" ]; then
    py=$(find_python) || { echo "setup: Python 3.12 not found (pyenv version ${PYENV_VERSION:-3.12.1})" >&2; exit 1; }
    echo "setup: creating $venv with $py"
    "$py" -m venv "$venv"
  fi
  echo "setup: installing pinned Python packages"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --require-hashes -r "$req"
  rm -f "$venv"/.requirements-*
  touch "$stamp"
fi
