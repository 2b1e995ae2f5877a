#!/bin/sh
# The installed package as a user meets it: `cmake --install` into a staging
# prefix, the example built against it with find_package(bitlex) and with
# pkg-config, and both builds round-tripping a file.
#
#   tests/install_example.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -eu
build=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/stage" >/dev/null
cmake -S "$source/examples" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/stage" >/dev/null
cmake --build "$work/example" >/dev/null
head -c 300000 "$source/docs/design.md" > "$work/input"
cat "$source"/src/core/*.hpp >> "$work/input"
"$work/example/bitlex_roundtrip" "$work/input"
# pkg-config, against the archive: no search path needed at run time.
pc_dir=$(dirname "$(find "$work/stage" -name bitlex.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags bitlex)
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir bitlex)
# shellcheck disable=SC2086
c++ -std=c++20 $flags "$source/examples/roundtrip.cpp" "$libdir/libbitlex.a" -o "$work/roundtrip_pc"
"$work/roundtrip_pc" "$work/input"
