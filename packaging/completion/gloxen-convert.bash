# bash completion for gloxen-convert                       -*- shell-script -*-
# Options, the values of the options that take a fixed set, sizes from the
# usual list, and pictures by the extensions the program reads.

_gloxen_convert_pictures() {
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur")
               $(compgen -f -X '!*.@(bmp|BMP|dib|DIB|jpg|JPG|jpeg|JPEG|jpe|JPE|png|PNG|gif|GIF|ico|ICO|svg|SVG|webp|WEBP)' -- "$cur"))
}

# Completes one value of a comma-separated list: the items before the last
# comma are kept as typed.
_gloxen_convert_list() {
    local head="" last=$cur
    if [[ $cur == *,* ]]; then
        head=${cur%,*},
        last=${cur##*,}
    fi
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -P "$head" -W "$1" -- "$last"))
    [[ ${#COMPREPLY[@]} -gt 0 ]] && compopt -o nospace 2>/dev/null
}

_gloxen_convert() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    case $prev in
        -o | --output)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.@(ico|ICO|cur|CUR)' -- "$cur"))
            return
            ;;
        --size)
            _gloxen_convert_list "original 16 20 24 32 40 48 64 96 128 256"
            return
            ;;
        --png)
            _gloxen_convert_list "all 16 20 24 32 40 48 64 96 128 256"
            return
            ;;
        --depth)
            _gloxen_convert_list "1 4 8 15 16 24 32"
            return
            ;;
        --transparent)
            COMPREPLY=($(compgen -W "off top-left '#'" -- "$cur"))
            return
            ;;
        --alpha)
            COMPREPLY=($(compgen -W "keep off" -- "$cur"))
            return
            ;;
        --filter)
            COMPREPLY=($(compgen -W "nearest box lanczos" -- "$cur"))
            return
            ;;
        --fit)
            COMPREPLY=($(compgen -W "stretch pad crop" -- "$cur"))
            return
            ;;
        --preset)
            COMPREPLY=($(compgen -W "windows favicon legacy" -- "$cur"))
            return
            ;;
        --background | --hotspot | -j | --jobs | --memory)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-o --output --size --depth --transparent --allow-large --png --alpha
            --filter --full-decode --fit --background --combine --no-enlarge --cursor --hotspot --preset -j --jobs --memory
            -v --verbose -h --help --version" -- "$cur"))
        return
    fi
    _gloxen_convert_pictures
}
complete -F _gloxen_convert gloxen-convert
