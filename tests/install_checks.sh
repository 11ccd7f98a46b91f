#!/bin/sh
# Checks of what a sysop installs, run by ctest from the test build tree:
#   install_checks.sh CHECK SOURCE_DIR BUILD_DIR VANDRY MAKE_INBOUND VERSION CMAKE CPACK
# CHECK is one of
#   install   cmake --install into a temporary DESTDIR under two prefixes,
#             the tree each makes, the examples and units naming that
#             prefix, the installed program run with the installed example
#             configuration, and the uninstall that removes the tree again;
#   man_page  the man pages render without a warning and carry the release
#             date of NEWS.md; vandry's names every option of the usage text,
#             every configuration keyword and the version;
#   package   the Debian package of a hardened release build (warnings are
#             errors) holds the program, the man pages, the units and the
#             examples, and the configuration, logrotate and cron files under
#             /etc as conffiles, with its name, version and library
#             dependencies, and lintian reports no error and no warning
#             about it;
#   units     systemd-analyze verify on the service examples.
# A check whose tool is missing says so and exits 77, which ctest counts as
# skipped. The package is not packed from this build tree, a sanitizer build
# that lintian would rightly reject, but from a release build kept in
# BUILD_DIR/package-release, so that later runs rebuild only what changed.
set -eu

check=$1 source=$2 build=$3 vandry=$4 make_inbound=$5 version=$6 cmake=$7 cpack=$8

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vandry-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# Every line of file $1 ends in CR LF, the last one too.
check_crlf() {
  [ -s "$1" ] || fail "$2 is empty"
  [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$2 does not end in CR LF"
  lines=$(grep -c '' "$1")
  crlf=$(grep -c "$(printf '\r')\$" "$1" || true)
  [ "$lines" = "$crlf" ] || fail "$2: only $crlf of its $lines lines end in CR LF"
}

# A file of the tree as an install under prefix $2 makes it: the version and
# the programs' directory filled in.
expected_file() {
  sed -e "s/@PROJECT_VERSION@/$version/g" -e "s|@VANDRY_BINDIR@|$2/bin|g" "$1"
}

# Every path of one of the programs in the installed file $1 lies in $2/bin:
# no example names a directory where the programs are not.
check_program_paths() {
  { grep -o '/[^ "=;]*/vandry\(-unpack\)\?\([ ";]\|$\)' "$1" || true; } | sed 's/[ ";]$//' |
    grep -v '^/etc/' |
    while read -r path; do
      case $path in
        "$2"/bin/vandry | "$2"/bin/vandry-unpack) ;;
        *) fail "$1 names $path, not a program under $2/bin" ;;
      esac
    done
}

check_install() {
  # Two prefixes: the package's /usr and make install's /usr/local. Each
  # install names its own prefix in every example, leaves /etc alone, and
  # uninstalls cleanly.
  for prefix in /usr /usr/local; do
    install_under "$prefix"
  done
}

install_under() {
  prefix=$1
  dest=$tmp/dest$(printf '%s' "$prefix" | tr / _)
  DESTDIR=$dest "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install --prefix $prefix failed"; }

  (cd "$dest" && find . ! -type d | LC_ALL=C sort) >"$tmp/tree"
  sed "s|^\\.|.$prefix|" >"$tmp/expected" <<EOF
