#!/bin/sh
# Makes a sample inbound directory under build/demo, runs vandry on it the way
# a mail system's event would, and shows what happened; then splits a long
# message into parts and joins them again in a second run.
set -e
BUILD=${1:-build/release}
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

# Splitting and joining: one sender whose packet holds a long message.
SPLIT=$DEMO/split
mkdir -p "$SPLIT"
"$BUILD/make_inbound" "$SPLIT" -senders 1 -packets 1 -messages 3 -long 1 -seed 7
echo
echo "=== Splitting: a packet with a long message"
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
