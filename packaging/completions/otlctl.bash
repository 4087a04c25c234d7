# bash completion for otlctl: commands, options, the field names of "set"
# and the serial ports. Commands, fields and ports come from otlctl itself
# (otlctl --complete-words KIND), so they match the installed version.

_otlctl_words()
{
    "${COMP_WORDS[0]}" --complete-words "$1" 2>/dev/null
}

_otlctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local global="--port --baud --radio --lang --json --verbose --trace --help --version"
    COMPREPLY=()

    # The command, and the words after it that are not options.
    local cmd= i
    local -a args=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --port | --baud | --lang | --trace | --csv | --port-wait | --format | --span | --number) ((i++)) ;;
        -*) ;;
        *) if [[ -z $cmd ]]; then cmd=${COMP_WORDS[i]}; else args+=("${COMP_WORDS[i]}"); fi ;;
        esac
    done

    local IFS=$'\n'
    case $prev in
    --port) COMPREPLY=($(compgen -W "$(_otlctl_words ports)" -- "$cur")); return 0 ;;
    --baud) COMPREPLY=($(compgen -W $'150\n300\n600\n1200\n2400\n4800\n9600\n57600\n115200' -- "$cur")); return 0 ;;
    --lang) COMPREPLY=($(compgen -W $'1031\n1033\n1036' -- "$cur")); return 0 ;;
    --format) COMPREPLY=($(compgen -W $'0\n1\n2\n3' -- "$cur")); return 0 ;;
    --trace | --csv) COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
    --span | --number | --port-wait) return 0 ;;
    esac

    if [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "${global// /$'\n'}" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_otlctl_words commands)" -- "$cur"))
        fi
        return 0
    fi

    local opts=
    case $cmd in
    scan | info | points | ports) opts="--json" ;;
    values) opts="--watch --csv --port-wait --json" ;;
    send) opts="--raw --json" ;;
    read-memory) opts="--format --span --number --cpu" ;;
    clear-memory) opts="--with-values --cpu --yes" ;;
    esac
    if [[ $cur == -* ]]; then
        local all="$opts $global"
        COMPREPLY=($(compgen -W "${all// /$'\n'}" -- "$cur"))
        return 0
    fi

    # Positional words: ADDR first for every command that takes one.
    local n=${#args[@]}
    case $cmd in
    set)
        # set ADDR [POINT] FIELD VALUE
        if ((n == 1)); then
            COMPREPLY=($(compgen -W "$(_otlctl_words device-fields)" -- "$cur"))
        elif ((n == 2)) && [[ ${args[1]} =~ ^[0-9]+$ ]]; then
            COMPREPLY=($(compgen -W "$(_otlctl_words point-fields)" -- "$cur"))
        fi
        ;;
    save-config | load-config | read-memory)
        ((n == 1)) && COMPREPLY=($(compgen -f -- "$cur"))
        ;;
    save-connector | restore-connector | save-channel | restore-channel)
        ((n == 2)) && COMPREPLY=($(compgen -f -- "$cur"))
        ;;
    esac
    return 0
}

complete -o filenames -F _otlctl otlctl
