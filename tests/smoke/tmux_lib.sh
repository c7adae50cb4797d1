# Shared by the tmux tests (sourced): a private tmux server, one pane per run, bounded waits.
# Usage of a test: bash TEST.sh path/to/quirefold [path/to/terminal_probe]
set -u

QF_BIN=${1:?usage: $0 path/to/quirefold [path/to/terminal_probe]}
QF_PROBE=${2:-$(dirname "$QF_BIN")/terminal_probe}

# need_tool TOOL...: a test that cannot run without TOOL ends here when it is missing, saying
# which, with status 77: ctest shows it as skipped and CI fails on it (tools/check_skips.sh), so
# that a test left untried is never counted as passed.
need_tool() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: needs $tool, which is not on the PATH"
      exit 77
    fi
  done
}
need_tool tmux
[ -x "$QF_BIN" ] || { echo "FAIL: $QF_BIN is not built"; exit 1; }
[ -x "$QF_PROBE" ] || { echo "FAIL: $QF_PROBE is not built"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qf-smoke.XXXXXX")
SOCKET="qf-smoke-$$-$RANDOM"
# Where tmux puts the socket named by -L; the server leaves it behind when it is killed.
SOCKET_PATH="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
FAILURES=0
unset TMUX  # a test run from inside tmux still talks to its own server only

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -f "$SOCKET_PATH"
  rm -rf "$WORK"
}
trap cleanup EXIT
# Ended by a signal (Ctrl-C, a timeout), the test still takes its server and files with it.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}
pass() { echo "ok: $*"; }

finish() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_until() {
  local limit=$(( $1 * 10 )) tries=0
  shift
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -ge "$limit" ] && return 1
    sleep 0.1
  done
}

# start NAME WIDTH HEIGHT TERM LOCALE COMMAND...: runs COMMAND in a new detached pane. When it
# ends, its status goes to $WORK/NAME/status, the moment ($EPOCHREALTIME) to $WORK/NAME/ended and
# `stty -a` of the pane to $WORK/NAME/stty; the pane then stays open (for cursor and screen
# queries). Its pid is in $WORK/NAME/pid.
start() {
  local name=$1 width=$2 height=$3 term=$4 locale=$5
  shift 5
  local dir="$WORK/$name"
  mkdir -p "$dir"
  {
    echo "export TERM=$term LANG=$locale LC_ALL=$locale"
    printf 'sh -c '\''echo $$ > "$0"; exec "$@"'\'' %q' "$dir/pid"
    printf ' %q' "$@"
    printf ' 2> %q\n' "$dir/stderr"
    echo "echo \$? > $dir/status.tmp"
    echo "echo \$EPOCHREALTIME > $dir/ended"
    echo "stty -a > $dir/stty 2>&1"
    echo "mv $dir/status.tmp $dir/status"
    echo "exec sleep 600"
  } > "$dir/run.sh"
  tm new-session -d -s "$name" -x "$width" -y "$height" "bash $dir/run.sh"
}

# Panes whose program may still run when a test ends (a deaf one would run on): `track NAME`
# notes one; `end_tracked` kills those still running, then cleans up (a test that tracks sets
# `trap end_tracked EXIT`).
TRACKED=()
track() { TRACKED+=("$1"); }
end_tracked() {
  local name
  for name in "${TRACKED[@]}"; do
    has_ended "$name" || kill -KILL "$(pid_of "$name")" 2>/dev/null
  done
  cleanup
}

# type_names NAME PATH PREFIX: both fields of the program in pane NAME typed, each ended with
# Enter.
type_names() {
  tm send-keys -t "$1" -l "$2"
  tm send-keys -t "$1" Enter
  tm send-keys -t "$1" -l "$3"
  tm send-keys -t "$1" Enter
}

# now_us: this moment in microseconds; ms_since NAME START_US: milliseconds from START_US until the
# command in pane NAME ended.
now_us() { echo "${EPOCHREALTIME/./}"; }
ms_since() { local end; end=$(cat "$WORK/$1/ended"); echo $(( (${end/./} - $2) / 1000 )); }