./bin/vandry
./bin/vandry-unpack
./lib/systemd/system/vandry.path
./lib/systemd/system/vandry.service
./lib/systemd/system/vandry.timer
./share/doc/vandry/README.md
./share/doc/vandry/changelog.gz
./share/doc/vandry/copyright
./share/doc/vandry/examples/binkd-vandry.conf
./share/doc/vandry/examples/binkd.conf
./share/doc/vandry/examples/vandry.cron
./share/doc/vandry/examples/vandry.logrotate
./share/doc/vandry/vandry-report.schema.json
./share/doc/vandry/vandry.cfg
./share/man/man1/vandry-unpack.1.gz
./share/man/man1/vandry.1.gz
EOF
  diff "$tmp/expected" "$tmp/tree" || fail "the tree installed under $prefix differs from the expected one"

  bin=$dest$prefix/bin/vandry
  doc=$dest$prefix/share/doc/vandry
  units=$dest$prefix/lib/systemd/system
  [ -x "$bin" ] || fail "the installed program is not executable"
  [ -x "$dest$prefix/bin/vandry-unpack" ] || fail "the installed vandry-unpack is not executable"
  for page in vandry.1 vandry-unpack.1; do
    gzip -dc "$dest$prefix/share/man/man1/$page.gz" | cmp - "$build/doc/$page" || fail "$page differs"
  done
  cmp "$source/README.md" "$doc/README.md" || fail "README differs"
  gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^vandry ($version) " ||
    fail "the newest entry of changelog.gz (from NEWS.md) is not for version $version"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" &&
    grep -q '^Copyright: 2026 The Vandrelle authors$' "$doc/copyright" ||
    fail "copyright is not the machine-readable form of LICENSE"
  for example in vandry.cron vandry.logrotate binkd.conf binkd-vandry.conf; do
    expected_file "$source/contrib/$example" "$prefix" | cmp - "$doc/examples/$example" ||
      fail "examples/$example differs from its source for prefix $prefix"
    check_program_paths "$doc/examples/$example" "$prefix"
  done
  for unit in vandry.service vandry.path vandry.timer; do
    expected_file "$source/contrib/$unit" "$prefix" | cmp - "$units/$unit" ||
      fail "the unit $unit differs from its source for prefix $prefix"
    check_program_paths "$units/$unit" "$prefix"
  done
  grep -q "^ExecStart=$prefix/bin/vandry " "$units/vandry.service" ||
    fail "vandry.service does not start $prefix/bin/vandry"
  grep -q "^exec \"$prefix/bin/vandry " "$doc/examples/binkd.conf" ||
    fail "binkd.conf does not run $prefix/bin/vandry"
  check_crlf "$doc/vandry.cfg" "the installed vandry.cfg"
  tr -d '\r' <"$doc/vandry.cfg" >"$tmp/example-lf"
  expected_file "$source/doc/vandry.cfg" "$prefix" | cmp - "$tmp/example-lf" ||
    fail "the installed vandry.cfg is not the example with CR LF line ends"
  grep -q "^ARCHIVER zip $prefix/bin/vandry-unpack " "$tmp/example-lf" ||
    fail "the zip entry of vandry.cfg does not run $prefix/bin/vandry-unpack"
  check_program_paths "$tmp/example-lf" "$prefix"

  "$bin" -h >"$tmp/usage" 2>/dev/null || fail "the installed vandry -h failed"
  grep -q '^Usage:   vandry ' "$tmp/usage" || fail "the installed vandry -h shows no usage text"

  # The example as a sysop would use it, its directories moved here: the run
  # must take its packet directory and log from the file, so every line of it
  # was read and passed the checks of the settings. A long echomail message
  # leaves whole: the example does not split the inbound's mail, which a
  # tosser would file as separate messages.
  rm -rf "$tmp/inbound" "$tmp/log" "$tmp/cwd"
  mkdir "$tmp/inbound" "$tmp/log" "$tmp/cwd"
  "$make_inbound" "$tmp/inbound" -senders 1 -packets 2 -messages 3 -long 1 >/dev/null ||
    fail "make_inbound failed"
  sed -e "s|/var/spool/ftn/inb|$tmp/inbound|g" -e "s|/var/log/ftn|$tmp/log|g" \
    "$doc/vandry.cfg" >"$tmp/vandry.cfg"
  (cd "$tmp/cwd" && "$bin" -c "$tmp/vandry.cfg") >"$tmp/run.out" 2>"$tmp/run.err" ||
    { cat "$tmp/run.out" "$tmp/run.err"; fail "the installed vandry failed with the example configuration"; }
  grep -q "processing $tmp/inbound/" "$tmp/run.out" ||
    { cat "$tmp/run.out"; fail "the run did not take PACKETDIRECTORY from the example"; }
  grep -q 'messages were processed' "$tmp/log/vandry.log" 2>/dev/null ||
    fail "the run did not log to the LOGFILE of the example"
  grep -q '^  0 messages were split into 0 parts\.$' "$tmp/run.out" ||
    { cat "$tmp/run.out"; fail "the example configuration split the long messages"; }
  if LC_ALL=C grep -aq 'SPLIT:' "$tmp/inbound"/*.pkt; then
    fail "a packet written with the example configuration holds a SPLIT line"
  fi

  # Uninstalling removes every file of the install and the package's own
  # directories; it leaves the directories that other programs share.
  DESTDIR=$dest "$cmake" -DMANIFEST="$build/install_manifest.txt" -P "$source/tools/uninstall.cmake" \
    >"$tmp/uninstall.log" 2>&1 || { cat "$tmp/uninstall.log"; fail "uninstall failed"; }
  left=$(cd "$dest" && find . ! -type d)
  [ -z "$left" ] || fail "uninstall left: $left"
  [ ! -e "$doc" ] || fail "uninstall left share/doc/vandry"
  [ -d "$dest$prefix/bin" ] || fail "uninstall removed $prefix/bin"
}

check_man_page() {
  command -v groff >/dev/null 2>&1 || skip "groff is not installed (Debian: groff-base)"
  page=$build/doc/vandry.1
  for device in ps utf8; do
    for each in "$page" "$build/doc/vandry-unpack.1"; do
      groff -man -ww -z -T"$device" "$each" >"$tmp/warnings" 2>&1 || true
      [ ! -s "$tmp/warnings" ] || { cat "$tmp/warnings"; fail "groff -T$device warns about $each"; }
    done
  done
  groff -man -Tascii -P-cbou "$page" >"$tmp/page" 2>/dev/null
  section() { sed -n "/^$1\$/,/^[A-Z]/p" "$tmp/page" | sed '$d'; }
  section OPTIONS >"$tmp/options"
  section CONFIGURATION >"$tmp/configuration"
  [ -s "$tmp/options" ] && [ -s "$tmp/configuration" ] || fail "the man page lacks OPTIONS or CONFIGURATION"

  # Each option of the usage text begins an item of OPTIONS, alone or after
  # a comma; a default of the usage text that is a number or a file name is
  # named in that item.
  "$vandry" -h >"$tmp/usage" 2>/dev/null || fail "vandry -h failed"
  sed -n -e 's/^ \{9\}\(-[a-z][a-z]*\)[^ ]* .* \([^ ]*\)$/\1 \2/p' \
    -e 's/^ \{9\}\(-h\) .*/\1 -/p' \
    -e 's/^ \{9\}\[\(program-with-args\)\].*/\1 -/p' "$tmp/usage" >"$tmp/usage-options"
  grep -q . "$tmp/usage-options" || fail "no options found in the usage text"
  while read -r option default; do
    awk -v option="$option" '
      /^       [^ ]/ { inside = index($0, "       " option) == 1 || index($0, ", " option) > 0 }
      inside' "$tmp/options" >"$tmp/item"
    [ -s "$tmp/item" ] || fail "option $option of the usage text has no item in OPTIONS"
    case $default in
      *[0-9]* | *.*)
        grep -q -- "$default" "$tmp/item" || fail "the item of $option does not name its default $default";;
    esac
  done <"$tmp/usage-options"

  # Each keyword that the program asks the configuration file for has an
  # item in CONFIGURATION.
  find "$source/driver" -name '*.cpp' ! -name '*_test.cpp' \
    -exec grep -ho 'get\(Number\|Text\|Entry\)("[A-Z_]*"' {} + |
    sed 's/.*"\(.*\)"/\1/' | sort -u >"$tmp/keywords"
  grep -q . "$tmp/keywords" || fail "no configuration keywords found in driver/"
  while read -r keyword; do
    grep -q "^       $keyword\\( \\|\$\\)" "$tmp/configuration" ||
      fail "keyword $keyword has no item in CONFIGURATION"
  done <"$tmp/keywords"

  # The page, the banner and the build agree on the version.
  grep -q "^\\.TH VANDRY 1 .*\"Vandrelle $version\"" "$page" || fail "the .TH line does not carry version $version"
  # Both pages carry the release date of this version's NEWS.md heading.
  date=$(sed -n "s/^## $version (\\([0-9-]*\\))\$/\\1/p" "$source/NEWS.md")
  [ -n "$date" ] || fail "NEWS.md has no heading for version $version"
  for each in "$page" "$build/doc/vandry-unpack.1"; do
    grep -q "^\\.TH [A-Z-]* 1 $date \"Vandrelle $version\"" "$each" ||
      fail "the .TH line of $each does not carry the release date $date"
  done
  "$vandry" -h 2>&1 >/dev/null | grep -q "Vandrelle v$version\$" || fail "the banner does not show version $version"
  grep -q "Vandrelle v$version" "$tmp/page" || fail "the man page does not quote the banner of version $version"
}

