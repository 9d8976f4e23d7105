#!/usr/bin/env bash
# Boots systemd in a container over an overlay of this machine's root, installs
# the Debian packages from OUTDIR there, and uses the helper the way its users
# meet it: the packages set up the group, the client root:brisel 2755 and the
# enabled socket; a ping as an unprivileged user starts the service through the
# socket; polkitd starts through D-Bus; a request without a rule is refused and
# one a rules file allows is moved, with its info file; in a login session the
# client's agent asks for an administrator's password, a wrong one is refused
# and the right one lets the move through; installed again while it runs, the
# helper restarts from the new file. Then the packages are purged and nothing
# of them is left.
#
# The machine is not changed: the overlay's changes live on a tmpfs in a
# private mount namespace, the container has no network of its own, and it is
# stopped whichever way the test ends. Needs root, overlayfs and systemd-nspawn.
#
#   tests/install/system_test.sh OUTDIR
set -euo pipefail

if (($# != 1)); then
  echo "usage: tests/install/system_test.sh OUTDIR" >&2
  exit 64
fi
if ((EUID != 0)); then
  echo "system_test.sh: must run as root" >&2
  exit 1
fi
# Everything below runs in a mount namespace of its own: the overlay, its
# tmpfs and the tmpfs over /run (where nspawn keeps its state) go with it.
if [[ "${BRISEL_SYSTEM_TEST_NAMESPACE:-}" != "$$" ]]; then
  for tool in systemd-nspawn nsenter unshare tmux; do
    command -v "$tool" >/dev/null || { echo "system_test.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
  # exec keeps the process id, which tells the copy inside that it is there.
  exec env BRISEL_SYSTEM_TEST_NAMESPACE=$$ unshare --mount --propagation private -- "$BASH" "$0" "$@"
fi

out="$(cd "$1" && pwd)"
packages=(tarvo tarvo-dev tarvo-tools brisel brisel-helper brisel-docktile)
client=/usr/bin/brisel-helper-client
helper=/usr/libexec/omvara.BriselPrivilegedHelper
socket_unit=omvara.BriselPrivilegedHelper.socket
service_unit=omvara.BriselPrivilegedHelper.service
units=("/lib/systemd/system/$socket_unit" "/lib/systemd/system/$service_unit")
listening_socket=/run/omvara.BriselPrivilegedHelper.sock
enabled_link="/etc/systemd/system/sockets.target.wants/$socket_unit"
action=omvara.BriselPrivilegedHelper.trash
requester=requester
administrator=administrator
# Where the test's own things go inside the container.
debs_inside=/srv/brisel-packages
tmux_socket=/tmp/system-test.tmux

started=$SECONDS
# nspawn keeps its state under /run; here that is a tmpfs of the namespace's own.
mount -n -t tmpfs -o mode=0755 tmpfs /run
work="$(mktemp -d)"
root="$work/root"
layers="$work/layers"
nspawn=""
init=""
cgroups=()
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Stops the test at once; the trap takes everything down.
die() {
  echo "FAIL: $*" >&2
  exit 1
}

in_container() {
  nsenter -t "$init" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# A process of USER inside the container, outside any login session; a client
# that hangs is stopped after a minute.
as_user() {
  local user="$1"
  shift
  in_container timeout 60 setpriv --reuid="$user" --regid="$user" --init-groups --reset-env -- "$@"
}
tmux_in() {
  in_container tmux -S "$tmux_socket" "$@"
}

# The container runs in a cgroup of the test's own (nspawn makes its own below
# the one it is started in), so that nothing is left in the machine's cgroups.
make_cgroups() {
  local controllers path mount dir
  while IFS=: read -r _ controllers path; do
    case "$controllers" in
      "") mount="$(findmnt -n -o TARGET -t cgroup2 | head -n 1)" ;;
      name=systemd)
        mount="$(findmnt -n -o TARGET,OPTIONS -t cgroup | awk '$2 ~ /(^|,)name=systemd(,|$)/ { print $1; exit }')" ;;
      *) continue ;;
    esac
    [[ -n "$mount" ]] || continue
    dir="${mount%/}${path%/}/brisel-system-test.$$"
    mkdir "$dir"
    cgroups+=("$dir")
  done </proc/self/cgroup
}
remove_cgroups() {
  local dir
  for dir in "${cgroups[@]}"; do
    for _ in $(seq 50); do
      find "$dir" -depth -type d -exec rmdir {} + 2>/dev/null || true
      [[ -d "$dir" ]] || break
      sleep 0.1
    done
    [[ -d "$dir" ]] && echo "system_test.sh: could not remove the cgroup $dir" >&2
  done
  return 0
}

stop_container() {
  [[ -n "$nspawn" ]] || return 0
  if [[ -n "$init" ]]; then tmux_in kill-server 2>/dev/null || true; fi
  # SIGTERM asks the container's systemd to power off.
  kill -TERM "$nspawn" 2>/dev/null || true
  for _ in $(seq 300); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$nspawn" 2>/dev/null; then
    echo "system_test.sh: the container did not power off in 30 seconds; killing it" >&2
    # Killing its init ends every process of its PID namespace.
    if [[ -n "$init" ]]; then kill -KILL "$init" 2>/dev/null || true; fi
    kill -KILL "$nspawn" 2>/dev/null || true
  fi
  wait "$nspawn" 2>/dev/null || true
  nspawn=""
}
cleanup() {
  local status=$?
  set +e
  stop_container
  remove_cgroups
  umount -n "$root" 2>/dev/null || true
  umount -n "$layers" 2>/dev/null || true
  umount -n /run 2>/dev/null || true
  # --one-file-system: should an unmount have failed, nothing below it is touched.
  rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'echo "system_test.sh: interrupted" >&2; exit 130' INT TERM

# The packages, as the container sees them.
debs=()
for package in "${packages[@]}"; do
  matches=("$out/${package}_"*.deb)
  [[ -f "${matches[0]}" ]] || die "no package $package in $out"
  debs+=("$debs_inside/$(basename "${matches[0]}")")
  if [[ "$package" == brisel-helper ]]; then helper_deb="${debs[-1]}"; fi
done

# --- The container: systemd over an overlay of /, its changes on a tmpfs.
mkdir "$root" "$layers"
mount -n -t tmpfs -o mode=0755 tmpfs "$layers"
mkdir "$layers/upper" "$layers/work"
mount -n -t overlay overlay -o "lowerdir=/,upperdir=$layers/upper,workdir=$layers/work" "$root"
# This image forbids starting services from maintainer scripts; the container
# needs them started.
rm -f "$root/usr/sbin/policy-rc.d"
# Nobody reads man pages here: dpkg's man-db trigger need not index them.
rm -f "$root/var/lib/man-db/auto-update"
make_cgroups

# No timers (apt's daily runs, maintenance) run in the container; what else
# this machine enables starts there, without a network of its own.
(
  for dir in "${cgroups[@]}"; do echo "$BASHPID" >"$dir/cgroup.procs"; done
  exec systemd-nspawn --quiet --directory="$root" --machine=brisel-system-test --boot --register=no --keep-unit \
    --private-network --link-journal=no --console=pipe --bind-ro="$out:$debs_inside" \
    -- systemd.mask=timers.target
) </dev/null >"$work/nspawn.log" 2>&1 &
nspawn=$!
for _ in $(seq 100); do
  init="$(pgrep -P "$nspawn" -x systemd || true)"
  [[ -n "$init" ]] && break
  kill -0 "$nspawn" 2>/dev/null || { cat "$work/nspawn.log" >&2; die "systemd-nspawn ended at once"; }
  sleep 0.1
done
[[ -n "$init" ]] || { cat "$work/nspawn.log" >&2; die "no systemd started in the container"; }
# systemctl answers once systemd has its private socket; then it waits for the boot.
state=""
for _ in $(seq 100); do
  state="$(in_container systemctl is-system-running 2>/dev/null || true)"
  [[ -n "$state" ]] && break
  sleep 0.1
done
state="$(in_container timeout 60 systemctl is-system-running --wait || true)"
case "$state" in
  running) ;;
  degraded)
    failed_units="$(in_container systemctl --failed --plain --no-legend | awk '{ print $1 }' | tr '\n' ' ')"
    echo "note: the container runs degraded: $failed_units" ;;
  *) die "systemd in the container reached '$state', not running" ;;
