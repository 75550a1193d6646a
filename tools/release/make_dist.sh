#!/usr/bin/env bash
# Release archives of the committed tree (`make dist`): one per target in
# dist/, each holding the engine, the README, the licence when the
# repository has one, and SHA256SUMS; dist/SHA256SUMS lists the archives.
#
#   Linux x86-64    portable (SSE4.1, POPCNT), avx2, bmi2, avx512-vnni   .tar.gz
#   Windows x86-64  the same levels                                       .zip
#   Linux aarch64   NEON                                                  .tar.gz
#
# The archives are named zelun-VERSION-TARGET, VERSION from `git describe`.
# Everything is built from `git archive HEAD`, so files that are not
# committed never reach an archive; the time stamps are the commit's, and
# two runs on one commit give the same bytes. Needs what `make cross-deps`
# installs (and zip).
#
#   tools/release/make_dist.sh        (or: make dist; JOBS=3 by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
JOBS=${JOBS:-3}
OUT=$PWD/dist
WORK=$OUT/.build

for tool in x86_64-w64-mingw32-g++-posix aarch64-linux-gnu-g++ zip sha256sum; do
  command -v "$tool" > /dev/null || { echo "make dist needs $tool: run make cross-deps" >&2; exit 2; }
done
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "note: the work tree has changes that are not committed; the archives hold HEAD" >&2

VERSION=$(git describe --tags --always)
export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export TZ=UTC
LICENCE=$(git ls-files | grep -E '^(LICEN[CS]E|COPYING)(\.[a-z]+)?$' | head -n 1 || true)
[ -n "$LICENCE" ] || echo "warning: the repository has no licence file (LICENSE or COPYING); the archives go without one" >&2

rm -rf "$OUT" && mkdir -p "$WORK/src"
git archive HEAD | tar -x -C "$WORK/src"
# The build folder's name must not reach the binaries.
COMMON=(-DCMAKE_BUILD_TYPE=Release -DZELUN_BUILD_TESTS=OFF -DZELUN_STATIC=ON
        "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$WORK=."
        "-DCMAKE_ASM_FLAGS=-ffile-prefix-map=$WORK=.")

package() {  # target, binary path, archive kind
  local target=$1 binary=$2 kind=$3 name="zelun-$VERSION-$1"
  local dir="$WORK/stage/$name"
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$binary" "$dir/"
  cp "$WORK/src/README.md" "$dir/"
  [ -n "$LICENCE" ] && cp "$WORK/src/$LICENCE" "$dir/"
  (cd "$dir" && sha256sum -- $(ls | LC_ALL=C sort) > SHA256SUMS)
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  chmod -R u+rwX,go+rX,go-w "$dir"
  if [ "$kind" = zip ]; then
    (cd "$WORK/stage" && find "$name" | LC_ALL=C sort | zip -X -q -9 "$OUT/$name.zip" -@)
  else
    tar -C "$WORK/stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      --format=gnu -cf - "$name" | gzip -n -9 > "$OUT/$name.tar.gz"
  fi
  echo "dist/$(basename "$OUT/$name".*)"
}

build() {  # target, then cmake arguments
  local target=$1; shift
  local dir="$WORK/$target"
  if ! { cmake -S "$WORK/src" -B "$dir" "${COMMON[@]}" "$@" && cmake --build "$dir" -j "$JOBS" --target zelun; } \
      > "$dir.log" 2>&1; then
    echo "the $target build failed; see $dir.log" >&2
    exit 1
  fi
}

for level in portable avx2 bmi2 avx512-vnni; do
  build linux-x86-64-$level -DZELUN_ARCH=$level -DCMAKE_EXE_LINKER_FLAGS=-s
  package linux-x86-64-$level "$WORK/linux-x86-64-$level/zelun" tar
  # PE files carry a link time stamp unless told not to.
  build windows-x86-64-$level -DCMAKE_TOOLCHAIN_FILE="$WORK/src/cmake/x86_64-w64-mingw32.cmake" -DZELUN_ARCH=$level \
    "-DCMAKE_EXE_LINKER_FLAGS=-s -Wl,--no-insert-timestamp"
  package windows-x86-64-$level "$WORK/windows-x86-64-$level/zelun.exe" zip
done
build linux-aarch64 -DCMAKE_TOOLCHAIN_FILE="$WORK/src/cmake/aarch64-linux-gnu.cmake" -DZELUN_NATIVE=OFF \
  -DCMAKE_EXE_LINKER_FLAGS=-s
package linux-aarch64 "$WORK/linux-aarch64/zelun" tar

rm -rf "$WORK"
(cd "$OUT" && sha256sum -- $(ls | LC_ALL=C sort) > SHA256SUMS)
echo "dist/SHA256SUMS"
