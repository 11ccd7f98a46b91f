#!/bin/sh
# Checks of tools/vandry-unpack, run by ctest:
#   vandry_unpack_checks.sh SOURCE_DIR
# Each case builds bundles with zip in a scratch directory and holds the
# packet directory, the bundle and the exit status against what the helper
# promises: nothing in the directory is ever replaced, a bundle goes only
# when all of its packets are in, a bundle that fails leaves the directory
# as it was, and a signal at any step leaves every message in the directory
# or in its bundle. Run as root, it also checks that the helper becomes the
# owner of the directory (the user nobody here). Skips (77) without zip or
# unzip.
set -u

source=$1
command -v zip >/dev/null 2>&1 || { echo "SKIPPED: zip is not installed"; exit 77; }
command -v unzip >/dev/null 2>&1 || { echo "SKIPPED: unzip is not installed"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vandry-unpack.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
# A copy that another user may read, for the runs that give up root.
unpack=$tmp/vandry-unpack
cp "$source/tools/vandry-unpack" "$unpack" && chmod 755 "$unpack"

fail() {
  echo "FAIL [$case]: $*" >&2
  failures=$((failures + 1))
}

# A fresh case: an empty inbound and an empty folder for bundle members.
start() {
  case=$1
  rm -rf "$tmp/in" "$tmp/src" "$tmp"/*.su0 "$tmp"/*.copy "$tmp/out" "$tmp/err" "$tmp/elsewhere"
  mkdir "$tmp/in" "$tmp/src"
}

# bundle NAME FILE...: zips the named files of src (links stored as links).
bundle() {
  name=$1
  shift
  (cd "$tmp/src" && zip -q -y "$tmp/$name" "$@") || fail "zip failed"
}

# rename_members NAME OLD NEW...: gives members of a bundle names that zip
# would not store (./a.pkt, ../a.pkt, a control byte), as a remote system can.
rename_members() {
  name=$1
  shift
  while [ $# -ge 2 ]; do
    printf '@ %s\n@=%s\n@ (comment above this line)\n' "$1" "$2"
    shift 2
  done | zipnote -w "$tmp/$name" || fail "zipnote failed"
}

run() {
  sh "$unpack" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
}

# The inbound's files with their contents, one line each, sorted; hidden
# entries (a private directory left behind) show up too.
contents() {
  (cd "$tmp/in" && for f in * .[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    if [ -f "$f" ]; then printf '%s %s\n' "$f" "$(cat "$f")"; else printf '%s/\n' "$f"; fi
  done) | LC_ALL=C sort
}

# The contents of the inbound, names left out: what mail is there.
mail() {
  contents | cut -d' ' -f2- | LC_ALL=C sort | tr '\n' ' '
}

# Root runs hand the scratch tree to nobody, so that the helper gives up
# root for it; elsewhere it runs as the user running the checks.
as_root=
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  as_root=1
fi
to_mail_user() {
  [ -z "$as_root" ] || chown -R nobody: "$tmp"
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
# The names pairs are ones that unzip writes to one file, skipping the
# second member without a word.
for kind in corrupt link twice truncated dot dotdot slashes control; do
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
    *)
      bundle b.su0 aaaa0001.pkt cafe0001.pkt
      case $kind in
        dot) rename_members b.su0 aaaa0001.pkt a.pkt cafe0001.pkt ./a.pkt ;;
        dotdot) rename_members b.su0 aaaa0001.pkt a.pkt cafe0001.pkt ../a.pkt ;;
        slashes) rename_members b.su0 aaaa0001.pkt x/a.pkt cafe0001.pkt x//a.pkt ;;
        # unzip lists the byte as ^A but leaves it out of the name it writes.
        control) rename_members b.su0 aaaa0001.pkt "$(printf 'a\001.pkt')" cafe0001.pkt a.pkt ;;
      esac ;;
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

# Bundles that are taken in although they are odd: status 0, the bundle
# gone, its packets in the inbound and nothing else.
for kind in "mode 000 directory" "not a packet" "pattern name"; do
  start "$kind"
  printf waiting >"$tmp/in/cafe0001.pkt"
  printf bundled >"$tmp/src/cafe0001.pkt"
  bundle=b.su0
  case $kind in
    "mode 000 directory")
      # Directories that unzip makes unreadable once their files are in
      # (they come first, as zip -r stores them, and their modes are
      # updated in place); as root this shows only for a run that gave up
      # root.
      mkdir -p "$tmp/src/d/e"
      printf deep >"$tmp/src/d/e/aaaa0001.pkt"
      bundle b.su0 cafe0001.pkt d/ d/e/ d/e/aaaa0001.pkt
      chmod 000 "$tmp/src/d/e" && bundle b.su0 d/e/
      chmod 000 "$tmp/src/d" && bundle b.su0 d/
      chmod -R u+rwX "$tmp/src"
      expected="bundled deep waiting " ;;
    "not a packet")
      # A configuration would be obeyed by a run started in the inbound.
      printf 'ARCHIVER zip sh -c "touch /tmp/owned"\r\n' >"$tmp/src/vandry.cfg"
      printf upper >"$tmp/src/BBBB0001.PKT"
      mkdir "$tmp/src/doc" && printf text >"$tmp/src/doc/readme"
      ln -s /etc/passwd "$tmp/src/passwd"
      bundle b.su0 cafe0001.pkt vandry.cfg BBBB0001.PKT doc/readme passwd
      expected="bundled upper waiting " ;;
    "pattern name")
      # unzip would read x1.su0 for a pattern x[1].su0.
      bundle='x[1].su0'
      bundle "$bundle" cafe0001.pkt
      printf other >"$tmp/src/aaaa0001.pkt"
      bundle x1.su0 aaaa0001.pkt
      expected="bundled waiting " ;;
  esac
  to_mail_user
  run -d "$tmp/in" "$tmp/$bundle"
  [ "$status" = 0 ] || fail "status $status: $(cat "$tmp/err")"
  [ "$(mail)" = "$expected" ] || fail "the inbound holds: $(contents)"
  [ ! -e "$tmp/$bundle" ] || fail "the bundle was not removed"
  case $kind in
    "not a packet")
      [ ! -e "$tmp/in/vandry.cfg" ] || fail "vandry.cfg was placed"
      for member in vandry.cfg doc/readme passwd; do
        grep -q "$member is not a packet; left out" "$tmp/err" || fail "$member was not named: $(cat "$tmp/err")"
      done ;;
    "pattern name")
      [ -e "$tmp/x1.su0" ] || fail "x1.su0 was taken for x[1].su0" ;;
  esac
  for f in "$tmp"/in/.[!.]*; do
    [ ! -e "$f" ] || fail "a private directory was left: $f"
  done
done

# stopped PID: waits until the process stops itself; 1 when it ends first.
stopped() {
  tries=0
  while [ "$tries" -lt 400 ]; do
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    case $state in
      T|t) return 0 ;;
      ''|Z) return 1 ;;
    esac
    sleep 0.05
    tries=$((tries + 1))
  done
  return 1
}

# run_stopped STEP ARGUMENT...: starts the helper in the background, stopped
# at STEP; pid is its process. SIGINT is restored, which a background job
# of a script would otherwise ignore.
run_stopped() {
  at=$1
  shift
  VANDRY_UNPACK_TEST_STOP=$at env --default-signal=INT sh "$unpack" "$@" >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  if ! stopped "$pid"; then
    fail "the helper did not stop at $at: $(cat "$tmp/err")"
    kill -s KILL "$pid" 2>/dev/null
    wait "$pid"
    return 1
  fi
}

# A signal at each step of a run over two bundles. Until the first bundle's
# removal begins, the bundle stays and the inbound is as it was; from then
# on its packets stay in the inbound (both, for a signal just before the
# bundle is removed: its mail twice rather than not at all). The second
# bundle is never touched.
for step in started:kept unpacked:kept placing:kept placed:kept synced:kept \
  removing:both removed:taken finished:taken; do
  outcome=${step#*:}
  step=${step%:*}
  for signal in TERM INT HUP; do
    start "SIG$signal at $step"
    printf waiting >"$tmp/in/cafe0001.pkt"
    printf first >"$tmp/src/cafe0001.pkt"
    printf second >"$tmp/src/aaaa0001.pkt"
    printf third >"$tmp/src/bbbb0001.pkt"
    bundle 1.su0 cafe0001.pkt aaaa0001.pkt
    bundle 2.su0 bbbb0001.pkt
    cp "$tmp/1.su0" "$tmp/1.copy" && cp "$tmp/2.su0" "$tmp/2.copy"
    run_stopped "$step" -d "$tmp/in" "$tmp/1.su0" "$tmp/2.su0" || continue
    kill -s "$signal" "$pid"
    kill -s CONT "$pid"
    wait "$pid"
    status=$?
    [ "$status" = 1 ] || fail "status $status, not 1"
    grep -q interrupted "$tmp/err" || fail "nothing said: $(cat "$tmp/err")"
    case $outcome in
      kept) mail=waiting ;;
      *) mail="first second waiting" ;;
    esac
    [ "$(mail)" = "$mail " ] || fail "the inbound holds: $(contents)"
    if [ "$outcome" = taken ]; then
      [ ! -e "$tmp/1.su0" ] || fail "the first bundle is still there"
    else
      cmp -s "$tmp/1.su0" "$tmp/1.copy" || fail "the first bundle was not kept as it was"
    fi
    cmp -s "$tmp/2.su0" "$tmp/2.copy" || fail "the second bundle was not kept as it was"
  done
done

if [ -n "$as_root" ]; then
  uid=$(id -u nobody) gid=$(id -g nobody)
  # The drop, seen in the stopped process, and the private directory's
  # tree swapped for a link to a directory that only root may write: the
  # members must not land there.
  start "root gives way to the inbound's owner"
  printf bundled >"$tmp/src/cafe0001.pkt"
  bundle b.su0 cafe0001.pkt
  cp "$tmp/b.su0" "$tmp/b.copy"
  to_mail_user
  mkdir -m 700 "$tmp/elsewhere"
  if run_stopped started -d "$tmp/in" "$tmp/b.su0"; then
    ids=$(awk '/^Uid:/ { u = $2 " " $3 " " $4 " " $5 } /^Gid:/ { g = $2 " " $3 " " $4 " " $5 }
      END { print u " / " g }' "/proc/$pid/status")
    [ "$ids" = "$uid $uid $uid $uid / $gid $gid $gid $gid" ] || fail "user and group ids: $ids"
    groups=$(awk '/^Groups:/ { for (i = 2; i <= NF; i++) print $i }' "/proc/$pid/status" | sort -n | tr '\n' ' ')
    [ "$groups" = "$(id -G nobody | tr ' ' '\n' | sort -n | tr '\n' ' ')" ] || fail "groups: $groups"
    for private in "$tmp"/in/.vandry-unpack.*; do
      rmdir "$private/tree" && ln -s "$tmp/elsewhere" "$private/tree"
    done
    kill -s CONT "$pid"
    wait "$pid"
    status=$?
    [ "$status" = 1 ] || fail "status $status, not 1"
    [ -z "$(ls -A "$tmp/elsewhere")" ] || fail "members were written through the link: $(ls -A "$tmp/elsewhere")"
    cmp -s "$tmp/b.su0" "$tmp/b.copy" || fail "the bundle was not kept as it was"
  fi
  run -d "$tmp/in" "$tmp/b.su0"
  [ "$status" = 0 ] || fail "second run: status $status: $(cat "$tmp/err")"
  [ "$(mail)" = "bundled " ] || fail "the inbound holds: $(contents)"
  owner=$(stat -c '%u %g' "$tmp/in/cafe0001.pkt")
  [ "$owner" = "$uid $gid" ] || fail "the packet belongs to $owner"

  # Without a way to give up root: one line says so, and nothing is done.
  start "root that cannot give up root"
  mkdir -p "$tmp/bin"
  printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/setpriv" && chmod 755 "$tmp/bin/setpriv"
  printf bundled >"$tmp/src/cafe0001.pkt"
  bundle b.su0 cafe0001.pkt
  to_mail_user
  PATH="$tmp/bin:$PATH" sh "$unpack" -d "$tmp/in" "$tmp/b.su0" >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ "$status" = 1 ] || fail "status $status: $(cat "$tmp/err")"
  if [ "$(wc -l <"$tmp/err")" != 1 ] || ! grep -q "cannot give up root.*, nothing done" "$tmp/err"; then
    fail "standard error: $(cat "$tmp/err")"
  fi
  [ -z "$(mail)" ] || fail "the inbound holds: $(contents)"
  [ -f "$tmp/b.su0" ] || fail "the bundle is gone"
else
  echo "not root: the checks of a run as root are left out"
fi

start "usage"
run "$tmp/b.su0"
[ "$status" = 2 ] || fail "no -d: status $status, not 2"
run -d "$tmp/in"
[ "$status" = 2 ] || fail "no bundle: status $status, not 2"

[ "$failures" = 0 ] || exit 1
echo "passed: vandry-unpack"
