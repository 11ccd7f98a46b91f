#!/bin/sh
# Checks of what a sysop installs, run by ctest from the test build tree:
#   install_checks.sh CHECK SOURCE_DIR BUILD_DIR VANDRY MAKE_INBOUND VERSION CMAKE CPACK
# CHECK is one of
#   install   cmake --install into a temporary DESTDIR, the tree it makes, the
#             installed program run with the installed example configuration,
#             and the uninstall that removes the tree again;
#   man_page  the man pages render without a warning; vandry's names every
#             option of the usage text, every configuration keyword and the
#             version;
#   package   the Debian package of a hardened release build holds the
#             program, the man pages and the examples, with its name, version
#             and library dependencies, and lintian reports no error and no
#             warning about it;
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

# The example configuration as its source reads, with the version filled in.
expected_example() {
  sed "s/@PROJECT_VERSION@/$version/" "$source/doc/vandry.cfg"
}

check_install() {
  dest=$tmp/dest
  DESTDIR=$dest "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install failed"; }

  (cd "$dest" && find . ! -type d | LC_ALL=C sort) >"$tmp/tree"
  cat >"$tmp/expected" <<EOF
./usr/bin/vandry
./usr/bin/vandry-unpack
./usr/share/doc/vandry/README.md
./usr/share/doc/vandry/changelog.gz
./usr/share/doc/vandry/copyright
./usr/share/doc/vandry/examples/binkd-vandry.conf
./usr/share/doc/vandry/examples/binkd.conf
./usr/share/doc/vandry/examples/vandry.cron
./usr/share/doc/vandry/examples/vandry.logrotate
./usr/share/doc/vandry/examples/vandry.path
./usr/share/doc/vandry/examples/vandry.service
./usr/share/doc/vandry/vandry-report.schema.json
./usr/share/doc/vandry/vandry.cfg
./usr/share/man/man1/vandry-unpack.1.gz
./usr/share/man/man1/vandry.1.gz
EOF
  diff "$tmp/expected" "$tmp/tree" || fail "the installed tree differs from the expected one"

  bin=$dest/usr/bin/vandry
  doc=$dest/usr/share/doc/vandry
  [ -x "$bin" ] || fail "the installed program is not executable"
  [ -x "$dest/usr/bin/vandry-unpack" ] || fail "the installed vandry-unpack is not executable"
  for page in vandry.1 vandry-unpack.1; do
    gzip -dc "$dest/usr/share/man/man1/$page.gz" | cmp - "$build/doc/$page" || fail "$page differs"
  done
  cmp "$source/README.md" "$doc/README.md" || fail "README differs"
  gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^vandry ($version) " ||
    fail "the newest entry of changelog.gz (from NEWS.md) is not for version $version"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" &&
    grep -q '^Copyright: 2026 The Vandrelle authors$' "$doc/copyright" ||
    fail "copyright is not the machine-readable form of LICENSE"
  for unit in vandry.service vandry.path vandry.cron vandry.logrotate binkd.conf binkd-vandry.conf; do
    cmp "$source/contrib/$unit" "$doc/examples/$unit" || fail "$unit differs"
  done
  check_crlf "$doc/vandry.cfg" "the installed vandry.cfg"
  tr -d '\r' <"$doc/vandry.cfg" >"$tmp/example-lf"
  expected_example | cmp - "$tmp/example-lf" ||
    fail "the installed vandry.cfg is not the example with CR LF line ends"

  "$bin" -h >"$tmp/usage" 2>/dev/null || fail "the installed vandry -h failed"
  grep -q '^Usage:   vandry ' "$tmp/usage" || fail "the installed vandry -h shows no usage text"

  # The example as a sysop would use it, its directories moved here: the run
  # must take its packet directory and log from the file, so every line of it
  # was read and passed the checks of the settings.
  mkdir "$tmp/inbound" "$tmp/log" "$tmp/cwd"
  "$make_inbound" "$tmp/inbound" -senders 1 -packets 2 -messages 3 >/dev/null ||
    fail "make_inbound failed"
  sed -e "s|/var/spool/ftn/inb|$tmp/inbound|g" -e "s|/var/log/ftn|$tmp/log|g" \
    "$doc/vandry.cfg" >"$tmp/vandry.cfg"
  (cd "$tmp/cwd" && "$bin" -c "$tmp/vandry.cfg") >"$tmp/run.out" 2>"$tmp/run.err" ||
    { cat "$tmp/run.out" "$tmp/run.err"; fail "the installed vandry failed with the example configuration"; }
  grep -q "processing $tmp/inbound/" "$tmp/run.out" ||
    { cat "$tmp/run.out"; fail "the run did not take PACKETDIRECTORY from the example"; }
  grep -q 'messages were processed' "$tmp/log/vandry.log" 2>/dev/null ||
    fail "the run did not log to the LOGFILE of the example"

  # Uninstalling removes every file of the install and the package's own
  # directories; it leaves the directories that other programs share.
  DESTDIR=$dest "$cmake" -DMANIFEST="$build/install_manifest.txt" -P "$source/tools/uninstall.cmake" \
    >"$tmp/uninstall.log" 2>&1 || { cat "$tmp/uninstall.log"; fail "uninstall failed"; }
  left=$(cd "$dest" && find . ! -type d)
  [ -z "$left" ] || fail "uninstall left: $left"
  [ ! -e "$dest/usr/share/doc/vandry" ] || fail "uninstall left share/doc/vandry"
  [ -d "$dest/usr/bin" ] || fail "uninstall removed usr/bin"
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
  "$vandry" -h 2>&1 >/dev/null | grep -q "Vandrelle v$version\$" || fail "the banner does not show version $version"
  grep -q "Vandrelle v$version" "$tmp/page" || fail "the man page does not quote the banner of version $version"
}

