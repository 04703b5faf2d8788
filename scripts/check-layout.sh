#!/usr/bin/env bash
# Checks the floors of Voxmire/ (or of the tree given as the first argument):
# - a file includes no folder on a higher floor than its own; the floors, from the bottom,
#   are the VOXMIRE_FLOORS list of Voxmire/CMakeLists.txt;
# - below Windows/ no file includes a Qt Widgets header: every window lives in Windows/,
#   every pill and the tray in App/;
# - App/'s rooms (its sub-folders: the tray, the pills) include nothing of each other nor of
#   App/'s own files, which compose them.
set -euo pipefail
cd "${1:-$(dirname "$0")/../Voxmire}"

floors=$(sed -n '/^set(VOXMIRE_FLOORS/,/)/p' CMakeLists.txt | tr -d '()' | sed 's/set//; s/VOXMIRE_FLOORS//')
declare -A floor
level=0
for folder in $floors; do
    floor[$folder]=$level
    level=$((level + 1))
done

# The class headers of Qt Widgets, as <QWidget> or <QtWidgets/QWidget> names them.
qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
declare -A widgets
for header in "$qt_headers"/QtWidgets/Q*; do
    [[ $header == *.h ]] || widgets[${header##*/}]=1
done
((${#widgets[@]} > 0)) || { echo "check-layout: no Qt Widgets headers in $qt_headers" >&2; exit 1; }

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
    ((floor[$folder] < ${floor[Windows]:-0})) || continue
    while IFS=: read -r file line included; do
        name=${included#*<}
        name=${name%>}
        name=${name#QtWidgets/}
        if [[ -n ${widgets[$name]+set} ]]; then
            echo "check-layout: Voxmire/$file:$line includes the Qt Widgets header <$name> below Windows/" >&2
            status=1
        fi
    done < <(grep -rnoE '^#include <(QtWidgets/)?Q[A-Za-z]+>' "$folder" || true)
done
for room in App/*/; do
    [[ -d $room ]] || continue
    room=${room%/}
    while IFS=: read -r file line included; do
        target=${included#*\"}
        [[ $target == "$room/"* ]] && continue
        echo "check-layout: Voxmire/$file:$line includes ${target%\"}, outside its room $room/" >&2
        status=1
    done < <(grep -rnoE '^#include "App/[^"]*"' "$room" || true)
done
exit $status
