#!/usr/bin/env bash
# Builds everything and runs every test: first the native part (core tests under ASan/UBSan, the
# fuzz targets for a bounded time, the benchmarks), then the Windows tests and whole-program
# scenarios under Wine, so that the fuzzers' and benchmarks' load is over before the Wine part
# starts. Ends with one line for the whole run: "<n> passed, <n> failed".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
mkdir -p build

cmake -S . -B build/native -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >build/native.configure.log 2>&1 \
  || { cat build/native.configure.log; exit 1; }
cmake --build build/native -j"$jobs"
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >build/win.configure.log 2>&1 \
  || { cat build/win.configure.log; exit 1; }
cmake --build build/win -j"$jobs"

# One ctest run per build; each one's summary is read for the closing line.
passed=0
failed=0
status=0
for part in native win; do
  log=build/$part.ctest.log
  rc=0
  ctest --test-dir "build/$part" -j"$jobs" --output-on-failure "$@" 2>&1 | tee "$log" \
    || rc=$?
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [[ -n $summary ]]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  elif [[ $rc -ne 0 ]]; then
    failed=$((failed + 1))  # ctest itself failed before running anything
  fi
  [[ $rc -eq 0 ]] || status=1
done
echo
echo "$passed passed, $failed failed"
exit "$status"
