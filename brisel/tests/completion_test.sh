#!/bin/bash
# brisel's bash completion: options by prefix, files after -f, folders for PATH.
set -u
completion=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder" && touch "$work/export.json" "$work/plain"
source /usr/share/bash-completion/bash_completion
source "$completion"
cd "$work" || exit 1

complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _brisel
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

failures=0
check() {
    local got
    got=$(complete_line "$1")
    if [[ $got != "$2" ]]; then
        echo "\"$1\": expected \"$2\", got \"$got\""
        failures=$((failures + 1))
    fi
}

check "brisel --ap" "--apparent-size "
check "brisel --hel" "--help --helper-client "
check "brisel -f " "export.json folder "
check "brisel " "folder "
exit $((failures > 0))
