# Sourced by the first line of each job's recipe in .ci/jobs.mk, with the
# job's name and its stamp: the job's output goes to build/ci-logs/NAME.log,
# and when the recipe ends a line on make's output says how it ended and in
# how many seconds; the stamp is made only when it passed.
ci_job=$1 ci_stamp=$2
mkdir -p build/ci-logs "$(dirname "$ci_stamp")"
rm -f "build/ci-logs/$ci_job.failed" "$ci_stamp"
exec 3>&1 >"build/ci-logs/$ci_job.log" 2>&1
ci_start=$SECONDS
# A command of the recipe that fails is named in the job's log.
script_name="ci job $ci_job"
source tools/script_errors.sh
# The builds of the jobs share .ci/run's pool of $(nproc) tokens (below),
# never make's own flags.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKE_TERMOUT MAKE_TERMERR
export CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"
# The CPU time of everything the job ran and waited for, in seconds, into
# ci_cpu_s (`times` in the job's own shell: in a subshell it counts nothing).
ci_cpu() {
  local file="build/ci-logs/.$ci_job.times"
  times >"$file"
  ci_cpu_s=$(awk 'function sec(x) { split(x, p, "m"); return p[1] * 60 + p[2] }
    NR == 2 { printf "%d", sec($1) + sec($2) }' "$file")
  rm -f "$file"
}
ci_end() {
  local status=$1 took=$((SECONDS - ci_start)) ci_cpu_s
  ci_cpu
  if [ "$status" -eq 0 ]; then
    touch "$ci_stamp"
    printf 'ci: %-20s passed in %4d s, CPU %5d s\n' "$ci_job" "$took" "$ci_cpu_s" >&3
  else
    touch "build/ci-logs/$ci_job.failed"
    printf 'ci: %-20s FAILED in %4d s, CPU %5d s (exit status %d): build/ci-logs/%s.log\n' "$ci_job" "$took" "$ci_cpu_s" "$status" "$ci_job" >&3
  fi
}
trap 'ci_end $?' EXIT
echo "== $ci_job, started $(date +%T)"

# Runs a command with less CPU priority than the tests that measure time:
# the work on the way to the release files.
cpu() { nice -n 10 "$@"; }

# Runs a command once it has a slot of the FIFO $1 (a token each, which
# .ci/run holds open), and gives the slot back when it ends, however it
# ends. Without the FIFO, at once.
in_slot() {
  local fifo=$1 token slot status=0
  shift
  if [ -z "$fifo" ] || [ ! -p "$fifo" ]; then
    "$@"
    return
  fi
  exec {slot}<>"$fifo"
  IFS= read -r -n 1 token <&"$slot"
  "$@" {slot}>&- || status=$?
  printf %s "$token" >&"$slot"
  exec {slot}>&-
  return "$status"
}
# The heaviest work on the way to the release files (zig building its
# libraries for a target), as `cpu`, a few at a time.
lead() { in_slot "${CI_LEAD_SLOTS:-}" nice -n 10 "$@"; }
# Runs a command on the CPU time that the rest leaves, a few at a time:
# the work whose result no other job waits for (on 2 cores, the release
# files are then made while it still runs, not after it).
spare() { in_slot "${CI_SPARE_SLOTS:-}" nice -n 19 "$@"; }

# Runs a build command (cmake --build) with its make taking its jobs from
# the pool that .ci/run holds open at CI_POOL, a FIFO of tokens, so that
# all the builds at once use as many jobs as there are cores. Without the
# pool, each build uses as many jobs as there are cores.
pooled() {
  if [ -n "${CI_POOL:-}" ] && [ -p "$CI_POOL" ]; then
    (unset CMAKE_BUILD_PARALLEL_LEVEL
     exec 7<>"$CI_POOL"
     export MAKEFLAGS="-j --jobserver-auth=7,7"
     "$@")
  else
    "$@"
  fi
}
