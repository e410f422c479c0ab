#!/usr/bin/env bash
# The installed package, as a host developer meets it: installs a build tree
# (default build/) into a temporary prefix and moves the prefix elsewhere (so
# nothing may refer to where it was installed), compiles every public header
# alone as C99 and as C++, builds the example host (examples/host) once through
# pkg-config and once through find_package, and checks what it prints against
# the installed dgnrender's JSON of the same drawing.
# Usage: scripts/test-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
src=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

# The libraries: versioned files, SONAMEs with the major version, the
# development links.
for lib in dgnfilter rasterkernel vectorkernel; do
  [ -L "$prefix/lib/lib$lib.so" ] || fail "no development link lib/lib$lib.so"
  soname=$(readelf -d "$prefix/lib/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname =~ ^lib$lib\.so\.[0-9]+$ ]] || fail "lib$lib.so has the SONAME '$soname'"
  [ -f "$prefix/lib/$soname" ] || fail "lib/$soname is missing"
done

# Each public header compiles alone, strictly, as C99 and as C++.
for header in "$prefix"/include/dgnfilter/*.h; do
  name=dgnfilter/$(basename "$header")
  echo "#include <$name>" >"$work/header.c"
  cc -std=c99 -pedantic -Wall -Wextra -Werror -I"$prefix/include" -fsyntax-only "$work/header.c" ||
    fail "$name does not compile as C99"
  c++ -std=c++11 -pedantic -Wall -Wextra -Werror -I"$prefix/include" -x c++ -fsyntax-only \
    "$work/header.c" || fail "$name does not compile as C++"
done

# The example host through pkg-config, as C and as C++.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir dgnfilter)
read -r -a flags <<<"$(pkg-config --cflags --libs dgnfilter)"
cc -std=c99 -pedantic -Wall -Wextra -Werror examples/host/dgnhost.c "${flags[@]}" \
  -Wl,-rpath,"$libdir" -o "$work/dgnhost-pc"
c++ -std=c++17 -Wall -Wextra -Werror -x c++ examples/host/dgnhost.c -x none "${flags[@]}" \
  -Wl,-rpath,"$libdir" -o "$work/dgnhost-cxx"

# The example host through find_package.
cmake -S examples/host -B "$work/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host-build" >/dev/null

# The installed dgnrender finds its libraries and its module in the prefix.
drawing=$src/examples/site-plan.dgn
(cd "$work" && "$prefix/bin/dgnrender" -q "$drawing" -o "$work/site-plan.json") ||
  fail "the installed dgnrender failed"
count() { grep -o "\"kind\": *\"$1\"" "$work/site-plan.json" | wc -l; }
[ "$(count line)" -gt 0 ] && [ "$(count ellipse)" -gt 0 ] || fail "the installed dgnrender's JSON"
expected="lines: $(count line)
polygons: $(count polygon)
ellipses: $(count ellipse)"

for host in dgnhost-pc dgnhost-cxx host-build/dgnhost; do
  out=$("$work/$host" "$drawing") || fail "$host failed"
  [ "$(grep -E '^(lines|polygons|ellipses):' <<<"$out")" = "$expected" ] ||
    fail "$host counts differ from dgnrender's: $out"
  grep -q '^pens: [1-9]' <<<"$out" && grep -q '^brushes: [1-9]' <<<"$out" &&
    grep -q '^extents: ' <<<"$out" && grep -q '^width: [1-9]' <<<"$out" ||
    fail "$host printed: $out"
done
# A file that is not a design file is refused with a message and status 1.
if "$work/host-build/dgnhost" "$src/README.md" 2>"$work/err"; then fail "README.md was accepted"; fi
grep -q '^dgnhost: .*README.md' "$work/err" || fail "no message for a file that is not DGN"
echo "package tests passed"
