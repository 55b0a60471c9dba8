#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/deps.sh [extra-package ...]
set -euo pipefail

packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libmxml-dev libsqlite3-dev abigail-tools
          libbenchmark-dev libcli11-dev nlohmann-json3-dev doxygen libexpat1-dev
          python3-jsonschema python3-pytest python3-pip python3-setuptools python3-wheel
          help2man man-db bash-completion tshark clang-tidy clang-format-16 jq
          build-essential debhelper dh-python pybuild-plugin-pyproject lintian "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
