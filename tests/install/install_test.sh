#!/usr/bin/env bash
# cmake --install into a temporary prefix: the program, its desktop entry
# (valid by desktop-file-validate, naming what is installed, with the fields a
# launcher and a file manager need) and its icons; then the installed program
# under its own X server and window manager: its window's class is the one
# the entry names and its _NET_WM_ICON is our icon, pixel for pixel.
# $1: the build directory, $2: the source directory.
set -euo pipefail
build="$1" source_dir="$2"

command -v desktop-file-validate >/dev/null || { echo "FAIL: desktop-file-validate is missing (scripts/setup.sh installs desktop-file-utils)" >&2; exit 1; }
desktop-file-validate "$source_dir/data/brimlet.desktop" || { echo "FAIL: the desktop entry in the tree is not valid" >&2; exit 1; }

# shellcheck source=tests/e2e/e2e_lib.sh
source "$source_dir/tests/e2e/e2e_lib.sh" install "$build/brimlet"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed: $(cat "$work/install.log")"
entry="$prefix/share/applications/brimlet.desktop"
[[ -x "$prefix/bin/brimlet" ]] || fail "no program in $prefix/bin"
[[ -f "$entry" ]] || fail "no desktop entry in $prefix/share/applications"
desktop-file-validate "$entry" || fail "the installed desktop entry is not valid"
[[ -s "$prefix/share/icons/hicolor/scalable/apps/brimlet.svg" ]] || fail "no scalable icon"
png="$prefix/share/icons/hicolor/64x64/apps/brimlet.png"
[[ "$(identify -format '%wx%h' "$png" 2>/dev/null)" == 64x64 ]] || fail "no 64x64 icon at $png"

field() { sed -n "s/^$1=//p" "$entry" | head -n1; }
[[ "$(field Name)" == Brimlet ]] || fail "Name is '$(field Name)'"
[[ "$(field GenericName)" == "Text Editor" ]] || fail "GenericName is '$(field GenericName)'"
for key in 'Name\[tr\]' 'GenericName\[tr\]' 'Comment' 'Comment\[tr\]' 'Categories'; do
  [[ -n "$(field "$key")" ]] || fail "the entry has no $key"
done
[[ "$(field Terminal)" == false ]] || fail "Terminal is not false"
[[ "$(field Exec)" == "brimlet %F" ]] || fail "Exec is '$(field Exec)'"
[[ -x "$prefix/bin/$(field Exec | cut -d' ' -f1)" ]] || fail "Exec names no installed program"
[[ "$(field Icon)" == brimlet ]] || fail "Icon is '$(field Icon)'"
[[ ";$(field MimeType)" == *";text/plain;"* ]] || fail "MimeType lacks text/plain"
[[ ";$(field Categories)" == *";TextEditor;"* ]] || fail "Categories lack TextEditor"
"$prefix/bin/brimlet" --version | grep -qx 'Brimlet [0-9.]*' || fail "the installed program does not answer --version"

# The installed program's window: its class and its icon.
brimlet="$prefix/bin/brimlet"
start_app
class="$(xprop -id "$wid" WM_CLASS)"
[[ "$class" == *"\"$(field StartupWMClass)\""* ]] || fail "StartupWMClass '$(field StartupWMClass)' is not in the window's $class"
xprop -id "$wid" -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON | sed 's/^[^=]*=//' | tr -d ' ' | tr ',' '\n' >"$work/icon.property"
[[ "$(head -n2 "$work/icon.property" | tr '\n' ' ')" == "64 64 " ]] || fail "the window's icon is $(head -n2 "$work/icon.property" | tr '\n' 'x') pixels, not our 64x64"
# Our icon's pixels as the property holds them (ARGB); the opaque ones must be equal.
convert "$png" -depth 8 rgba:- | od -An -v -tu1 -w4 |
  awk '{ printf "%d %.0f\n", $4, $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }' >"$work/icon.expected"
[[ "$(wc -l <"$work/icon.expected")" -eq 4096 ]] || fail "could not read the icon's pixels"
mismatches="$(tail -n +3 "$work/icon.property" | paste -d' ' "$work/icon.expected" - |
  awk '$1 == 255 { opaque++; if ($2 != $3) bad++ } END { if (opaque < 1000) print "few"; else print bad + 0 }')"
[[ "$mismatches" == 0 ]] || fail "the window's icon is not ours ($mismatches opaque pixels differ)"
stop_app
echo "PASS"
