#!/usr/bin/env bash
# The window's names under every kind of locale: WM_NAME and WM_ICON_NAME
# hold the title's UTF-8 bytes as UTF8_STRING, like _NET_WM_NAME, also under
# a locale that is not installed (LANG=tr_TR.UTF-8 without it wrote the
# UTF-8 bytes as a Latin-1 STRING, "AdsÄ±z â..."). The interface language
# the title shows follows the environment as gettext programs read it:
# LANGUAGE=tr with LANG=C.UTF-8 is Turkish.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" wmname "$1"

command -v localedef >/dev/null || fail "localedef is missing (scripts/setup.sh installs locales)"
mkdir -p "$work/locale"
localedef -i en_US -f UTF-8 "$work/locale/en_US.UTF-8" >/dev/null 2>&1 ||
  [[ -d "$work/locale/en_US.UTF-8" ]] || fail "localedef could not build en_US.UTF-8"

# The bytes of a property as xprop shows them in hexadecimal, and its type.
prop_bytes() { xprop -id "$wid" -f "$1" 8x "$1" | sed -n 's/^[^=]*= //p'; }
prop_type() { xprop -id "$wid" "$1" | sed -n 's/^[^(]*(\([^)]*\)).*/\1/p'; }
hex_of() { printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/\([0-9a-f][0-9a-f]\)/0x\1,/g; s/,$//'; }

# Fails unless the three names of the window are $1 in UTF-8, as UTF8_STRING.
expect_names() {
  local want="$1" what="$2" prop got="" type=""
  for prop in _NET_WM_NAME WM_NAME WM_ICON_NAME; do
    for _ in $(seq 50); do
      got="$(prop_bytes "$prop")"
      type="$(prop_type "$prop")"
      [[ "$got" == "$(hex_of "$want")" && "$type" == UTF8_STRING ]] && break
      sleep 0.1
    done
    [[ "$type" == UTF8_STRING ]] || fail "$what: $prop is of type '$type', expected UTF8_STRING"
    [[ "$got" == "$(hex_of "$want")" ]] || fail "$what: $prop holds $got, expected '$want' ($(hex_of "$want"))"
  done
}

if locale -a 2>/dev/null | grep -qix 'tr_TR.utf-\?8'; then
  echo "note: tr_TR.UTF-8 is installed here; the uninstalled case runs as an installed one"
fi

# Environment assignments, then the title expected.
cases=(
  "LANG=C.UTF-8|Untitled — Brimlet"
  "LANG=tr_TR.UTF-8|Adsız — Brimlet"
  "LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8|Adsız — Brimlet"
  "LANGUAGE=tr LANG=C.UTF-8|Adsız — Brimlet"
  "LOCPATH=$work/locale LC_ALL=en_US.UTF-8|Untitled — Brimlet"
  "LOCPATH=$work/locale LANGUAGE=tr LC_ALL=en_US.UTF-8|Adsız — Brimlet"
)
for entry in "${cases[@]}"; do
  read -r -a assignments <<<"${entry%%|*}"
  want="${entry#*|}"
  start_app "${assignments[@]}"
  expect_names "$want" "${entry%%|*}"
  type_keys "x"
  expect_names "• $want" "${entry%%|*}, modified"
  stop_app
done
echo PASS
