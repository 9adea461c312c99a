#!/usr/bin/env bash
# Runs each fuzz target in turn for a bounded time, from its seed corpus in fuzz/corpus/<target>/
# (inputs found on the way are kept in <build>/corpus/<target>/, findings in fuzz/artifacts/<target>/).
# Usage: fuzz/smoke.sh [build folder, default build-fuzz] [seconds per target, default 60]
# Exits non-zero when any target reports a finding (a crash, a failed check, a leak or a timeout).
# FUZZ_SEED, when set, fixes libFuzzer's random seed, so that a run retraces the same inputs.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build-fuzz}" && pwd)" || exit 2
seconds="${2:-60}"

# target, longest input, dictionary
targets=(
  "fuzz_reader 8192 reader.dict"
  "fuzz_compiler 400 compiler.dict"
  "fuzz_run 8192 run.dict"
  "fuzz_options 2048 options.dict"
  "fuzz_byte_source 8192 byte_source.dict"
  "fuzz_prosite 300 prosite.dict"
  "fuzz_batch 4096 batch.dict"
  "fuzz_fastq 4096 fastq.dict"
  "fuzz_screen 4096 screen.dict"
  "fuzz_prosite_data 4096 prosite_data.dict"
  "fuzz_stretches 4096 reader.dict"
  "fuzz_command 4096 batch.dict"
  "fuzz_profile 4096 profile.dict"
  "fuzz_edits 200 edits.dict"
)
# The whole command's target runs once for each vector form of the hot loops (KESTO10_VECTORS,
# see base/simd.h), each for its share of the target's time: the widest the processor has is the
# one every other target runs.
forms=(sse2 ssse3)
grep -qw avx2 /proc/cpuinfo 2>/dev/null && forms+=(avx2)

failed=()
total_runs=0
total_seconds=0
for entry in "${targets[@]}"; do
  read -r target max_len dict <<<"$entry"
  corpus="$build/corpus/$target"
  artifacts="$root/fuzz/artifacts/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  echo "== $target: ${seconds}s"
  seed_option=()
  [ -n "${FUZZ_SEED:-}" ] && seed_option=(-seed="$FUZZ_SEED")
  target_forms=("")
  [ "$target" = fuzz_command ] && target_forms=("${forms[@]}")
  share=$((seconds / ${#target_forms[@]}))
  [ "$share" -gt 0 ] || share=1
  status=0
  runs=0
  took=0
  : >"$log"
  for form in "${target_forms[@]}"; do
    [ -n "$form" ] && echo "   vector form $form: ${share}s"
    KESTO10_VECTORS="$form" "$build/$target" "${seed_option[@]}" -max_total_time="$share" -print_final_stats=1 -timeout=25 -max_len="$max_len" -len_control=0 \
      -dict="$root/fuzz/$dict" -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$target" >"$log.part" 2>&1
    part_status=$?
    cat "$log.part" >>"$log"
    runs=$((runs + $(sed -n 's/^stat::number_of_executed_units: *//p' "$log.part" | tail -1 | grep . || echo 0)))
    took=$((took + $(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log.part" | tail -1 | grep . || echo 0)))
    rm -f "$log.part"
    [ "$part_status" -eq 0 ] || { status=$part_status; break; }
  done
  if [ "$status" -eq 0 ]; then
    echo "$target: ${runs:-?} executions in ${took:-?} s, no finding (log: $log)"
    total_runs=$((total_runs + ${runs:-0}))
    total_seconds=$((total_seconds + ${took:-0}))
  else
    echo "$target: FINDING (exit status $status) after ${runs:-?} executions; inputs in $artifacts/"
    tail -n 60 "$log"
    failed+=("$target")
  fi
done

echo "== $total_runs executions in $total_seconds s without a finding over the targets that passed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]}"
  exit 1
fi
