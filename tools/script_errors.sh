# shellcheck shell=bash
# Sourced by every script that CI runs, right after `set -euo pipefail`:
# a command whose failure ends the script (in a function or a command
# substitution too) is named on standard error, with its line and its exit
# status, before the script exits; the script is named by $script_name,
# else by its file. A command whose failure is tested (if, while, ||, &&,
# !) ends nothing and is not named.
set -o errtrace
# Inside a function the command is often "$@": the function's name, its
# arguments and the line it was called from say what it ran.
trap 'script_error_status=$?; echo "${script_name:-${0##*/}}: line $LINENO: \`$BASH_COMMAND\`${FUNCNAME:+ (in ${FUNCNAME[0]} $*, called from line ${BASH_LINENO[0]})} failed with exit status $script_error_status" >&2' ERR
