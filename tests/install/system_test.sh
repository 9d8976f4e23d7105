#!/usr/bin/env bash
# Installs the Debian packages from OUTDIR on this machine, checks that the
# helper is set up (group, the client root:brisel 2755, the units in place and
# the socket enabled) and answers a ping as root, then purges the packages and
# checks that nothing of them is left. Changes the machine: run it only when
# asked (scripts/test.sh --system), as root, on a machine without them.
#
#   tests/install/system_test.sh OUTDIR
set -euo pipefail
out="$(cd "$1" && pwd)"
packages=(tarvo tarvo-dev tarvo-tools brisel brisel-helper brisel-docktile)
client=/usr/bin/brisel-helper-client
units=(/lib/systemd/system/omvara.BriselPrivilegedHelper.socket /lib/systemd/system/omvara.BriselPrivilegedHelper.service)
enabled_link=/etc/systemd/system/sockets.target.wants/omvara.BriselPrivilegedHelper.socket

if ((EUID != 0)); then
  echo "system_test.sh: must run as root" >&2
  exit 1
fi
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed\|config-files'; then
    echo "system_test.sh: $package is already on this machine; the test would remove it" >&2
    exit 1
  fi
done
if getent group brisel >/dev/null; then
  echo "system_test.sh: the group brisel already exists; the test would remove it" >&2
  exit 1
fi

work="$(mktemp -d)"
activator=""
purge() {
  dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; return 1; }
}
cleanup() {
  if [[ -n "$activator" ]]; then kill "$activator" 2>/dev/null || true; wait "$activator" 2>/dev/null || true; fi
  # Whatever happened, the machine gets its state back.
  if dpkg-query -W -f='${Status}' brisel-helper 2>/dev/null | grep -q 'installed\|config-files'; then purge || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What the purge must give back.
snapshot() {
  {
    getent group brisel || true
    dpkg-statoverride --list "$client" || true
    find /etc/systemd /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-user-helper-enabled \
      -name '*omvara*' 2>/dev/null || true
    for path in "$client" /usr/libexec/omvara.BriselPrivilegedHelper "${units[@]}" /usr/bin/tarvo /usr/include/tarvo.h; do
      [[ -e "$path" ]] && echo "$path"
    done
    true
  } | sort
}
snapshot >"$work/before"

debs=()
for package in "${packages[@]}"; do debs+=("$out/${package}_"*.deb); done
if ! dpkg -i "${debs[@]}" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "dpkg -i failed"
  exit 1
fi

dpkg -L "${packages[@]}" | sort -u >"$work/files"

# Set up: the group, the client's owner and mode, the units, the socket enabled.
getent group brisel >/dev/null || fail "no group brisel"
[[ "$(stat -c '%U:%G %a' "$client")" == "root:brisel 2755" ]] ||
  fail "the client is $(stat -c '%U:%G %a' "$client"), not root:brisel 2755"
for unit in "${units[@]}"; do [[ -f "$unit" ]] || fail "missing unit $unit"; done
[[ -L "$enabled_link" ]] || fail "the socket unit is not enabled ($enabled_link)"
grep -qx 'SocketGroup=brisel' "${units[0]}" || fail "the socket unit gives the socket another group"

# A ping as root through the installed units: the service's ExecStart,
# socket-activated the way the socket unit does it (systemd itself may not run
# here), on a socket of the test's own.
read -r -a exec_start < <(sed -n 's/^ExecStart=//p' "${units[1]}")
[[ -x "${exec_start[0]}" ]] || fail "the service starts ${exec_start[0]}, which is not there"
socket="$work/helper.sock"
systemd-socket-activate --seqpacket --listen="$socket" "${exec_start[@]}" 2>"$work/helper.log" &
activator=$!
for _ in $(seq 50); do [[ -S "$socket" ]] && break; sleep 0.1; done
answer="$("$client" ping --socket "$socket" 2>&1)" || true
[[ "$answer" == pong ]] || { cat "$work/helper.log" >&2; fail "ping as root answered '$answer'"; }
# And one trash request, into a Trash folder of the test's own.
mkdir -p "$work/Trash/files"
echo old >"$work/old.log"
moved="$("$client" trash "$work/old.log" --trash-dir "$work/Trash/files" --socket "$socket" 2>&1)" || true
[[ "$moved" == "$work/Trash/files/old.log" && -f "$work/Trash/files/old.log" && ! -e "$work/old.log" ]] ||
  fail "the trash request answered '$moved'"
kill "$activator"
wait "$activator" 2>/dev/null || true
activator=""

# Purge: nothing of it is left.
purge || fail "dpkg --purge failed"
snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the purge left the above behind"
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed\|config-files'; then
    fail "$package is still known to dpkg"
  fi
done
while IFS= read -r path; do
  [[ -e "$path" && ! -d "$path" ]] && fail "left behind: $path"
done <"$work/files"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "system install: all checks passed"
