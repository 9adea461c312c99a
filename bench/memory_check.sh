#!/usr/bin/env bash
# memory_check.sh: peak resident memory of kesto10 on a small and a large generated input, in both
# modes. The search holds one entry at a time in fixed buffers, so the two peaks must agree within
# 1 MiB however large the input. Not a test: run by hand or by `make memory-check`.
#
#   bench/memory_check.sh [--small-bytes N] [--large-bytes N] [--kesto10 PATH] [--gen PATH]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=$ROOT/bench/out/memory
SMALL=$((2 * 1000 * 1000))
LARGE=$((2 * 1000 * 1000 * 1000))
KESTO10=$ROOT/build-bench/kesto10
GEN=$ROOT/build-bench/bench/gen_fasta
while (($#)); do
    case $1 in
    --small-bytes) SMALL=$2; shift ;;
    --large-bytes) LARGE=$2; shift ;;
    --kesto10) KESTO10=$2; shift ;;
    --gen) GEN=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
KESTO10=$(realpath "$KESTO10"); GEN=$(realpath "$GEN")
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
mkdir -p "$OUT"

# peak RSS in KiB of one run: $1 folder, $2 answers
peak() {
    (cd "$1" && printf '%b' "$2" | /usr/bin/time -f '%M' -o rss.txt "$KESTO10" >/dev/null)
    cat "$1/rss.txt"
}

status=0
printf '%-11s %-8s %14s %14s %10s\n' mode kind small_kib large_kib diff_kib
for kind in protein nucleotide; do
    for size in "$SMALL" "$LARGE"; do
        file=$OUT/${kind}_$size.fa
        [ -s "$file" ] || "$GEN" "$kind" "$size" 7 >"$file"
    done
done
for mode in direct translated; do
    if [ $mode = direct ]; then kind=protein; answers='mem\nCXXCXXX[LIVMFYWC]XXXXXXXXHXXXH\n0\n0\n\n\n'
    else kind=nucleotide; answers='mem\nCXXCXXX[LIVMFYWC]XXXXXXXXHXXXH\n1\n1\n0\n\n\n'; fi
    declare -A rss=()
    for size in "$SMALL" "$LARGE"; do
        dir=$OUT/run_${mode}_$size
        mkdir -p "$dir"
        ln -sf "$OUT/${kind}_$size.fa" "$dir/dfile.txt"
        rss[$size]=$(peak "$dir" "$answers")
    done
    diff=$((rss[$LARGE] - rss[$SMALL]))
    printf '%-11s %-8s %14s %14s %10s\n' $mode $kind "${rss[$SMALL]}" "${rss[$LARGE]}" $diff
    if [ ${diff#-} -gt 1024 ]; then status=1; fi
done
[ $status = 0 ] && echo "peaks agree within 1 MiB" || echo "peaks differ by more than 1 MiB"
exit $status