esac
booted=$SECONDS
for unit in dbus.service systemd-logind.service; do
  in_container systemctl is-active --quiet "$unit" || die "$unit does not run in the container"
done

# --- The people: a requester and an administrator (group sudo) with a password.
password="$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')"
in_container useradd --create-home --shell /bin/bash "$requester"
in_container useradd --create-home --shell /bin/bash --groups sudo "$administrator"
in_container chpasswd <<<"$administrator:$password"
# A second administrator, so that polkit asks whom to authenticate as; the
# name holds the first one's.
in_container useradd --create-home --shell /bin/bash --groups sudo "second-$administrator"
home="/home/$requester"
trash="$home/.local/share/Trash"
as_user "$requester" sh -c 'mkdir -p "$1/files" "$1/info" "$2/shared" && cd "$2" &&
  echo refused >refused.txt && echo report >shared/report.pdf && echo private >private.txt' _ "$trash" "$home"

# What the purge must give back.
snapshot() {
  in_container sh -c '
    getent group brisel
    dpkg-statoverride --list "$1"
    find -H /etc /usr /lib /var /run /srv /opt -path "$2" -prune -o \
      \( -name "*omvara*" -o -name "*brisel*" -o -name "*tarvo*" \) -print 2>/dev/null
    true' _ "$client" "$debs_inside" | sort
}
snapshot >"$work/before"