check_package() {
  command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed (Debian: dpkg)"
  command -v dpkg-shlibdeps >/dev/null 2>&1 || skip "dpkg-shlibdeps is not installed (Debian: dpkg-dev)"
  release=$build/package-release
  { "$cmake" -S "$source" -B "$release" -DCMAKE_BUILD_TYPE=Release -DVANDRY_TESTS=OFF -DVANDRY_WERROR=ON &&
    "$cmake" --build "$release" -j "${JOBS:-2}"; } >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log"; fail "the release build failed"; }
  "$cpack" --config "$release/CPackConfig.cmake" -G DEB -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack failed"; }
  set -- "$tmp/package"/vandry_"$version"_*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || { ls -l "$tmp/package"; fail "no single package vandry_${version}_*.deb"; }
  deb=$1

  dpkg-deb -c "$deb" >"$tmp/contents" || fail "dpkg-deb -c failed"
  for file in ./usr/bin/vandry ./usr/bin/vandry-unpack ./usr/share/man/man1/vandry.1.gz \
      ./usr/share/man/man1/vandry-unpack.1.gz ./usr/share/doc/vandry/vandry.cfg \
      ./usr/share/doc/vandry/copyright ./usr/share/doc/vandry/changelog.gz \
      ./usr/share/doc/vandry/README.md ./usr/share/doc/vandry/examples/binkd.conf \
      ./usr/lib/systemd/system/vandry.service ./usr/lib/systemd/system/vandry.path \
      ./usr/lib/systemd/system/vandry.timer \
      ./etc/ftn/vandry.cfg ./etc/logrotate.d/vandry ./etc/cron.d/vandry; do
    awk -v file="$file" '$NF == file { found = 1 } END { exit !found }' "$tmp/contents" ||
      { cat "$tmp/contents"; fail "the package lacks $file"; }
  done
  # Only the three conffiles under /etc: nothing of the build machine.
  etc=$(awk '$NF ~ /^\.\/etc\/./ && $1 !~ /^d/ { print $NF }' "$tmp/contents" | LC_ALL=C sort | tr '\n' ' ')
  [ "$etc" = "./etc/cron.d/vandry ./etc/ftn/vandry.cfg ./etc/logrotate.d/vandry " ] ||
    fail "the package's files under /etc are: $etc"
  # dpkg keeps a sysop's changes to them on upgrade and removes them on purge
  # only when they are listed as conffiles.
  dpkg-deb -I "$deb" conffiles >"$tmp/conffiles" 2>&1 || { cat "$tmp/conffiles"; fail "the package has no conffiles"; }
  printf '/etc/cron.d/vandry\n/etc/ftn/vandry.cfg\n/etc/logrotate.d/vandry\n' |
    cmp - "$tmp/conffiles" || { cat "$tmp/conffiles"; fail "the conffiles are not the three files under /etc"; }
  dpkg-deb -I "$deb" >"$tmp/info" || fail "dpkg-deb -I failed"
  grep -q '^ *[0-9]* bytes, *[0-9]* lines *conffiles *$' "$tmp/info" ||
    { cat "$tmp/info"; fail "dpkg-deb -I does not show the conffiles"; }

  dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x failed"
  root=$tmp/root
  check_crlf "$root/etc/ftn/vandry.cfg" "the packed /etc/ftn/vandry.cfg"
  cmp "$root/etc/ftn/vandry.cfg" "$root/usr/share/doc/vandry/vandry.cfg" ||
    fail "/etc/ftn/vandry.cfg is not the example configuration"
  grep -q "^ARCHIVER zip /usr/bin/vandry-unpack " "$root/etc/ftn/vandry.cfg" ||
    fail "the packed vandry.cfg does not run /usr/bin/vandry-unpack"
  grep -q "^ExecStart=/usr/bin/vandry " "$root/usr/lib/systemd/system/vandry.service" ||
    fail "the packed vandry.service does not start /usr/bin/vandry"
  # Installing the package starts nothing: the cron line is commented out,
  # and once enabled it does nothing when the program is gone.
  if grep -v '^#' "$root/etc/cron.d/vandry" | grep -q '[^[:space:]]'; then
    fail "/etc/cron.d/vandry has a line that is not commented out"
  fi
  grep -q '^#\*/10 .* ftn test -x /usr/bin/vandry || exit 0; /usr/bin/vandry ' "$root/etc/cron.d/vandry" ||
    fail "/etc/cron.d/vandry lacks its commented line that tests /usr/bin/vandry"
  cmp "$root/etc/logrotate.d/vandry" "$root/usr/share/doc/vandry/examples/vandry.logrotate" ||
    fail "/etc/logrotate.d/vandry is not the logrotate example"
  "$root/usr/bin/vandry" -h 2>/dev/null | grep -q '^Usage:   vandry ' ||
    fail "the packed vandry does not run"

  [ "$(dpkg-deb -f "$deb" Package)" = vandry ] || fail "package name is not vandry"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package has no maintainer"
  [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "package has no description"
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6; do
    printf '%s\n' "$depends" | grep -q "\\(^\\|, \\)$library\\( \\|,\\|\$\\)" ||
      fail "package does not depend on $library: Depends: $depends"
  done

  # Debian's own judge of a package, with its informational and pedantic
  # tags shown too: any error (E:) or warning (W:) fails, and so does a
  # section that a stripped program need not carry.
  if command -v lintian >/dev/null 2>&1; then
    # 0: clean, 1: errors found (judged below, with the report shown);
    # anything else means lintian itself failed, and an empty report would
    # then prove nothing.
    lintian_status=0
    lintian -I --pedantic "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" || lintian_status=$?
    if [ "$lintian_status" -gt 1 ]; then
      cat "$tmp/lintian.log" "$tmp/lintian.err"
      fail "lintian failed with status $lintian_status"
    fi
    if grep -q '^[EW]: \|binary-has-unneeded-section' "$tmp/lintian.log"; then
      cat "$tmp/lintian.log"
      fail "lintian reports errors or warnings"
    fi
    cat "$tmp/lintian.log"
  else
    echo "lintian is not installed: the package was not checked by it"
  fi
}

check_units() {
  command -v systemd-analyze >/dev/null 2>&1 || skip "systemd-analyze is not installed"
  # Where verifying cannot work at all (no systemd libraries, a sandbox that
  # refuses what it needs), even a trivial unit fails: skip then.
  printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$tmp/probe.service"
  if ! systemd-analyze verify --man=no "$tmp/probe.service" >"$tmp/probe.log" 2>&1 ||
      [ -s "$tmp/probe.log" ]; then
    cat "$tmp/probe.log"
    skip "systemd-analyze cannot verify units here"
  fi
  # The units name the program where an install puts it; verify checks that
  # the program exists, so they are verified naming the built one instead.
  mkdir "$tmp/units"
  for unit in vandry.service vandry.path vandry.timer; do
    sed "s|@VANDRY_BINDIR@/vandry|$vandry|" "$source/contrib/$unit" >"$tmp/units/$unit"
  done
  systemd-analyze verify --man=no "$tmp/units/vandry.service" "$tmp/units/vandry.path" \
    "$tmp/units/vandry.timer" \
    >"$tmp/verify.log" 2>&1 || { cat "$tmp/verify.log"; fail "systemd-analyze verify failed"; }
  [ ! -s "$tmp/verify.log" ] || { cat "$tmp/verify.log"; fail "systemd-analyze verify warns"; }
}

case $check in
  install) check_install ;;
  man_page) check_man_page ;;
  package) check_package ;;
  units) check_units ;;
  *) fail "unknown check $check" ;;
esac
echo "passed: $check"
