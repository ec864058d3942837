#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the server.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config git \
  libssl-dev zlib1g-dev libbrotli-dev libjpeg62-turbo-dev libstb-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  fonts-dejavu-core curl openssl
