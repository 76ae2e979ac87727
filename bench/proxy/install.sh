#!/usr/bin/env bash
# What the proxy benchmark needs beyond the build: nginx (Debian's), as a plain reverse proxy to
# compare with. Not part of the build or of CI. The package's own service is kept from starting
# (the benchmark starts nginx itself, on loopback only).
set -euo pipefail
if command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  own_policy=1
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nginx-light
if [ "$own_policy" = 1 ]; then $SUDO rm -f "$policy"; fi
