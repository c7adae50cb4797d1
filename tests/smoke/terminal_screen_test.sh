# The terminal shows the PC screen as designed: every code-page-437 glyph in one cell, the PC
# colours on the ANSI colours (16-colour, 8-colour and monochrome forms), bit 7 as blink or
# bright background, the plain fallback outside UTF-8, 80 x 24 and smaller terminals.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

EXPECTED_GLYPHS=(
  " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
  ' !"#$%&'"'"'()*+,-./0123456789:;<=>?'
  '@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_'
  '`abcdefghijklmnopqrstuvwxyz{|}~⌂'
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
  "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
  "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■"$'\u00a0'
)
ANSI_OF_PC=(0 4 2 6 1 5 3 7)
HEX=0123456789ABCDEF
export LC_ALL=C.UTF-8

# check_rows NAME FIRST LAST: rows FIRST..LAST of the pane carry their labels in columns 71-73,
# so no glyph before them took more or less than one cell.
check_labels() {
  local name=$1 first=$2 last=$3 row line ok=1
  for ((row = first; row <= last; row++)); do
    line=$(screen_of "$name" | sed -n "$((row - first + 1))p")
    [ "${line:70:3}" = "$(printf 'R%02d' "$row")" ] || { ok=0; fail "$name: row $row label misplaced: '$line'"; }
  done
  [ "$ok" = 1 ] && pass "$name: rows $first-$last in place, every glyph one cell wide"
}

check_glyphs() {
  local name=$1 row line ok=1
  for row in 0 1 2 3 4 5 6 7; do
    line=$(screen_of "$name" | sed -n "$((row + 1))p")
    [ "${line:0:32}" = "${EXPECTED_GLYPHS[$row]}" ] \
      || { ok=0; fail "$name: glyph row $((row + 1)) is '${line:0:32}', want '${EXPECTED_GLYPHS[$row]}'"; }
  done
  [ "$ok" = 1 ] && pass "$name: all 256 glyphs as code page 437"
}

# check_grid NAME FORM BIT7: FORM sixteen or eight; BIT7 blink or bright.
check_grid() {
  local name=$1 form=$2 bit7=$3 styles fg bg want fgw bgw bold blink missing=0
  styles=$(screen_with_styles_of "$name" | cell_styles)
  for ((bg = 0; bg < 8; bg++)); do
    for ((fg = 0; fg < 16; fg++)); do
      if [ "$form" = sixteen ]; then
        fgw=$(( ANSI_OF_PC[fg & 7] + (fg & 8) )); bold=0
      else
        fgw=${ANSI_OF_PC[fg & 7]}; bold=$(( fg >= 8 ))
      fi
      want="$((10 + bg)) $((1 + 2 * fg)) ${HEX:fg:1} $fgw ${ANSI_OF_PC[bg]} $bold 0 0 0"
      grep -qFx -- "$want" <<< "$styles" || { missing=$((missing + 1)); fail "$name: no cell '$want'"; }
    done
    # Row 18: white with bit 7 on each background.
    if [ "$form" = sixteen ]; then fgw=15; bold=0; else fgw=7; bold=1; fi
    if [ "$bit7" = blink ]; then bgw=${ANSI_OF_PC[bg]}; blink=1
    elif [ "$form" = sixteen ]; then bgw=$(( ANSI_OF_PC[bg] + 8 )); blink=0
    else bgw=${ANSI_OF_PC[bg]}; blink=0
    fi
    want="18 $((1 + 2 * bg)) ${HEX:bg:1} $fgw $bgw $bold $blink 0 0"
    grep -qFx -- "$want" <<< "$styles" || { missing=$((missing + 1)); fail "$name: no cell '$want'"; }
  done
  [ "$missing" = 0 ] && pass "$name: colours in the $form-colour form, bit 7 as $bit7"
}

end_with_f10() {
  tm send-keys -t "$1" F10
  if wait_end "$1"; then
    [ "$(status_of "$1")" = 0 ] && pass "$1: F10 ends with status 0" || fail "$1: status $(status_of "$1")"
    expect_sane "$1"
  else
    fail "$1: F10 did not end the probe"
  fi
}

