#!/usr/bin/env bash
# Times tarvo against du, ncdu, gdu and the reference walker on the synthetic trees, /usr and /:
# whole-process wall time with a warm cache, tools taken in turn round after round, medians and
# ratios against the reference walker, and peak memory. Run as root; it also runs every tool as
# uid/gid 65534. Generated trees of 50,000 to 2,000,000 items show how tarvo scales. See
# bench/README.md.
set -euo pipefail
export LC_ALL=C
unset XDG_CONFIG_HOME  # so no tool reads another user's settings

here="$(cd "$(dirname "$0")/.." && pwd)"
nobody_id=65534
nobody_home="$(getent passwd "$nobody_id" | cut -d: -f6)"

usage() {
    cat <<'EOF'
usage: bench/run.sh [options]
  -r, --rounds N      timed rounds per tree (default 7); each round runs every tool once
  -t, --trees LIST    comma-separated trees: medium,wide,usr,root (the machine's /),
                      usr-cold (/usr with the page cache dropped before every run) and the
                      scaling trees scale-50k,scale-500k,scale-2m (default all eight)
      --root-only     time as root only
      --nobody-only   time as uid/gid 65534 only
  -d, --dir DIR       folder for the synthetic trees, the copied binaries and the raw results
                      (default /tmp/tarvo-bench; every user must be able to read it)
  -m, --markdown      print the tables as Markdown, ready for the README
      --tarvo BIN     time this tarvo binary instead of building build/default's
      --no-install    never install missing Debian packages; fail instead
  -h, --help          show this help
EOF
}

die() {
    echo "bench/run.sh: $*" >&2
    exit 1
}

rounds=7
trees=medium,wide,usr,root,usr-cold,scale-50k,scale-500k,scale-2m
users=(root nobody)
dir=/tmp/tarvo-bench
markdown=false
tarvo_given=
install=true

while (($#)); do
    case "$1" in
        -r | --rounds) rounds="${2:?--rounds needs a number}"; shift ;;
        -t | --trees) trees="${2:?--trees needs a list}"; shift ;;
        --root-only) users=(root) ;;
        --nobody-only) users=(nobody) ;;
        -d | --dir) dir="${2:?--dir needs a folder}"; shift ;;
        -m | --markdown) markdown=true ;;
        --tarvo) tarvo_given="${2:?--tarvo needs a binary}"; shift ;;
        --no-install) install=false ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; die "unknown option '$1'" ;;
    esac
    shift
done