# --- Install.
in_container dpkg -i "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; die "dpkg -i failed"; }
in_container dpkg -L "${packages[@]}" | sort -u >"$work/files"

# Set up: the group, the client's owner and mode, the units, the socket enabled and listening.
in_container getent group brisel >/dev/null || fail "no group brisel"
mode="$(in_container stat -c '%U:%G %a' "$client")"
[[ "$mode" == "root:brisel 2755" ]] || fail "the client is $mode, not root:brisel 2755"
for unit in "${units[@]}"; do in_container test -f "$unit" || fail "missing unit $unit"; done
in_container test -L "$enabled_link" || fail "the socket unit is not enabled ($enabled_link)"
in_container grep -qx 'SocketGroup=brisel' "${units[0]}" || fail "the socket unit gives the socket another group"
listening="$(in_container systemctl show -P SubState "$socket_unit")"
[[ "$listening" == listening ]] || fail "the socket unit is '$listening', not listening"
mode="$(in_container stat -c '%F %U:%G %a' "$listening_socket" 2>&1)"
[[ "$mode" == "socket root:brisel 660" ]] || fail "$listening_socket is '$mode', not a socket root:brisel 660"
state="$(in_container systemctl show -P ActiveState "$service_unit")"
[[ "$state" == inactive ]] || fail "the service is '$state' before anyone connected"

# --- A ping as the requester starts the service through the socket.
answer="$(as_user "$requester" "$client" ping 2>&1)" || true
[[ "$answer" == pong ]] || fail "ping as $requester answered '$answer'"
state="$(in_container systemctl show -P ActiveState "$service_unit")"
[[ "$state" == active ]] || fail "after the ping the service is '$state', not active"
main_pid="$(in_container systemctl show -P MainPID "$service_unit")"
[[ "$(in_container readlink "/proc/$main_pid/exe")" == "$helper" ]] || fail "the service's main process is not $helper"
uids="$(in_container awk '$1 == "Uid:" { print $2, $3, $4, $5 }' "/proc/$main_pid/status")"
[[ "$uids" == "0 0 0 0" ]] || fail "the helper runs with the user ids $uids, not root's"

