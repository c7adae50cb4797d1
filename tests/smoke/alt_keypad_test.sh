# Alt and the keypad in a real terminal, as the PC gives them: Alt with a key arrives as Esc and
# the key (the program asks for that, xterm's metaSendsEscape, and never for 8-bit meta input,
# and puts the mode back at the end), which a field refuses with a bell,
# leaving its text and cursor as they were, and the question ignores; a character the PC
# cannot type (the euro sign) is refused with a bell too; the keypad stays numeric (no
# application keypad mode), so with Num Lock off it sends the editing keys and they edit, here
# under rxvt-unicode's TERM; the cursor's shapes reach the terminals that take DECSCUSR without
# terminfo's saying so.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"
export LC_ALL=C.UTF-8

BIN=$(realpath "$QF_BIN")
PROBE=$(realpath "$QF_PROBE")
trap end_tracked EXIT

# begin NAME TERM COMMAND...: COMMAND in $WORK/NAME once everything the pane is sent is recorded
# in $WORK/NAME/out.
begin() {
  local name=$1 term=$2
  shift 2
  mkdir -p "$WORK/$name"
  touch "$WORK/$name/out"
  track "$name"
  start "$name" 80 25 "$term" C.UTF-8 sh -c \
    'cd "$0" && while [ ! -e go ]; do sleep 0.02; done && exec "$@"' "$WORK/$name" "$@"
  tm pipe-pane -t "$name" -o "cat >> $WORK/$name/out"
  touch "$WORK/$name/go"
}
sent() { LC_ALL=C grep -qF -- "$2" "$WORK/$1/out"; }
bells_of() { LC_ALL=C tr -cd '\a' < "$WORK/$1/out" | wc -c; }
bells_at_least() { [ "$(bells_of "$1")" -ge "$2" ]; }
field_is() {
  local line
  line=$(screen_of "$1" | sed -n 10p)
  line=${line:5:40}
  [ "${line%"${line##*[! ]}"}" = "$2" ]
}
cursor_is() { [ "$(pane "$1" '#{cursor_x},#{cursor_y}')" = "$2" ]; }

# refused NAME WHAT KEYS...: KEYS (send-keys' names) ring the bell once and leave the path
# field holding "abc" with the cursor after it.
refused() {
  local name=$1 what=$2 before
  shift 2
  before=$(bells_of "$name")
  tm send-keys -t "$name" "$@"
  if wait_until 5 bells_at_least "$name" $((before + 1)); then
    sleep 0.2
    field_is "$name" abc && cursor_is "$name" 8,9 \
      && pass "$name: $what refused with a bell, the field and its cursor as they were" \
      || fail "$name: after $what the field is '$(screen_of "$name" | sed -n 10p)', cursor $(pane "$name" '#{cursor_x},#{cursor_y}')"
  else
    fail "$name: no bell for $what"
  fi
}

for n in $(seq 1 130); do printf 'line %d\r\n' "$n"; done > "$WORK/offer.txt"

# ---- Alt in a field and at the question, under xterm's TERM (whose smm is 8-bit meta input).
begin alt xterm-256color "$BIN"
if wait_text alt "Path Name to process"; then
  sent alt $'\e[?1034h' && fail "alt: the program asked for 8-bit meta input (smm)" \
    || pass "alt: no 8-bit meta input asked for"
  sent alt $'\e[?1036s\e[?1036h' && pass "alt: Esc with a key asked for, the mode saved first" \
    || fail "alt: metaSendsEscape not asked for"
  sent alt $'\e=' || sent alt $'\e[?1h' && fail "alt: the program asked for the keypad's application mode" \
    || pass "alt: the keypad left numeric"
  tm send-keys -t alt -l abc
  wait_until 5 field_is alt abc || fail "alt: the typed text: $(screen_of alt | sed -n 10p)"
  refused alt "Alt+x" M-x
  refused alt "Alt+F1" M-F1
  refused alt "Alt+Enter" M-Enter
  refused alt "the euro sign" -l "€"
  tm send-keys -t alt BSpace BSpace BSpace
  type_names alt "$WORK/offer.txt" ltr
  if wait_text alt "Process another file?"; then
    tm send-keys -t alt M-n M-N M-y
    sleep 0.5
    has_ended alt && fail "alt: Alt+N ended the program at the question" \
      || { has_text alt "Process another file?" && pass "alt: Alt+N and Alt+Y do nothing at the question"; }
    tm send-keys -t alt n
    wait_end alt && [ "$(status_of alt)" = 0 ] && pass "alt: N ends with status 0" \
      || fail "alt: N did not end the program"
    sent alt $'\e[?1036r' && pass "alt: metaSendsEscape put back as found" \
      || fail "alt: metaSendsEscape not put back"
  else
    fail "alt: the run did not reach the question: $(screen_of alt | sed -n '8,12p' | tr -s ' \n' ' ')"
  fi
else
  fail "alt: no prompt: $(cat "$WORK/alt/stderr")"
fi

# ---- The keypad without Num Lock under rxvt-unicode's TERM: the bytes urxvt sends for it in
# the keypad's numeric mode (KP_Home, KP_Left, KP_Delete, KP_Insert, KP_End; KP_5 gives nothing),
# sent as they are.
keypad() { tm send-keys -t keypad -H "$@"; }
begin keypad rxvt-unicode-256color "$BIN"
if wait_text keypad "Path Name to process"; then
  sent keypad $'\e=' && fail "keypad: the program asked for the keypad's application mode" \
    || pass "keypad: the keypad left numeric"
  tm send-keys -t keypad -l abcd
  wait_until 5 field_is keypad abcd || fail "keypad: the typed text"
  keypad 1b 5b 37 7e                # KP_Home
  wait_until 5 cursor_is keypad 5,9 && pass "keypad: KP_Home to the start" || fail "keypad: KP_Home"
  keypad 1b 5b 33 7e                # KP_Delete
  wait_until 5 field_is keypad bcd && pass "keypad: KP_Delete deletes" || fail "keypad: KP_Delete"
  keypad 1b 5b 38 7e 1b 5b 44      # KP_End, KP_Left
  wait_until 5 cursor_is keypad 7,9 && pass "keypad: KP_End and KP_Left move" || fail "keypad: KP_End, KP_Left"
  keypad 1b 5b 45                   # KP_5
  keypad 1b 5b 32 7e                # KP_Insert: insert mode
  tm send-keys -t keypad -l X
  wait_until 5 field_is keypad bcXd && pass "keypad: KP_5 gives nothing, KP_Insert inserts" \
    || fail "keypad: after KP_5 and KP_Insert the field is '$(screen_of keypad | sed -n 10p)'"
  tm send-keys -t keypad F10 Enter
  wait_end keypad || fail "keypad: F10 did not end the program"
else
  fail "keypad: no prompt: $(cat "$WORK/keypad/stderr")"
fi

# ---- The cursor's shapes where terminfo has no Ss but the terminal takes DECSCUSR: a block
# (1) for insert, an underline (3) for overtype, the terminal's own (0) at the end.
for term in rxvt-unicode-256color mlterm xterm-kitty; do
  name=shape_${term%%-*}
  begin "$name" "$term" "$PROBE" keys
  if wait_text "$name" "keys:"; then
    tm send-keys -t "$name" F3
    wait_until 5 sent "$name" $'\e[1 q' && pass "$name ($term): insert shape as a block" \
      || fail "$name ($term): no block"
    tm send-keys -t "$name" F4
    wait_until 5 sent "$name" $'\e[3 q' && pass "$name ($term): overtype shape as an underline" \
      || fail "$name ($term): no underline"
    tm send-keys -t "$name" F10
    wait_end "$name" && wait_until 5 sent "$name" $'\e[0 q' \
      && pass "$name ($term): the terminal's own shape at the end" || fail "$name ($term): shape not reset"
  else
    fail "$name: probe did not start: $(cat "$WORK/$name/stderr")"
  fi
done

finish
