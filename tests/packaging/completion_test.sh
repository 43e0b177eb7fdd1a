#!/usr/bin/env bash
# Shell completion, driven as bash drives it: the completion function is
# called with bash's completion variables set, and its candidates are
# compared. The zsh and fish files are read by their shells' parsers and must
# name every option that --help lists.
# Usage: completion_test.sh <completion folder> <gloxen-convert> [<gloxen-ico>]
set -euo pipefail
folder=$(cd "$1" && pwd)
convert=$2
ico=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
source "$folder/gloxen-convert.bash"
[ -z "$ico" ] || source "$folder/gloxen-ico.bash"

# complete_line FUNCTION WORD... : the candidates for the last word, sorted,
# one per line.
complete_line() {
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@" | paste -sd ' ')
    [ "$got" = "$want" ] || fail "'${*:2}' completes to '$got', expected '$want'"
}
# Every option of a --help text is among the candidates for '--' / '-'.
options_of() {
    "$@" --help | grep -E '^\s+-' | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u
}
expect_every_option() {
    local function=$1 program=$2
    shift 2
    local offered option
    offered=$( (complete_line "$function" "$(basename "$program")" "$@" --; complete_line "$function" "$(basename "$program")" "$@" -) | sort -u)
    for option in $(options_of "$program" "$@"); do
        grep -qx -- "$option" <<<"$offered" || fail "'$(basename "$program") $* -' does not offer $option"
    done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir pictures
touch photo.png photo.JPG notes.txt logo.svg app.ico

# gloxen-convert: options, fixed values, lists, pictures.
expect "--filter --fit" _gloxen_convert gloxen-convert --fi
expect "box" _gloxen_convert gloxen-convert --filter b
expect "32,1 32,15 32,16" _gloxen_convert gloxen-convert --depth 32,1
expect "favicon" _gloxen_convert gloxen-convert --preset f
expect "16,24,20 16,24,24 16,24,256" _gloxen_convert gloxen-convert --size 16,24,2
expect "app.ico logo.svg photo.JPG photo.png pictures" _gloxen_convert gloxen-convert --size 32 ""
expect "app.ico pictures" _gloxen_convert gloxen-convert -o ""
expect_every_option _gloxen_convert "$convert"

if [ -n "$ico" ]; then
    expect "check" _gloxen_ico gloxen-ico ch
    expect "fix" _gloxen_ico gloxen-ico --version f
    expect "favicon" _gloxen_ico gloxen-ico check --for fa
    expect "app.ico photo.JPG photo.png pictures" _gloxen_ico gloxen-ico list ""
    expect_every_option _gloxen_ico "$ico"
    for command in list check fix extract sheet; do
        expect_every_option _gloxen_ico "$ico" "$command"
    done
fi

# zsh and fish: the files parse, and name every option.
zsh -n "$folder/_gloxen-convert" || fail "zsh cannot parse _gloxen-convert"
fish -n "$folder/gloxen-convert.fish" || fail "fish cannot parse gloxen-convert.fish"
for option in $(options_of "$convert" | grep -- '^--'); do
    grep -q -- "'(*[^']*)\?${option}[=+[]" "$folder/_gloxen-convert" ||
        grep -q -- "${option}[^a-z-]" "$folder/_gloxen-convert" || fail "_gloxen-convert does not offer $option"
    grep -q -- "-l ${option#--}\b" "$folder/gloxen-convert.fish" || fail "gloxen-convert.fish does not offer $option"
done
if [ -n "$ico" ]; then
    zsh -n "$folder/_gloxen-ico" || fail "zsh cannot parse _gloxen-ico"
    fish -n "$folder/gloxen-ico.fish" || fail "fish cannot parse gloxen-ico.fish"
    for command in list check fix extract sheet; do
        for option in $(options_of "$ico" "$command" | grep -- '^--'); do
            grep -q -- "${option}[^a-z-]" "$folder/_gloxen-ico" || fail "_gloxen-ico does not offer $option"
            grep -q -- "-l ${option#--}\b" "$folder/gloxen-ico.fish" || fail "gloxen-ico.fish does not offer $option"
        done
    done
fi
echo "completion ok"