# --- However often the helper crashes, the socket serves the next request,
# and the service keeps a memory line.
memory_max="$(in_container systemctl show -P MemoryMax "$service_unit")"
[[ "$memory_max" =~ ^[0-9]+$ ]] || fail "the service has no memory line (MemoryMax=$memory_max)"
for crash in 1 2 3 4 5 6; do
  crashed_pid="$(in_container systemctl show -P MainPID "$service_unit")"
  in_container kill -SEGV "$crashed_pid"
  answer="$(as_user "$requester" "$client" ping 2>&1)" || true
  if [[ "$answer" != pong ]]; then
    fail "after crash $crash the ping answered '$answer' (the service is $(in_container systemctl show -P ActiveState "$service_unit"))"
    break
  fi
done

# --- Root needs no authorization: its request is moved without polkit, which
# is not even started for it (checked below).
root_place=/var/lib/root-request-test
root_trash="$root_place/Trash/files"
in_container sh -c 'mkdir -p "$1/Trash/files" && echo old >"$1/old.log"' _ "$root_place"
moved_to="$(in_container timeout 60 "$client" trash "$root_place/old.log" --trash-dir "$root_trash" </dev/null 2>&1)" || true
[[ "$moved_to" == "$root_trash/old.log" ]] || fail "the trash request as root answered '$moved_to'"
in_container test -f "$root_trash/old.log" || fail "the trash request as root moved nothing"

# trash ITEM: runs the client as the requester, without a terminal, into the
# requester's Trash; sets status, moved_to (its standard output) and said (its
# standard error).
trash_as_requester() {
  local errors="$work/client.err"
  moved_to="$(as_user "$requester" "$client" trash "$1" --trash-dir "$trash/files" </dev/null 2>"$errors")" &&
    status=0 || status=$?
  said="$(cat "$errors")"
}
# expect_refused ITEM WHY: the request is refused as not authorized, and
# nothing is moved.
expect_refused() {
  local before
  before="$(in_container ls -A "$trash/files" "$trash/info")"
  trash_as_requester "$1"
  [[ $status == 4 && "$said" == "Not authorized to move \"$1\" into \"$trash/files\""* ]] ||
    fail "$2: exit status $status, '$said$moved_to', not a refusal (4)"
  in_container test -f "$1" || fail "$2: the item left its place"
  [[ "$(in_container ls -A "$trash/files" "$trash/info")" == "$before" ]] || fail "$2: the Trash changed"
}

# --- polkitd starts through D-Bus on the first request that needs it; without
# a rule the requester is refused.
state="$(in_container systemctl show -P ActiveState polkit.service)"
[[ "$state" == inactive ]] || fail "polkitd is '$state' before the first request"
expect_refused "$home/refused.txt" "without a rule"
[[ "$(in_container systemctl show -P ActiveState polkit.service)" == active ]] || fail "polkitd did not start"
in_container journalctl -b -u dbus.service --no-pager |
  grep -q "Activating via systemd: service name='org.freedesktop.PolicyKit1'.* comm=\"$helper " ||
  fail "polkitd was not started through D-Bus activation on the helper's request"

# --- A rules file allows the requester items and Trash folders in their home.
in_container tee /etc/polkit-1/rules.d/50-brisel-system-test.rules >/dev/null <<EOF
polkit.addRule(function(action, subject) {
    if (action.id != "$action" || subject.user != "$requester")
        return polkit.Result.NOT_HANDLED;
    function under(detail, folder) { return action.lookup(detail).indexOf(folder + "/") == 0; }
    if (under("path", "$home/shared") && under("trash-directory", "$trash"))
        return polkit.Result.YES;
    return polkit.Result.NOT_HANDLED;
});
EOF
# polkitd reads the rules before it takes its bus name, so once the restart
# returns they are in force.
in_container systemctl restart polkit.service
trash_as_requester "$home/shared/report.pdf"
[[ $status == 0 && "$moved_to" == "$trash/files/report.pdf" ]] ||
  fail "allowed by the rule: exit status $status, '$moved_to$said'"
