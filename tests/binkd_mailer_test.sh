#!/bin/sh
# End-to-end with a real mailer, run by ctest:
#   binkd_mailer_test.sh SOURCE_DIR BUILD_DIR VANDRY PKTLIST
#
# Two private binkd daemons talk over a free loopback port: the sysop's,
# configured with the exec lines of contrib/binkd.conf and the example
# vandry.cfg (paths moved here), and an uplink that delivers bare packets
# and ZIP bundles from its outbound, twice in quick succession. A packet
# named like one inside a bundle waits in the sysop's inbound beforehand.
# Afterwards every message that was sent or waiting must stand exactly once
# in packets that vandry wrote, and no bundle, input packet, .pk$ file or
# unpacking directory may be left. Every process the test starts runs in
# a process group of its own, and the groups are ended however the test
# ends. Skips (77) without binkd, zip, unzip or setsid.
set -u

source=$1 build=$2 vandry=$3 pktlist=$4

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# binkd is in /usr/sbin, which a user's PATH may lack.
binkd=$(command -v binkd 2>/dev/null || echo /usr/sbin/binkd)
[ -x "$binkd" ] || skip "binkd is not installed"
for tool in zip unzip setsid; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vandry-binkd.XXXXXX")
groups=''

cleanup() {
  if [ -n "$groups" ]; then
    for group in $groups; do kill -TERM "-$group" 2>/dev/null; done
    sleep 1
    for group in $groups; do kill -KILL "-$group" 2>/dev/null; done
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

fail() {
  echo "FAIL: $*" >&2
  for log in "$tmp/sysop.log" "$tmp/sysop.out" "$tmp/uplink.log" "$tmp/log/vandry.log"; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 60 "$log"; }
  done >&2
  exit 1
}

# start NAME COMMAND...: runs COMMAND in the background in a new process
# group (setsid does not fork here: a background child of a shell without
# job control is no group leader), output in NAME.out; sets $started.
start() {
  name=$1
  shift
  setsid "$@" >"$tmp/$name.out" 2>&1 &
  started=$!
  groups="$groups $started"
}

# wait_for FILE PATTERN COUNT SECONDS: until FILE has COUNT lines matching
# the extended PATTERN; 1 when the time runs out first.
wait_for() {
  tries=$(($4 * 10))
  while [ "$tries" -gt 0 ]; do
    [ "$(grep -c -E "$2" "$1" 2>/dev/null)" -ge "$3" ] 2>/dev/null && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# --- Packets: an FTS-0001 header and messages, built byte by byte.
# shellcheck disable=SC2059 # the octal escape must be in the format
byte() { printf "\\$(printf %03o "$1")"; }
le16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }

# packet FILE SUBJECT...: a packet from 2:5020/1 to 2:5020/999 with one echo
# message per subject, each subject standing once in all the test's mail.
packet() {
  file=$1
  shift
  {
    le16 1; le16 999; le16 2026; le16 11; le16 13; le16 2; le16 0; le16 0; le16 0; le16 2
    le16 5020; le16 5020; byte 0; byte 0
    printf '\000\000\000\000\000\000\000\000'
    le16 2; le16 2
    printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
    for subject; do
      le16 2; le16 1; le16 999; le16 5020; le16 5020; le16 0; le16 0
      printf '13 Dec 26  02:00:00\000All\000Uplink\000%s\000' "$subject"
      printf 'AREA:VANDRY.TEST\r\001MSGID: 2:5020/1 %s\rText of %s.\r--- \r * Origin: uplink (2:5020/1)\r\000' \
        "$subject" "$subject"
    done
    printf '\000\000'
  } >"$file"
}

mkdir -p "$tmp/sys/inb" "$tmp/sys/outb" "$tmp/sys/tmp" "$tmp/up/inb" "$tmp/up/outb" "$tmp/up/tmp" \
  "$tmp/files" "$tmp/log" "$tmp/zip"

# The sysop's vandry.cfg: the installed example, its paths moved here.
sed -e "s|[^ ]*/bin/vandry-unpack|$source/tools/vandry-unpack|g" \
  -e "s|/var/spool/ftn/inb|$tmp/sys/inb|g" -e "s|/var/log/ftn|$tmp/log|g" \
  "$build/doc/vandry.cfg" >"$tmp/vandry.cfg"
grep -q "^ARCHIVER zip $source/tools/vandry-unpack " "$tmp/vandry.cfg" ||
  fail "the example vandry.cfg has no zip entry for vandry-unpack"
# The exec lines of contrib/binkd.conf, the program and configuration moved.
grep '^exec ' "$source/contrib/binkd.conf" |
  sed -e "s|@VANDRY_BINDIR@/vandry |$vandry |g" -e "s|/etc/ftn/vandry.cfg|$tmp/vandry.cfg|g" >"$tmp/exec.lines"
[ "$(grep -c '^exec ' "$tmp/exec.lines")" -ge 2 ] || fail "contrib/binkd.conf has not two exec lines"

# The mail. Waiting in the sysop's inbound: cafe0001.pkt, a name that both
# bundles repeat.
packet "$tmp/sys/inb/cafe0001.pkt" waiting-1 waiting-2 waiting-3
expected="waiting-1 waiting-2 waiting-3"

