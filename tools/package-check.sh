#!/usr/bin/env bash
# Checks what a user gets from an installation or a package, on the release
# build (tools/test.sh builds it; this script builds the five programs if
# they are missing):
#   - cmake --install into a staging prefix installs exactly the programs,
#     the manual pages (gzip -9n), the documentation, the copyright file and
#     the changelog, whose version is the project's, the library (shared,
#     archive, header, CMake package, pkg-config file) and the Python module;
#   - the installed programs print the project's version and round-trip files,
#     and the README shows the --help text that bitlex-r4 prints;
#   - every manual page renders with groff without a single warning;
#   - cpack builds the four .deb packages (bitlex: the programs; libbitlex1,
#     libbitlex-dev, python3-bitlex) and the .tar.gz; together the packages
#     hold the installation; the programs' package's control fields are
#     right, its programs need no shared library beyond the C and C++
#     runtimes, and they run from the extracted package, as does the Python
#     module with the library;
#   - lintian (when installed; tools/setup.sh installs it) finds no error and
#     no warning in any .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$src/build/release

fail() {
  echo "package-check: FAIL: $*" >&2
  exit 1
}

bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target bitlex-r1 bitlex-r2 bitlex-r3 bitlex-r4 bitlex-r4f \
  bitlex_install_files bitlex_library bitlex_shared bitlex_python >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
programs=(bitlex-r1 bitlex-r2 bitlex-r3 bitlex-r4 bitlex-r4f)
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
pydir=$(sed -n 's/^BITLEX_PYTHON_DIR:STRING=//p' "$build/CMakeCache.txt")
ext_suffix=$(/usr/bin/python3 -c "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))")
packages=(bitlex libbitlex1 libbitlex-dev python3-bitlex)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The files an installation holds, relative to its prefix, one a line, sorted.
expected_files() {
  local p
  for p in "${programs[@]}"; do
    echo "bin/$p"
    echo "share/man/man1/$p.1.gz"
  done
  echo "share/man/man1/bitlex.1.gz"
  echo "share/doc/bitlex/README.md"
  echo "share/doc/bitlex/copyright"
  echo "share/doc/bitlex/changelog.gz"
  (cd "$src/docs" && find . -type f \( -name '*.md' -o -name '*.png' -o -name '*.svg' \)) |
    sed 's#^\./#share/doc/bitlex/docs/#'
  for p in libbitlex1 libbitlex-dev python3-bitlex; do
    echo "share/doc/$p/copyright"
    echo "share/doc/$p/changelog.gz"
  done
  echo "$libdir/libbitlex.so.$version"
  echo "$libdir/libbitlex.so.${version%%.*}"
  echo "$libdir/libbitlex.so"
  echo "$libdir/libbitlex.a"
  echo "$libdir/pkgconfig/bitlex.pc"
  for f in bitlexConfig.cmake bitlexConfigVersion.cmake bitlexTargets.cmake bitlexTargets-release.cmake; do
    echo "$libdir/cmake/bitlex/$f"
  done
  (cd "$src/include" && find bitlex -name '*.hpp') | sed 's#^#include/#'
  for f in __init__.py __init__.pyi py.typed "_bitlex$ext_suffix"; do
    echo "$pydir/bitlex/$f"
  done
}
expected_files | LC_ALL=C sort >"$tmp/expected"

# Compresses and decompresses a text and a binary file with every program
# found in the folder $1.
round_trips() {
  local bin=$1 p f
  cp "$src/README.md" "$tmp/text"
  cp "$bin/bitlex-r1" "$tmp/binary"
  for p in "${programs[@]}"; do
    for f in "$tmp/text" "$tmp/binary"; do
      "$bin/$p" -c "$f" "$tmp/c" 2>/dev/null || fail "$bin/$p -c $f"
      "$bin/$p" -d "$tmp/c" "$tmp/back" || fail "$bin/$p -d"
      cmp -s "$f" "$tmp/back" || fail "$bin/$p: round trip of $f differs"
    done
  done
}

# Each program names the project's version and its round.
check_versions() {
  local bin=$1 p line want
  for p in "${programs[@]}"; do
    line=$("$bin/$p" --version) || fail "$bin/$p --version: status $?"
    case $p in
      bitlex-r4f) want="bitlex-r4f $version (round 4, prefix tables)" ;;
      *) want="$p $version (round ${p#bitlex-r})" ;;
    esac
    [ "$line" = "$want" ] || fail "$bin/$p --version printed '$line', not '$want'"
  done
}

# 1. Install into a staging prefix.
stage=$tmp/stage
cmake --install "$build" --prefix "$stage" >/dev/null
(cd "$stage" && find . -type f -o -type l) | sed 's#^\./##' | LC_ALL=C sort >"$tmp/installed"
diff -u "$tmp/expected" "$tmp/installed" >&2 || fail "installed files differ from the expected list"
check_versions "$stage/bin"
round_trips "$stage/bin"

