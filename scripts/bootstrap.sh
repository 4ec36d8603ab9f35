#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine: the system
# libraries (only those missing) and a virtual environment with the pinned Python packages.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(libtbb-dev nlohmann-json3-dev libgtest-dev cmake g++ make binutils)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# cmake and g++ may come from elsewhere on the PATH; only the libraries must be Debian's.
for tool in cmake g++ make nm; do
  if command -v "$tool" >/dev/null; then
    case "$tool" in
      cmake) missing=("${missing[@]/cmake}") ;;
      g++) missing=("${missing[@]/g++}") ;;
      make) missing=("${missing[@]/make}") ;;
      nm) missing=("${missing[@]/binutils}") ;;
    esac
  fi
done
read -r -a missing <<<"${missing[*]}"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing Debian packages: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

stamp=.venv/.requirements
if [ ! -x .venv/bin/python ]; then
  python3 -m venv .venv
fi
if ! cmp -s requirements-dev.txt "$stamp"; then
  .venv/bin/python -m pip install -q --upgrade pip
  .venv/bin/python -m pip install -q -r requirements-dev.txt
  cp requirements-dev.txt "$stamp"
fi
