#!/usr/bin/env bash
# Fails when a file in Voxmire/ includes a folder on a higher floor than its own. The floors,
# from the bottom, are the VOXMIRE_FLOORS list of Voxmire/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/../Voxmire"

floors=$(sed -n '/^set(VOXMIRE_FLOORS/,/)/p' CMakeLists.txt | tr -d '()' | sed 's/set//; s/VOXMIRE_FLOORS//')
declare -A floor
level=0
for folder in $floors; do
    floor[$folder]=$level
    level=$((level + 1))
done

status=0
for dir in */; do
    folder=${dir%/}
    if [[ -z ${floor[$folder]+set} ]]; then
        echo "check-layout: Voxmire/$folder is not in VOXMIRE_FLOORS" >&2
        status=1
        continue
    fi
    while IFS=: read -r file line included; do
        target=${included#*\"}
        target=${target%%/*}
        [[ -z ${floor[$target]+set} ]] && continue
        if ((floor[$target] > floor[$folder])); then
            echo "check-layout: Voxmire/$file:$line includes $target/, a floor above $folder/" >&2
            status=1
        fi
    done < <(grep -rnoE '^#include "[A-Za-z]+/' "$folder" || true)
done
exit $status
