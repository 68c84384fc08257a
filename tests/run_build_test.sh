#!/usr/bin/env bash
# make run needs none of the test tools: its build configures and builds
# both simulated programs with GoogleTest and Google Benchmark out of
# reach, and its set-up asks for none of their packages.
# Argument: the source folder.
set -u
src=$1
build=$(mktemp -d) || exit 1
trap 'rm -rf "$build"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cd "$src" || exit 1
cmake --preset run -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; fail "the run preset needs more than the programs do"; }
cmake --build "$build" -j 2 --target voltmeter-sim devtest-sim >"$build/build.log" 2>&1 ||
  { tail -n 20 "$build/build.log"; fail "the simulated programs do not build on their own"; }
for target in run run-devtest; do
  # The recipe as make would run it, with the package check's list.
  recipe=$(make -n "$target" 2>&1)
  for tool in libgtest-dev libbenchmark-dev tmux strace; do
    if grep -q -- "$tool" <<<"$recipe"; then fail "make $target asks for $tool"; fi
  done
  grep -q "libncurses-dev" <<<"$recipe" || fail "make $target does not check its own packages"
done
[ "$failures" -eq 0 ] || exit 1
echo "all passed"
