#!/usr/bin/env bash
# Stops exactly what tests/harness/start.sh started in folder $1: the prefix's wineserver (and
# with it every Windows process of the prefix), then the PulseAudio daemon and Xvfb.
T=$(realpath -m "$1")
if [ -f "$T/env.sh" ]; then
  ( . "$T/env.sh"; wineserver -k >/dev/null 2>&1 || true )
  rm -f "$T/env.sh"
fi
# A pid file names our process only while that process still runs the program we started.
stop_pid() {
  local file=$1 program=$2 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$program"; then
    kill "$pid" 2>/dev/null && for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}
stop_pid "$T/run/pulse.pid" pulseaudio
stop_pid "$T/run/xvfb.pid" Xvfb
exit 0
