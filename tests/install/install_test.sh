#!/usr/bin/env bash
# Installs a build into temporary prefixes, once as root and once as uid/gid
# 65534, and uses the result as its users would: a small C program built
# against tarvo through pkg-config and through find_package(tarvo) measures a
# fixture folder; the installed programs start from the prefix; the man pages
# are there and format without a warning.
#
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Fixture: 1000 + 2345 + 7 bytes of files; folders count nothing.
fixture="$work/fixture"
mkdir -p "$fixture/a/b" "$fixture/empty"
head -c 1000 /dev/zero >"$fixture/a/one"
head -c 2345 /dev/zero >"$fixture/a/b/two"
head -c 7 /dev/zero >"$fixture/three"
expected_size=3352

# --- 1. Install as root.
prefix="$work/root"
cmake --install "$build" --prefix "$prefix" >"$work/install-root.log"

libdir="$(sed -n 's/^libdir=//p' "$prefix"/lib*/pkgconfig/tarvo.pc)"
[[ -d "$libdir" && "$libdir" == "$prefix"/* ]] || fail "tarvo.pc names libdir '$libdir', not one in $prefix"
rel_libdir="${libdir#"$prefix"/}"
expected_files=(
  "$rel_libdir/tarvo.so"
  include/tarvo.h
  "$rel_libdir/pkgconfig/tarvo.pc"
  "$rel_libdir/cmake/tarvo/tarvoConfig.cmake"
  "$rel_libdir/cmake/tarvo/tarvoConfigVersion.cmake"
  "$rel_libdir/cmake/tarvo/tarvoTargets.cmake"
  bin/tarvo
  bin/brisel
  share/man/man1/brisel.1
  share/bash-completion/completions/tarvo
  libexec/omvara.BriselPrivilegedHelper
  bin/brisel-helper-client
  lib/systemd/system/omvara.BriselPrivilegedHelper.socket
  lib/systemd/system/omvara.BriselPrivilegedHelper.service
  bin/brisel-dock
  bin/brisel-defaults
  "$rel_libdir/brisel/libbrisel-dock-platform.so"
  "$rel_libdir/brisel/BriselDockTilePlugin.docktileplugin/Contents/Info.plist"
  "$rel_libdir/brisel/BriselDockTilePlugin.docktileplugin/Contents/MacOS/BriselDockTilePlugin"
  "$rel_libdir/brisel/BriselDockTilePlugin.docktileplugin/Contents/Resources/AppIconSmallOld.png"
  share/man/man1/tarvo.1
  share/man/man1/brisel-helper-client.1
  share/man/man1/brisel-dock.1
  share/man/man1/brisel-defaults.1
  share/man/man8/omvara.BriselPrivilegedHelper.8
  share/polkit-1/actions/omvara.BriselPrivilegedHelper.policy
)
source_dir="$(cd "$here/../.." && pwd)"
for file in "${expected_files[@]}"; do
  [[ -f "$prefix/$file" ]] || fail "not installed: $file"
done
[[ "$(readelf -d "$prefix/$rel_libdir/tarvo.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" == tarvo.so ]] ||
  fail "the installed tarvo.so lost its SONAME tarvo.so"

# Nothing installed may point back into the build or the source tree: run
# paths are relative to the file, and text files name only installed paths.
while IFS= read -r -d '' file; do
  if [[ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" == 7f454c46 ]]; then
    for entry in $(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p' | tr ':' ' '); do
      [[ "$entry" == '$ORIGIN'* ]] || fail "${file#"$prefix"/} has the run path $entry"
    done
  elif grep -qF -e "$build" -e "$source_dir" "$file"; then
    fail "${file#"$prefix"/} names the build or source folder"
  fi
done < <(find "$prefix" -type f -print0)
if unconfigured="$(grep -rlE '@[a-z_]+@' "$prefix/share/man" "$prefix/lib/systemd" "$prefix/$rel_libdir/pkgconfig")"; then
  fail "placeholders left in: $unconfigured"
fi
exec_start="$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$prefix/lib/systemd/system/omvara.BriselPrivilegedHelper.service")"
[[ "$exec_start" == "$prefix/libexec/omvara.BriselPrivilegedHelper" ]] ||
  fail "the service starts '$exec_start', not the installed helper"

# --- 2. A program of one's own, through pkg-config and through find_package.
export PKG_CONFIG_PATH="$prefix/$rel_libdir/pkgconfig"
# shellcheck disable=SC2046  # pkg-config's output is meant to be split
cc -Wall -Werror -o "$work/by-pkg-config" "$here/consumer/folder_size.c" \
  $(pkg-config --cflags --libs tarvo) -Wl,-rpath,"$(pkg-config --variable=libdir tarvo)" ||
  fail "the C program does not build through pkg-config"
[[ "$(pkg-config --modversion tarvo)" == "$(sed -n 's/^project(Brisel VERSION \([^ ]*\) .*/\1/p' "$source_dir/CMakeLists.txt")" ]] ||
  fail "tarvo.pc gives the wrong version"

cmake -S "$here/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/consumer.log" 2>&1 && cmake --build "$work/consumer-build" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; fail "the C program does not build through find_package(tarvo)"; }
if cmake -S "$here/consumer" -B "$work/consumer-too-new" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DTARVO_WANTED_VERSION=99.0 >"$work/consumer-too-new.log" 2>&1; then
  fail "find_package(tarvo 99.0) accepts the installed version"
fi

for program in "$work/by-pkg-config" "$work/consumer-build/folder_size"; do
  size="$("$program" "$fixture" 2>&1)" || fail "$program failed: $size"
  [[ "$size" == "$expected_size" ]] || fail "$program measured $size bytes, not $expected_size"
done

# --- 3. The installed programs start from the prefix, with nothing of the build.
# tarvo counts as du by default; with --classic-rules as the library's calculateFolderSizes.
tool_total="$(env -u LD_LIBRARY_PATH "$prefix/bin/tarvo" -b -t "$fixture" | awk 'NR == 1 { print $1 }')"
du_total="$(du -sx -B1 "$fixture" | cut -f1)"
[[ "$tool_total" == "$du_total" ]] || fail "the installed tarvo printed '$tool_total', not du's $du_total"
tool_total="$(env -u LD_LIBRARY_PATH "$prefix/bin/tarvo" --classic-rules -b -t "$fixture" | awk 'NR == 1 { print $1 }')"
[[ "$tool_total" == "$expected_size" ]] || fail "the installed tarvo --classic-rules printed '$tool_total', not $expected_size"
"$prefix/libexec/omvara.BriselPrivilegedHelper" --no-such-option 2>/dev/null && status=0 || status=$?
[[ $status == 64 ]] || fail "the installed helper answered a bad option with $status, not 64"
"$prefix/bin/brisel-helper-client" 2>/dev/null && status=0 || status=$?
[[ $status == 64 ]] || fail "the installed client answered no command with $status, not 64"
"$prefix/bin/brisel" --no-such-option 2>/dev/null && status=0 || status=$?
[[ $status == 2 ]] || fail "the installed brisel answered a bad option with $status, not 2"
"$prefix/bin/brisel-defaults" 2>/dev/null && status=0 || status=$?
[[ $status == 2 ]] || fail "the installed brisel-defaults answered no command with $status, not 2"
# The Dock stand-in loads the installed bundle and draws its tile.
tile="$work/tile.png"
XDG_CONFIG_HOME="$work/config" dbus-run-session -- bash -c '
  "$1" --bundle "$2" --out "$3" --size 32 & host=$!
  for _ in $(seq 100); do [[ -s "$3" ]] && break; sleep 0.1; done
  kill -TERM $host; wait $host' _ "$prefix/bin/brisel-dock" \
  "$prefix/$rel_libdir/brisel/BriselDockTilePlugin.docktileplugin" "$tile" 2>"$work/dock.log" ||
  { cat "$work/dock.log" >&2; fail "the installed brisel-dock failed with the installed bundle"; }
[[ "$(head -c 8 "$tile" 2>/dev/null | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] ||
  fail "the installed brisel-dock drew no PNG tile"

# --- 4. The man pages format without a warning, and the completion offers the options.
# (Wide: the temporary prefix makes the paths in the pages long; lintian checks
# the packaged pages, with their short paths, at 80 columns.)
for page in "$prefix"/share/man/man*/*; do
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=160 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [[ -z "$warnings" ]] || fail "$(basename "$page"): $warnings"
  section="${page##*.}"
  grep -q "^\.TH [^ ]* $section " <<<"$(head -n 5 "$page")" || fail "$(basename "$page") does not say it is in section $section"
done
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  offered="$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(tarvo --to); COMP_CWORD=1; COMP_LINE="tarvo --to"; COMP_POINT=${#COMP_LINE}
    _tarvo tarvo --to tarvo
    echo "${COMPREPLY[*]}"' _ "$prefix/share/bash-completion/completions/tarvo")"
  [[ "$offered" == --top\ --total-only || "$offered" == --total-only\ --top ]] ||
    fail "the completion of 'tarvo --to' offers '$offered'"
fi

# --- 5. The same install as an unprivileged user: nothing needs root.
# cmake --install records what it installed in the build folder, which a user
# installing a build of their own owns; here the record is lent to them.
user_prefix="$work/user"
mkdir "$user_prefix"
chown 65534:65534 "$user_prefix"
manifest="$build/install_manifest.txt"
touch "$manifest"
chown 65534:65534 "$manifest"
trap 'chown 0:0 "$manifest"; rm -rf "$work"' EXIT
if ! setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env -- \
  cmake --install "$build" --prefix "$user_prefix" >"$work/install-user.log" 2>&1; then
  cat "$work/install-user.log" >&2
  fail "cmake --install as uid 65534 failed"
fi
diff <(cd "$prefix" && find . -mindepth 1 | sort) <(cd "$user_prefix" && find . -mindepth 1 | sort) >&2 ||
  fail "the install as uid 65534 holds other files than the install as root"
if not_owned="$(find "$user_prefix" ! -user 65534 -print -quit)" && [[ -n "$not_owned" ]]; then
  fail "not owned by the installing user: $not_owned"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install into a prefix: all checks passed"
