#!/usr/bin/env bash
# compare.sh: end-to-end timing of kesto10 side by side with the reading floor (wc -l) and the
# field's motif scanners (EMBOSS fuzzpro/fuzztran, seqkit locate), on seeded generated FASTA
# and, on request, on the real data sets. Prints one table (median, min and max wall time,
# MiB/s, ratio to wc -l, how many times kesto10 is faster than each peer, peak RSS, hits) and
# checks that the hit counts agree where the tools count the same thing.
#
#   bench/compare.sh [--protein-mb N] [--nucleotide-mb N] [--reps N] [--real | --real-only]
#
# Workloads:
#   a  direct, selective motif CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH on the protein file
#   b  direct, common motif N[^P][ST][^P] (millions of hits, all written out) on the protein file
#   c  translated, both strands, the motif of (a) on the nucleotide file (six frames)
#
# Everything the script writes goes to bench/out/ (git-ignored): the inputs, one run folder per
# workload whose dfile.txt links to the input, the peers' reports, the log and results.tsv.
# Exit status: 0, or 1 when a count that is comparable differs.

set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=$ROOT/bench/out
PROTEIN_MB=1024
NUCLEOTIDE_MB=300
REPS=3
SEED=1
GENERATED=1
REAL=0
DATA_DIR=$ROOT/../shared/data
KESTO10=${KESTO10:-}
GEN=${GEN_FASTA:-}
RUN_TIMEOUT=3600   # seconds, per run

usage() {
    cat <<EOF
usage: bench/compare.sh [options]
  -p, --protein-mb N      size of the generated protein FASTA in MiB (default $PROTEIN_MB)
  -n, --nucleotide-mb N   size of the generated nucleotide FASTA in MiB (default $NUCLEOTIDE_MB)
  -r, --reps N            timed repetitions per tool and workload (default $REPS)
  -s, --seed N            generator seed (default $SEED)
      --real              also run the workloads on the real data (DATA_DIR)
      --real-only         run them on the real data only
      --data-dir DIR      where the real data lie (default $DATA_DIR)
      --kesto10 PATH      program to time (default the newer of build-bench/kesto10 and
                          build/kesto10)
      --gen PATH          gen_fasta binary (default build-bench/bench/gen_fasta, else compiled
                          into bench/out/)
      --out DIR           work folder (default bench/out)
      --timeout S         give up on a single run after S seconds (default $RUN_TIMEOUT)
EOF
}

while (($#)); do
    case $1 in
    -p | --protein-mb) PROTEIN_MB=$2; shift ;;
    -n | --nucleotide-mb) NUCLEOTIDE_MB=$2; shift ;;
    -r | --reps) REPS=$2; shift ;;
    -s | --seed) SEED=$2; shift ;;
    --real) REAL=1 ;;
    --real-only) REAL=1; GENERATED=0 ;;
    --data-dir) DATA_DIR=$2; shift ;;
    --kesto10) KESTO10=$2; shift ;;
    --gen) GEN=$2; shift ;;
    --out) OUT=$2; shift ;;
    --timeout) RUN_TIMEOUT=$2; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "compare.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done
for n in "$PROTEIN_MB" "$NUCLEOTIDE_MB" "$REPS" "$SEED" "$RUN_TIMEOUT"; do
    [[ $n =~ ^[0-9]+$ ]] || { echo "compare.sh: not a number: $n" >&2; exit 2; }
