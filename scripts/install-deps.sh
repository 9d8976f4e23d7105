#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config
  ccache  # a machine that built before reuses its work
  clang-format  # one style: scripts/format.sh
  libgtest-dev libgmock-dev
  libplist-dev libsystemd-dev libcairo2-dev
  dbus dbus-daemon binutils util-linux
  # the helper's authorization: polkitd (and its pkttyagent) on a private bus in
  # the tests; script gives the client a terminal
  polkitd bsdutils
  # the tarvo tool's export is checked by importing it into ncdu
  ncdu
  # its HTML report is checked in headless Chromium, driven from Python over DevTools
  chromium python3-websocket
  # the Trash's info files are checked by listing and restoring with trash-cli
  trash-cli
  nlohmann-json3-dev  # dock tile plug-in: decoding the JSON form of the icon choice; brisel -f
  clang libclang-rt-14-dev  # the helper's fuzz targets (libFuzzer)
  # the helper's copy tests: a FUSE file system of their own mounted as a user
  # does (fusermount3), a default ACL on a Trash folder, a full ext4 image
  fuse3 libfuse3-dev acl e2fsprogs
  # the brisel browser, and its tests: driven in tmux, a slow scan made by strace
  libncurses-dev tmux strace
  # packaging and the install tests: scripts/package.sh, tests/install/
  gcc debhelper dpkg-dev lintian man-db bash-completion adduser systemd
  # the system test: systemd booted in a container (nspawn), with logind sessions
  # (pam_systemd) for su in tmux
  systemd-container libpam-systemd passwd procps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
