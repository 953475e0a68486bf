#!/usr/bin/env bash
# scripts/apt_deb_entry.sh against apt folders made here: the deb822 file of a fresh Debian 12
# image, one-line entries with and without options, and entries that must not be taken.
# Mirrors are file: URIs, so no host is named.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/apt_deb_entry.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
passed=0 failed=0

# check NAME WANT_STATUS WANT_OUTPUT: runs the script on $root/NAME for bookworm.
check() {
  local out rc
  out=$(bash "$script" bookworm "$root/$1" 2>&1)
  rc=$?
  if [ "$rc" = "$2" ] && [ "$out" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $1: status $rc, output '$out'; wanted status $2, output '$3'"
  fi
}
apt() { mkdir -p "$root/$1/sources.list.d"; cat >"$root/$1/$2"; }

apt deb822 sources.list.d/debian.sources <<'EOF'
Types: deb
# a snapshot of the mirror
URIs: file:///srv/mirror/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: file:///srv/mirror/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
check deb822 0 $'file:///srv/mirror/debian\t/usr/share/keyrings/debian-archive-keyring.gpg'

# The release's entry is not the first stanza; a disabled one and a deb-src one come before.
apt later sources.list.d/a.sources <<'EOF'
Types: deb
URIs: file:///srv/other
Suites: bookworm-security
Components: main

Types: deb
URIs: file:///srv/disabled
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: file:///srv/sources-only
Suites: bookworm
Components: main
EOF
apt later sources.list.d/b.sources <<'EOF'
types: deb deb-src
uris: file:///srv/mirror/debian
suites: bookworm
components: main contrib
EOF
check later 0 $'file:///srv/mirror/debian\t'

apt oneline sources.list <<'EOF'
# deb file:///srv/commented bookworm main
deb-src file:///srv/sources-only bookworm main
deb file:///srv/mirror/debian-security bookworm-security main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] file:///srv/mirror/debian bookworm main
EOF
check oneline 0 $'file:///srv/mirror/debian\t/usr/share/keyrings/debian-archive-keyring.gpg'

apt plain sources.list.d/debian.list <<'EOF'
deb [signed-by=/etc/apt/keyrings/k.gpg] file:///srv/a bookworm-updates main
deb file:///srv/mirror/debian bookworm main
EOF
check plain 0 $'file:///srv/mirror/debian\t'

apt none sources.list <<'EOF'
deb file:///srv/mirror/debian trixie main
EOF
check none 1 ""
mkdir -p "$root/empty"
check empty 1 ""

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