in_container test -f "$trash/files/report.pdf" || fail "allowed by the rule: the item is not in the Trash"
if in_container test -e "$home/shared/report.pdf"; then fail "allowed by the rule: the item is still in its place"; fi
info="$trash/info/report.pdf.trashinfo"
mode="$(in_container stat -c '%U %a' "$info" 2>&1)"
[[ "$mode" == "$requester 600" ]] || fail "the info file is '$mode', not the requester's with mode 600"
in_container grep -qx "Path=$home/shared/report.pdf" "$info" || fail "the info file does not name the item's place"
in_container grep -qE '^DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$' "$info" ||
  fail "the info file has no deletion date"
# The rule looks at the place: an item outside it is still refused.
expect_refused "$home/refused.txt" "outside the rule's place"
in_container rm /etc/polkit-1/rules.d/50-brisel-system-test.rules

# --- A login session: the client's agent asks for an administrator's password.
tmux_in new-session -d -s login -x 200 -y 50 "su -l $requester"
session=""
for _ in $(seq 100); do
  session="$(in_container loginctl list-sessions --no-legend |
    awk -v user="$requester" '$3 == user { print $1; exit }')"
  [[ -n "$session" ]] && break
  sleep 0.1
done
if [[ -z "$session" ]]; then
  fail "su -l $requester made no login session"
else
  properties="$(in_container loginctl show-session "$session" -p Active -p Remote -p Type | sort | paste -sd ' ')"
  [[ "$properties" == "Active=yes Remote=no Type=tty" ]] || fail "the login session is '$properties'"
fi
# lines_in_pane PATTERN: how many lines of the session's screen match the
# extended regular expression PATTERN.
lines_in_pane() {
  tmux_in capture-pane -p -S - -t login | grep -cE -- "$1" || true
}
# wait_for_lines PATTERN COUNT: until COUNT lines match (30 seconds at most, on a busy machine).
wait_for_lines() {
  for _ in $(seq 300); do
    (($(lines_in_pane "$1") >= $2)) && return 0
    sleep 0.1
  done
  return 1
}
# ask_with_password ITEM PASSWORD: runs the client in the session on ITEM and
# types PASSWORD at the agent's prompt, choosing the administrator should polkit
# offer several; sets status to the client's exit status ("" when none came).
attempts=0
ask_with_password() {
  local prompts choices number
  status=""
  attempts=$((attempts + 1))
  prompts="$(lines_in_pane '^Password: *$')"
  choices="$(lines_in_pane '^Choose identity to authenticate as')"
  tmux_in send-keys -t login -l "$client trash $1 --trash-dir $trash/files; echo \"client exit \$? ($attempts)\""
  tmux_in send-keys -t login Enter
  for _ in $(seq 300); do
    (($(lines_in_pane '^Password: *$') > prompts)) && break
    if (($(lines_in_pane '^Choose identity to authenticate as') > choices)); then
      number="$(tmux_in capture-pane -p -t login |
        sed -nE "s/^ *([0-9]+)\. +(.*\()?$administrator\)?$/\\1/p" | tail -n 1)"
      [[ -n "$number" ]] || { fail "polkit does not offer $administrator"; return; }
      tmux_in send-keys -t login "$number" Enter
      choices=$((choices + 1))
    fi
    sleep 0.1
  done
  if (($(lines_in_pane '^Password: *$') <= prompts)); then
    fail "attempt $attempts: no password prompt appeared"
    return
  fi
  tmux_in send-keys -t login -l "$2"
  tmux_in send-keys -t login Enter
  if wait_for_lines "^client exit [0-9]+ \\($attempts\\)$" 1; then
    status="$(tmux_in capture-pane -p -S - -t login | sed -nE "s/^client exit ([0-9]+) \\($attempts\\)$/\\1/p")"
  else
    fail "attempt $attempts: the client did not end after the password"
  fi
}
wait_for_lines "^$requester@.*\\$ *$" 1 || fail "the login shell shows no prompt"
ask_with_password "$home/private.txt" "not-$password"
[[ "$status" == 4 ]] || fail "with a wrong password the client ended with '$status', not 4"
in_container test -f "$home/private.txt" || fail "with a wrong password the item left its place"
screen="$(tmux_in capture-pane -p -S - -t login)"
grep -qF "Authentication is required to move an item that you cannot move yourself into a Trash folder" <<<"$screen" ||
  fail "the prompt does not show the action's message"
