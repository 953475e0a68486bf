#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages only.
# Idempotent: when every package and the toolkit sources are present it only checks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake make g++ python3 git ca-certificates
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 xvfb xdotool x11-utils imagemagick
  pulseaudio pulseaudio-utils espeak-ng sox
  nlohmann-json3-dev libstb-dev googletest libbenchmark-dev
  fonts-dejavu-core unicode-data
  clang-14 libclang-rt-14-dev
  openssl dpkg-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

updated=0
apt_update() { [ $updated -eq 1 ] || { $SUDO apt-get update -qq; updated=1; }; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Dear ImGui's sources come from Debian's source package, unpacked into an ignored folder.
imgui_dir="$here/.deps/imgui"
if [ ! -f "$imgui_dir/imgui.cpp" ]; then
  src_list=/etc/apt/sources.list.d/parlora-deb-src.sources
  shopt -s nullglob
  apt_files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list)
  shopt -u nullglob
  if ! grep -qisE '^(Types:.*deb-src|deb-src )' "${apt_files[@]}" </dev/null; then
    # The same mirror and key as the machine's own "deb" entry for this release.
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    entry=$(bash "$here/scripts/apt_deb_entry.sh" "$codename") ||
      { echo "setup: no deb entry for $codename in the apt sources: add a deb-src entry for it by hand" >&2; exit 1; }
    uri=${entry%%$'\t'*}
    key=${entry#*$'\t'}
    {
      printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$uri" "$codename"
      [ -z "$key" ] || printf 'Signed-By: %s\n' "$key"
    } | $SUDO tee "$src_list" >/dev/null
    updated=0
  fi
  apt_update
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source --download-only imgui >/dev/null 2>&1)
  orig=$(ls "$tmp"/imgui_*.orig.tar.* | head -n1)
  mkdir -p "$here/.deps"
  rm -rf "$imgui_dir" && mkdir -p "$imgui_dir"
  tar -xf "$orig" -C "$imgui_dir" --strip-components=1
  rm -rf "$tmp"
  grep -qE "IMGUI_VERSION +\"1\.86\"" "$imgui_dir/imgui.h" || { echo "setup: unexpected imgui version" >&2; exit 1; }
fi
echo "setup: ok"
