# bash completion for recase; installed as share/bash-completion/completions/recase.
# Stands alone: it needs none of the bash-completion package's helpers.

_recase() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  case $prev in
    --config | --words | -o | --stdin-name)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    -j)
      return  # a number of files
      ;;
    --mode)
      mapfile -t COMPREPLY < <(compgen -W 'fpc objfpc delphi delphiunicode tp macpas iso
        extendedpascal' -- "$cur")
      return
      ;;
  esac

  # --color=WHEN. bash splits the word at "=" (COMP_WORDBREAKS holds it): the "=" and the value
  # come as words of their own; else the value comes in the word itself.
  local when='auto always never'
  if [[ $cur == = && $prev == --color ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$when")
    return
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --color ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$when" -- "$cur")
    return
  elif [[ $cur == --color=* ]]; then
    mapfile -t COMPREPLY < <(compgen -P --color= -W "$when" -- "${cur#--color=}")
    return
  fi

  # Options, unless "--" came before: everything after it is a path.
  local i only_paths=
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && only_paths=1
  done
  if [[ -z $only_paths && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-w -l -d -q -v -j -o --check --all --config --words
      --mode --stdin-name --cp866 --color --learn --lsp --help --version --' -- "$cur")
    return
  fi

  # Paths: directories, and the Pascal files recase walks for, by extension in any case. A name
  # starting with "-" would be taken for an option, unless after "--".
  compopt -o filenames 2>/dev/null
  local name
  while IFS= read -r name; do
    if [[ -z $only_paths && $name == -* ]]; then
      continue
    elif [[ -d $name ]]; then
      COMPREPLY+=("$name")
    else
      case ${name,,} in
        *.pas | *.pp | *.p | *.inc | *.lpr | *.dpr | *.dpk) COMPREPLY+=("$name") ;;
      esac
    fi
  done < <(compgen -f -- "$cur")
}

complete -F _recase recase