# bundle NAME PACKET:SUBJECTS...: a ZIP bundle in files/ holding packets
# with these names and subjects (subjects separated by commas).
bundle() {
  name=$1
  shift
  rm -f "$tmp/zip"/*
  for member; do
    # shellcheck disable=SC2046 # the subjects are split at commas on purpose
    packet "$tmp/zip/${member%%:*}" $(printf '%s' "${member#*:}" | tr ',' ' ')
    expected="$expected $(printf '%s' "${member#*:}" | tr ',' ' ')"
  done
  (cd "$tmp/zip" && zip -q "$tmp/files/$name" ./*) || fail "zip failed"
}

# Delivery 1: two bundles, one with an upper-case name.
bundle 5a5a0001.su0 cafe0001.pkt:one-1,one-2 beef0001.pkt:one-3
bundle 5A5A0002.MO1 face0001.pkt:one-4,one-5,one-6
first="$tmp/files/5a5a0001.su0 $tmp/files/5A5A0002.MO1"
# Delivery 2: bare packets and another bundle that repeats cafe0001.pkt.
packet "$tmp/files/dead0001.pkt" two-1 two-2
packet "$tmp/files/d00d0001.pkt" two-3
bundle 5a5a0003.tu2 cafe0001.pkt:two-4,two-5 f00d0001.pkt:two-6
expected="$expected two-1 two-2 two-3"
second="$tmp/files/dead0001.pkt $tmp/files/d00d0001.pkt $tmp/files/5a5a0003.tu2"

# --- The daemons. The sysop's listens on a free loopback port: a port that
# is taken makes binkd fail to listen, and another one is tried.
common() {
  cat <<EOF
sysname "vandry test $1"
sysop "Test"
location "Loopback"
nodeinfo 115200,TCP,BINKP
loglevel 4
conlog 0
EOF
}

port=''
for _ in 1 2 3 4 5; do
  candidate=$((20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000))
  {
    common sysop
    cat <<EOF
domain fidonet $tmp/sys/outb 2
address 2:5020/999@fidonet
listen 127.0.0.1:$candidate
inbound $tmp/sys/inb
inbound-nonsecure $tmp/sys/inb
temp-inbound $tmp/sys/tmp
log $tmp/sysop.log
node 2:5020/1 - secret
EOF
    cat "$tmp/exec.lines"
  } >"$tmp/sysop.cfg"
  : >"$tmp/sysop.log"
  start sysop "$binkd" -s "$tmp/sysop.cfg"
  if wait_for "$tmp/sysop.log" "listen on 127\\.0\\.0\\.1:$candidate" 1 5; then
    port=$candidate
    break
  fi
  kill -KILL "-$started" 2>/dev/null
done
[ -n "$port" ] || fail "the sysop's binkd did not listen on any port tried"

{
  common uplink
  cat <<EOF
domain fidonet $tmp/up/outb 2
address 2:5020/1@fidonet
inbound $tmp/up/inb
temp-inbound $tmp/up/tmp
log $tmp/uplink.log
node 2:5020/999 127.0.0.1:$port secret
EOF
} >"$tmp/uplink.cfg"

# deliver FILES: puts the files into the uplink's outbound for 2:5020/999
# (^ in the .flo: removed once sent), then lets the uplink's binkd call,
# send them and quit. Bounded by timeout.
deliver() {
  for file; do printf '^%s\n' "$file"; done >"$tmp/up/outb/139c03e7.flo"
  start uplink timeout 60 "$binkd" -p -P 2:5020/999 "$tmp/uplink.cfg"
  wait "$started" || fail "the uplink's binkd failed or timed out"
  [ ! -s "$tmp/up/outb/139c03e7.flo" ] || fail "the uplink did not send everything"
}

# shellcheck disable=SC2086 # the lists hold paths without blanks
deliver $first
# shellcheck disable=SC2086
deliver $second

# Both sessions over, their exec commands run: the sysop's daemon logs the
# end of each session's process.
wait_for "$tmp/sysop.log" '\] rc\([0-9]+\)=' 2 120 ||
  fail "the sysop's sessions did not end within two minutes"
grep -q 'executing' "$tmp/sysop.log" || fail "binkd ran no exec command"
if grep -q 'Child process' "$tmp/log/vandry.log" 2>/dev/null; then
  fail "an unpacker failed"
fi

# --- What is left: only packets that vandry wrote (DDHHMMSS.pkt), and the
# lock file that every run keeps in the inbound.
outputs=''
for entry in "$tmp/sys/inb"/* "$tmp/sys/inb"/.[!.]*; do
  [ -e "$entry" ] || continue
  name=${entry##*/}
  case $name in
    [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9].pkt) outputs="$outputs $entry" ;;
    vandry.lock) ;;
    *) fail "left in the inbound: $name" ;;
  esac
done
[ -n "$outputs" ] || fail "vandry wrote no packet"

# shellcheck disable=SC2086
"$pktlist" $outputs >"$tmp/list" || { cat "$tmp/list"; fail "pktlist cannot read vandry's packets"; }
grep -o -E '(waiting|one|two)-[0-9]+' "$tmp/list" | LC_ALL=C sort >"$tmp/got"
# shellcheck disable=SC2086 # one subject a word
printf '%s\n' $expected | LC_ALL=C sort >"$tmp/want"
diff "$tmp/want" "$tmp/got" >"$tmp/diff" ||
  { cat "$tmp/diff"; fail "the messages in vandry's packets differ from those sent (< missing, > extra)"; }

echo "passed: binkd delivered $(wc -l <"$tmp/want") messages, each once in $(echo "$outputs" | wc -w) packets"
