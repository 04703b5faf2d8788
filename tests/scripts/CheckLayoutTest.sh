#!/usr/bin/env bash
# scripts/check-layout.sh on planted trees: a clean tree passes; an include that climbs a floor
# and a Qt Widgets header below Windows/ each fail it, as does an App/ room that includes
# another room or App/'s own files.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{Storage,Windows,App/Tray,App/Pills}
cp "$root/Voxmire/CMakeLists.txt" "$tree/"
printf '#include <QString>\n#include "Support/Clock.h"\n' > "$tree/Storage/Store.cpp"
printf '#include <QLabel>\n#include "Storage/Store.h"\n' > "$tree/Windows/Window.cpp"
printf '#include <QtWidgets/QMenu>\n#include "App/Tray/Menu.h"\n' > "$tree/App/Tray/Menu.cpp"
printf '#include "App/Tray/Menu.h"\n#include "App/Pills/Pill.h"\n' > "$tree/App/Shell.cpp"

expect() {
    local want=$1 case=$2
    if bash "$root/scripts/check-layout.sh" "$tree" 2>/dev/null; then got=pass; else got=fail; fi
    [[ $got == "$want" ]] || { echo "FAIL: $case: expected $want, got $got" >&2; exit 1; }
    echo "ok: $case"
}
expect pass "widgets in Windows/ and App/, lower floors below them"
printf '#include "Windows/Window.h"\n' >> "$tree/Storage/Store.cpp"
expect fail "Storage/ includes Windows/"
printf '#include <QString>\n' > "$tree/Storage/Store.cpp"
printf '#include <QDialog>\n' >> "$tree/Storage/Store.cpp"
expect fail "<QDialog> in Storage/"
printf '#include <QString>\n#include <QtWidgets/QWidget>\n' > "$tree/Storage/Store.cpp"
expect fail "<QtWidgets/QWidget> in Storage/"
printf '#include <QString>\n' > "$tree/Storage/Store.cpp"
expect pass "a clean tree again"
printf '#include "App/Pills/Pill.h"\n' >> "$tree/App/Tray/Menu.cpp"
expect fail "the tray includes a pill"
printf '#include "App/Tray/Menu.h"\n#include "App/Shell.h"\n' > "$tree/App/Tray/Menu.cpp"
expect fail "the tray includes App/'s own files"
