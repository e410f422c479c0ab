#!/usr/bin/env bash
# The installed package, as a host developer meets it: installs a build tree
# (default build/) into a temporary prefix, stripped, and moves the prefix
# elsewhere (so nothing may refer to where it was installed); checks that the
# binaries are stripped and that dgnrender's manual page renders and names
# every option of its --help; compiles every public header alone as C99 and
# as C++; builds the example host (examples/host), which loads the module at
# run time, once through pkg-config (as C and as C++) and once through
# find_package, and checks what it prints and the picture it writes against
# the installed dgnrender's JSON and BMP of the same drawing.
# Usage: scripts/test-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
src=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cmake --install "$build" --strip --prefix "$work/staged" >/dev/null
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

# Stripped: no symbol table, no debug information.
for binary in "$prefix"/bin/dgnrender "$prefix"/lib/lib*.so.*.*; do
  if readelf -S -W "$binary" | grep -qE ' \.(symtab|debug_[a-z]+) '; then
    fail "$(basename "$binary") is not stripped"
  fi
done

# The manual page is where man finds it, renders without a warning, and names
# every option that --help names.
page=$prefix/share/man/man1/dgnrender.1
[ -f "$page" ] || fail "no manual page share/man/man1/dgnrender.1"
groff -man -Tutf8 -ww "$page" >"$work/page.txt" 2>"$work/groff.err" || fail "groff failed on the page"
[ ! -s "$work/groff.err" ] || fail "groff warns about the page: $(cat "$work/groff.err")"
MANPATH=$prefix/share/man man -P cat dgnrender >/dev/null 2>&1 || fail "man does not find the page"
sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g; s/\xe2\x80\x90/-/g' "$work/page.txt" >"$work/page.plain"
for option in $("$prefix/bin/dgnrender" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-z-]*' |
                  sed 's/^[ ,]//' | sort -u); do
  grep -qe "$option" "$work/page.plain" || fail "the manual page does not name $option"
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

# The example host through pkg-config, as C and as C++. It loads the module
# at run time: it links the kernels alone.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir dgnfilter)
read -r -a cflags <<<"$(pkg-config --cflags dgnfilter)"
libs=(-L"$libdir" -lrasterkernel -lvectorkernel -ldl -Wl,-rpath,"$libdir")
cc -std=c99 -pedantic -Wall -Wextra -Werror "${cflags[@]}" examples/host/dgnhost.c "${libs[@]}" \
  -o "$work/dgnhost-pc"
c++ -std=c++17 -Wall -Wextra -Werror "${cflags[@]}" -x c++ examples/host/dgnhost.c -x none \
  "${libs[@]}" -o "$work/dgnhost-cxx"

# The example host through find_package.
cmake -S examples/host -B "$work/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host-build" >/dev/null
for host in dgnhost-pc dgnhost-cxx host-build/dgnhost; do
  if readelf -d "$work/$host" | grep -q 'NEEDED.*libdgnfilter'; then fail "$host links the module"; fi
done

# The installed dgnrender finds its libraries and its module in the prefix.
drawing=$src/examples/site-plan.dgn
(cd "$work" && "$prefix/bin/dgnrender" -q "$drawing" -o "$work/site-plan.json") ||
  fail "the installed dgnrender failed"
count() { grep -o "\"kind\": *\"$1\"" "$work/site-plan.json" | wc -l; }
[ "$(count line)" -gt 0 ] && [ "$(count ellipse)" -gt 0 ] || fail "the installed dgnrender's JSON"
expected="lines: $(count line)
polygons: $(count polygon)
ellipses: $(count ellipse)"

# The installed dgnrender's pictures, as the example host's requests ask for
# them: no size (400 x 400), and a width whose rows are padded.
"$prefix/bin/dgnrender" -q "$drawing" -o "$work/render.bmp" || fail "dgnrender's BMP"
"$prefix/bin/dgnrender" -q "$drawing" -o "$work/render-sized.bmp" -W 333 -H 222 ||
  fail "dgnrender's sized BMP"

for host in dgnhost-pc dgnhost-cxx host-build/dgnhost; do
  out=$("$work/$host" "$drawing") || fail "$host failed"
  [ "$(grep -E '^(lines|polygons|ellipses):' <<<"$out")" = "$expected" ] ||
    fail "$host counts differ from dgnrender's: $out"
  grep -q '^pens: [1-9]' <<<"$out" && grep -q '^brushes: [1-9]' <<<"$out" &&
    grep -q '^extents: ' <<<"$out" && grep -q '^width: [1-9]' <<<"$out" ||
    fail "$host printed: $out"
  # The bitmap result, row by row into a BMP file: dgnrender's picture.
  "$work/$host" "$drawing" "$work/host.bmp" >/dev/null || fail "$host wrote no picture"
  cmp -s "$work/host.bmp" "$work/render.bmp" || fail "$host's picture is not dgnrender's"
  "$work/$host" "$drawing" "$work/host.bmp" 333 222 >/dev/null || fail "$host: no sized picture"
  cmp -s "$work/host.bmp" "$work/render-sized.bmp" || fail "$host's sized picture is not dgnrender's"
done

# The host's own bitmap limit (64 MiB, set with rkSetBitmapLimit of the
# installed bitmaplimit.h) holds over the environment's: a picture of 6000 x
# 4200 is refused as too large, and a small one is drawn although the
# environment allows 1000 bytes.
host=$work/host-build/dgnhost
if "$host" "$drawing" "$work/large.bmp" 6000 6000 >/dev/null 2>"$work/err"; then
  fail "a picture beyond the host's limit was drawn"
fi
grep -q 'status -22' "$work/err" || fail "the picture beyond the limit: $(cat "$work/err")"
[ ! -e "$work/large.bmp" ] || fail "a picture that failed was left behind"
DGN_BITMAP_LIMIT=1000 "$host" "$drawing" "$work/host.bmp" >/dev/null ||
  fail "the host's limit does not hold over DGN_BITMAP_LIMIT"

# A file that is not a design file is refused with a message and status 1.
if "$work/host-build/dgnhost" "$src/README.md" 2>"$work/err"; then fail "README.md was accepted"; fi
grep -q '^dgnhost: .*README.md' "$work/err" || fail "no message for a file that is not DGN"
echo "package tests passed"