# 16 colours (TERM=xterm-256color), UTF-8.
start full 80 25 xterm-256color C.UTF-8 "$QF_PROBE" screen
if wait_text full R25; then
  check_glyphs full
  check_labels full 1 25
  check_grid full sixteen blink
  [ "$(pane full '#{cursor_flag}')" = 0 ] && pass "full: cursor hidden" || fail "full: cursor shown"
  end_with_f10 full
else
  fail "full: probe screen did not appear: $(cat "$WORK/full/stderr")"
fi

start bright 80 25 xterm-256color C.UTF-8 "$QF_PROBE" screen bright
wait_text bright R25 && check_grid bright sixteen bright || fail "bright: no screen"

# 8 colours (TERM=screen): bright foregrounds as bold.
start eight 80 25 screen C.UTF-8 "$QF_PROBE" screen
if wait_text eight R25; then
  check_glyphs eight
  check_grid eight eight blink
else
  fail "eight: no screen"
fi

# No colours: the monochrome adapter's underline, bold and reverse.
start mono 80 25 xterm-mono C.UTF-8 "$QF_PROBE" screen
if wait_text mono R25; then
  styles=$(screen_with_styles_of mono | cell_styles)
  for want in "10 3 1 d d 0 0 0 1" "10 19 9 d d 1 0 0 1" "10 21 A d d 1 0 0 0" "17 1 0 d d 0 0 1 0" \
              "17 31 F d d 1 0 1 0"; do
    grep -qFx -- "$want" <<< "$styles" || fail "mono: no cell '$want'"
  done
  # Black on black shows nothing, as on the monochrome adapter.
  grep -qE '^10 1 0 ' <<< "$styles" && fail "mono: black on black is visible"
  pass "mono: underline, bold and reverse as the monochrome adapter"
else
  fail "mono: no screen"
fi

# A locale without UTF-8: plain ASCII and the line-drawing set, no other bytes.
start plain 80 25 xterm-256color C "$QF_PROBE" screen
if wait_text plain R25; then
  rows=$(screen_of plain | sed -n '1,8p')
  if LC_ALL=C grep -q $'[\x80-\xff]' <<< "$rows"; then fail "plain: bytes beyond ASCII shown"
  else pass "plain: ASCII only"; fi
  [ "$(sed -n 5p <<< "$rows" | cut -c1-32)" = "CueaaaaceeeiiiAAEaAooouuyOUc}YPf" ] \
    && [ "$(sed -n 7p <<< "$rows" | cut -c1-32)" = "mvwtqnttmlvwtqnvvwwmmllnnjl#####" ] \
    && pass "plain: accented letters as ASCII, frames in the line-drawing set" \
    || fail "plain: fallback rows: $(sed -n '5p;7p' <<< "$rows" | tr '\n' '|')"
else
  fail "plain: no screen"
fi

# 80 x 24: rows 1-24 with nothing lost.
start short 80 24 xterm-256color C.UTF-8 "$QF_PROBE" screen
if wait_text short R24; then
  check_labels short 1 24
  check_glyphs short
  has_text short R25 && fail "short: row 25 shown on 24 rows"
else
  fail "short: no screen"
fi

# check_notice NAME: every cell of the notice's text, cell by cell, is light grey on black (ANSI
# 7 on 0), none drawn in one colour on the same.
check_notice() {
  local name=$1 cells odd
  cells=$(screen_with_styles_of "$name" | cell_styles | grep -E '^[12] [0-9]+ [^ ] ')
  odd=$(awk '$4 != 7 || $5 != 0' <<< "$cells")
  if [ "$(wc -l <<< "$cells")" -ge 70 ] && [ -z "$odd" ]; then
    pass "$name: the notice's $(wc -l <<< "$cells") cells light grey on black"
  else
    fail "$name: notice cells not light on dark: $(head -3 <<< "${odd:-$cells}" | tr '\n' '|')"
  fi
}

