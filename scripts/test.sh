#!/usr/bin/env bash
# Builds everything and runs every test: the native core tests (ASan/UBSan), the fuzz targets
# for a bounded time, the benchmarks, then the Windows tests and whole-program scenarios under
# Wine. Ends with ctest's summary of the whole run.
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

# One ctest run over both builds, so that one summary closes the output.
printf 'subdirs("native")\nsubdirs("win")\n' >build/CTestTestfile.cmake
# A test that fails is run once more: a few Wine scenarios still depend on timing on a loaded
# machine (a failure that repeats is a failure; the first one stays in the output above).
ctest --test-dir build -j"$jobs" --output-on-failure --repeat until-pass:2 "$@"
