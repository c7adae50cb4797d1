# SIGKILL at random moments of command-line runs appending to page 68, each followed by a clean
# run, then SIGSEGV, SIGABRT and SIGBUS while page 68 grows (kill_storm.py tells what is checked):
# the short form, 12 kills, seconds long. The whole one, 1,000,000 lines and 120 kills, a third of
# them landing while page 68 grows, is `make kill-storm`.
#   bash kill_storm_test.sh path/to/quirefold [...]
if ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: python3 is not installed (the kills are timed from it)"
  exit 77
fi
exec python3 "${BASH_SOURCE[0]%/*}/kill_storm.py" "${1:?usage: $0 path/to/quirefold}"
