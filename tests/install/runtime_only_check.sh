#!/usr/bin/env bash
# A machine with only what building and running needs: configured as if GoogleTest and
# Google Benchmark were not installed, the build makes the program and the monitor, and the
# configure says in one line what it left out.
#   runtime_only_check.sh SOURCE-DIR BUILD-DIR C++-COMPILER
set -euo pipefail
src=$1
build=$2
cxx=$3
rm -rf "$build"
mkdir -p "$build"
fail() {
  echo "FAIL: $*"
  exit 1
}

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; fail "configure"; }
said=$(grep 'colourlink: left out' "$build/configure.log" || true)
[ "$(printf '%s\n' "$said" | grep -c .)" -eq 1 ] || fail "want one line saying what was left out, got: '$said'"
for part in "the tests (no GoogleTest)" "the benchmarks (no Google Benchmark)"; do
  case $said in *"$part"*) ;; *) fail "the line does not name $part: $said" ;; esac
done
[ ! -e "$build/tests" ] || fail "test folders were configured without GoogleTest"
[ ! -e "$build/bench" ] || fail "benchmark folders were configured without Google Benchmark"

cmake --build "$build" -j 4 >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; fail "build"; }
for program in app/colourlink tools/colourlink-monitor; do
  [ -x "$build/$program" ] || fail "$program was not built"
done
version=$("$build/app/colourlink" --version)
[ "$version" = "colourlink $(sed -n 's/^project(colourlink VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")" ] ||
  fail "--version says '$version'"
echo "ok: $said"
