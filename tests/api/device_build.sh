#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds the library for the camera (-Dplatform=device) against small fake
# platform libraries and checks that it then needs exactly those libraries,
# defines none of their symbols and builds no stand-in. Half of the fakes
# are found through pkg-config, the other half under -Dplatform_dir; one
# configure step without the latter must fail and name what is missing.
set -eu
source=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "device-build: $*"; exit 1; }

by_pc="command_source policykit_durvik policykit_system event_producer"
by_dir="netdev wsconfig paramfile certset"
glib_cflags=$(pkg-config --cflags glib-2.0)
glib_libs=$(pkg-config --libs glib-2.0)

# A fake library: the platform's header, and a soname (.so.7) that no
# stand-in has.
make_fake() { # name prefix
  header=$(find "$source/platform" -name "$1.h")
  [ -n "$header" ] || fail "no header $1.h under platform/"
  mkdir -p "$2/lib" "$2/include"
  cp "$header" "$2/include/"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -Werror -shared -fPIC -I"$2/include" $glib_cflags \
     -Wl,-soname,"lib$1.so.7" -o "$2/lib/lib$1.so.7" "$source/tests/api/fake_platform/$1.c" $glib_libs
  ln -s "lib$1.so.7" "$2/lib/lib$1.so"
}
for name in $by_pc; do
  make_fake "$name" "$tmp/pc"
  mkdir -p "$tmp/pc/lib/pkgconfig"
  cat > "$tmp/pc/lib/pkgconfig/$name.pc" <<PC
prefix=$tmp/pc
Name: $name
Description: fake platform library
Version: 7.0
Libs: -L\${prefix}/lib -l$name
Cflags: -I\${prefix}/include
PC
done
for name in $by_dir; do
  make_fake "$name" "$tmp/sdk"
done
export PKG_CONFIG_PATH="$tmp/pc/lib/pkgconfig"

options="-Dplatform=device -Dtests=false -Dbenchmarks=false -Dbuildtype=plain"
# shellcheck disable=SC2086
if meson setup "$tmp/missing" "$source" $options >"$tmp/missing.log" 2>&1; then
  fail "configured without the libraries under -Dplatform_dir"
fi
for name in $by_dir; do
  grep -q "lib$name (pkg-config module \"$name\")" "$tmp/missing.log" ||
    { cat "$tmp/missing.log"; fail "the failed configure step does not name lib$name"; }
done
for name in $by_pc; do
  ! grep -q "not found:.*lib$name " "$tmp/missing.log" || fail "lib$name was found, yet named as missing"
done

# shellcheck disable=SC2086
meson setup "$tmp/b" "$source" $options -Dplatform_dir="$tmp/sdk" >"$tmp/setup.log" 2>&1 ||
  { cat "$tmp/setup.log"; fail "configure failed"; }
if ninja -C "$tmp/b" -t targets all | grep '^platform/'; then
  fail "the device build has stand-in targets"
fi
if meson introspect "$tmp/b" --installed | grep -o '"[^"]*/kivutil/lib[^"]*"'; then
  fail "the device build installs stand-ins"
fi
ninja -C "$tmp/b" src/libkivutil.so.0.0.0 >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build failed"; }
lib=$tmp/b/src/libkivutil.so.0.0.0

all="$by_pc $by_dir"
pattern=$(echo "$all" | sed 's/ /|/g')
expected=$(for n in $all; do echo "lib$n.so.7"; done | sort)
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "NEEDED:"; echo "$needed" | sed 's/^/  /'
actual=$(echo "$needed" | grep -E "^lib($pattern)\.so" | sort)
[ "$actual" = "$expected" ] || fail "platform libraries needed: $(echo $actual), expected: $(echo $expected)"

# Every symbol that a fake defines stays undefined in the library, and each
# fake is called.
defined=$(nm --defined-only "$lib" | awk '{print $3}'; nm -D --defined-only "$lib" | awk '{print $3}')
undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}')
for n in $all; do
  symbols=$(nm -D --defined-only "$(find "$tmp/pc" "$tmp/sdk" -name "lib$n.so.7")" | awk '$2 == "T" {print $3}')
  [ -n "$symbols" ] || fail "lib$n.so.7 defines nothing"
  used=0
  for s in $symbols; do
    if echo "$defined" | grep -qx "$s"; then fail "libkivutil defines $s of lib$n"; fi
    if echo "$undefined" | grep -qx "$s"; then used=$((used + 1)); fi
  done
  [ "$used" -gt 0 ] || fail "libkivutil calls nothing of lib$n"
  echo "lib$n: $used of its symbols imported, none defined"
done
