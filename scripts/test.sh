#!/usr/bin/env bash
# The test command (CI runs it through .ci/run): installs what is missing, then runs each stage
# below in order and stops at the first one that fails. Every stage prints its ctest or fuzzer
# lines and ends with "test.sh: <stage> took N s".
#
#   release   RelWithDebInfo build in build/ (the compiler the demo uses), every suite
#   sanitize  Debug build with assertions on, AddressSanitizer + UndefinedBehaviorSanitizer
#             (-fno-sanitize-recover: a finding fails the run), clang, in build-san/; every
#             suite, with the fault-injection hooks compiled in; LeakSanitizer with
#             scripts/sanitizers/lsan.supp
#   fuzz      every fuzz target of build-san/ for RR_FUZZ_SECONDS each over its seed corpus
#             (fuzz/corpus/<target>/) and its options (fuzz/<target>.options)
#   tsan      not in the default run: ThreadSanitizer build in build-tsan/, the threaded suites
#
# Settings (environment):
#   RR_TEST_STAGES  stages to run, default "release sanitize fuzz"; "tsan" for the thread run
#   RR_FUZZ_SECONDS seconds per fuzz target, default 20
#   RR_JOBS         parallel build and test jobs, default the number of cores
# Extra arguments go to every ctest run (for example -R net_tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stages="${RR_TEST_STAGES:-release sanitize fuzz}"
fuzz_seconds="${RR_FUZZ_SECONDS:-20}"
jobs="${RR_JOBS:-$(nproc)}"
ctest_args=("$@")

"$root/scripts/install-deps.sh"

# What every program of a sanitizer build reads at start; the suites' children inherit it.
sanitizer_env() {
  export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
}

configure_and_build() {  # build dir, then cmake configure arguments
  local dir="$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
}

run_suites() {  # build dir, then extra ctest arguments
  local dir="$1"
  shift
  (cd "$dir" && ctest --output-on-failure --no-tests=error --parallel "$jobs" "$@" \
    ${ctest_args[@]+"${ctest_args[@]}"})
}

stage_release() {
  RR_BUILD_DIR="${RR_BUILD_DIR:-$root/build}" RR_JOBS="$jobs" "$root/scripts/build.sh"
  run_suites "${RR_BUILD_DIR:-$root/build}"
}

# -O1 keeps the sanitizer run fast; the build type stays Debug, so assertions are compiled in.
sanitize_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1"
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  -DRR_SANITIZE=address,undefined -DRR_BUILD_FUZZ=ON -DRR_FAULT_INJECTION=ON -DRR_BUILD_BENCH=OFF)

stage_sanitize() {
  configure_and_build "$root/build-san" "${sanitize_flags[@]}"
  sanitizer_env
  run_suites "$root/build-san"
}

stage_fuzz() {
  local bin="$root/build-san/bin"
  [ -x "$bin/net_packet_fuzz" ] || configure_and_build "$root/build-san" "${sanitize_flags[@]}"
  sanitizer_env
  local work="$root/build-san/fuzz-work" found=0 target name opts
  mkdir -p "$work"
  for target in "$bin"/*_fuzz; do
    name="$(basename "$target")"
    opts=()
    if [ -f "$root/fuzz/$name.options" ]; then
      read -r -a opts <<<"$(sed -e '/^#/d' "$root/fuzz/$name.options" | tr '\n' ' ')"
    fi
    mkdir -p "$work/$name" "$root/fuzz/corpus/$name"
    echo "test.sh: fuzzing $name for ${fuzz_seconds} s"
    # New inputs go to the scratch directory, never into the checked-in seeds; a finding is
    # written to build-san/fuzz-work/<target>-crash-... and fails the run.
    if ! (cd "$root" && "$target" -max_total_time="$fuzz_seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name-" \
      ${opts[@]+"${opts[@]}"} "$work/$name" "fuzz/corpus/$name" 2>"$work/$name.log"); then
      tail -n 60 "$work/$name.log"
      echo "test.sh: $name found a fault; its input is in $work"
      found=1
    else
      grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" \
        "$work/$name.log" || true
    fi
  done
  return "$found"
}

stage_tsan() {
  local dir="$root/build-tsan"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRR_SANITIZE=thread \
    -DRR_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" --parallel "$jobs" --target resource_tests net_tests
  sanitizer_env
  run_suites "$dir" -R '^(resource_tests|net_tests)$'
}

for stage in $stages; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "test.sh: no stage named $stage (release, sanitize, fuzz, tsan)" >&2
    exit 2
  fi
  start=$SECONDS
  echo "test.sh: stage $stage"
  "stage_$stage"
  echo "test.sh: $stage took $((SECONDS - start)) s"
done
