#!/usr/bin/env bash
# Removes what `make install` installed, as listed in its manifest (one path a line, DESTDIR
# included), then the package's own folders where they are left empty.
#
#   uninstall.sh MANIFEST
set -euo pipefail
manifest=$1
if [[ ! -f $manifest ]]; then
  echo "uninstall: $manifest is missing: nothing was installed from this build" >&2
  exit 1
fi
declare -A folders=()
while IFS= read -r file || [[ -n $file ]]; do  # the last line may lack its end
  [[ -n $file ]] || continue
  rm -f -- "$file"
  echo "removed $file"
  folder=${file%/*}
  [[ ${folder##*/} == casewright ]] && folders[$folder]=1
done <"$manifest"
for folder in "${!folders[@]}"; do
  rmdir -- "$folder" 2>/dev/null || true
done
rm -f -- "$manifest"