screen_of() { tm capture-pane -p -t "$1"; }
screen_with_styles_of() { tm capture-pane -p -e -t "$1"; }
pane() { tm display -p -t "$1" "$2"; }
has_text() { screen_of "$1" | grep -qF -- "$2"; }
has_ended() { [ -f "$WORK/$1/status" ]; }
status_of() { cat "$WORK/$1/status"; }
pid_of() { cat "$WORK/$1/pid"; }

# wait_text NAME TEXT: the pane shows TEXT within 10 seconds.
wait_text() { wait_until 10 has_text "$1" "$2"; }
# wait_end NAME: the command in the pane has ended within 10 seconds.
wait_end() { wait_until 10 has_ended "$1"; }

# expect_sane NAME: after the end, the terminal is as it was: line editing and echo on, the
# alternate screen off, the cursor visible.
expect_sane() {
  local name=$1
  if grep -qE '(^| )-icanon( |$)' "$WORK/$name/stty" || grep -qE '(^| )-echo( |$)' "$WORK/$name/stty" \
     || ! grep -qE '(^| )icanon( |$)' "$WORK/$name/stty"; then
    fail "$name: terminal modes not restored: $(tr '\n' ' ' < "$WORK/$name/stty")"
  else
    pass "$name: stty shows echo and icanon"
  fi
  [ "$(pane "$name" '#{alternate_on}')" = 0 ] && pass "$name: alternate screen off" \
    || fail "$name: alternate screen still on"
  [ "$(pane "$name" '#{cursor_flag}')" = 1 ] && pass "$name: cursor visible" \
    || fail "$name: cursor left hidden"
}

# cell_styles: reads `capture-pane -e` output and prints one line per character cell:
# "row column character fg bg bold blink reverse underline" (fg/bg "d" for the default).
cell_styles() {
  LC_ALL=C awk '
    function apply(p,   k, m, a, v) {
      if (p == "") p = "0"
      m = split(p, a, ";")
      for (k = 1; k <= m; k++) {
        v = a[k] + 0
        if (v == 0) { fg = "d"; bg = "d"; bold = 0; blink = 0; rev = 0; ul = 0 }
        else if (v == 1) bold = 1
        else if (v == 4) ul = 1
        else if (v == 5) blink = 1
        else if (v == 7) rev = 1
        else if (v == 22) bold = 0
        else if (v == 24) ul = 0
        else if (v == 25) blink = 0
        else if (v == 27) rev = 0
        else if (v >= 30 && v <= 37) fg = v - 30
        else if (v == 39) fg = "d"
        else if (v >= 40 && v <= 47) bg = v - 40
        else if (v == 49) bg = "d"
        else if (v >= 90 && v <= 97) fg = v - 90 + 8
        else if (v >= 100 && v <= 107) bg = v - 100 + 8
        else if (v == 38 && a[k + 1] == 5) { fg = a[k + 2] + 0; k += 2 }
        else if (v == 48 && a[k + 1] == 5) { bg = a[k + 2] + 0; k += 2 }
      }
    }
    BEGIN { fg = "d"; bg = "d"; bold = 0; blink = 0; rev = 0; ul = 0 }
    {
      s = $0; n = length(s); i = 1; col = 0
      while (i <= n) {
        c = substr(s, i, 1)
        if (c == "\033" && substr(s, i + 1, 1) == "[") {
          j = i + 2
          while (j <= n && substr(s, j, 1) !~ /[A-Za-z]/) j++
          if (substr(s, j, 1) == "m") apply(substr(s, i + 2, j - i - 2))
          i = j + 1
          continue
        }
        if (c == "\033") { i += 2; continue }
        col++
        printf "%d %d %s %s %s %d %d %d %d\n", NR, col, c, fg, bg, bold, blink, rev, ul
        i++
      }
    }'
}
