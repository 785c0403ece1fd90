#!/bin/sh
# Installs the build into a scratch tree and builds a C program against it
# with nothing but pkg-config's answer for kivutil.
set -eu
build=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
meson install -C "$build" --no-rebuild --destdir "$tmp" --quiet >/dev/null
pc=$(find "$tmp" -name kivutil.pc)
[ -n "$pc" ] || { echo "kivutil.pc not installed"; exit 1; }
for f in include/kivutil.h; do
  [ -n "$(find "$tmp" -path "*/$f")" ] || { echo "$f not installed"; exit 1; }
done
lib=$(find "$tmp" -name libkivutil.so.0)
[ -n "$lib" ] || { echo "libkivutil.so.0 not installed"; exit 1; }
# Everything the library needs is installed with it or on the system.
if LD_LIBRARY_PATH=$(dirname "$lib") ldd "$lib" | grep 'not found'; then
  echo "libkivutil.so.0 needs libraries that were not installed"; exit 1
fi
# The pc file as it would read had the tree been installed at $tmp.
mkdir "$tmp/pc"
prefix=$(sed -n 's/^prefix=//p' "$pc")
sed "s|^prefix=.*|prefix=$tmp$prefix|" "$pc" > "$tmp/pc/kivutil.pc"
export PKG_CONFIG_PATH="$tmp/pc"
flags=$(pkg-config --cflags --libs kivutil)
echo "pkg-config: $flags"
# The daemon brings gSOAP's namespace table; this program has none, so the
# runtime's references to it stay unresolved here.
cc -std=c99 -o "$tmp/prog" "$source/tests/api/public_header.c" $flags \
   -Wl,--unresolved-symbols=ignore-in-shared-libs
