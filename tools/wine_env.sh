# shellcheck shell=bash
# Sourced by tools/wine_run.sh and tools/wine_tests.sh: wine kept inside one folder of the Windows
# build, quiet and headless, and the wine prefix made there once.

# Points wine at the folder $1 (made if missing): its prefix, HOME and the XDG folders, so that
# nothing is written into the user's home; no debug channels (without WINEDEBUG=-all every run
# prints a hint on standard error); no menu entries, no .NET or HTML engine to install; no display.
wine_env() {
  mkdir -p "$1"
  local dir
  dir=$(cd "$1" && pwd)
  export WINE_DIR=$dir
  export WINEPREFIX=$dir/prefix
  export WINEARCH=win64
  export HOME=$dir/home
  export XDG_CONFIG_HOME=$HOME/.config
  export XDG_DATA_HOME=$HOME/.local/share
  export XDG_CACHE_HOME=$HOME/.cache
  export XDG_STATE_HOME=$HOME/.local/state
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME"
}

# How wine is started: with the address space laid out without randomization (setarch -R).
# Debian's wine64 loader is a binary of fixed address (0x7d000000) without the preloader, and the
# kernel puts its heap anywhere in the GiB after it; in about one start in a few thousand the heap
# covers 0x7ffe0000, where the Windows shared user data page must go, and wine ends with "failed
# to map the shared user data: c0000018" before the program has run a line. Without the
# randomization the heap follows the binary, far below that page.
WINE=(setarch "$(uname -m)" -R wine)

# Fails, saying what to install, when wine is missing.
wine_require() {
  if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
    echo "quirefold: wine is not installed, so the Windows tests cannot run" \
      "(bash tools/ensure_deps.sh windows installs it)" >&2
    return 1
  fi
}

# Makes the wine prefix unless a finished one is there (a stamp is written once wineboot and the
# wineserver it started are done). Several callers at once make it once: they take turns on a lock.
wine_prefix() {
  local stamp=$WINE_DIR/prefix.made
  [ -f "$stamp" ] && return 0
  (
    flock 9
    [ -f "$stamp" ] && exit 0
    rm -rf "$WINEPREFIX"
    if ! { "${WINE[@]}" wineboot --init && wineserver -w; } >"$WINE_DIR/prefix.log" 2>&1; then
      echo "quirefold: wine could not make its prefix in $WINEPREFIX:" >&2
      cat "$WINE_DIR/prefix.log" >&2
      exit 1
    fi
    touch "$stamp"
  ) 9>"$WINE_DIR/prefix.lock"
}

# Ends the prefix's wineserver, and every Windows program still running on it, and waits until
# it is gone; then removes the folder of its socket, which wine keeps in /tmp under a name the
# prefix holds (and makes again when a server next starts).
wine_stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  local name
  name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
  if [[ $name =~ ^wine-[A-Za-z0-9]+$ ]] && [ -O "/tmp/$name" ]; then rm -rf "/tmp/${name:?}"; fi
}
