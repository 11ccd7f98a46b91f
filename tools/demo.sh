#!/bin/sh
# Makes a sample inbound directory under build/demo, runs vandry on it the way
# a mail system's event would, and shows what happened; then a run that
# unpacks a zip through an ARCHIVER entry, and a long message split into
# parts and joined again.
set -e
BUILD=${1:-build/release}
UNPACK=$(cd "$(dirname "$0")" && pwd)/vandry-unpack
DEMO=build/demo
IN=$DEMO/inbound
LOG=$DEMO/vandry.log

rm -rf "$DEMO"
mkdir -p "$IN"
# Three senders, two packets each, echomail in four areas and some netmail;
# the first packet carries stray bytes, a broken date and an over-long name.
"$BUILD/make_inbound" "$IN" -senders 3 -packets 2 -messages 6 -areas 4 -damage

echo "=== Inbound before the run"
ls -l "$IN"
echo
echo "=== Messages in the inbound packets"
"$BUILD/pktlist" "$IN"/*.pkt || true
echo
echo "=== vandry -osubject -g0 -l$LOG -d$IN"
"$BUILD/vandry" -osubject -g0 "-l$LOG" "-d$IN" 2>&1
echo
echo "=== Inbound after the run"
ls -l "$IN"
echo
echo "=== Messages in the new packets (by area, sorted by subject and date)"
"$BUILD/pktlist" "$IN"/[0-9]*.pkt
echo
echo "=== The log"
cat "$LOG"

# A second run: packets arrive in a zip and an ARCHIVER entry unpacks them
# into the inbound first, with vandry-unpack, which never replaces a packet
# that waits there and removes the zip once its packets are in. The packets
# already there (the first run's output) were present before the archiver
# ran, so they are left for a later run.
echo
echo "=== Second run: a zip of packets unpacked through an ARCHIVER entry"
if ! command -v unzip >/dev/null 2>&1; then
  echo "(skipped: unzip is not installed)"
elif ! command -v zip >/dev/null 2>&1 && ! command -v python3 >/dev/null 2>&1; then
  echo "(skipped: neither zip nor python3 is installed to make the zip)"
else
  ZIPPED=$DEMO/zipped
  mkdir -p "$ZIPPED"
  "$BUILD/make_inbound" "$ZIPPED" -senders 2 -packets 1 -messages 3 -seed 7
  if command -v zip >/dev/null 2>&1; then
    (cd "$ZIPPED" && zip -q ../mail.zip ./*.pkt)
  else
    (cd "$ZIPPED" && python3 -m zipfile -c ../mail.zip ./*.pkt)
  fi
  printf '%s\r\n' "ARCHIVER zip \"$UNPACK\" -d \"$IN\"" > "$DEMO/vandry.cfg"
  echo "--- $DEMO/vandry.cfg:"
  cat "$DEMO/vandry.cfg"
  echo "--- vandry -c$DEMO/vandry.cfg -l$LOG -d$IN -ezip $DEMO/mail.zip"
  "$BUILD/vandry" "-c$DEMO/vandry.cfg" "-l$LOG" "-d$IN" -ezip "$DEMO/mail.zip" 2>&1
  echo
  echo "=== Inbound after the second run (the first run's packets were there"
  echo "=== before vandry-unpack ran, so they stay for a later run)"
  ls -l "$IN"
  echo
  echo "=== $DEMO after the second run (vandry-unpack removed mail.zip)"
  ls "$DEMO"
fi

# Splitting and joining: one sender whose packet holds a long message.
SPLIT=$DEMO/split
mkdir -p "$SPLIT"
"$BUILD/make_inbound" "$SPLIT" -senders 1 -packets 1 -messages 3 -long 1 -seed 7
echo
echo "=== Third run: splitting; a packet with a long message"
"$BUILD/pktlist" "$SPLIT"/*.pkt
echo
echo "=== vandry -s8000 -d$SPLIT"
"$BUILD/vandry" -s8000 "-d$SPLIT" 2>&1
echo
echo "=== The long message left as parts, each with a SPLIT line"
"$BUILD/pktlist" "$SPLIT"/*.pkt
for f in "$SPLIT"/*.pkt; do
  tr -c '[:print:]\001' '\n' < "$f" | grep -a "SPLIT:" | tr '\001' '^'
done
echo
echo "=== vandry -s64000 -d$SPLIT (a larger limit: the parts are joined again)"
"$BUILD/vandry" -s64000 "-d$SPLIT" 2>&1
echo
"$BUILD/pktlist" "$SPLIT"/*.pkt
