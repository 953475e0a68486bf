#!/usr/bin/env bash
# Starts the Wine test harness in folder $1: an Xvfb display of its own, a PulseAudio daemon of
# its own with a feedable microphone, and a Wine prefix (copied from a template made once) with a
# virtual desktop and a persistent wineserver. Writes $1/env.sh for wine-run and the tests.
set -euo pipefail
T=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
"$here/stop.sh" "$T" >/dev/null 2>&1 || true
rm -rf "$T/run" "$T/prefix"
mkdir -p "$T/run"

# --- display ---------------------------------------------------------------------------
disp=""
for n in $(seq 91 250); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then disp=$n; break; fi
done
[ -n "$disp" ] || { echo "start.sh: no free display" >&2; exit 1; }
Xvfb ":$disp" -screen 0 1280x800x24 -nolisten tcp -r -noreset >"$T/run/xvfb.log" 2>&1 &
echo $! >"$T/run/xvfb.pid"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$disp" ] && break; sleep 0.05; done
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
  --realtime=no --high-priority=no --disallow-exit -n -F "$P/default.pa" >"$T/run/pulse.log" 2>&1 &
echo $! >"$T/run/pulse.pid"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "start.sh: PulseAudio did not start" >&2; cat "$T/run/pulse.log" >&2; exit 1; }

# --- Wine prefix ------------------------------------------------------------------------
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
ver=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '_')
tpl="${XDG_CACHE_HOME:-$HOME/.cache}/parlora/wine-template-$ver"
if [ ! -f "$tpl/.ready" ]; then
  rm -rf "$tpl" && mkdir -p "$tpl"
  WINEPREFIX="$tpl" wineboot -i >"$T/run/wineboot.log" 2>&1
  WINEPREFIX="$tpl" wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d shell /f >/dev/null 2>&1
  WINEPREFIX="$tpl" wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /d 1280x800 /f >/dev/null 2>&1
  WINEPREFIX="$tpl" wineserver -w
  touch "$tpl/.ready"
fi
cp -a "$tpl" "$T/prefix"
export WINEPREFIX="$T/prefix"

cat >"$T/env.sh" <<ENV
export DISPLAY="$DISPLAY"
export WINEPREFIX="$WINEPREFIX"
export WINEDEBUG="$WINEDEBUG"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES"
export PULSE_SERVER="$PULSE_SERVER"
export PARLORA_HARNESS="$T"
ENV

# One wineserver for the whole run, started with the display set and its output away from ours.
wineserver -p >"$T/run/wineserver.log" 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
echo "harness: display $DISPLAY, prefix $WINEPREFIX, audio $PULSE_SERVER"
