#!/usr/bin/env bash
# Prints the README's set-up snippet for an editor, exactly as a user would copy it: the first
# indented block after the line that starts with LEAD, less its four-space indent. The editor
# tests run what this prints, so an edit of the README that breaks a snippet fails them.
# usage: readme_snippet.sh README LEAD
set -euo pipefail
readme=$1
lead=$2
snippet=$(awk -v lead="$lead" '
  !found { if (index($0, lead) == 1) found = 1; next }
  !started && /^    / { started = 1 }
  started { if ($0 ~ /^    / || $0 == "") print substr($0, 5); else exit }
' "$readme")
[[ -n $snippet ]] || { echo "no snippet after \"$lead\" in $readme" >&2; exit 1; }
printf '%s\n' "$snippet"
