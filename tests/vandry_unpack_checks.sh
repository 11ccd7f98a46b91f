#!/bin/sh
# Checks of tools/vandry-unpack, run by ctest:
#   vandry_unpack_checks.sh SOURCE_DIR
# Each case builds bundles with zip in a scratch directory and holds the
# packet directory, the bundle and the exit status against what the helper
# promises: nothing in the directory is ever replaced, a bundle goes only
# when all of its files are in, and a bundle that fails leaves the directory
# as it was. Skips (77) without zip or unzip.
set -u

source=$1
unpack=$source/tools/vandry-unpack
command -v zip >/dev/null 2>&1 || { echo "SKIPPED: zip is not installed"; exit 77; }
command -v unzip >/dev/null 2>&1 || { echo "SKIPPED: unzip is not installed"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vandry-unpack.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  echo "FAIL [$case]: $*" >&2
  failures=$((failures + 1))
}

# A fresh case: an empty inbound and an empty folder for bundle members.
start() {
  case=$1
  rm -rf "$tmp/in" "$tmp/src" "$tmp"/*.su0 "$tmp/out" "$tmp/err"
  mkdir "$tmp/in" "$tmp/src"
}

# bundle NAME FILE...: zips the named files of src (links stored as links).
bundle() {
  name=$1
  shift
  (cd "$tmp/src" && zip -q -y "$tmp/$name" "$@") || fail "zip failed"
}

run() {
  sh "$unpack" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
}

# The inbound's files with their contents, one line each, sorted; hidden
# entries (a private directory left behind) show up too.
contents() {
  (cd "$tmp/in" && for f in * .[!.]*; do
    [ -e "$f" ] || continue
    if [ -f "$f" ]; then printf '%s %s\n' "$f" "$(cat "$f")"; else printf '%s/\n' "$f"; fi
  done) | LC_ALL=C sort
}

# The contents of the inbound, names left out: what mail is there.
mail() {
  contents | cut -d' ' -f2- | LC_ALL=C sort | tr '\n' ' '
}

# A waiting packet whose name the bundle repeats keeps its mail; the
# bundle's copy gets another .pkt name; the bundle goes; 0.
start "name clash keeps both"
printf waiting >"$tmp/in/cafe0001.pkt"
printf bundled >"$tmp/src/cafe0001.pkt"
printf other >"$tmp/src/0000beef.pkt"
bundle b.su0 cafe0001.pkt 0000beef.pkt
run -d "$tmp/in" "$tmp/b.su0"
[ "$status" = 0 ] || fail "status $status: $(cat "$tmp/err")"
[ "$(cat "$tmp/in/cafe0001.pkt")" = waiting ] || fail "the waiting cafe0001.pkt was replaced"
[ "$(mail)" = "bundled other waiting " ] || fail "the inbound holds: $(contents)"
[ "$(cd "$tmp/in" && ls)" != "$(printf '0000beef.pkt\ncafe0001.pkt')" ] || fail "the clash got no new name"
for f in "$tmp"/in/*; do
  case $f in *.pkt) ;; *) fail "$f is not a .pkt name" ;; esac
  [ "$f" = "$tmp/in/cafe0001.pkt" ] || [ "$(stat -c %a "$f")" = 600 ] || fail "$f has mode $(stat -c %a "$f"), not 600"
done
[ ! -e "$tmp/b.su0" ] || fail "the bundle was not removed"
for f in "$tmp"/in/.[!.]*; do
  [ ! -e "$f" ] || fail "a private directory was left: $f"
done

# Bundles that cannot be taken in whole: each is kept, its status is 1, and
# the inbound is exactly as it was (nothing replaced, nothing added).
for kind in corrupt link twice truncated; do
  start "$kind bundle is kept"
  printf waiting >"$tmp/in/cafe0001.pkt"
  printf bundled >"$tmp/src/cafe0001.pkt"
  printf first >"$tmp/src/aaaa0001.pkt"
  case $kind in
    corrupt) printf 'PK\003\004 not a zip at all' >"$tmp/b.su0" ;;
    link)
      # A plain file placed first, then a link the helper must refuse: the
      # file placed already is taken back.
      ln -s /etc/passwd "$tmp/src/zzzz0001.pkt"
      bundle b.su0 aaaa0001.pkt cafe0001.pkt zzzz0001.pkt ;;
    twice)
      bundle b.su0 cafe0001.pkt
      mkdir "$tmp/src/d" && printf again >"$tmp/src/d/cafe0001.pkt"
      # The same member name twice in one archive: zip refuses to make one,
      # so a second archive's entry is renamed in place.
      (cd "$tmp/src" && zip -q "$tmp/b.su0" d/cafe0001.pkt && printf '@ d/cafe0001.pkt\n@=cafe0001.pkt\n' |
        zipnote -w "$tmp/b.su0") || fail "cannot build the bundle" ;;
    truncated)
      bundle full.su0 aaaa0001.pkt cafe0001.pkt
      head -c 60 "$tmp/full.su0" >"$tmp/b.su0" ;;
  esac
  cp "$tmp/b.su0" "$tmp/b.copy"
  before=$(contents)
  run -d "$tmp/in" "$tmp/b.su0"
  [ "$status" = 1 ] || fail "status $status, not 1"
  [ -s "$tmp/err" ] || fail "nothing said on standard error"
  [ "$(contents)" = "$before" ] || fail "the inbound changed: $(contents)"
  cmp -s "$tmp/b.su0" "$tmp/b.copy" || fail "the bundle was not kept as it was"
  rm -f "$tmp/b.copy" "$tmp/full.su0"
done

# Several bundles: a bad one does not stop the good ones, and the status
# tells that one was kept.
start "good and bad bundles"
printf one >"$tmp/src/a.pkt"
bundle a.su0 a.pkt
printf 'not a zip' >"$tmp/b.su0"
printf two >"$tmp/src/c.pkt"
bundle c.su0 c.pkt
run -d "$tmp/in" "$tmp/a.su0" "$tmp/b.su0" "$tmp/c.su0"
[ "$status" = 1 ] || fail "status $status, not 1"
[ "$(mail)" = "one two " ] || fail "the inbound holds: $(contents)"
for f in "$tmp/a.su0" "$tmp/c.su0"; do
  [ ! -e "$f" ] || fail "$f was taken in but is still there"
done
[ -e "$tmp/b.su0" ] || fail "the bad bundle is gone"

start "usage"
run "$tmp/b.su0"
[ "$status" = 2 ] || fail "no -d: status $status, not 2"
run -d "$tmp/in"
[ "$status" = 2 ] || fail "no bundle: status $status, not 2"

[ "$failures" = 0 ] || exit 1
echo "passed: vandry-unpack"
