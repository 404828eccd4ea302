#!/usr/bin/env bash
# The kit as an application program sees it once installed.
#
#   run_consumer_test.sh <build dir> <source dir> <config> <cmake> <generator> <c++ compiler>
#
# Installs the build tree into a temporary prefix and moves the installed
# tree to another folder, so that anything still pointing at the first
# prefix (or at the source or build folder) breaks. Then, against the moved
# tree only:
#  - the files of the installed layout are there, and no installed file
#    names the source folder, the build folder or the first prefix;
#  - Veyra_Utility finds the kit's libraries next to itself;
#  - the programs of app/ are built through the CMake package (which also
#    compiles every installed header on its own) and through pkg-config,
#    and run; the TesselLib program loads no TesselKit, and the other no
#    TesselLib;
#  - the example of the README's section "Using the libraries in your own
#    program" is compiled with its own pkg-config line and run on a disc.
#
# `cmake --install` only copies files of the build tree: nothing is built
# and the tree is left as it was, so the test may run beside any other.

set -euo pipefail

if [ $# -ne 6 ]; then
    echo "usage: $0 <build dir> <source dir> <config> <cmake> <generator> <c++ compiler>" >&2
    exit 2
fi
build=$(cd "$1" && pwd -P)
source=$(cd "$2" && pwd -P)
config=$3
cmake=$4
generator=$5
compiler=$6
jobs=4

work=$(mktemp -d "${TMPDIR:-/tmp}/veyra-consumer.XXXXXX")
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
step() {
    echo "== $*"
}

step "install into $work/first, move to $work/moved"
install_args=(--install "$build" --prefix "$work/first")
[ -n "$config" ] && install_args+=(--config "$config")
"$cmake" "${install_args[@]}" > "$work/install.log" || { cat "$work/install.log"; exit 1; }
mv "$work/first" "$work/moved"
prefix=$work/moved

step "installed layout"
for lib in VyPlatform Picbase Veyra TesselKit TesselLib PixmorphKit; do
    file=$prefix/lib/lib$lib.so.1.0.0
    if [ ! -f "$file" ]; then
        fail "lib/lib$lib.so.1.0.0 missing"
        continue
    fi
    soname=$(readelf -d "$file" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib: soname '$soname'"
    [ "$(readlink "$prefix/lib/lib$lib.so.1")" = "lib$lib.so.1.0.0" ] || fail "lib/lib$lib.so.1 link"
    [ "$(readlink "$prefix/lib/lib$lib.so")" = "lib$lib.so.1" ] || fail "lib/lib$lib.so link"
done
for file in bin/Veyra_Utility \
    include/veyra/BlobAnalysisDLL.h include/veyra/qCImage.h include/veyra/qCircleGauge.h \
    include/veyra/PixmorphKit.h include/veyra/qCVectorTemplate.h \
    lib/cmake/Veyra/VeyraConfig.cmake lib/cmake/Veyra/VeyraConfigVersion.cmake \
    lib/pkgconfig/veyra.pc lib/pkgconfig/veyra-tessellib.pc; do
    [ -f "$prefix/$file" ] || fail "$file missing"
done

step "no installed file names the source folder, the build folder or the first prefix"
for folder in "$source" "$build" "$work/first"; do
    named=$(grep -rlF -- "$folder" "$prefix" || true)
    [ -z "$named" ] || fail "naming $folder: $named"
done

step "Veyra_Utility finds the kit's libraries next to itself"
deps=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/Veyra_Utility")
if grep -q 'not found' <<< "$deps"; then fail "Veyra_Utility: $(grep 'not found' <<< "$deps")"; fi
for lib in VyPlatform Picbase Veyra TesselKit PixmorphKit; do
    where=$(awk -v l="lib$lib.so.1" '$1 == l { print $3 }' <<< "$deps")
    [ "$(realpath -ms "$where")" = "$prefix/lib/lib$lib.so.1" ] || fail "Veyra_Utility loads lib$lib from '$where'"
done

# run_programs <build folder> [<env>...]: both programs, and which toolkit
# each loads.
run_programs() {
    local out=$1
    shift
    env "$@" "$out/inspect" || fail "inspect ($out)"
    env "$@" "$out/inspect_tessellib" "$work" || fail "inspect_tessellib ($out)"
    local loads
    loads=$(env "$@" ldd "$out/inspect")
    grep -q "libTesselKit.so.1 => $prefix/" <<< "$loads" || fail "inspect does not load $prefix/lib/libTesselKit.so.1"
    ! grep -q libTesselLib <<< "$loads" || fail "inspect loads libTesselLib"
    loads=$(env "$@" ldd "$out/inspect_tessellib")
    grep -q "libTesselLib.so.1 => $prefix/" <<< "$loads" || fail "inspect_tessellib does not load $prefix/lib/libTesselLib.so.1"
    ! grep -q libTesselKit <<< "$loads" || fail "inspect_tessellib loads libTesselKit"
}

configure=(-S "$source/tests/consumer/app" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler"
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)

step "through the CMake package"
out=$work/through-package
if env -u PKG_CONFIG_PATH -u CMAKE_PREFIX_PATH "$cmake" "${configure[@]}" -B "$out" \
        -DVEYRA_THROUGH=package -DCMAKE_PREFIX_PATH="$prefix" > "$work/package.log" 2>&1 &&
    "$cmake" --build "$out" -j"$jobs" >> "$work/package.log" 2>&1; then
    grep -qxF "Veyra_DIR:PATH=$prefix/lib/cmake/Veyra" "$out/CMakeCache.txt" ||
        fail "the package was found elsewhere: $(grep '^Veyra_DIR' "$out/CMakeCache.txt")"
    run_programs "$out" -u LD_LIBRARY_PATH
else
    cat "$work/package.log"
    fail "building through the CMake package"
fi

step "through pkg-config"
out=$work/through-pkg-config
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion veyra)" = "1.0.0" ] || fail "veyra.pc version"
[ "$(pkg-config --modversion veyra-tessellib)" = "1.0.0" ] || fail "veyra-tessellib.pc version"
if env -u CMAKE_PREFIX_PATH "$cmake" "${configure[@]}" -B "$out" -DVEYRA_THROUGH=pkg-config > "$work/pkg-config.log" 2>&1 &&
    "$cmake" --build "$out" -j"$jobs" >> "$work/pkg-config.log" 2>&1; then
    run_programs "$out" LD_LIBRARY_PATH="$prefix/lib"
else
    cat "$work/pkg-config.log"
    fail "building through pkg-config"
fi

step "the README's example"
# The first C++ block of the section, compiled with the section's own line.
awk '/^## Using the libraries in your own program/ { in_section = 1; next }
     in_section && /^## / { exit }
     in_section && /^```cpp/ { in_code = 1; next }
     in_code && /^```/ { exit }
     in_code { print }' "$source/README.md" > "$work/app.cpp"
line=$(awk '/^## Using the libraries in your own program/ { s = 1; next } s && /^## / { exit }
            s && /^c\+\+ .*pkg-config --cflags --libs veyra\)$/ { print; exit }' "$source/README.md")
if [ ! -s "$work/app.cpp" ] || [ -z "$line" ]; then
    fail "README: no example or no pkg-config line in the section"
else
    # A light disc of radius 42 about (100, 100) on a dark ground.
    awk 'BEGIN { print "P2"; print "200 200"; print "255"
                 for (y = 0; y < 200; y++) { row = ""
                     for (x = 0; x < 200; x++) row = row ((x - 100) ^ 2 + (y - 100) ^ 2 <= 42 * 42 ? 220 : 30) " "
                     print row } }' > "$work/picture.pgm"
    if (cd "$work" && eval "$line") > "$work/example.log" 2>&1; then
        result=$(cd "$work" && LD_LIBRARY_PATH="$prefix/lib" ./app picture.pgm) || fail "README example failed: $result"
        echo "$result"
        # One blob; the edge pixels found lie within one pixel inside the
        # disc's radius.
        awk '/ blobs$/ { blobs = $1 } /^radius / { r = $2 }
             END { exit !(blobs == 1 && r >= 41 && r <= 42) }' <<< "$result" ||
            fail "README example: unexpected result"
    else
        cat "$work/example.log"
        fail "README example does not build: $line"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
