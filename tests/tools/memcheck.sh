#!/usr/bin/env bash
# Every unit test program (CTest's label "unit") under valgrind's memcheck,
# found through CTest, so that a new one is taken without a list to keep.
# Argument: the build folder.
set -euo pipefail
build=$1
programs=$(ctest --test-dir "$build" -L unit --show-only=json-v1 | python3 -c '
import json, sys
print("\n".join(sorted({t["command"][0] for t in json.load(sys.stdin)["tests"]})))')
[ -n "$programs" ] || { echo "no unit tests found in $build"; exit 1; }
for program in $programs; do
  echo "memcheck: $(basename "$program")"
  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    "$program" --gtest_brief=1
done
