#!/usr/bin/env bash
# Installs the build into WORK/prefix, makes an LZH archive with the installed arctool (so through
# the installed UNLHA32.DLL), then builds and runs the consumers against the installed tree only,
# last one outside <prefix>/bin, before and after the installed tree is moved.
set -euo pipefail
cmake=$1 build=$2 work=$3 source=$4 cxx=$5 buildType=$6 pkgConfig=$7 controls=$8
# Two test runs of one build at once (two ctest side by side) would share the build's
# install_manifest.txt and this work folder: one install and its use at a time, across processes.
exec 9>"$build/.arckit-install.lock"
flock 9
prefix=$work/prefix
warnings="-Wall -Wextra -Werror"

rm -rf "$work"
mkdir -p "$work/files/docs"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

printf 'first\n' >"$work/files/readme.txt"
printf 'second\n' >"$work/files/docs/notes.txt"
"$prefix/bin/arctool" add "$work/sample.lzh" -C "$work/files" readme.txt docs/notes.txt >/dev/null
expected=$'readme.txt\ndocs/notes.txt'

# Runs one consumer on the archive and compares the names it prints.
check() {
  local name=$1; shift
  local actual
  if ! actual=$("$@" "$work/sample.lzh"); then
    echo "$name: the program failed on the archive" >&2
    exit 1
  fi
  if [ "$actual" != "$expected" ]; then
    printf '%s printed:\n%s\nexpected:\n%s\n' "$name" "$actual" "$expected" >&2
    exit 1
  fi
  echo "$name: lists the archive"
}

# Configures, builds and installs a CMake project into the prefix, seeing only the installed ArcKit.
build_project() {
  local sourceDir=$1 buildDir=$2
  if ! { "$cmake" -S "$sourceDir" -B "$buildDir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
           -DCMAKE_BUILD_TYPE="$buildType" -DCMAKE_CXX_FLAGS="$warnings" -DCMAKE_PREFIX_PATH="$prefix" \
           -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF &&
         "$cmake" --build "$buildDir" && "$cmake" --install "$buildDir"; } >"$buildDir.log" 2>&1; then
    cat "$buildDir.log" >&2
    exit 1
  fi
}

# Every installed header in one translation unit, after a program's own global names that ours
# would clash with if they were not in our namespace.
neighbour=$work/neighbour.cpp
{
  echo '#include "GlobalNeighbours.h"'
  (cd "$prefix/include" && find arckit -name '*.h' | sort | grep -v '^arckit/controls/') | sed 's|.*|#include <&>|'
  echo 'int main() { Exception own; arckit::TArchiveFile* ours = nullptr; (void)own; return ours ? 1 : 0; }'
} >"$neighbour"
"$cxx" -std=c++20 $warnings -fsyntax-only -I"$source/tests/consumer" -I"$prefix/include" "$neighbour"
if [ "$controls" = ON ]; then
  read -r -a qtFlags <<<"$("$pkgConfig" --cflags Qt6Widgets)"
  (cd "$prefix/include" && find arckit/controls -name '*.h' | sort) | sed 's|.*|#include <&>|' >>"$neighbour"
  "$cxx" -std=c++20 -fPIC $warnings -fsyntax-only -I"$source/tests/consumer" -I"$prefix/include" "${qtFlags[@]}" "$neighbour"
fi
echo "every installed header builds beside a program's own global names"

build_project "$source/examples/list-archive" "$work/list-archive"
check "find_package(ArcKit)" "$prefix/bin/list-archive"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -r -a flags <<<"$("$pkgConfig" --cflags --libs arckit)"
"$cxx" -std=c++20 $warnings -o "$prefix/bin/list-archive-pc" "$source/examples/list-archive/main.cpp" \
  "${flags[@]}" -Wl,-rpath,'$ORIGIN/../lib'
check "pkg-config arckit" "$prefix/bin/list-archive-pc"

if [ "$controls" = ON ]; then
  build_project "$source/tests/consumer/controls" "$work/controls"
  QT_QPA_PLATFORM=offscreen check "find_package(ArcKit COMPONENTS Controls)" "$prefix/bin/list-archive-view"
  read -r -a flags <<<"$("$pkgConfig" --cflags --libs arckit-controls)"
  # Qt wants position-independent code in programs too.
  "$cxx" -std=c++20 -fPIC $warnings -o "$prefix/bin/list-archive-view-pc" "$source/tests/consumer/controls/main.cpp" \
    "${flags[@]}" -Wl,-rpath,'$ORIGIN/../lib'
  QT_QPA_PLATFORM=offscreen check "pkg-config arckit-controls" "$prefix/bin/list-archive-view-pc"
fi

# A program that is not in <prefix>/bin finds the DLLs beside the libarcplatform.so it runs with,
# and so does it once the installed tree has been moved elsewhere. The prefix the build was
# configured for must not hold DLLs of its own, or it would be what answers.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ -e "$configured/lib/arckit/archivers" ] || [ -e "$configured/lib64/arckit/archivers" ]; then
  echo "DLLs are installed in $configured: the outside program is not checked" >&2
  exit 0
fi
mkdir -p "$work/elsewhere"
read -r -a flags <<<"$("$pkgConfig" --cflags --libs arckit)"
"$cxx" -std=c++20 $warnings -o "$work/elsewhere/list-archive" "$source/examples/list-archive/main.cpp" \
  "${flags[@]}" -Wl,-rpath,"$prefix/lib"
check "a program outside <prefix>/bin" "$work/elsewhere/list-archive"
mv "$prefix" "$work/moved"
LD_LIBRARY_PATH=$work/moved/lib check "the same program, the installed tree moved" "$work/elsewhere/list-archive"
