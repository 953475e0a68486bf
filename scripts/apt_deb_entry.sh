#!/usr/bin/env bash
# Prints the mirror URI and the key file of this machine's own "deb" entry for a release, as
# "URI<TAB>KEY" (KEY empty when the entry names none), so that a deb-src entry can use the same
# mirror and key. Reads deb822 files (sources.list.d/*.sources) first, then one-line entries
# (sources.list, sources.list.d/*.list). Exit status 1 when no enabled entry names the release.
#   apt_deb_entry.sh CODENAME [APT_ETC_DIR (default /etc/apt)]
set -euo pipefail
codename=${1:?codename}
etc=${2:-/etc/apt}

shopt -s nullglob
for f in "$etc"/sources.list.d/*.sources; do
  # Stanzas are separated by blank lines; a field may continue on indented lines (an inline key
  # block), which are skipped: such an entry then gives no key file.
  out=$(awk -v want="$codename" '
    function flush() {
      if (deb && enabled && suite && uri != "") { print uri "\t" key; done = 1; exit }
      deb = 0; enabled = 1; suite = 0; uri = ""; key = ""
    }
    BEGIN { enabled = 1 }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { next }
    { name = tolower($1) }
    name == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
    name == "uris:" { uri = $2 }
    name == "suites:" { for (i = 2; i <= NF; i++) if ($i == want) suite = 1 }
    name == "signed-by:" { key = $2 }
    name == "enabled:" { if (tolower($2) == "no") enabled = 0 }
    END { if (!done) flush() }' "$f")
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    exit 0
  fi
done

for f in "$etc"/sources.list "$etc"/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  # deb [opt=value ...] URI SUITE COMPONENT...
  out=$(awk -v want="$codename" '
    $1 != "deb" { next }
    {
      i = 2; opts = ""
      if ($2 ~ /^\[/) {
        while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ }
        opts = opts " " $i; i++
      }
      if ($(i + 1) != want) next
      key = ""
      n = split(opts, o, /[][ ]+/)
      for (j = 1; j <= n; j++) if (o[j] ~ /^signed-by=/) key = substr(o[j], 11)
      print $i "\t" key
      exit
    }' "$f")
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    exit 0
  fi
done
exit 1
