# Bash completion for velmor-protect: its commands, their options, and file
# names after -o/--output and for unprotect.
# shellcheck shell=bash

# The file names that start with $1, as readline shows and quotes file names.
# Each name once and as it is: read line by line, never expanded as a pattern.
_velmor_protect_files() {
    local file
    compopt -o filenames 2>/dev/null
    while IFS= read -r file; do
        COMPREPLY+=("$2$file")
    done < <(compgen -f -- "$1")
}

_velmor_protect() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    local words_before=$((COMP_CWORD - 1))
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -le 1 ]; then
        # shellcheck disable=SC2207
        COMPREPLY=($(compgen -W 'protect unprotect store --help --version' -- "$cur"))
        return 0
    fi

    # What comes before the word: "--" ends the options; for unprotect, a
    # file already named leaves nothing more to name.
    local i word options_end=0 operand=0
    for ((i = 2; i <= words_before; i++)); do
        word=${COMP_WORDS[i]}
        if [ "$options_end" = 1 ]; then
            operand=1
        elif [ "$word" = -- ]; then
            options_end=1
        elif [ "$word" = -o ] || [ "$word" = --output ]; then
            ((i++))
            # "--output = FILE" when readline splits at the equals sign.
            [ "${COMP_WORDS[i]}" = = ] && ((i++))
        elif [ "$word" = - ] || [[ $word != -* ]]; then
            operand=1
        fi
    done

    case ${COMP_WORDS[1]} in
    protect)
        [ "$options_end" = 1 ] && return 0
        if [ "$prev" = --output ] && [ "$cur" = = ]; then
            # "--output=" with nothing after it yet: readline splits at the
            # equals sign and completes the empty word that follows it.
            _velmor_protect_files ""
        elif [ "$prev" = -o ] || [ "$prev" = --output ]; then
            _velmor_protect_files "$cur"
        elif [ "$prev" = = ] && [ "${COMP_WORDS[COMP_CWORD - 2]}" = --output ]; then
            _velmor_protect_files "$cur"
        elif [[ $cur == --output=* ]]; then
            _velmor_protect_files "${cur#--output=}" --output=
        else
            # shellcheck disable=SC2207
            COMPREPLY=($(compgen -W '--accept-changed-characters -o --output --help' -- "$cur"))
        fi
        ;;
    unprotect)
        if [ "$options_end" = 0 ] && [[ $cur == -* ]]; then
            # shellcheck disable=SC2207
            COMPREPLY=($(compgen -W '--reveal -q --quiet --help' -- "$cur"))
        elif [ "$operand" = 0 ]; then
            _velmor_protect_files "$cur"
        fi
        ;;
    store)
        # One action at most, and nothing after it.
        if [ "$words_before" -eq 1 ]; then
            # shellcheck disable=SC2207
            COMPREPLY=($(compgen -W '--bind-to-login --unbind-from-login --start-over --help' -- "$cur"))
        fi
        ;;
    esac
    return 0
}

complete -F _velmor_protect velmor-protect
