#!/usr/bin/env bash
# Builds the Debian packages into OUTDIR: tarvo (the library), tarvo-dev,
# tarvo-tools, brisel-helper and brisel-docktile. The build log goes to
# OUTDIR/package-build.log.
#
#   scripts/package.sh OUTDIR
set -euo pipefail
if (($# != 1)); then
  echo "usage: scripts/package.sh OUTDIR" >&2
  exit 64
fi
here="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
"$here/scripts/install-deps.sh"

# The package's version is the project's.
project_version="$(sed -n 's/^project(Brisel VERSION \([^ ]*\) .*/\1/p' "$here/CMakeLists.txt")"
package_version="$(dpkg-parsechangelog -l "$here/debian/changelog" -SVersion)"
if [[ "$project_version" != "${package_version%%-*}" ]]; then
  echo "package.sh: debian/changelog says $package_version, CMakeLists.txt $project_version" >&2
  exit 1
fi

# dpkg-buildpackage writes into debian/ and beside the source folder, so it
# builds a copy of the source, never the checkout itself.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/brisel"
tar -C "$here" --exclude=./build --exclude=./.git --exclude=./.cache -cf - . | tar -C "$work/brisel" -xf -

# debhelper gives the build a HOME of its own: keep the compiler cache the
# user's, so that a machine that built before reuses its work.
if command -v ccache >/dev/null; then
  CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
  export CCACHE_DIR
fi

# No debug symbols are packaged (noddebs) and dh_strip strips the binaries, so they are
# compiled without any (-g0): the same packages, in two thirds of the time.
log="$out/package-build.log"
echo "building the packages (log: $log)"
if ! (cd "$work/brisel" &&
      DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }noddebs" \
        DEB_CFLAGS_APPEND=-g0 DEB_CXXFLAGS_APPEND=-g0 \
        dpkg-buildpackage --build=binary --no-sign -j"$(nproc)") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "package.sh: the package build failed (log: $log)" >&2
  exit 1
fi
rm -f "$out"/*.deb
cp "$work"/*.deb "$out"/
ls -1 "$out"/*.deb