done
((REPS >= 1)) || { echo "compare.sh: --reps must be at least 1" >&2; exit 2; }

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
LOG=$OUT/compare.log
: >"$LOG"
note() { printf '%s\n' "$*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }

# ---------------------------------------------------------------------------------------------
# Motifs. kesto10's X allows any byte but '*'; EMBOSS's x allows '*' too, and seqkit's regular
# expressions get [^*] for X so that they mean exactly what kesto10 means.

MOTIF_C2H2='CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH'
MOTIF_NGLYC='N[^P][ST][^P]'
PROSITE_C2H2='C-x(2)-C-x(3)-[LIVMFYWC]-x(8)-H-x(3)-H'
PROSITE_NGLYC='N-{P}-[ST]-{P}'
REGEX_C2H2='C[^*]{2}C[^*]{3}[LIVMFYWC][^*]{8}H[^*]{3}H'
REGEX_NGLYC='N[^P][ST][^P]'

# ---------------------------------------------------------------------------------------------
# Tools

if [[ -z $KESTO10 ]]; then # the newer of the two builds
    for k in "$ROOT/build-bench/kesto10" "$ROOT/build/kesto10"; do
        [[ -x $k && ( -z $KESTO10 || $k -nt $KESTO10 ) ]] && KESTO10=$k
    done
fi
if [[ -n $KESTO10 && -x $KESTO10 ]]; then
    KESTO10=$(cd "$(dirname "$KESTO10")" && pwd)/$(basename "$KESTO10")
else
    note "kesto10 is not built (make build); its rows are left out"
    KESTO10=
fi
HAVE_EMBOSS=0; have fuzzpro && have fuzztran && HAVE_EMBOSS=1
HAVE_SEQKIT=0; have seqkit && HAVE_SEQKIT=1
((HAVE_EMBOSS)) || note "EMBOSS is not installed (apt-get install emboss); its rows are left out"
((HAVE_SEQKIT)) || note "seqkit is not installed (apt-get install seqkit); its rows are left out"
TIMER=()
if [[ -x /usr/bin/time ]]; then
    TIMER=(/usr/bin/time -f %M -o "$OUT/.rss")
else
    note "GNU time is not installed (apt-get install time); peak RSS is not measured"
fi
TIMEOUT=()
have timeout && TIMEOUT=(timeout "$RUN_TIMEOUT")

if [[ -z $GEN ]]; then
    for g in "$ROOT/build-bench/bench/gen_fasta" "$ROOT/build/bench/gen_fasta"; do
        [[ -x $g ]] && { GEN=$g; break; }
    done
fi
if [[ -z $GEN ]] && ((GENERATED)); then
    GEN=$OUT/gen_fasta
    if [[ ! -x $GEN || $ROOT/bench/gen_fasta.cpp -nt $GEN || $ROOT/bench/split_mix.h -nt $GEN ]]; then
        note "compiling gen_fasta into $GEN"
        "${CXX:-c++}" -std=c++20 -O2 -o "$GEN" "$ROOT/bench/gen_fasta.cpp" || exit 1
    fi
fi

# ---------------------------------------------------------------------------------------------
# Inputs

# generate KIND MIB: prints the path of the seeded file, generating it when missing.
generate() {
    local kind=$1 mib=$2
    local file=$OUT/${kind}_${mib}MiB_seed$SEED.fa
    if [[ ! -s $file ]]; then
        note "generating $file"
        "$GEN" "$kind" $((mib * 1048576)) "$SEED" >"$file.tmp" && mv "$file.tmp" "$file" ||
            { rm -f "$file.tmp"; return 1; }
    fi
    printf '%s\n' "$file"
}

# real_copy GZ NAME: prints the path of the gunzipped copy, with every entry cut to its first 1500
# residues. kesto10 keeps 1500 residues of an entry and the peers would search all of it, so the
# copy gives every tool the same residues to search and makes the counts comparable.
real_copy() {
    local gz=$1 file=$OUT/$2
    if [[ ! -s $file ]]; then
        [[ -r $gz ]] || { note "missing $gz"; return 1; }
        note "unpacking $gz into $file (entries cut to 1500 residues)"
        gzip -dc "$gz" | awk '
            /^>/ { kept = 0; print; next }
            kept >= 1500 { next }
            { if (length($0) > 1500 - kept) $0 = substr($0, 1, 1500 - kept)
              kept += length($0); print }' >"$file.tmp" && mv "$file.tmp" "$file" ||
            { rm -f "$file.tmp"; return 1; }
    fi
    printf '%s\n' "$file"
}

# Each input set: a label, its protein file and its nucleotide file.
SET_LABELS=() SET_PROTEIN=() SET_NUCLEOTIDE=()
if ((GENERATED)); then
    p=$(generate protein "$PROTEIN_MB") && n=$(generate nucleotide "$NUCLEOTIDE_MB") || exit 1
    SET_LABELS+=(generated) SET_PROTEIN+=("$p") SET_NUCLEOTIDE+=("$n")
fi
if ((REAL)); then
    p=$(real_copy "$DATA_DIR/protein_tursiops_ensembl.fa.gz" real_protein_cut1500.fa) &&
        n=$(real_copy "$DATA_DIR/nuc_dm3_upstream2000.fa.gz" real_nucleotide_cut1500.fa) || exit 1
    SET_LABELS+=(real) SET_PROTEIN+=("$p") SET_NUCLEOTIDE+=("$n")
fi

file_bytes() { stat -c %s "$1"; }
mib_of() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# ---------------------------------------------------------------------------------------------
# Timing

# measure DIR ANSWERS STDOUT CMD...: runs CMD REPS times in DIR, with ANSWERS piped to its
# standard input (nothing when empty) and its standard output to STDOUT; leaves the wall times in
# TIMES (seconds), the largest peak RSS in RSS_KB ("-" when not measured) and 0 or the failing
# status in STATUS.
measure() {
    local dir=$1 answers=$2 stdout=$3
    shift 3
    TIMES=() RSS_KB=- STATUS=0
    local i t0 t1 status rss
    pushd "$dir" >/dev/null || { STATUS=1; return; }
    for ((i = 1; i <= REPS; i++)); do
        rm -f "$OUT/.rss"
        printf '## %s (run %d)\n' "$*" "$i" >>"$LOG"
        t0=$EPOCHREALTIME
        printf '%s' "$answers" | "${TIMEOUT[@]}" "${TIMER[@]}" "$@" >"$stdout" 2>>"$LOG"
        status=$?
        t1=$EPOCHREALTIME
        if ((status != 0)); then
            note "    failed with status $status: $* (see $LOG)"
            STATUS=$status
            break
        fi
        TIMES+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')")
        if [[ -s $OUT/.rss ]]; then
            rss=$(tail -n 1 "$OUT/.rss")
            [[ $RSS_KB == - ]] || ((rss > RSS_KB)) && RSS_KB=$rss
        fi
    done
    popd >/dev/null || true
}

# Median, min and max of the arguments.
stats() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END {
    m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f\n", m, t[1], t[NR] }'; }

# One row per tool and workload, in these arrays.
R_WORK=() R_TOOL=() R_MED=() R_MIN=() R_MAX=() R_BYTES=() R_RSS=() R_HITS=()
COMMANDS=()

# record WORKLOAD TOOL BYTES HITS COMMAND: adds the row of the last measure.
record() {
    local work=$1 tool=$2 bytes=$3 hits=$4 command=$5
    local med=- min=- max=-
    if ((STATUS == 0)) && ((${#TIMES[@]})); then
        read -r med min max < <(stats "${TIMES[@]}")
    else
        hits=failed
    fi
    R_WORK+=("$work") R_TOOL+=("$tool") R_MED+=("$med") R_MIN+=("$min") R_MAX+=("$max")
    R_BYTES+=("$bytes") R_RSS+=("$RSS_KB") R_HITS+=("$hits")
    local c
    for c in "${COMMANDS[@]}"; do [[ $c == "$tool: $command" ]] && return; done
    COMMANDS+=("$tool: $command")
}

warm() { cat "$@" >/dev/null; }

# Hit counts from the reports.
kesto10_found() { tail -n 3 "$1" | tr -d '\r' | awk '/^motif found / { print $3 }'; }
kesto10_reported() { tail -n 3 "$1" | tr -d '\r' | awk '/ entries reported$/ { print $1 }'; }
# fuzzpro/fuzztran -rformat2 excel: a header line per sequence with hits, then a line per hit.
emboss_hits() { awk -F'\t' '$1 != "SeqName" && NF { n++ } END { print n + 0 }' "$1"; }
# The same, for fuzztran, leaving out the hits whose matched translation (column 11) holds a stop.
emboss_hits_without_stop() {
    awk -F'\t' '$1 != "SeqName" && NF && $11 !~ /\*/ { n++ } END { print n + 0 }' "$1"
}
lines_of() { wc -l <"$1" | tr -d ' '; }

# Count checks, gathered for the end.
CHECKS=() MISMATCH=0
check() { # check WORKLOAD LEFT_LABEL LEFT RIGHT_LABEL RIGHT [NOTE]
    local verdict
    if [[ $3 == failed || $5 == failed || -z $3 || -z $5 ]]; then
        verdict="not checked"
    elif [[ $3 == "$5" ]]; then
        verdict=agree
    else
        verdict=DIFFER
        MISMATCH=1
    fi
    CHECKS+=("$(printf '%-22s %s %s, %s %s: %s%s' "$1" "$2" "$3" "$4" "$5" "$verdict" "${6:+ ($6)}")")
}
INFO=()

# kesto10 run folder of a workload: dfile.txt links to the input.
run_folder() {
    local dir=$OUT/run/$1
    mkdir -p "$dir"
    ln -sfn "$2" "$dir/dfile.txt"
    printf '%s\n' "$dir"
}

# ---------------------------------------------------------------------------------------------
# Workloads

direct_workload() { # direct_workload ID LABEL FILE MOTIF PROSITE REGEX
    local id=$1 label=$2 file=$3 motif=$4 prosite=$5 regex=$6
    local bytes hits k_found=failed f_hits="" s_hits="" dir
    bytes=$(file_bytes "$file")
    note "workload $label: $(mib_of "$bytes") MiB, runs per tool: $REPS"
    warm "$file"

    measure "$OUT" "" /dev/null wc -l "$file"
    record "$label" "wc -l" "$bytes" - "wc -l FILE"

    if [[ -n $KESTO10 ]]; then
        dir=$(run_folder "$id" "$file")
        measure "$dir" $'bench\n'"$motif"$'\n0\n0\n\n\n' /dev/null "$KESTO10"
        k_found=failed
        if ((STATUS == 0)); then
            k_found=$(kesto10_found "$dir/matches.txt")
            local reported
            reported=$(kesto10_reported "$dir/matches.txt")
            [[ $reported == "$k_found" ]] ||
                check "$label" "kesto10 found" "$k_found" "kesto10 reported" "$reported"
        fi
        record "$label" kesto10 "$bytes" "$k_found" \
            "printf 'bench\\n$motif\\n0\\n0\\n\\n\\n' | kesto10 > /dev/null   (dfile.txt -> FILE)"
    fi

    if ((HAVE_EMBOSS)); then
        local report=$OUT/$id.fuzzpro.xls
        measure "$OUT" "" /dev/null fuzzpro -sequence "$file" -pattern "$prosite" \
            -outfile "$report" -rformat2 excel -auto
        f_hits=failed
        ((STATUS == 0)) && f_hits=$(emboss_hits "$report")
        record "$label" fuzzpro "$bytes" "$f_hits" \
            "fuzzpro -sequence FILE -pattern '$prosite' -outfile OUT -rformat2 excel -auto"
    fi

    if ((HAVE_SEQKIT)); then
        local report=$OUT/$id.seqkit.bed
        measure "$OUT" "" /dev/null seqkit locate -j 1 -t protein -P -r -p "$regex" --bed \
            -o "$report" "$file"
        s_hits=failed
        ((STATUS == 0)) && s_hits=$(lines_of "$report")
        record "$label" "seqkit locate" "$bytes" "$s_hits" \
            "seqkit locate -j 1 -t protein -P -r -p '$regex' --bed -o OUT FILE"
    fi

    # Both peers report every start offset, overlapping hits included, like kesto10; their x
    # also allows '*', which these inputs do not hold (checked for the real data below).
    if [[ -n $KESTO10 ]]; then
        local why=""
        grep -q '^[^>].*[*]' "$file" && why="the input holds '*', which x allows"
        if [[ -n $f_hits ]]; then
            if [[ -n $why ]]; then
                INFO+=("$(printf '%-22s kesto10 found %s, fuzzpro %s: not comparable, %s' \
                    "$label" "$k_found" "$f_hits" "$why")")
            else
                check "$label" "kesto10 found" "$k_found" fuzzpro "$f_hits"
            fi
        fi
        [[ -n $s_hits ]] && check "$label" "kesto10 found" "$k_found" "seqkit locate" "$s_hits"
    elif [[ -n $f_hits && -n $s_hits ]]; then
        check "$label" fuzzpro "$f_hits" "seqkit locate" "$s_hits"
    fi
}

translated_workload() { # translated_workload ID LABEL FILE
    local id=$1 label=$2 file=$3
    local bytes k_found=failed k_reported="" f_hits="" f_nostop="" s_hits="" dir
    bytes=$(file_bytes "$file")
    note "workload $label: $(mib_of "$bytes") MiB, runs per tool: $REPS"
    warm "$file"

    measure "$OUT" "" /dev/null wc -l "$file"
    record "$label" "wc -l" "$bytes" - "wc -l FILE"

    if [[ -n $KESTO10 ]]; then
        dir=$(run_folder "$id" "$file")
        measure "$dir" $'bench\n'"$MOTIF_C2H2"$'\n1\n1\n0\n\n\n' /dev/null "$KESTO10"
        if ((STATUS == 0)); then
            k_found=$(kesto10_found "$dir/matches.txt")
            k_reported=$(kesto10_reported "$dir/matches.txt")
        fi
        record "$label" kesto10 "$bytes" "$k_found" \
            "printf 'bench\\n$MOTIF_C2H2\\n1\\n1\\n0\\n\\n\\n' | kesto10 > /dev/null   (dfile.txt -> FILE)"
    fi

    if ((HAVE_EMBOSS)); then
        local report=$OUT/$id.fuzztran.xls
        measure "$OUT" "" /dev/null fuzztran -sequence "$file" -pattern "$PROSITE_C2H2" \
            -frame 6 -outfile "$report" -rformat2 excel -auto
        f_hits=failed f_nostop=failed
        if ((STATUS == 0)); then
            f_hits=$(emboss_hits "$report")
            f_nostop=$(emboss_hits_without_stop "$report")
        fi
        record "$label" "fuzztran -frame 6" "$bytes" "$f_hits" \
            "fuzztran -sequence FILE -pattern '$PROSITE_C2H2' -frame 6 -outfile OUT -rformat2 excel -auto"
    fi

    if ((HAVE_SEQKIT)); then
        # seqkit has no translated search: translate the six frames and pipe them to locate.
        local report=$OUT/$id.seqkit.bed
        measure "$OUT" "" /dev/null bash -c 'seqkit translate -j 1 -t dna -x -f 6 -w 0 "$1" |
            seqkit locate -j 1 -t protein -P -r -p "$2" --bed -o "$3"' _ "$file" "$REGEX_C2H2" \
            "$report"
        s_hits=failed
        ((STATUS == 0)) && s_hits=$(lines_of "$report")
        record "$label" "seqkit translate|locate" "$bytes" "$s_hits" \
            "seqkit translate -j 1 -t dna -x -f 6 -w 0 FILE | seqkit locate -j 1 -t protein -P -r -p '$REGEX_C2H2' --bed -o OUT"
    fi

    if [[ -n $KESTO10 ]]; then
        # fuzztran's x allows the stop '*', kesto10's X does not: only the fuzztran hits whose
        # matched translation holds no stop are the hits that kesto10 counts. Both translate
        # every whole codon of the six frames with the standard code.
        [[ -n $f_nostop ]] && check "$label" "kesto10 found" "$k_found" \
            "fuzztran hits without a stop" "$f_nostop" "fuzztran hits in all: $f_hits"
        [[ -n $s_hits ]] && check "$label" "kesto10 found" "$k_found" \
            "seqkit translate|locate" "$s_hits"
        # No peer has kesto10's report filter (no stop within five codons of the hit, each
        # stretch reported once, at most 200), so the reported count stands alone.
        [[ -n $k_reported ]] && INFO+=("$(printf '%-22s kesto10 reported %s of %s hits: no peer counts this' \
            "$label" "$k_reported" "$k_found")")
    elif [[ -n $f_nostop && -n $s_hits ]]; then
        check "$label" "fuzztran hits without a stop" "$f_nostop" "seqkit translate|locate" "$s_hits"
    fi
}

for s in "${!SET_LABELS[@]}"; do
    set_label=${SET_LABELS[$s]}
    direct_workload "${set_label}_a" "a $set_label C2H2" "${SET_PROTEIN[$s]}" \
        "$MOTIF_C2H2" "$PROSITE_C2H2" "$REGEX_C2H2"
    direct_workload "${set_label}_b" "b $set_label N-glyc" "${SET_PROTEIN[$s]}" \
        "$MOTIF_NGLYC" "$PROSITE_NGLYC" "$REGEX_NGLYC"
    translated_workload "${set_label}_c" "c $set_label C2H2 6fr" "${SET_NUCLEOTIDE[$s]}"
done

# Peak memory on a small input, to set beside that on the large one (it must not grow).
SMALL_RSS=-
if [[ -n $KESTO10 ]] && ((GENERATED)) && [[ -n $GEN ]]; then
    small=$OUT/protein_2MB_seed$SEED.fa
    [[ -s $small ]] || "$GEN" protein 2000000 "$SEED" >"$small"
    dir=$(run_folder small_a "$small")
    saved_reps=$REPS REPS=1
    measure "$dir" $'bench\n'"$MOTIF_C2H2"$'\n0\n0\n\n\n' /dev/null "$KESTO10"
    REPS=$saved_reps
    ((STATUS == 0)) && SMALL_RSS=$RSS_KB
fi

# ---------------------------------------------------------------------------------------------
# Report

RESULTS=$OUT/results.tsv
printf 'workload\ttool\tmedian_s\tmin_s\tmax_s\tbytes\tmib_per_s\tpeak_rss_kib\thits\n' >"$RESULTS"

echo
echo "kesto10 end-to-end benchmark, $(date '+%Y-%m-%d %H:%M')"
echo "machine: $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), $(nproc) cores," \
    "$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
((HAVE_EMBOSS)) && echo "EMBOSS $(fuzzpro -version 2>&1 | tail -n 1)"
((HAVE_SEQKIT)) && echo "seqkit $(seqkit version 2>/dev/null | awk '{ print $2 }')"
for s in "${!SET_LABELS[@]}"; do
    for f in "${SET_PROTEIN[$s]}" "${SET_NUCLEOTIDE[$s]}"; do
        echo "input ${SET_LABELS[$s]}: ${f#"$ROOT"/}, $(mib_of "$(file_bytes "$f")") MiB," \
            "$(grep -c '^>' "$f") entries"
    done
done
echo "runs per tool: $REPS, page cache warm; times are wall-clock seconds"
echo

# Rows are grouped by workload; each workload begins with its wc -l row and kesto10 follows.
printf '%-22s %-24s %8s %8s %8s %9s %7s %9s %8s %10s\n' workload tool median min max MiB/s \
    "vs wc" "kesto10x" "RSS MiB" hits
wc_med=- k_med=-
for i in "${!R_WORK[@]}"; do
    med=${R_MED[$i]} tool=${R_TOOL[$i]}
    if [[ $tool == "wc -l" ]]; then wc_med=$med k_med=-; fi
    [[ $tool == kesto10 ]] && k_med=$med
    rate=- vs_wc=- speedup=- rss=-
    if [[ $med != - ]]; then
        rate=$(awk -v b="${R_BYTES[$i]}" -v t="$med" 'BEGIN { printf "%.1f", b / 1048576 / t }')
        [[ $wc_med != - ]] && vs_wc=$(awk -v w="$wc_med" -v t="$med" 'BEGIN { printf "%.3f", w / t }')
        [[ $tool != "wc -l" && $tool != kesto10 && $k_med != - ]] &&
            speedup=$(awk -v k="$k_med" -v t="$med" 'BEGIN { printf "%.1f", t / k }')
    fi
    [[ ${R_RSS[$i]} != - ]] && rss=$(awk -v k="${R_RSS[$i]}" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '%-22s %-24s %8s %8s %8s %9s %7s %9s %8s %10s\n' "${R_WORK[$i]}" "$tool" "$med" \
        "${R_MIN[$i]}" "${R_MAX[$i]}" "$rate" "$vs_wc" "$speedup" "$rss" "${R_HITS[$i]}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${R_WORK[$i]}" "$tool" "$med" "${R_MIN[$i]}" \
        "${R_MAX[$i]}" "${R_BYTES[$i]}" "$rate" "${R_RSS[$i]}" "${R_HITS[$i]}" >>"$RESULTS"
done
echo
echo "vs wc: throughput as a fraction of wc -l's; kesto10x: the peer's time over kesto10's."

# Targets: kesto10 against the peers and the reading floor, and its memory.
row_med() { # row_med WORKLOAD TOOL
    local i
    for i in "${!R_WORK[@]}"; do
        [[ ${R_WORK[$i]} == "$1" && ${R_TOOL[$i]} == "$2" ]] && { echo "${R_MED[$i]}"; return; }
    done
    echo -
}
target() { # target DESCRIPTION NUMERATOR DENOMINATOR MINIMUM
    [[ $2 == - || $3 == - ]] && return
    awk -v d="$1" -v a="$2" -v b="$3" -v m="$4" 'BEGIN { r = a / b
        printf "  %-50s %7.2f  (at least %s): %s\n", d, r, m, (r >= m) ? "met" : "MISSED" }'
}
if [[ -n $KESTO10 ]]; then
    echo
    echo "targets (as ratios of median times):"
    for s in "${!SET_LABELS[@]}"; do
        l=${SET_LABELS[$s]}
        a="a $l C2H2" b="b $l N-glyc" c="c $l C2H2 6fr"
        target "$a: speed over fuzzpro" "$(row_med "$a" fuzzpro)" "$(row_med "$a" kesto10)" 10
        target "$a: speed over seqkit locate" "$(row_med "$a" "seqkit locate")" \
            "$(row_med "$a" kesto10)" 10
        target "$a: throughput of wc -l's" "$(row_med "$a" "wc -l")" "$(row_med "$a" kesto10)" 0.2
        target "$b: speed over fuzzpro" "$(row_med "$b" fuzzpro)" "$(row_med "$b" kesto10)" 3
        target "$c: speed over fuzztran -frame 6" "$(row_med "$c" "fuzztran -frame 6")" \
            "$(row_med "$c" kesto10)" 10
    done
    max_rss=0
    for i in "${!R_WORK[@]}"; do
        [[ ${R_TOOL[$i]} == kesto10 && ${R_RSS[$i]} != - ]] && ((R_RSS[i] > max_rss)) &&
            max_rss=${R_RSS[$i]}
    done
    if ((max_rss > 0)); then
        awk -v k="$max_rss" 'BEGIN { printf "  %-50s %7.2f  (at most 4): %s\n",
            "kesto10 peak RSS, MiB, largest of all runs", k / 1024, (k <= 4096) ? "met" : "MISSED" }'
        if [[ $SMALL_RSS != - ]]; then
            big=$(for i in "${!R_WORK[@]}"; do
                [[ ${R_TOOL[$i]} == kesto10 && ${R_WORK[$i]} == "a generated C2H2" ]] &&
                    echo "${R_RSS[$i]}"; done)
            [[ -n $big && $big != - ]] && awk -v s="$SMALL_RSS" -v b="$big" -v p="$PROTEIN_MB" \
                'BEGIN { d = (b - s) / 1024; if (d < 0) d = -d
                printf "  %-50s %7.2f  (at most 1): %s\n",
                    sprintf("RSS MiB, workload a: 2 MB %.2f, %d MiB %.2f, diff", s / 1024, p, b / 1024),
                    d, (d <= 1) ? "met" : "MISSED" }'
        fi
    fi
fi

echo
echo "hit counts:"
if ((${#CHECKS[@]} + ${#INFO[@]} == 0)); then
    echo "  nothing to compare (kesto10 or the peers did not run)"
fi
for c in "${CHECKS[@]}" "${INFO[@]}"; do echo "  $c"; done

echo
echo "commands (FILE: the input; OUT: a report in ${OUT#"$ROOT"/}):"
for c in "${COMMANDS[@]}"; do echo "  $c"; done
echo
echo "rows in ${RESULTS#"$ROOT"/}, tool messages in ${LOG#"$ROOT"/}"
exit "$MISMATCH"
