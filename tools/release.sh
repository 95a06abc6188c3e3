#!/usr/bin/env bash
# Makes the release folder build/release/: the five downloads of the
# commit checked out, each built afresh by its workflow preset, and
# SHA256SUMS, their SHA-256 sums as sha256sum writes them, by file name:
#
#   suma-VERSION-linux-aarch64.tar.gz   static 64-bit Arm Linux program (linux-aarch64)
#   suma-VERSION-linux-x86_64.tar.gz    static x86-64 Linux program (linux-x86_64)
#   suma-VERSION-win32.zip              32-bit Windows program (windows)
#   suma-VERSION-win64.zip              64-bit Windows program (windows64)
#   suma_VERSION_amd64.deb              the Debian package (package)
#
# Every one comes out the same, byte for byte, from every build of one
# commit, dated by its last commit or SOURCE_DATE_EPOCH. It runs on x86-64
# Debian with the prerequisites of the README and g++-aarch64-linux-gnu,
# qemu-user, g++-mingw-w64-x86-64, g++-mingw-w64-i686 and dpkg-dev, and
# refuses a checkout whose tracked files differ from its commit. A user
# checks what they downloaded with `sha256sum -c --ignore-missing SHA256SUMS`.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
  [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "release.sh: the checkout differs from its commit; commit or stash first" >&2
  exit 1
fi

presets=(linux-x86_64 linux-aarch64 windows64 windows package)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --workflow --preset "$preset" --fresh
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
[[ -n $version ]] || { echo "release.sh: no version in build/package" >&2; exit 1; }
debs=(build/package/suma_"$version"_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  echo "release.sh: expected one package of $version, found ${debs[*]}" >&2
  exit 1
fi
downloads=(build/linux-x86_64/suma-"$version"-linux-x86_64.tar.gz
           build/linux-aarch64/suma-"$version"-linux-aarch64.tar.gz
           build/windows64/suma-"$version"-win64.zip
           build/windows/suma-"$version"-win32.zip
           "${debs[0]}")

release=build/release
rm -rf "$release"
mkdir -p "$release"
for download in "${downloads[@]}"; do
  [[ -f $download ]] || { echo "release.sh: $download was not made" >&2; exit 1; }
  cp "$download" "$release/"
done
(
  cd "$release"
  mapfile -t names < <(printf '%s\n' "${downloads[@]##*/}" | LC_ALL=C sort)
  sha256sum -- "${names[@]}" >SHA256SUMS
)
echo "== $release"
cat "$release/SHA256SUMS"
