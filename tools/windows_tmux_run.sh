#!/usr/bin/env bash
# The Windows program in a real terminal: `wine quirefold.exe` in an 80 x 25 tmux pane, typed at
# with tmux send-keys (a path with a drive letter and backslashes, then a prefix), its console
# buffer read back at the another-file question and compared cell for cell with the screen the
# Linux build's headless machine shows after the same typed run; the page files of the two
# compared byte for byte; then N typed and the program's status read.
#
#   bash tools/windows_tmux_run.sh [LINUX_BUILD [WINDOWS_BUILD]]   (default: build, build-windows)
#
# The path is typed as Z:\...: wine's drive Z: is the root of this machine, and on Linux the
# same typed path reaches the same file (a drive letter before an absolute path is the root,
# each part matched without regard to case). Prints what it found and the pane at the question;
# exits 0 when the screens and the pages are the same and the program ended with 0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=$(cd "${1:-$here/../build}" && pwd)
windows=$(cd "${2:-$here/../build-windows}" && pwd)
. "$here/wine_env.sh"
wine_require
for program in "$linux/headless_screen" "$windows/quirefold.exe" "$windows/win32_console_snapshot.exe"; do
  [ -f "$program" ] || { echo "windows_tmux_run: $program is not built" >&2; exit 1; }
done
command -v tmux >/dev/null || { echo "windows_tmux_run: tmux is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/qfw.XXXX)
socket="qf-windows-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/linux" "$work/windows"
for n in $(seq 1 130); do printf 'line %d\r\n' "$n"; done >"$work/in/letters.txt"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
typed=$(windows_path "$work/in/letters.txt")
echo "typed path: $typed"

(cd "$work/linux" && "$linux/headless_screen" "$typed" pg "$work/linux.txt")

wine_env "$windows/wine"
wine_prefix
command="cd '$work/windows' && ${WINE[*]} '$windows/win32_console_snapshot.exe' \
'$(windows_path "$work/windows.txt")' 'Process another file?' '$(windows_path "$windows/quirefold.exe")'; \
echo \"EXIT:\$?\"; sleep 30"
tm new-session -d -x 80 -y 25 -s run "$command"
wait_for() {  # wait_for SECONDS TEXT: the pane shows TEXT
  local tries=$(($1 * 10))
  while ((tries-- > 0)); do
    tm capture-pane -p -t run | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  echo "windows_tmux_run: the pane never showed '$2':" >&2
  tm capture-pane -p -t run >&2
  return 1
}
wait_for 60 "Path Name to process"
tm send-keys -t run -l "$typed"
tm send-keys -t run Enter
tm send-keys -t run -l pg
tm send-keys -t run Enter
wait_for 30 "Process another file?"
for _ in $(seq 1 100); do [ -s "$work/windows.txt" ] && break; sleep 0.1; done
echo "the pane at the question (tmux capture-pane):"
tm capture-pane -p -t run | sed 's/^/  | /'
tm send-keys -t run n
wait_for 30 "EXIT:"
status=$(tm capture-pane -p -t run | sed -n 's/.*EXIT:\([0-9]*\).*/\1/p' | tail -n 1)

python3 - "$work/linux.txt" "$work/windows.txt" <<'PY'
import sys

def cells(path):
    rows = [line.strip() for line in open(path, encoding="utf-8") if line.strip() and not line.startswith("#")]
    return [bytes.fromhex(row) for row in rows]

linux, windows = cells(sys.argv[1]), cells(sys.argv[2])
differ = [(r + 1, c // 2 + 1) for r in range(25) for c in range(0, 160, 2)
          if linux[r][c:c + 2] != windows[r][c:c + 2]]
print(f"console buffer against the Linux headless screen: {25 * 80 - len(differ)} of 2000 cells "
      f"the same (character and attribute), {len(differ)} differ" + (f": {differ[:10]}" if differ else ""))
sys.exit(1 if differ else 0)
PY
same=$?
pages=0
for page in "$work"/linux/*.ASC; do
  name=$(basename "$page")
  if cmp -s "$page" "$work/windows/$name"; then pages=$((pages + 1)); else echo "page $name differs"; same=1; fi
done
[ "$(ls "$work/windows" | wc -l)" -eq "$(ls "$work/linux" | wc -l)" ] || { echo "the page files differ in number"; same=1; }
echo "page files the same on both: $pages ($(cd "$work/windows" && echo *.ASC))"
echo "quirefold.exe ended with status $status"
wine_stop
[ "$same" -eq 0 ] && [ "$status" = 0 ]