# The README shows what `bitlex-r4 --help` prints: the text block after the
# line that introduces it (the one ending in "for `bitlex-r4`:").
awk '/for `bitlex-r4`:$/ { found = 1 } found && /^```$/ { exit } inside { print }
     found && /^```text$/ { inside = 1 }' "$src/README.md" >"$tmp/readme-help"
"$stage/bin/bitlex-r4" --help >"$tmp/help"
diff -u "$tmp/readme-help" "$tmp/help" >&2 || fail "README.md shows another --help text than bitlex-r4 prints"

# The changelog's latest entry is this version.
changelog_version=$(gzip -dc "$stage/share/doc/bitlex/changelog.gz" | dpkg-parsechangelog -l- -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/changelog's latest entry is $changelog_version, the project $version"

# 2. Manual pages, rendered as man renders them from the installed tree (the
#    program pages include bitlex.1 by a path relative to share/man), here
#    from an uncompressed copy of it.
mkdir -p "$tmp/man/man1"
for page in "$stage"/share/man/man1/*.1.gz; do
  gzip -dc "$page" >"$tmp/man/man1/$(basename "$page" .gz)"
done
for page in "$tmp"/man/man1/*.1; do
  rel=man1/$(basename "$page")
  (cd "$tmp/man" && groff -man -Tutf8 -ww -z "$rel") 2>"$tmp/groff.err" ||
    fail "groff failed on $rel"
  if [ -s "$tmp/groff.err" ]; then
    cat "$tmp/groff.err" >&2
    fail "groff warns on $rel"
  fi
  (cd "$tmp/man" && groff -man -Tutf8 -P-cbou "$rel") >"$tmp/page.txt" 2>/dev/null
  grep -q 'SYNOPSIS' "$tmp/page.txt" || fail "$rel does not render the manual"
done

# 3. Packages.
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || {
  cat "$tmp/cpack.log" >&2
  fail "cpack"
}
arch=$(dpkg --print-architecture)
deb=$tmp/pkg/bitlex_${version}_$arch.deb
tgz=$tmp/pkg/bitlex-$version-Linux.tar.gz
debs=()
for p in "${packages[@]}"; do
  debs+=("$tmp/pkg/${p}_${version}_$arch.deb")
  [ -f "${debs[-1]}" ] || fail "no $(basename "${debs[-1]}"); cpack made: $(ls "$tmp/pkg")"
done
[ -f "$tgz" ] || fail "no $(basename "$tgz"); cpack made: $(ls "$tmp/pkg")"

# File lists: the installation under usr/ in the .deb packages together,
# under one folder in the tarball.
for d in "${debs[@]}"; do dpkg-deb -c "$d"; done | awk '$1 !~ /^d/ { print $6 }' |
  sed 's#^\./usr/##' | LC_ALL=C sort >"$tmp/deb"
diff -u "$tmp/expected" "$tmp/deb" >&2 || fail "the .deb packages' file lists differ from the expected list"
[ "$(dpkg-deb -f "$tmp/pkg/libbitlex-dev_${version}_$arch.deb" Depends)" = "libbitlex1 (= $version)" ] ||
  fail "libbitlex-dev does not depend on its library"
tar tzf "$tgz" | grep -v '/$' | sed "s#^bitlex-$version-Linux/##" | LC_ALL=C sort >"$tmp/tgz"
diff -u "$tmp/expected" "$tmp/tgz" >&2 || fail ".tar.gz file list differs from the expected list"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = bitlex ] || fail "Package: '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version: '$(field Version)', project $version"
[ "$(field Section)" = utils ] || fail "Section: '$(field Section)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: '$(field Maintainer)'"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "Description: no long description"
[ "$(printf '%s\n' "$description" | head -1 | wc -c)" -le 81 ] || fail "Description: summary over 80 columns"
depends=$(field Depends)
[[ "$depends" == *libc6* ]] || fail "Depends: '$depends' lacks libc6"
for dep in $(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g'); do
  case $dep in
    libc6 | libgcc-s1 | libstdc++6) ;;
    *) fail "Depends: '$dep' beyond the C and C++ runtimes" ;;
  esac
done

# 4. The programs of the extracted package: their shared libraries, version
#    and round trips.
dpkg-deb -x "$deb" "$tmp/root"
for p in "${programs[@]}"; do
  for lib in $(readelf -d "$tmp/root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $lib in
      libc.so.* | libm.so.* | ld-linux-*.so.* | libstdc++.so.* | libgcc_s.so.*) ;;
      *) fail "$p needs $lib" ;;
    esac
  done
done
check_versions "$tmp/root/usr/bin"
round_trips "$tmp/root/usr/bin"
# The Python module of its package, against a container of the programs'.
for d in "${debs[@]}"; do dpkg-deb -x "$d" "$tmp/root"; done
"$tmp/root/usr/bin/bitlex-r4" -c "$src/README.md" "$tmp/readme.blx" 2>/dev/null
PYTHONPATH="$tmp/root/usr/$pydir" /usr/bin/python3 -c "
import sys, bitlex
data = open(sys.argv[1], 'rb').read()
assert bitlex.compress(data, round=4) == open(sys.argv[2], 'rb').read()
assert bitlex.decompress(open(sys.argv[2], 'rb').read()) == data
" "$src/README.md" "$tmp/readme.blx" || fail "the packaged Python module"

# 5. lintian: errors and warnings fail (informational tags are printed).
if command -v lintian >/dev/null 2>&1; then
  lintian_status=0
  lintian --fail-on error,warning "${debs[@]}" >"$tmp/lintian.log" 2>&1 || lintian_status=$?
  # It asks not to be run as root, which CI is.
  grep -v 'running with root privileges is not recommended' "$tmp/lintian.log" >&2 || true
  [ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings in the .deb packages"
else
  echo "package-check: lintian is not installed: the .deb is not linted" >&2
fi

echo "package-check: bitlex $version: install, manual pages, ${packages[*]} and $(basename "$tgz") ok"
