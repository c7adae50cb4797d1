#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need when any is missing: as root through
# apt-get, otherwise by saying which command to run. `package` also brings what the Debian package
# is made with (dpkg-shlibdeps works out its dependencies, after `file` has found the binaries)
# and checked with (lintian);
# `lint` brings clang-format and clang-tidy; `bench` the tools the benchmark measures with;
# `thread` the run-time library of g++'s data-race checks; `all` brings all of these and the
# fuzzing toolchain.
# `windows` brings what the Windows build needs, and only it: the mingw-w64 cross compiler (its
# posix-threads variant), wine to run the tests, GoogleTest's sources to build for Windows, and
# script for the pseudo-terminal the console tests run in;
# these come without their recommended packages, which are for wine's desktop, not its console.
# `matrix` brings what tools/terminal_matrix.py runs: the nine terminal emulators, Xvfb, xdotool,
# ImageMagick's import for the screenshots, Mesa's software GL (kitty, alacritty) and a
# monospaced font.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
command -v python3 >/dev/null || need+=(python3)  # times the signals of interrupted_append.py
[ -f /usr/include/ncursesw/curses.h ] || [ -f /usr/include/ncurses.h ] || need+=(libncurses-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ "${1:-}" = package ] || [ "${1:-}" = all ]; then
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v file >/dev/null || need+=(file)
  command -v lintian >/dev/null || need+=(lintian)
fi
if [ "${1:-}" = lint ] || [ "${1:-}" = all ]; then
  command -v clang-format >/dev/null || need+=(clang-format)
  command -v clang-tidy >/dev/null || need+=(clang-tidy)
fi
if [ "${1:-}" = thread ] || [ "${1:-}" = all ]; then
  dpkg -s libtsan2 >/dev/null 2>&1 || need+=(libtsan2)
fi
if [ "${1:-}" = bench ]; then
  [ -x /usr/bin/time ] || need+=(time)
fi
if [ "${1:-}" = all ]; then
  command -v clang++ >/dev/null || need+=(clang)
  dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
fi
if [ "${1:-}" = matrix ]; then
  command -v Xvfb >/dev/null || need+=(xvfb)
  command -v xdotool >/dev/null || need+=(xdotool)
  [ -x /usr/bin/import ] || need+=(imagemagick)
  dpkg -s libgl1-mesa-dri >/dev/null 2>&1 || need+=(libgl1-mesa-dri)
  dpkg -s fonts-dejavu-core >/dev/null 2>&1 || need+=(fonts-dejavu-core)
  for emulator in xterm:xterm urxvt:rxvt-unicode st:stterm mlterm:mlterm kitty:kitty \
                  alacritty:alacritty xfce4-terminal:xfce4-terminal lxterminal:lxterminal \
                  qterminal:qterminal; do
    command -v "${emulator%%:*}" >/dev/null || need+=("${emulator#*:}")
  done
fi
lean=()
if [ "${1:-}" = windows ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || lean+=(g++-mingw-w64-x86-64-posix)
  command -v wine >/dev/null || lean+=(wine)
  [ -x /usr/lib/wine/wine64 ] || lean+=(wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || lean+=(googletest)
  command -v script >/dev/null || lean+=(bsdutils)  # the console tests' pseudo-terminal
fi
[ ${#need[@]} -eq 0 ] && [ ${#lean[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  all=("${need[@]}" "${lean[@]}")
  echo "quirefold needs these Debian packages: ${all[*]}" >&2
  echo "install them with: sudo apt-get install ${all[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
[ ${#need[@]} -eq 0 ] || apt-get install -y -q "${need[@]}"
[ ${#lean[@]} -eq 0 ] || apt-get install -y -q --no-install-recommends "${lean[@]}"
