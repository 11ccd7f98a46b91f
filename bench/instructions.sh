#!/bin/sh
# Counts the user-space instructions a whole run executes per input byte,
# with valgrind's callgrind, for each option set: the count is the same on
# every run (unlike wall time on a shared machine), so it shows what a change
# to the code costs.
#
#   sh bench/instructions.sh BIN DATA MB
#
# BIN holds vandry and make_inbound; the inbound of MB megabytes is made by
# make_inbound -mb (as make bench-run makes its own) under DATA on first use
# and kept. Each set runs on a fresh copy of it.
set -eu
bin=$1 data=$2 mb=$3

command -v valgrind >/dev/null || { echo "bench-instructions: needs valgrind" >&2; exit 1; }

inbound=$data/inbound-$mb
if [ ! -e "$inbound.complete" ]; then
  echo "generating $inbound ..."
  rm -rf "$inbound"
  mkdir -p "$inbound"
  "$bin/make_inbound" "$inbound" -mb "$mb"
  : > "$inbound.complete"
fi
bytes=$(cat "$inbound"/* | wc -c)
work=$data/work-instructions

echo "user-space instructions per input byte (callgrind), $mb MB inbound, $bytes bytes"
for set in "default::1.8" "-osubject:-osubject:2.2" "-otime:-otime:2.2" "-g0:-g0:2.2" \
           "-s16000:-s16000:3.5"; do
  name=${set%%:*}
  rest=${set#*:}
  option=${rest%%:*}
  goal=${rest#*:}
  rm -rf "$work"
  cp -r "$inbound" "$work"
  count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
            "$bin/vandry" $option "-d$work" 2>&1 >/dev/null |
          sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  [ -n "$count" ] || { echo "bench-instructions: no count for $name" >&2; exit 1; }
  awk -v n="$name" -v c="$count" -v b="$bytes" -v g="$goal" \
    'BEGIN { printf "%-10s %6.3f  (goal at most %s; %d instructions)\n", n, c / b, g, c }'
done
rm -rf "$work"