# Smaller: a notice; enlarged again: the whole screen.
start small 60 20 xterm-256color C.UTF-8 "$QF_PROBE" screen
if wait_text small "enlarge the terminal"; then
  pass "small: notice to enlarge the terminal"
  check_notice small
  tm resize-window -t small -x 80 -y 25
  if wait_text small R25; then
    check_labels small 1 25
    check_glyphs small
  else
    fail "small: no redraw after the resize: $(screen_of small | head -3)"
  fi
  end_with_f10 small
else
  fail "small: no notice: $(screen_of small | head -3)"
fi

# The same in the 8-colour form.
start small_eight 60 20 screen C.UTF-8 "$QF_PROBE" screen
wait_text small_eight "enlarge the terminal" && check_notice small_eight || fail "small_eight: no notice"

# Too small for the screen, the program acts on no key: each is refused with a bell, and once the
# terminal is enlarged the program is where it was, at the empty path field.
QF_ABS=$(cd "$(dirname "$QF_BIN")" && pwd)/$(basename "$QF_BIN")
mkdir -p "$WORK/blind"
for n in $(seq 1 130); do printf 'line %d\r\n' "$n"; done > "$WORK/blind/offer.txt"
start blind 60 20 xterm-256color C.UTF-8 sh -c 'cd "$0" && exec "$1"' "$WORK/blind" "$QF_ABS"
bells_at_least() { [ "$(LC_ALL=C tr -cd '\a' < "$WORK/blind/out" | wc -c)" -ge "$1" ]; }
if wait_text blind "enlarge the terminal"; then
  touch "$WORK/blind/out"
  tm pipe-pane -t blind -o "cat >> $WORK/blind/out"
  # 14 keys: a whole run, were they acted on.
  tm send-keys -t blind -l offer.txt
  tm send-keys -t blind Enter
  tm send-keys -t blind -l ltr
  tm send-keys -t blind Enter
  wait_until 10 bells_at_least 14 && pass "blind: each key refused with a bell" \
    || fail "blind: $(LC_ALL=C tr -cd '\a' < "$WORK/blind/out" | wc -c) bells for 14 keys"
  tm resize-window -t blind -x 80 -y 25
  if wait_text blind "Path Name to process"; then
    [ "$(pane blind '#{cursor_x},#{cursor_y}')" = "5,9" ] && ! has_text blind "offer" \
      && ! has_text blind "Process another file" \
      && pass "blind: enlarged, the empty path field waits as before" \
      || fail "blind: keys were acted on: $(screen_of blind | sed -n '9,11p;24p' | tr '\n' '|')"
  else
    fail "blind: no redraw after the resize: $(screen_of blind | head -3)"
  fi
  ls "$WORK/blind" | grep -q 'ASC$' && fail "blind: page files were written" \
    || pass "blind: no page file written"
  tm send-keys -t blind F10
  tm send-keys -t blind Enter
  wait_end blind && [ "$(status_of blind)" = 0 ] && pass "blind: keys act again once enlarged" \
    || fail "blind: F10 and Enter did not end the program"
else
  fail "blind: no notice: $(screen_of blind | head -3)"
fi

# Each frame of an opening panel stays one display refresh: the error box's seven take about
# 110 ms; the stop report's pause lasts its 150 ms.
start pacing 80 25 xterm-256color C.UTF-8 "$QF_PROBE" pacing
if wait_text pacing "opened in"; then
  read -r opened paused < <(screen_of pacing | sed -n 's/^opened in \([0-9]*\) ms, paused \([0-9]*\) ms.*/\1 \2/p')
  ((opened >= 110 && opened < 1000)) && pass "pacing: the error box opened in $opened ms" \
    || fail "pacing: the error box opened in $opened ms, want about 112"
  ((paused >= 150 && paused < 1000)) && pass "pacing: the pause lasted $paused ms" \
    || fail "pacing: the pause lasted $paused ms, want 150"
  end_with_f10 pacing
else
  fail "pacing: probe did not start: $(cat "$WORK/pacing/stderr")"
fi

finish
