#!/usr/bin/env bash
# Runs every fuzz target of a `make fuzz` build under afl-fuzz for a few seconds each, starting
# from its seed corpus in tests/fuzz/corpus (with tests/fuzz/<name>.dict as its dictionary where
# there is one), and prints what each run did. Fails when a run found a crash or a hang (the
# inputs are kept in BUILD/fuzz-out/<target>/default/).
#   tools/fuzz.sh BUILD_DIR SECONDS
set -uo pipefail
build=${1:?build folder}
seconds=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
# No CPU frequency or core-dump set-up to ask of the machine (CI runs in a container), no UI.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_TRY_AFFINITY=1 AFL_QUIET=1
mkdir -p "$build/fuzz-out"
status=0
for target in "$build"/fuzz/fuzz_*; do
  name=$(basename "$target")
  corpus="$root/tests/fuzz/corpus/${name#fuzz_}"
  out="$build/fuzz-out/$name"
  rm -rf "$out"
  dictionary=()
  if [ -f "$root/tests/fuzz/${name#fuzz_}.dict" ]; then
    dictionary=(-x "$root/tests/fuzz/${name#fuzz_}.dict")
  fi
  afl-fuzz -i "$corpus" -o "$out" "${dictionary[@]}" -V "$seconds" -t 2000 -- "$target" > "$out.log" 2>&1
  stats="$out/default/fuzzer_stats"
  if [ ! -f "$stats" ]; then
    echo "fuzz: $name did not run; see $out.log"
    tail -5 "$out.log"
    status=1
    continue
  fi
  value() { sed -n "s/^$1 *: *//p" "$stats"; }
  echo "fuzz: $name ran $(value run_time) s, $(value execs_done) inputs, corpus $(value corpus_count)," \
       "$(value saved_crashes) crashes, $(value saved_hangs) hangs"
  if [ "$(value saved_crashes)" != "0" ] || [ "$(value saved_hangs)" != "0" ]; then
    ls "$out"/default/crashes "$out"/default/hangs 2>/dev/null | grep -v README
    status=1
  fi
done
exit $status
