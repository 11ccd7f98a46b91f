#!/bin/sh
# Writes NEWS.md as a Debian changelog, the form the package's changelog.gz
# must have for a native package:
#   news_to_changelog.sh NEWS.md "Name <address>" > changelog
# Each "## VERSION (YYYY-MM-DD)" heading starts an entry; its "- " items
# become "  * " lines and their continuation lines are indented to match.
# The entry's date is the heading's, at noon UTC, so that the file depends on
# NEWS.md alone and builds are reproducible.
set -eu
news=$1 maintainer=$2

close_entry() {
  [ -n "$date" ] || return 0
  printf '\n -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "$date 12:00:00")"
}

date=''
first=1
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    '## '*)
      close_entry
      version=${line#'## '} version=${version%% *}
      date=${line##*'('} date=${date%')'*}
      [ "$first" = 1 ] || printf '\n'
      first=0
      printf 'vandry (%s) unstable; urgency=medium\n\n' "$version"
      ;;
    '- '*) [ -z "$date" ] || printf '  * %s\n' "${line#'- '}" ;;
    '  '*) [ -z "$date" ] || printf '    %s\n' "${line#'  '}" ;;
  esac
done <"$news"
close_entry
