# shellcheck shell=bash
# Sourced by every script that CI runs, right after `set -euo pipefail`:
# a command whose failure ends the script (in a function or a command
# substitution too) is named on standard error, with its line and its exit
# status, before the script exits; the script is named by $script_name,
# else by its file. A command whose failure is tested (if, while, ||, &&,
# !) ends nothing and is not named.
set -o errtrace
trap 'echo "${script_name:-${0##*/}}: line $LINENO: \`$BASH_COMMAND\` failed with exit status $?" >&2' ERR
