# bash completion for gloxen-ico                           -*- shell-script -*-
# Subcommands, their options, the values of --for and --png, sizes from the
# usual list, and icon files.

_gloxen_ico() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    # The subcommand is the first word that is not an option.
    local i command=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "list check fix extract sheet" -- "$cur"))
        fi
        return
    fi

    case $prev in
        --for)
            COMPREPLY=($(compgen -W "windows favicon any" -- "$cur"))
            return
            ;;
        --png)
            COMPREPLY=($(compgen -W "256 all none" -- "$cur"))
            return
            ;;
        --size)
            COMPREPLY=($(compgen -W "16 20 24 32 40 48 64 96 128 256" -- "$cur"))
            return
            ;;
        --index)
            return
            ;;
        -o | --output)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            if [[ $command == extract ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            else
                COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.@(ico|ICO|cur|CUR|png|PNG)' -- "$cur"))
            fi
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options="-h --help"
        case $command in
            list) options+=" --json" ;;
            check) options+=" --json --strict --for" ;;
            fix) options+=" -o --output --in-place --png" ;;
            extract) options+=" -o --output --index --size" ;;
            sheet) options+=" -o --output" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.@(ico|ICO|cur|CUR|png|PNG|gif|GIF|bmp|BMP|jpg|JPG|jpeg|JPEG)' -- "$cur"))
}
complete -F _gloxen_ico gloxen-ico