grep -qE "^(Authenticating as: | *[0-9]+\\. +)(.*\\()?$administrator\\)?$" <<<"$screen" ||
  fail "the prompt does not offer to authenticate as $administrator"
ask_with_password "$home/private.txt" "$password"
[[ "$status" == 0 ]] || fail "with the administrator's password the client ended with '$status', not 0"
in_container test -f "$trash/files/private.txt" || fail "with the password the item is not in the Trash"
if in_container test -e "$home/private.txt"; then fail "with the password the item is still in its place"; fi
echo "the login session's screen:" >"$work/screen.log"
tmux_in capture-pane -p -S - -t login >>"$work/screen.log" 2>&1 || true
tmux_in kill-server 2>/dev/null || true

# --- Installed again over itself, as an upgrade does, while the helper runs:
# the helper that answers afterwards is the installed one, not the old process
# running a deleted file.
old_pid="$(in_container systemctl show -P MainPID "$service_unit")"
in_container dpkg -i "$helper_deb" >"$work/reinstall.log" 2>&1 ||
  { cat "$work/reinstall.log" >&2; fail "dpkg -i again failed"; }
answer="$(as_user "$requester" "$client" ping 2>&1)" || true
[[ "$answer" == pong ]] || fail "after installing again, ping answered '$answer'"
mode="$(in_container stat -c '%U:%G %a' "$client")"
[[ "$mode" == "root:brisel 2755" ]] || fail "after installing again the client is $mode, not root:brisel 2755"
main_pid="$(in_container systemctl show -P MainPID "$service_unit")"
[[ "$main_pid" != "$old_pid" && "$(in_container readlink "/proc/$main_pid/exe")" == "$helper" ]] ||
  fail "after installing again the helper answering is process $main_pid" \
    "($(in_container readlink "/proc/$main_pid/exe")), not a new $helper"

# --- Purge: nothing of it is left.
in_container dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; fail "dpkg --purge failed"; }
snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the purge left the above behind"
for package in "${packages[@]}"; do
  if in_container dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed\|config-files'; then
    fail "$package is still known to dpkg"
  fi
done
while IFS= read -r path; do
  if in_container test -e "$path" -a ! -d "$path"; then fail "left behind: $path"; fi
done <"$work/files"
for unit in "$socket_unit" "$service_unit"; do
  state="$(in_container systemctl show -P LoadState "$unit") $(in_container systemctl show -P ActiveState "$unit")"
  [[ "$state" == "not-found inactive" ]] || fail "after the purge $unit is '$state'"
done
if in_container pgrep -f "$helper" >/dev/null; then fail "the helper still runs after the purge"; fi

if ((failures)); then
  cat "$work/screen.log" >&2
  echo "--- the container's journal of the helper and polkitd:" >&2
  in_container journalctl -b --no-pager -u "$service_unit" -u "$socket_unit" -u polkit.service >&2 || true
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "system install in a container: all checks passed" \
  "($((booted - started)) s to boot, $((SECONDS - started)) s in all)"