[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "--rounds wants a positive whole number, not '$rounds'"
IFS=, read -r -a tree_names <<<"$trees"
((${#tree_names[@]})) || die "--trees is empty"
for tree in "${tree_names[@]}"; do
    case "$tree" in
        medium | wide | usr | root | usr-cold | scale-50k | scale-500k | scale-2m) ;;
        *) die "unknown tree '$tree' (medium, wide, usr, root, usr-cold, scale-50k, scale-500k, scale-2m)" ;;
    esac
done
((EUID == 0)) || die "run me as root: I install packages and switch to uid $nobody_id"
[[ "$dir" == /* ]] || dir="$PWD/$dir"

# --- what is needed ---------------------------------------------------------------------------

install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    $install || die "missing Debian packages: ${missing[*]} (leave out --no-install to install them)"
    echo "installing: ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

build() {
    local targets=(bench-tree-generator reference-walker)
    [[ -n "$tarvo_given" ]] || targets+=(tarvo-cli)
    if $install; then "$here/scripts/install-deps.sh" >&2; fi
    (
        cd "$here"
        cmake --preset default -DBRISEL_BUILD_BENCH=ON >/dev/null
        cmake --build --preset default --parallel 2 --target "${targets[@]}"
    ) >&2
}

# Copies what is timed into $dir/bin, which uid 65534 can read wherever the clone lives.
install_binaries() {
    local build="$here/build/default" tarvo="${tarvo_given:-$here/build/default/scanner/tool/tarvo}"
    [[ -x "$tarvo" ]] || die "no tarvo binary at $tarvo"
    local library
    library="$(ldd "$tarvo" | awk '$1 == "tarvo.so" { print $3 }')"
    [[ -f "$library" ]] || die "cannot find the tarvo.so that $tarvo loads"
    mkdir -p "$dir/bin"
    chmod 0755 "$dir" "$dir/bin"
    install -m 0755 "$tarvo" "$dir/bin/tarvo"
    install -m 0755 "$library" "$dir/bin/tarvo.so"
    install -m 0755 "$build/bench/reference-walker" "$build/bench/bench-tree-generator" "$dir/bin/"
}

# --- the tools and the trees --------------------------------------------------------------------

# Row names, as the tables show them, and the command of each; PATH stands for the tree.
# Every tool stays on the tree's own file system (du and gdu with -x), as tarvo and the
# reference walker do; it matters on / only.
tool_names=(
    'tarvo PATH'
    'tarvo -t PATH'
    'tarvo --task-walk PATH'
    'tarvo -j 2 PATH'
    'du -s -x'
    'ncdu -0 -x -o /dev/null'
    'gdu -n -p -s -x'
    'reference walker'
    'reference walker + size tree'
    'reference walker + size tree + read test'
)
tool_commands=(
    "$dir/bin/tarvo PATH"
    "$dir/bin/tarvo -t PATH"
    "$dir/bin/tarvo --task-walk PATH"
    "$dir/bin/tarvo -j 2 PATH"
    'du -s -x PATH'
    'ncdu -0 -x -o /dev/null PATH'
    'gdu -n -p -s -x PATH'
    "$dir/bin/reference-walker PATH"
    "$dir/bin/reference-walker --tree PATH"
    "$dir/bin/reference-walker --tree --read-test PATH"
)
# Which tools must print something on stdout (ncdu writes its export to /dev/null).
tool_prints=(1 1 1 1 1 0 1 1 1 1)
# Which may exit with status 1 and still have measured the tree: du and tarvo (but not its
# classic rules), when some items are unreadable. Any other tool must exit 0.
tool_may_exit_1=(1 1 0 1 1 0 0 0 0 0)
reference=7  # the index of the ratio 1.00
# The scaling trees are timed with these tools only, and as root only: how time and memory
# per item change with the size of one shape of tree is the question there.
scaling_tools=(0 2 7 8)
# The cold tree is timed with these: tarvo with its default threads and with 2, its peers and
# the reference walker.
cold_tools=(0 3 4 5 6 7)

is_cold_tree() { [[ "$1" == *-cold ]]; }

is_scaling_tree() { [[ "$1" == scale-* ]]; }

# The tools timed on tree $1, as indices.
tools_for() {
    if is_scaling_tree "$1"; then
        echo "${scaling_tools[@]}"
    elif is_cold_tree "$1"; then
        echo "${cold_tools[@]}"
    else
        seq 0 $((${#tool_names[@]} - 1))
    fi
}

tree_path() {
    case "$1" in
        usr | usr-cold) echo /usr ;;
        root) echo / ;;
        *) echo "$dir/$1" ;;
    esac
}

tree_label() {
    case "$1" in
        usr) echo /usr ;;
        usr-cold) echo "/usr (cold)" ;;
        root) echo / ;;
        *) echo "$1" ;;
    esac
}

# --- timing ---------------------------------------------------------------------------------------

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
results="$dir/results/$(date -u +%Y%m%dT%H%M%SZ).tsv"

# Runs tool $1 on $2 as user $3 once and sets: wall (seconds), rss (KiB), cpu (user + system
# seconds), status, note.
# The wall time covers the whole process, /usr/bin/time and setpriv included; that small cost is
# the same for every tool.
run_once() {
    local tool="$1" path="$2" user="$3"
    local -a command prefix=()
    local home="$HOME"
    read -r -a command <<<"${tool_commands[tool]//PATH/$path}"
    if [[ "$user" == nobody ]]; then
        prefix=(setpriv --reuid "$nobody_id" --regid "$nobody_id" --clear-groups)
        home="${nobody_home:-/nonexistent}"  # ncdu fails on a settings folder it may not read
    fi
    local start end
    # A cold run: nothing of the tree left in the page cache (root only may drop it).
    if $cold; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    fi
    start=$EPOCHREALTIME
    set +e
    HOME="$home" LD_LIBRARY_PATH="$dir/bin" /usr/bin/time -f '%M %U %S' -o "$scratch/rss" \
        "${prefix[@]}" "${command[@]}" >"$scratch/out" 2>"$scratch/err"
    status=$?
    set -e
    end=$EPOCHREALTIME
    wall="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')"
    rss="$(tail -n 1 "$scratch/rss" | awk '{ print $1 }')"
    cpu="$(tail -n 1 "$scratch/rss" | awk '{ printf "%.2f", $2 + $3 }')"
    note=
    # A run that crashed, failed or printed no result is not a time worth keeping.
    if ((status > tool_may_exit_1[tool])) || { ((tool_prints[tool])) && [[ ! -s "$scratch/out" ]]; } ||
        ! [[ "$rss" =~ ^[0-9]+$ ]]; then
        {
            echo "bench/run.sh: '${command[*]}' as $user failed (exit status $status); its stderr ends:"
            tail -n 5 "$scratch/err"
        } >&2
        exit 1
    fi
    # The time of a du that met unreadable items still counts, with a note.
    ((status == 0)) || note="exit status $status: $(head -n 1 "$scratch/err")"
}

items_of() {  # the item count the reference walker printed last
    awk '$1 == "items" { print $2 }' "$scratch/out"
}

# Times every tool on one tree as one user: a warm-up run of each (which also fills the cache),
# then $rounds rounds, each starting one tool later, so no tool always follows the same one.
cold=false
time_tree() {
    local tree="$1" user="$2" path tool round k
    path="$(tree_path "$tree")"
    cold=false
    ! is_cold_tree "$tree" || cold=true
    local -a tools
    read -r -a tools <<<"$(tools_for "$tree" | tr '\n' ' ')"
    local count=${#tools[@]}
    echo "timing $(tree_label "$tree") as $user: $rounds rounds of ${count} tools" >&2
    for tool in "${tools[@]}"; do
        run_once "$tool" "$path" "$user"
        ((tool != reference)) || items["$user/$tree"]="$(items_of)"
        [[ -z "$note" ]] || notes["$user/$tree/$tool"]="$note"
    done
    for ((round = 0; round < rounds; ++round)); do
        for ((k = 0; k < count; ++k)); do
            tool=${tools[(k + round) % count]}
            run_once "$tool" "$path" "$user"
            [[ -z "$note" ]] || notes["$user/$tree/$tool"]="$note"
            printf '%s\t%s\t%s\t%d\t%s\t%s\t%d\t%s\n' "$user" "$tree" "${tool_names[tool]}" \
                "$round" "$wall" "$rss" "$status" "$cpu" >>"$results"
        done
        printf '.' >&2
    done
    echo >&2
}

# --- the report -----------------------------------------------------------------------------------

# Median of field 5 (seconds), 6 (KiB) or 8 (CPU seconds) over the rounds of one user, tree and
# tool.
median() {
    local user="$1" tree="$2" tool="$3" field="$4"
    awk -F'\t' -v u="$user" -v t="$tree" -v n="$tool" -v f="$field" \
        '$1 == u && $2 == t && $3 == n { print $f }' "$results" |
        sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints rows of '|'-separated cells (the first is the header) as Markdown or aligned text.
table() {
    if $markdown; then
        awk -F'|' '{
            line = "|"; for (i = 1; i <= NF; ++i) line = line " " $i " |"; print line
            if (NR == 1) { line = "|---|"; for (i = 2; i <= NF; ++i) line = line "---:|"; print line }
        }'
    else
        awk -F'|' '{ row[NR] = $0; for (i = 1; i <= NF; ++i) if (length($i) > w[i]) w[i] = length($i) }
            END { for (r = 1; r <= NR; ++r) { n = split(row[r], c, "|"); line = sprintf("%-" w[1] "s", c[1])
                  for (i = 2; i <= n; ++i) line = line sprintf("  %" w[i] "s", c[i]); print line } }'
    fi
}

heading() {
    if $markdown; then printf '\n### %s\n\n' "$1"; else printf '\n== %s ==\n' "$1"; fi
}

code() {  # a tool's name as the tables show it
    if $markdown; then printf '%s%s%s' '`' "$1" '`'; else printf '%s' "$1"; fi
}

# One table: a row per tool, a column per tree of the list $3 (names separated by spaces), each
# cell from the function $2 (user tree tool); a tool not timed on a tree shows "-".
tool_table() {
    local user="$1" cell="$2" tree tool row
    local -a trees
    read -r -a trees <<<"$3"
    {
        row="tool"
        for tree in "${trees[@]}"; do row+="|$(tree_label "$tree")"; done
        echo "$row"
        for ((tool = 0; tool < ${#tool_names[@]}; ++tool)); do
            local timed=false
            row="$(code "${tool_names[tool]}")"
            for tree in "${trees[@]}"; do
                if [[ " $(tools_for "$tree" | tr '\n' ' ') " == *" $tool "* ]]; then
                    row+="|$("$cell" "$user" "$tree" "$tool")"
                    timed=true
                else
                    row+="|-"
                fi
            done
            ! $timed || echo "$row"
        done
    } | table
}

time_cell() {
    local user="$1" tree="$2" tool="$3" seconds base
    seconds="$(median "$user" "$tree" "${tool_names[tool]}" 5)"
    base="$(median "$user" "$tree" "${tool_names[reference]}" 5)"
    awk -v s="$seconds" -v b="$base" 'BEGIN { printf "%.2f (%.3f s)", s / b, s }'
    [[ -z "${notes["$user/$tree/$tool"]:-}" ]] || printf ' *'
}

cpu_cell() {
    local user="$1" tree="$2" tool="$3" seconds base
    seconds="$(median "$user" "$tree" "${tool_names[tool]}" 8)"
    base="$(median "$user" "$tree" "${tool_names[reference]}" 8)"
    awk -v s="$seconds" -v b="$base" 'BEGIN { printf "%.2f (%.2f s)", s / b, s }'
}

memory_cell() {
    local user="$1" tree="$2" tool="$3" kib
    kib="$(median "$user" "$tree" "${tool_names[tool]}" 6)"
    awk -v k="$kib" -v n="${items["$user/$tree"]}" \
        'BEGIN { printf "%.1f MiB (%.0f B/item)", k / 1024, k * 1024 / n }'
}

# Per item, for the scaling trees: microseconds of wall time and bytes of peak memory.
scaling_cell() {
    local user="$1" tree="$2" tool="$3" seconds kib
    seconds="$(median "$user" "$tree" "${tool_names[tool]}" 5)"
    kib="$(median "$user" "$tree" "${tool_names[tool]}" 6)"
    awk -v s="$seconds" -v k="$kib" -v n="${items["$user/$tree"]}" \
        'BEGIN { printf "%.2f us, %.0f B", s * 1e6 / n, k * 1024 / n }'
}

report_user() {
    local user="$1" tree tool
    local label="as root"
    [[ "$user" == root ]] || label="as uid/gid $nobody_id"
    local main=() scaling=()
    for tree in "${tree_names[@]}"; do
        if is_scaling_tree "$tree"; then scaling+=("$tree"); else main+=("$tree"); fi
    done
    if ((${#main[@]})); then
        heading "time $label: median wall time over $rounds rounds, as a ratio to the reference walker"
        tool_table "$user" time_cell "${main[*]}"
        heading "CPU time $label: median user + system time over $rounds rounds, as a ratio to the reference walker"
        tool_table "$user" cpu_cell "${main[*]}"
        heading "peak memory $label: median maximum resident set size, and bytes per item"
        tool_table "$user" memory_cell "${main[*]}"
    fi
    if ((${#scaling[@]})) && [[ "$user" == root ]]; then
        heading "scaling $label: per item, median wall time and peak memory over $rounds rounds"
        tool_table "$user" scaling_cell "${scaling[*]}"
    fi

    local line="items (as the reference walker counts them):"
    for tree in "${tree_names[@]}"; do
        [[ -z "${items["$user/$tree"]:-}" ]] || line+=" $(tree_label "$tree") ${items["$user/$tree"]},"
    done
    printf '\n%s\n' "${line%,}"
    local key
    for key in "${!notes[@]}"; do
        [[ "$key" == "$user/"* ]] || continue
        IFS=/ read -r _ tree tool <<<"$key"
        echo "* ${tool_names[tool]} on $(tree_label "$tree"): ${notes[$key]}"
    done
}

describe_machine() {
    local cpu fs tree revision
    cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
    revision="$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
    [[ -z "$(git -C "$here" status --porcelain --untracked-files=no 2>/dev/null)" ]] ||
        revision+=" with local changes"
    [[ -z "$tarvo_given" ]] || revision="$tarvo_given"
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine: $(nproc) hardware threads, ${cpu:-unknown CPU}, $(free -g | awk '/^Mem:/ { print $2 }') GiB memory"
    echo "system: $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
    fs=""
    for tree in "${tree_names[@]}"; do
        fs+=" $(tree_label "$tree") on $(findmnt -n -o FSTYPE --target "$(tree_path "$tree")"),"
    done
    echo "file systems:${fs%,}"
    echo "tarvo: $revision"
    echo "peers: $(du --version | head -n 1), $(ncdu -v), $(gdu --version | awk '/^Version/ { print "gdu " $2 }')"
    echo "rounds: $rounds, warm cache (but /usr (cold)), tools alternating; whole-process wall time"
    echo "load average (1 min) at start and end: $start_load, $(cut -d' ' -f1 /proc/loadavg)"
}

# --- main -----------------------------------------------------------------------------------------

install_missing ncdu gdu time util-linux
build
install_binaries

generate=()
for tree in "${tree_names[@]}"; do [[ "$tree" == usr* || "$tree" == root ]] || generate+=("$tree"); done
if ((${#generate[@]})); then "$dir/bin/bench-tree-generator" "$dir" "${generate[@]}" >&2; fi
for tree in "${tree_names[@]}"; do
    for user in "${users[@]}"; do
        [[ "$user" == root ]] || setpriv --reuid "$nobody_id" --regid "$nobody_id" --clear-groups \
            test -r "$(tree_path "$tree")" -a -x "$(tree_path "$tree")" ||
            die "uid $nobody_id cannot read $(tree_path "$tree"); choose a --dir every user can reach"
    done
done

mkdir -p "$dir/results"
printf 'user\ttree\ttool\tround\tseconds\tmax_rss_kib\tstatus\tcpu_seconds\n' >"$results"
declare -A items=() notes=()
start_load="$(cut -d' ' -f1 /proc/loadavg)"
for user in "${users[@]}"; do
    for tree in "${tree_names[@]}"; do
        [[ "$user" == root ]] || ! is_scaling_tree "$tree" || continue
        time_tree "$tree" "$user"
    done
done

echo
describe_machine
for user in "${users[@]}"; do report_user "$user"; done
echo
echo "every run: $results"
