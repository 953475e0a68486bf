#!/usr/bin/env bash
# Stops exactly what tests/harness/start.sh started in folder $1.
T=$(realpath -m "$1")
if [ -f "$T/env.sh" ]; then
  ( . "$T/env.sh"; wineserver -k >/dev/null 2>&1 || true )
  rm -f "$T/env.sh"
fi
for p in pulse xvfb; do
  if [ -f "$T/run/$p.pid" ]; then
    pid=$(cat "$T/run/$p.pid")
    kill "$pid" 2>/dev/null && for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$T/run/$p.pid"
  fi
done
exit 0
