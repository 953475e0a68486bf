#!/usr/bin/env bash
# The stop path (bench/bench_stop_path.cpp) natively and in Parlora's own build under Wine, with
# every processor, 2 and 1, in one run; then, under Wine, the worker's way from the stop to the
# upload (bench/upload_start.cpp). Needs build/native and build/win built (bench_stop_path and
# bench_upload_start targets); starts the Wine harness of build/win when it is not running.
#   bash bench/stop_path_matrix.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
native=build/native/bench_stop_path
wine_run=build/win/harness/wine-run
win_exe=build/win/bench_stop_path.exe
all="0-$(($(nproc) - 1))"
for cpus in "$all" 0-1 0; do
  n=$(( $(taskset -c "$cpus" nproc) ))
  echo "== native, $n processor(s)"
  taskset -c "$cpus" "$native" "$@"
  echo "== Wine (MinGW build), $n processor(s)"
  WINEDEBUG=-all taskset -c "$cpus" "$wine_run" "$win_exe" "$@" | tr -d '\r'
  echo "== Wine, stop to upload, $n processor(s)"
  WINEDEBUG=-all taskset -c "$cpus" "$wine_run" build/win/bench_upload_start.exe "$@" | tr -d '\r'
done
