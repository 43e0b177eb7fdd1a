#!/usr/bin/env bash
# A manual page renders without a warning and names every option (and
# subcommand, with its options) that the program's --help lists, so that an
# option added without its documentation fails here.
# Usage: manual_test.sh <roff page> <program>|- [subcommand...]   (- : a program without options)
set -euo pipefail
page=$1
program=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -s "$page" ] || fail "no manual page $page"
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff cannot render $page: $warnings"
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"
# The page's text as a reader sees it: roff's escapes dropped.
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\&//g' -e 's/\\-/-/g' "$page")

# The options in a --help text: the words that start its option lines.
options_of() {
    "$@" --help | grep -E '^\s+-' | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u
}
missing=()
check_options() {
    local option
    for option in $(options_of "$@"); do
        grep -qE -- "(^|[^A-Za-z0-9-])${option}([^A-Za-z0-9-]|$)" <<<"$text" || missing+=("$* $option")
    done
}
[ "$program" = - ] || check_options "$program"
for command in "$@"; do
    grep -qE "(^|[^A-Za-z0-9-])${command}([^A-Za-z0-9-]|$)" <<<"$text" || missing+=("subcommand $command")
    check_options "$program" "$command"
done
[ ${#missing[@]} -eq 0 ] || fail "$(basename "$page") does not document: ${missing[*]}"
echo "$(basename "$page"): renders cleanly, every option documented"
