#!/usr/bin/env bash
# Times brisel's key presses on a folder of 100,000 files, as a user sees them: each key is
# sent through tmux and timed until the screen has changed (so each figure includes a tmux
# round trip of a few milliseconds, more on a busy machine), and by the CPU time brisel itself
# spent on it (from /proc/PID/schedstat). Also prints brisel's peak memory against a scan alone.
#
#   brisel/bench/keys.sh [DIR]     (default /tmp/brisel-bench; the tree is made once)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
dir="${1:-/tmp/brisel-bench}"
rounds=5

cd "$here"
scripts/install-deps.sh >&2
cmake --preset default -DBRISEL_BUILD_BENCH=ON >/dev/null
cmake --build --preset default -j2 --target brisel tarvo-cli bench-tree-generator >&2
build="$here/build/default"
mkdir -p "$dir"
"$build/bench/bench-tree-generator" "$dir" wide >&2
tree="$dir/wide"
items=$(find "$tree" -mindepth 1 | wc -l)

socket="$dir/tmux.sock"
t() { tmux -S "$socket" -f /dev/null -u "$@"; }
trap 't kill-server 2>/dev/null || true' EXIT
now() { date +%s%N; }
screen() { t capture-pane -p -e -t bench; }  # -e: the selection shows only as attributes

# The folder's parent is browsed, so that Enter opens the 100,000 files.
start=$(now)
t new-session -d -s bench -x 120 -y 40 "exec env LANG=C.UTF-8 $build/brisel/brisel $dir"
until screen | grep -q '/wide'; do sleep 0.01; done
echo "scan of $dir ($items items) to the first screen: $(( ($(now) - start) / 1000000 )) ms"
pid=$(t display-message -p -t bench '#{pane_pid}')
cpu() { awk '{ print $1 }' "/proc/$pid/schedstat"; }

# Sends one key and waits until the screen changes; prints the milliseconds.
press() {
    local before after begin
    before=$(screen)
    begin=$(now)
    t send-keys -t bench "$1"
    for _ in $(seq 2000); do
        after=$(screen)
        [[ "$after" != "$before" ]] && break
    done
    echo $(( ($(now) - begin) / 1000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }

printf '%-36s %14s %18s\n' "keys" "wall, median" "brisel CPU, mean"
measure() {
    local label="$1"; shift
    local samples=() before after
    before=$(cpu)
    for _ in $(seq "$rounds"); do
        for key in "$@"; do samples+=("$(press "$key")"); done
    done
    after=$(cpu)
    printf '%-36s %11s ms %15s ms\n' "$label" "$(printf '%s\n' "${samples[@]}" | median)" \
        "$(awk -v ns=$((after - before)) -v n=${#samples[@]} 'BEGIN { printf "%.2f", ns / n / 1e6 }')"
}
# Each pair undoes itself, so every round starts from the same screen.
t send-keys -t bench Home
measure "Enter / Left: open 100,000, go up" Enter Left
t send-keys -t bench Enter
measure "Down / Up inside them" Down Up
measure "End / Home" End Home
measure "PgDn / PgUp" NPage PPage
measure "n / s: sort by name, by size" n s
measure "g: percentage, bar, both" g

hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
t send-keys -t bench q

scanOnly=$(/usr/bin/time -f %M "$build/scanner/tool/tarvo" -d 0 "$dir" 2>&1 >/dev/null | tail -1)
echo "brisel peak memory: $((hwm / 1024)) MiB (now $((rss / 1024)) MiB); tarvo's scan alone: $((scanOnly / 1024)) MiB"
