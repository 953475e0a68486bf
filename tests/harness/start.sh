#!/usr/bin/env bash
# Starts the Wine test harness in folder $1: an Xvfb display of its own, a PulseAudio daemon of
# its own with a feedable microphone, and a Wine prefix (copied from a template made once) with a
# virtual desktop and a persistent wineserver. Writes $1/env.sh for wine-run and the tests.
# Several harnesses (one per build folder) may start at the same time. PARLORA_SCREEN sets the
# display and desktop size (default 1280x800).
set -euo pipefail
T=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
"$here/stop.sh" "$T" >/dev/null 2>&1 || true
# A start that fails half way stops what it had started.
trap 'echo "start.sh: failed at line $LINENO" >&2' ERR
trap 'rc=$?; [ $rc -eq 0 ] || "$here/stop.sh" "$T" >/dev/null 2>&1; exit $rc' EXIT
t_start=$(date +%s.%N)
screen=${PARLORA_SCREEN:-1280x800}
# The last run's prefix (700 MB) is removed in the background while this one starts.
for d in run prefix; do
  if [ -e "$T/$d" ]; then mv "$T/$d" "$T/$d.old.$$"; fi
done
( rm -rf "$T"/run.old.* "$T"/prefix.old.* ) </dev/null >/dev/null 2>&1 8>&- 9>&- &
mkdir -p "$T/run"

# --- display ---------------------------------------------------------------------------
# Another harness may pick the same free number at the same moment: Xvfb then fails on the
# lock, and we go on with the next number.
disp=""
for n in $(seq 91 250); do
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
  Xvfb ":$n" -screen 0 "${screen}x24" -nolisten tcp -r -noreset </dev/null >"$T/run/xvfb.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    { [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$pid" 2>/dev/null; } && break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    echo "$pid" >"$T/run/xvfb.pid"
    echo ":$n" >"$T/run/xvfb.display"
    disp=$n
    break
  fi
  kill "$pid" 2>/dev/null || true
done
[ -n "$disp" ] || { echo "start.sh: no free display" >&2; exit 1; }
export DISPLAY=":$disp"

# --- audio ------------------------------------------------------------------------------
P="$T/run/pulse"
mkdir -p "$P/home" "$P/run" && chmod 700 "$P/run"
cat >"$P/default.pa" <<PA
load-module module-native-protocol-unix socket=$P/run/native auth-anonymous=1
load-module module-null-sink sink_name=spk rate=48000 channels=2
load-module module-null-sink sink_name=micfeed rate=48000 channels=2
load-module module-virtual-source source_name=mic master=micfeed.monitor
load-module module-null-source source_name=silence rate=48000 channels=2
load-module module-loopback source=silence sink=micfeed latency_msec=10
load-module module-loopback source=silence sink=spk latency_msec=10
set-default-sink spk
set-default-source mic
PA
export PULSE_SERVER="unix:$P/run/native"
HOME="$P/home" XDG_RUNTIME_DIR="$P/run" pulseaudio --daemonize=no --exit-idle-time=-1 \
  --realtime=no --high-priority=no --disallow-exit -n -F "$P/default.pa" \
  </dev/null >"$T/run/pulse.log" 2>&1 &
echo $! >"$T/run/pulse.pid"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "start.sh: PulseAudio did not start" >&2; cat "$T/run/pulse.log" >&2; exit 1; }
# The microphone streams only some time after the daemon answers; check it in the background
# while the prefix is made.
(
  for _ in $(seq 50); do
    n=$(timeout 0.5 parec -d mic --raw --latency-msec=20 2>/dev/null | wc -c || true)
    [ "${n:-0}" -gt 0 ] && { echo ok >"$T/run/mic.ready"; exit 0; }
  done
) </dev/null >/dev/null 2>&1 9>&- &
mic_check=$!

# --- Wine prefix ------------------------------------------------------------------------
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export LC_ALL=C.UTF-8  # Wine reads command-line arguments in the locale's encoding
ver=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '_')
cache="${XDG_CACHE_HOME:-$HOME/.cache}/parlora"
tpl="$cache/wine-template-$ver"
mkdir -p "$cache"
if [ ! -f "$tpl/.ready" ]; then
  # One template for every harness on the machine: make it under a lock.
  t_tpl=$(date +%s.%N)
  (
    flock 8
    if [ ! -f "$tpl/.ready" ]; then
      rm -rf "$tpl" && mkdir -p "$tpl"
      export WINEPREFIX="$tpl"
      wineboot -i </dev/null >"$T/run/wineboot.log" 2>&1 8>&-
      wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d shell /f </dev/null >/dev/null 2>&1 8>&-
      wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /d 1280x800 /f </dev/null >/dev/null 2>&1 8>&-
      wineserver -w 8>&-
      touch "$tpl/.ready"
    fi
  ) 8>"$cache/.template.lock"
  echo "harness: template made in $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $t_tpl }") s"
fi
cp -a "$tpl" "$T/prefix"
export WINEPREFIX="$T/prefix"

cat >"$T/env.sh" <<ENV
export DISPLAY="$DISPLAY"
export WINEPREFIX="$WINEPREFIX"
export WINEDEBUG="$WINEDEBUG"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES"
export PULSE_SERVER="$PULSE_SERVER"
export LC_ALL="$LC_ALL"
export PARLORA_HARNESS="$T"
ENV

# One wineserver for the whole run, started with the display set and its output away from ours.
wineserver -p </dev/null >"$T/run/wineserver.log" 2>&1 9>&-
# The virtual desktop's explorer, started now in a session of its own: otherwise the first
# program of a test starts it, and ending that test's processes would end the desktop too.
setsid wine explorer.exe "/desktop=shell,$screen" </dev/null >"$T/run/explorer.log" 2>&1 9>&- &
wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
for _ in $(seq 100); do
  xdotool search --name '^shell - Wine desktop$' >/dev/null 2>&1 && break
  sleep 0.05
done
wait "$mic_check" || true
[ -f "$T/run/mic.ready" ] || echo "start.sh: warning: the microphone does not stream yet" >&2
echo "harness: display $DISPLAY, prefix $WINEPREFIX, audio $PULSE_SERVER," \
  "ready in $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $t_start }") s"
