#!/usr/bin/env bash
# Stops exactly what tests/harness/start.sh started in folder $1: the prefix's wineserver (and
# with it every Windows process of the prefix), then the PulseAudio daemon and Xvfb.
T=$(realpath -m "$1")
disp=$(cat "$T/run/xvfb.display" 2>/dev/null || true)
if [ -z "$disp" ] && [ -f "$T/env.sh" ]; then  # a harness started before xvfb.display existed
  disp=$(. "$T/env.sh" && echo "$DISPLAY")
fi
if [ -f "$T/env.sh" ]; then
  ( . "$T/env.sh"; wineserver -k >/dev/null 2>&1 || true )
  rm -f "$T/env.sh"
fi
# A pid file names our process only while that process still runs the program we started.
running() {  # an exited process may stay a zombie for a while: that counts as ended
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}
stop_pid() {
  local file=$1 program=$2 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if [ -n "$pid" ] && tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF -- "$program"; then
    kill "$pid" 2>/dev/null && for _ in $(seq 50); do running "$pid" || break; sleep 0.05; done
    running "$pid" && kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$file"
}
# Matched by what only ours runs with: our config file, our display number.
stop_pid "$T/run/pulse.pid" "$T/run/pulse/default.pa"
stop_pid "$T/run/xvfb.pid" "Xvfb ${disp:-:} "
rm -f "$T/run/xvfb.display"
exit 0