check_package() {
  command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed (Debian: dpkg)"
  command -v dpkg-shlibdeps >/dev/null 2>&1 || skip "dpkg-shlibdeps is not installed (Debian: dpkg-dev)"
  release=$build/package-release
  { "$cmake" -S "$source" -B "$release" -DCMAKE_BUILD_TYPE=Release -DVANDRY_TESTS=OFF &&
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
      ./usr/share/doc/vandry/README.md ./usr/share/doc/vandry/examples/vandry.service \
      ./usr/share/doc/vandry/examples/binkd.conf; do
    awk -v file="$file" '$NF == file { found = 1 } END { exit !found }' "$tmp/contents" ||
      { cat "$tmp/contents"; fail "the package lacks $file"; }
  done
  dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x failed"
  check_crlf "$tmp/root/usr/share/doc/vandry/vandry.cfg" "the packed vandry.cfg"
  "$tmp/root/usr/bin/vandry" -h 2>/dev/null | grep -q '^Usage:   vandry ' ||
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

  # Debian's own judge of a package, at its default display level: any
  # error (E:) or warning (W:) fails.
  if command -v lintian >/dev/null 2>&1; then
    # 0: clean, 1: errors found (judged below, with the report shown);
    # anything else means lintian itself failed, and an empty report would
    # then prove nothing.
    lintian_status=0
    lintian "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" || lintian_status=$?
    if [ "$lintian_status" -gt 1 ]; then
      cat "$tmp/lintian.log" "$tmp/lintian.err"
      fail "lintian failed with status $lintian_status"
    fi
    if grep -q '^[EW]: ' "$tmp/lintian.log"; then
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
  # The units name the program where the package puts it; verify checks that
  # the program exists, so they are verified naming the built one instead.
  mkdir "$tmp/units"
  for unit in vandry.service vandry.path; do
    sed "s|/usr/bin/vandry|$vandry|" "$source/contrib/$unit" >"$tmp/units/$unit"
  done
  systemd-analyze verify --man=no "$tmp/units/vandry.service" "$tmp/units/vandry.path" \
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
