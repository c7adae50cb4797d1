# SIGINT, SIGTERM, SIGHUP and SIGQUIT at random moments of command-line runs appending to an
# existing page 68 (interrupted_append.py tells what is checked): the short form, seconds long.
# The whole one, 3,000,000 lines and 25 signals of each kind, is `make interrupted-append`.
#   bash interrupted_append_test.sh path/to/quirefold [...]
if ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: python3 is not installed (the signals are timed from it)"
  exit 77
fi
exec python3 "${BASH_SOURCE[0]%/*}/interrupted_append.py" "${1:?usage: $0 path/to/quirefold}"
