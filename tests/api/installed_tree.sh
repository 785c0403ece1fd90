#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the build into a scratch tree and uses it as a program outside
# the project would: with nothing but pkg-config (PKG_CONFIG_PATH naming the
# tree) it builds and runs
#   (a) a C program against kivutil and kivutil-onvif, and
#   (b) a gSOAP program that generates its own bindings from the installed
#       interface files and reads back a fault that the library builds.
# No library path, no build tree and no flag that lets symbols stay
# unresolved.
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
here=$source/tests/api/installed
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset LD_LIBRARY_PATH LD_PRELOAD
fail() { echo "installed-tree: $*"; exit 1; }

meson install -C "$build" --no-rebuild --destdir "$tmp/root" --quiet >/dev/null
cd "$tmp"
echo "--- installed files"
(cd root && find . -type f -o -type l | sort)

pc=$(find root -name kivutil.pc)
[ -n "$pc" ] || fail "kivutil.pc not installed"
pcdir=$(dirname "$pc")
[ -f "$pcdir/kivutil-onvif.pc" ] || fail "kivutil-onvif.pc not installed"
grep -q '^prefix=${pcfiledir}/' "$pc" ||
  fail "the pc files are not relocatable; set the build up afresh or run: meson configure $build -Dpkgconfig.relocatable=true"
libdir=$(dirname "$(find root -name libkivutil.so.0)")
[ -f "$libdir/libkivutil-onvif.so.0" ] || fail "libkivutil-onvif.so.0 not installed"

# The stand-ins live in the library's private directory, found through its
# RUNPATH; none sits beside it, and no stand-in header is installed.
runpath=$(readelf -d "$libdir/libkivutil.so.0" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/kivutil' ] || fail "RUNPATH of libkivutil.so.0 is '$runpath', not \$ORIGIN/kivutil"
needed=$(readelf -d "$libdir/libkivutil.so.0" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
defined=$(nm --defined-only "$libdir/libkivutil.so.0" | awk '{print $3}')
for stand_in in command_source policykit_durvik policykit_system event_producer netdev wsconfig paramfile certset; do
  echo "$needed" | grep -qx "lib$stand_in.so.0" || fail "libkivutil.so.0 does not need lib$stand_in.so.0"
  [ -f "$libdir/kivutil/lib$stand_in.so.0" ] || fail "lib$stand_in.so.0 is not in $libdir/kivutil/"
  [ ! -e "$libdir/lib$stand_in.so.0" ] || fail "lib$stand_in.so.0 is installed where platform libraries live"
  # Linked, not copied in: the library defines none of the stand-in's functions.
  for s in $(nm -D --defined-only "$libdir/kivutil/lib$stand_in.so.0" | awk '$2 == "T" {print $3}'); do
    if echo "$defined" | grep -qx "$s"; then fail "libkivutil.so.0 defines $s of lib$stand_in"; fi
  done
done
if find root -name '*.h' | grep -E '/(command_source|policykit|event_producer|netdev|wsconfig|paramfile|certset)[^/]*\.h$'; then
  fail "stand-in headers are installed"
fi
if ldd "$libdir/libkivutil.so.0" | grep 'not found'; then
  fail "libkivutil.so.0 needs libraries that are not found"
fi

export PKG_CONFIG_PATH="$PWD/$pcdir"
interfacedir=$(pkg-config --variable=interfacedir kivutil)
for f in records.h soap_env.h io.h capabilities.h certificates.h; do
  [ -f "$interfacedir/$f" ] || fail "interface file $f is not in interfacedir ($interfacedir)"
done

echo "--- (a) C program: cc hello.c \$(pkg-config --cflags --libs kivutil kivutil-onvif)"
flags=$(pkg-config --cflags --libs kivutil kivutil-onvif)
echo "$flags"
cc -std=c99 -Wall -Wextra -Werror -o hello "$here/hello.c" $flags
./hello

echo "--- (b) gSOAP program with its own bindings from $interfacedir"
mkdir gen
soapcpp2 -2 -L -x -w -C -d gen -I "$interfacedir" "$here/fault_client.h" >gen/soapcpp2.log 2>&1 ||
  { cat gen/soapcpp2.log; fail "soapcpp2 could not read the installed interface files"; }
# The generated code is not ours to keep free of warnings.
c++ -std=c++17 -w -c -o soapC.o gen/soapC.cpp $(pkg-config --cflags gsoap++)
c++ -std=c++17 -Wall -Wextra -Werror -o fault_client -I gen "$here/fault_client.cpp" soapC.o \
  $(pkg-config --cflags --libs kivutil)
./fault_client
