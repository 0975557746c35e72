# Sourced by the build and test scripts: `step NAME` starts a step, `step_done NAME` prints its
# wall time and the processor time its commands used (which, divided by the cores, estimates the
# step on another machine). Only the commands this shell waited for count: a background job's
# time is counted when it is waited for.
step_cpu_file=$(mktemp)
trap 'rm -f "$step_cpu_file"' EXIT
cpu_seconds=0
read_cpu_seconds() {
  # The builtin in this shell: a subshell starts with no processor time of its children.
  times >"$step_cpu_file"
  cpu_seconds=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$step_cpu_file")
}
step_start=0 step_cpu=0
step() {
  step_start=$(date +%s)
  read_cpu_seconds
  step_cpu=$cpu_seconds
  echo "== ${step_prefix:-}$1"
}
step_done() {
  read_cpu_seconds
  echo "   $1: $(($(date +%s) - step_start)) s on ${jobs:-$(nproc)} jobs ($(nproc) cores)," \
    "$((cpu_seconds - step_cpu)) s of processor time"
}
