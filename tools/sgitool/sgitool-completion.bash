# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# bash completion for sgitool(1): the commands, each command's options, the
# values of the options that take one of a few, and file names elsewhere.
# Installed as bash-completion/completions/sgitool, where bash-completion
# loads it on first use; `source` it to try it by hand.

_sgitool() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "info check compare convert sample --help --version" -- "$cur")
        return
    fi
    case $prev in
        --depth) mapfile -t COMPREPLY < <(compgen -W "8 24 32" -- "$cur"); return ;;
        --to) mapfile -t COMPREPLY < <(compgen -W "sgi png pam ppm pgm" -- "$cur"); return ;;
        --channels) mapfile -t COMPREPLY < <(compgen -W "1 2 3 4" -- "$cur"); return ;;
        --bits) mapfile -t COMPREPLY < <(compgen -W "8 16" -- "$cur"); return ;;
        --pattern) mapfile -t COMPREPLY < <(compgen -W "photo graphic" -- "$cur"); return ;;
        -o | --output-dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
        --module | --files-from) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
        --name | --size | --max-memory | --max-spool | -j | --jobs) return ;;
    esac
    local options
    case ${COMP_WORDS[1]} in
        info) options="--json --json-lines --tables --max-spool --module --help" ;;
        check) options="--json --json-lines --max-spool --help" ;;
        compare) options="--max-memory --max-spool --module --help" ;;
        convert) options="--raw --depth --bits --name --max-memory --max-spool --png-fast --to -o --output-dir -j --jobs -n --no-clobber
                          --no-sync --files-from -0 --null --json -q --quiet -v --verbose --module --help" ;;
        sample) options="--size --channels --bits --pattern --raw --name --max-memory --to --module --help" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -o filenames -F _sgitool sgitool
