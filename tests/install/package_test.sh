#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh built: lintian finds no
# error, each package holds its files, the signature sections survived
# stripping, and the helper's scripts set up and take down the group, the
# client's owner and mode, and the socket unit.
#
#   tests/install/package_test.sh OUTDIR
set -euo pipefail
out="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb() {
  local matches=("$out/$1"_*.deb)
  [[ -f "${matches[0]}" ]] || { fail "no package $1 in $out"; return 1; }
  echo "${matches[0]}"
}

# package: files it must hold (paths as dpkg-deb -c lists them, without "./")
declare -A contents=(
  [tarvo]="usr/lib/x86_64-linux-gnu/tarvo.so"
  [tarvo-dev]="usr/include/tarvo.h usr/lib/x86_64-linux-gnu/pkgconfig/tarvo.pc usr/lib/x86_64-linux-gnu/cmake/tarvo/tarvoConfig.cmake usr/lib/x86_64-linux-gnu/cmake/tarvo/tarvoConfigVersion.cmake usr/lib/x86_64-linux-gnu/cmake/tarvo/tarvoTargets.cmake"
  [tarvo-tools]="usr/bin/tarvo usr/share/man/man1/tarvo.1.gz usr/share/bash-completion/completions/tarvo"
  [brisel]="usr/bin/brisel usr/share/man/man1/brisel.1.gz"
  [brisel-helper]="usr/libexec/omvara.BriselPrivilegedHelper usr/bin/brisel-helper-client lib/systemd/system/omvara.BriselPrivilegedHelper.socket lib/systemd/system/omvara.BriselPrivilegedHelper.service usr/share/man/man1/brisel-helper-client.1.gz usr/share/man/man8/omvara.BriselPrivilegedHelper.8.gz usr/share/polkit-1/actions/omvara.BriselPrivilegedHelper.policy"
  [brisel-docktile]="usr/bin/brisel-dock usr/bin/brisel-defaults usr/lib/x86_64-linux-gnu/brisel/libbrisel-dock-platform.so usr/lib/x86_64-linux-gnu/brisel/BriselDockTilePlugin.docktileplugin/Contents/MacOS/BriselDockTilePlugin usr/lib/x86_64-linux-gnu/brisel/BriselDockTilePlugin.docktileplugin/Contents/Info.plist usr/lib/x86_64-linux-gnu/brisel/BriselDockTilePlugin.docktileplugin/Contents/Resources/AppIconSmallOld.png usr/share/man/man1/brisel-dock.1.gz usr/share/man/man1/brisel-defaults.1.gz"
)
if [[ "$(dpkg --print-architecture)" != amd64 ]]; then
  triplet="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
  for package in "${!contents[@]}"; do contents[$package]="${contents[$package]//x86_64-linux-gnu/$triplet}"; done
fi
for package in "${!contents[@]}"; do
  file="$(deb "$package")" || continue
  listing="$(dpkg-deb -c "$file" | awk '{ print $6 }' | sed 's|^\./||')"
  for path in ${contents[$package]}; do
    grep -qxF "$path" <<<"$listing" || fail "$package lacks $path"
  done
done

# Stripping must keep the sections the helper reads: the client's signature
# and the helper's own property lists.
if helper_deb="$(deb brisel-helper)"; then
  dpkg-deb -x "$helper_deb" "$work/helper"
  grep -qw __codesign <<<"$(readelf -SW "$work/helper/usr/bin/brisel-helper-client")" ||
    fail "the packaged client lost its __codesign section"
  helper_sections="$(readelf -SW "$work/helper/usr/libexec/omvara.BriselPrivilegedHelper")"
  for section in __codesign __info_plist __launchd_plist; do
    grep -qw "$section" <<<"$helper_sections" || fail "the packaged helper lost its $section section"
  done
  [[ "$(stat -c %a "$work/helper/usr/bin/brisel-helper-client")" == 755 ]] ||
    fail "the packaged client is not plain 0755 (its set-group-ID comes from dpkg-statoverride)"
  dpkg-deb -e "$helper_deb" "$work/helper-control"
  grep -q 'dpkg-statoverride --update --add root brisel 2755 "$client"' "$work/helper-control/postinst" ||
    fail "postinst does not give the client to root:brisel 2755"
  grep -q 'addgroup --quiet --system brisel' "$work/helper-control/postinst" || fail "postinst does not make the group"
  grep -q 'deb-systemd-helper.*enable.*omvara.BriselPrivilegedHelper.socket' "$work/helper-control/postinst" ||
    fail "postinst does not enable the socket unit"
  grep -q 'dpkg-statoverride --remove "$client"' "$work/helper-control/postrm" || fail "postrm keeps the override"
  grep -q 'delgroup --quiet --system --only-if-empty brisel' "$work/helper-control/postrm" ||
    fail "postrm keeps the group"
  grep -q 'deb-systemd-helper purge.*omvara.BriselPrivilegedHelper.socket' "$work/helper-control/postrm" ||
    fail "postrm keeps the socket unit's enablement"
fi

# lintian: no error. Its warnings are shown.
if ! lintian --fail-on error --tag-display-limit 0 "$out"/*.deb >"$work/lintian.txt" 2>&1; then
  fail "lintian reports errors"
fi
cat "$work/lintian.txt"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "packages: all checks passed"
