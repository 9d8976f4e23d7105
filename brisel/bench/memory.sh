#!/usr/bin/env bash
# Peak memory of brisel against ncdu's browser on the same tree, side by side: each runs in
# tmux until its first screen of the tree is up, and its peak resident size (VmHWM) is read
# from /proc then. Both scan with -x (one file system).
#
#   brisel/bench/memory.sh [PATH]     (default /)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
path="${1:-/}"

cd "$here"
cmake --build --preset default -j2 --target brisel >&2
build="$here/build/default"
work=$(mktemp -d)
# A tmux server for each program, so that ending one leaves the other alone.
socket="$work/tmux.sock"
t() { tmux -S "$socket" -f /dev/null -u "$@"; }
trap 'for s in "$work"/*.sock; do tmux -S "$s" kill-server 2>/dev/null || true; done; rm -rf "$work"' EXIT

# Starts the command in a fresh pane, waits for `ready` on its screen, prints its VmHWM in MiB
# and the seconds it took.
peak() {
    local name=$1 ready=$2
    shift 2
    local start pid
    socket="$work/$name.sock"
    start=$(date +%s%N)
    t new-session -d -s "$name" -x 120 -y 40 "exec env LANG=C.UTF-8 HOME=$work $*"
    pid=$(t display-message -p -t "$name" '#{pane_pid}')
    until t capture-pane -p -t "$name" | grep -q -- "$ready"; do sleep 0.2; done
    local kib
    kib=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
    printf '%-8s peak %6.1f MiB   first screen after %5.1f s\n' "$name" "$(echo "$kib / 1024" | bc -l)" \
        "$(echo "($(date +%s%N) - $start) / 1000000000" | bc -l)"
    t kill-server
}

echo "items under $path (one file system): $(find "$path" -xdev 2>/dev/null | wc -l)"
peak brisel 'd: to the Trash' "$build/brisel/brisel" "$path"
peak ncdu 'Total disk usage' ncdu -x "$path"
