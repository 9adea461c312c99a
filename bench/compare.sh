#!/usr/bin/env bash
# compare.sh: end-to-end timing of kesto10, its dialogue and its batch mode, side by side with the
# reading floor (wc -l; for gzip input, decompression alone) and the field's motif scanners (EMBOSS
# fuzzpro/fuzztran, seqkit locate), on seeded generated FASTA and on FASTA derived from the real
# data sets. Prints one table (median, min and max wall time, MiB/s, ratio to the floor, how many
# times kesto10 is faster than each peer, peak RSS, hits), checks the hit counts where the tools
# count the same thing, and tells each target met (PASS) or missed (MISS) with its margin.
#
#   bench/compare.sh [--protein-mb N] [--nucleotide-mb N] [--reps N] [--generated-only | --real-only]
#
# Input sets, each of a protein file of --protein-mb MiB and a nucleotide file of --nucleotide-mb:
#   generated      bench/gen_fasta's seeded FASTA
#   real-derived   ../shared/data/ cut the same way at every run: the dolphin proteins, and the fly
#                  upstream regions followed by the phage genome, every entry cut into pieces of at
#                  most 1500 residues (kesto10's dialogue keeps 1500 residues of an entry), 60
#                  residues a line, the whole repeated until the size, each repeat's names given a
#                  suffix of their own (".p2.r7": piece 2, repeat 7)
#
# Workloads, on each set:
#   a  direct, selective motif CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH on the protein file
#   b  direct, common motif N[^P][ST][^P] (millions of hits, all written out) on the protein file
#   c  translated, both strands, the motif of (a) on the nucleotide file (six frames)
#   g  the motif of (a), batch mode, on the protein file compressed with pigz -6 (else gzip -6),
#      against decompressing alone with igzip -dc and gzip -dc
#   j, x, z  the same on the protein file compressed with bzip2 -9, xz -6 (one thread, so one
#      block) and zstd -3, against decompressing alone with bzcat, xzcat and zstdcat
#   k  GAATTCGGAT, batch mode, on the nucleotide file plain and in each compressed form whose blocks
#      or frames are inflated on the threads (bgzip, xz -T4, pzstd) or that is one stream (pigz),
#      each beside its decompressor alone (igzip -dc and bgzip -dc -@ 8, xz -dc -T0, zstd -dc);
#      peak RSS of each
#   q  GAATTC, both strands, batch mode, on reads of 150 bases cut from the nucleotide file, as
#      FASTQ (qualities drawn from --seed) and as the same reads in FASTA; seqkit locate on the FASTQ
#   l  a 40-base and a 100-base motif (the first one its first 40 bases), both strands, up to 2
#      mismatches (-s -m 2), batch mode, on the nucleotide file: a motif longer than 64 positions
#      must cost at most twice a short one
#   m  many motifs at once, on the E. coli genome of the data folder (not per input set): 1000
#      random 12-mers drawn from --seed, both strands, against one of them alone and against
#      seqkit locate -F; 100 primers of 20 bases drawn from the genome by --seed, -s -m 2, against
#      seqkit locate -m 2; both tools with two threads (-j 2); 100,000 random 20-mers (a guide
#      library), -s -m 3, at the default threads, kesto10 alone (its compile and its peak RSS
#      are what is measured; seqkit takes hours there)
#   e  edits, on the E. coli genome of the data folder (not per input set), one thread (-j 1): the
#      100 primers of workload m, both strands, -s -e 2 against the same run with -s -m 2 and
#      against edlib (Myers' bit-vector, Debian's python3-edlib: align(mode="HW",
#      task="locations", k=2) for each primer and its reverse complement, bench/edlib_primers.py);
#      the first primer alone, -s -e 3, the whole run against edlib's search of it and its
#      reverse complement in one process
#   d  (once, on the real data) a database of 1000 patterns in PROSITE's data file format, drawn
#      by bench/gen_prosite with the shape of PROSITE's, `kesto10 -f DB`: on the first 1000 dolphin
#      proteins against `ps_scan.pl -r -d DB` (one run each: ps_scan takes minutes), and on the
#      whole dolphin proteome against the database's first pattern alone
#   t  the batch mode on one thread and on two (-j 1, -j 2), each with its row count checked:
#      -s -m 2 -p GATCGATCGA and -t -s with the motif of (a) on the nucleotide file, the motif of
#      (b) on the protein file; and two -j 1 runs at once, which tells what the machine's cores
#      give two runs that share nothing (the most -j 2 can gain on it); the three runs are taken
#      in turn, round after round, so that a drift of the machine's speed falls on each alike
#   p  (once, on the real data) the 21 PROSITE profiles on the machine (the MATRIX entries of
#      emboss-test's prosite.dat, pftools' PS00741_PS50010.dat and prosite13.prf), `kesto10 -f`:
#      on the first 4000 dolphin proteins at -j 1 against `pfsearchV3 -t 1 -f` run on each profile
#      in turn, and on the first 1200 at the default threads against `ps_scan.pl -m` (one run
#      each: the peers take minutes); the hit counts checked against ps_scan's rows
# kesto10's dialogue gets its answers piped in and reads dfile.txt (a link to the input); its
# batch mode runs `kesto10 -q -p MOTIF FILE` (-t -s for c) with the default number of threads.
# Both write their console or rows to /dev/null; the rows are counted in one more, untimed run.
#
# Everything the script writes goes to bench/out/ (git-ignored): the inputs, one run folder per
# workload, the peers' reports, the log and results.tsv.
# Exit status: 0, 1 when a count that is comparable differs, 2 on bad usage or missing input.

set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=$ROOT/bench/out
PROTEIN_MB=1024
NUCLEOTIDE_MB=300
REPS=3
SEED=1
GENERATED=1
REAL=1
WORKLOADS=abcgjxzkqlmedtp
DATA_DIR=$ROOT/../shared/data
KESTO10=${KESTO10:-}
GEN=${GEN_FASTA:-}
RUN_TIMEOUT=3600   # seconds, per run
PIECE_LENGTH=1500  # residues, the longest piece of a real-derived entry
LINE_WIDTH=60      # residues per line in the real-derived files

usage() {
    cat <<EOF
usage: bench/compare.sh [options]
  -p, --protein-mb N      size of each protein FASTA in MiB (default $PROTEIN_MB)
  -n, --nucleotide-mb N   size of each nucleotide FASTA in MiB (default $NUCLEOTIDE_MB)
  -r, --reps N            timed repetitions per tool and workload (default $REPS)
  -s, --seed N            generator seed (default $SEED)
  -w, --workloads LIST    letters of the workloads to run (default $WORKLOADS)
      --generated-only    leave out the real-derived inputs
      --real-only         leave out the generated inputs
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
    -w | --workloads) WORKLOADS=$2; shift ;;
    --real) ;; # the real-derived inputs are always there now; kept for old command lines
    --generated-only) REAL=0; GENERATED=1 ;;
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
[[ $WORKLOADS =~ ^[abcgjxzkqlmedtp]+$ ]] || { echo "compare.sh: workloads are letters of abcgjxzkqlmedtp" >&2; exit 2; }
runs() { [[ $WORKLOADS == *"$1"* ]]; }

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
LOG=$OUT/compare.log
: >"$LOG"
note() { printf '%s\n' "$*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }
load_average() { awk '{ print $1 ", " $2 ", " $3 }' /proc/loadavg; }
LOAD_START=$(load_average)
DATE_START=$(date '+%Y-%m-%d %H:%M')

# ---------------------------------------------------------------------------------------------
# Motifs. kesto10's X allows any byte but '*'; EMBOSS's x allows '*' too, and seqkit's regular
# expressions get [^*] for X so that they mean exactly what kesto10 means.

MOTIF_C2H2='CXXCXXX[LIVMFYWC]XXXXXXXXHXXXH'
MOTIF_NGLYC='N[^P][ST][^P]'
MOTIF_LONG100='GATCCGTAGCTTAGCCATGACGTTAGCAGTCCGATTGCAAGCTGGTACCTAGGACTTCGAAGTCAGGCTATCGGATCCAAGTTGCACTGATCGTAACGTC'
MOTIF_LONG40=${MOTIF_LONG100:0:40}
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
HAVE_EDLIB=0; /usr/bin/python3 -c 'import edlib' 2>/dev/null && HAVE_EDLIB=1
HAVE_IGZIP=0; have igzip && HAVE_IGZIP=1
((HAVE_EMBOSS)) || note "EMBOSS is not installed (apt-get install emboss); its rows are left out"
((HAVE_SEQKIT)) || note "seqkit is not installed (apt-get install seqkit); its rows are left out"
((HAVE_IGZIP)) || note "igzip is not installed (apt-get install isal); its rows are left out"
COMPRESS=(gzip -6 -n -c)
have pigz && COMPRESS=(pigz -6 -n -c)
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

# Cuts FASTA on standard input into pieces of at most PIECE residues, LINE residues a line. A
# piece is named by its entry's first word, ".p" and its number in the entry, and the rest of
# the entry's header line. Residues are kept as they are (case included); an entry without
# residues leaves nothing.
CUT_PIECES='
function piece(s,    i, n) {
    pieces++
    print ">" id ".p" pieces rest
    n = length(s)
    for (i = 1; i <= n; i += LINE) print substr(s, i, LINE)
}
function finish() { if (seq != "") piece(seq); seq = "" }
/^>/ { finish(); id = substr($1, 2); rest = substr($0, length($1) + 1); pieces = 0; next }
{
    sub(/\r$/, "")
    seq = seq $0
    while (length(seq) >= PIECE) { piece(substr(seq, 1, PIECE)); seq = substr(seq, PIECE + 1) }
}
END { finish() }'

# Writes the files named on the command line one after the other (a file named once per repeat),
# the first word of every name given ".r" and the number of the repeat; stops before the first
# header once LIMIT bytes are written, as gen_fasta does.
REPEAT_TO_SIZE='
FNR == 1 { repeat++ }
/^>/ { if (written >= LIMIT) exit; sub(/^>[^ \t]*/, "&.r" repeat) }
{ written += length($0) + 1; print }'

# real_derived KIND MIB GZ...: prints the path of the real-derived file of KIND, made from the
# gzip files GZ in turn when missing.
real_derived() {
    local kind=$1 mib=$2
    shift 2
    local cycle=$OUT/real_${kind}_pieces${PIECE_LENGTH}.fa
    local file=$OUT/real_${kind}_${mib}MiB.fa gz
    for gz in "$@"; do
        [[ -r $gz ]] || { note "missing $gz (see --data-dir, or --generated-only)"; return 1; }
    done
    if [[ ! -s $cycle ]]; then
        note "cutting $* into $cycle"
        for gz in "$@"; do gzip -dc "$gz"; done |
            awk -v PIECE="$PIECE_LENGTH" -v LINE="$LINE_WIDTH" "$CUT_PIECES" >"$cycle.tmp" &&
            mv "$cycle.tmp" "$cycle" || { rm -f "$cycle.tmp"; return 1; }
    fi
    if [[ ! -s $file ]]; then
        local limit=$((mib * 1048576)) cycle_bytes repeats i names=()
        cycle_bytes=$(stat -c %s "$cycle")
        repeats=$((limit / cycle_bytes + 2)) # the suffixes make a repeat longer than the cycle
        for ((i = 0; i < repeats; i++)); do names+=("$cycle"); done
        note "repeating $cycle into $file"
        awk -v LIMIT="$limit" "$REPEAT_TO_SIZE" "${names[@]}" >"$file.tmp" &&
            mv "$file.tmp" "$file" || { rm -f "$file.tmp"; return 1; }
    fi
    printf '%s\n' "$file"
}

# compressed FILE: prints the path of FILE.gz, made when missing or older than FILE.
compressed() {
    local file=$1 gz=$1.gz
    if [[ ! -s $gz || $file -nt $gz ]]; then
        note "compressing $file with ${COMPRESS[*]}"
        "${COMPRESS[@]}" <"$file" >"$gz.tmp" && mv "$gz.tmp" "$gz" || { rm -f "$gz.tmp"; return 1; }
    fi
    printf '%s\n' "$gz"
}

# Each input set: a label, its protein file and its nucleotide file.
SET_LABELS=() SET_PROTEIN=() SET_NUCLEOTIDE=()
if ((GENERATED)); then
    p=$(generate protein "$PROTEIN_MB") && n=$(generate nucleotide "$NUCLEOTIDE_MB") || exit 2
    SET_LABELS+=(generated) SET_PROTEIN+=("$p") SET_NUCLEOTIDE+=("$n")
fi
if ((REAL)); then
    p=$(real_derived protein "$PROTEIN_MB" "$DATA_DIR/protein_tursiops_ensembl.fa.gz") &&
        n=$(real_derived nucleotide "$NUCLEOTIDE_MB" "$DATA_DIR/nuc_dm3_upstream2000.fa.gz" \
            "$DATA_DIR/nuc_lambda_phage_genome.fa.gz") || exit 2
    SET_LABELS+=(real-derived) SET_PROTEIN+=("$p") SET_NUCLEOTIDE+=("$n")
fi

# CUT_READS (awk, -v LEN, SEED, FA): every LEN bases of each entry one read, written as FASTQ to
# standard output and as FASTA to FA (the shorter tail of an entry is left out); each read's
# qualities are one of 512 strings drawn at the start, "@" and "+" among their letters.
CUT_READS='
BEGIN { srand(SEED); QUALS = "+,-./0123456789:;<=>?@ABCDEFGHIJ"
    for (k = 0; k < 512; k++) { q = ""; for (i = 0; i < LEN; i++) q = q substr(QUALS, int(rand() * 32) + 1, 1); Q[k] = q } }
/^>/ { buf = ""; name = substr($1, 2); next }
{ buf = buf $0
  while (length(buf) >= LEN) {
      n++; read = substr(buf, 1, LEN); buf = substr(buf, LEN + 1)
      print "@" name "_" n "\n" read "\n+\n" Q[n % 512]
      print ">" name "_" n "\n" read > FA } }'
READ_LENGTH=150

# reads_of FILE: prints the paths of FILE's reads in FASTQ and in FASTA, made when missing.
reads_of() {
    local file=$1 fq=$1.reads.fq fa=$1.reads.fa
    if [[ ! -s $fq || ! -s $fa || $file -nt $fq ]]; then
        note "cutting $file into reads of $READ_LENGTH"
        awk -v LEN="$READ_LENGTH" -v SEED="$SEED" -v FA="$fa.tmp" "$CUT_READS" "$file" >"$fq.tmp" &&
            mv "$fq.tmp" "$fq" && mv "$fa.tmp" "$fa" || { rm -f "$fq.tmp" "$fa.tmp"; return 1; }
    fi
    printf '%s\n%s\n' "$fq" "$fa"
}

file_bytes() { stat -c %s "$1"; }
mib_of() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# ---------------------------------------------------------------------------------------------
# Timing

# measure DIR ANSWERS STDOUT CMD...: runs CMD REPS times in DIR, with ANSWERS piped to its
# standard input (nothing when empty) and its standard output to STDOUT; leaves the wall times in
# TIMES (seconds), the largest peak RSS in RSS_KB ("-" when not measured) and 0 or the failing
# status in STATUS. Exit status 0 is success, and so is 1 when NO_HIT_OK is 1 (kesto10's batch
# mode says "no row written" so).
NO_HIT_OK=0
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
        if ((status != 0)) && ! ((status == 1 && NO_HIT_OK)); then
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

# One row per tool and workload, in these arrays. Each workload's first row is its floor.
R_WORK=() R_TOOL=() R_MED=() R_MIN=() R_MAX=() R_BYTES=() R_RSS=() R_HITS=()
COMMANDS=()
DIALOGUE=dialogue BATCH=batch # kesto10's two rows of a workload
ran() { ((STATUS == 0)) && ((${#TIMES[@]})); }

# record WORKLOAD TOOL BYTES HITS COMMAND: adds the row of the last measure.
record() {
    local work=$1 tool=$2 bytes=$3 hits=$4 command=$5
    local med=- min=- max=-
    if ran; then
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
# batch_rows ARGS...: the rows kesto10's batch mode writes (its TSV less the header line), or
# "failed".
batch_rows() {
    local lines status
    lines=$("$KESTO10" -q "$@" 2>>"$LOG" | wc -l)
    status=${PIPESTATUS[0]}
    if ((status > 1)); then echo failed; else echo $((lines - 1)); fi
}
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
    CHECKS+=("$(printf '%-26s %s %s, %s %s: %s%s' "$1" "$2" "$3" "$4" "$5" "$verdict" "${6:+ ($6)}")")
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

# Batch rows of workload a per input set, for the check of workload g.
declare -A A_BATCH_ROWS=()

direct_workload() { # direct_workload ID SET LABEL FILE MOTIF PROSITE REGEX
    local id=$1 set=$2 label=$3 file=$4 motif=$5 prosite=$6 regex=$7
    local bytes k_found=failed b_rows=failed f_hits="" s_hits="" dir
    bytes=$(file_bytes "$file")
    note "workload $label: $(mib_of "$bytes") MiB, runs per tool: $REPS"
    warm "$file"

    measure "$OUT" "" /dev/null wc -l "$file"
    record "$label" "wc -l" "$bytes" - "wc -l FILE"

    if [[ -n $KESTO10 ]]; then
        dir=$(run_folder "$id" "$file")
        measure "$dir" $'bench\n'"$motif"$'\n0\n0\n\n\n' /dev/null "$KESTO10"
        if ((STATUS == 0)); then
            k_found=$(kesto10_found "$dir/matches.txt")
            local reported
            reported=$(kesto10_reported "$dir/matches.txt")
            [[ $reported == "$k_found" ]] ||
                check "$label" "dialogue found" "$k_found" "dialogue reported" "$reported"
        fi
        record "$label" "$DIALOGUE" "$bytes" "$k_found" \
            "printf 'bench\\n$motif\\n0\\n0\\n\\n\\n' | kesto10 > /dev/null   (dfile.txt -> FILE)"

        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -p "$motif" "$file"
        NO_HIT_OK=0
        ran && b_rows=$(batch_rows -p "$motif" "$file")
        record "$label" "$BATCH" "$bytes" "$b_rows" "kesto10 -q -p '$motif' FILE > /dev/null"
        check "$label" "dialogue found" "$k_found" "batch rows" "$b_rows"
        [[ $id == *_a ]] && A_BATCH_ROWS[$set]=$b_rows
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
        record "$label" "seqkit locate -j 1" "$bytes" "$s_hits" \
            "seqkit locate -j 1 -t protein -P -r -p '$regex' --bed -o OUT FILE"
    fi

    # Both peers report every start offset, overlapping hits included, like kesto10; their x
    # also allows '*', which these inputs do not hold (checked below).
    if [[ -n $KESTO10 ]]; then
        local why=""
        grep -q '^[^>].*[*]' "$file" && why="the input holds '*', which x allows"
        if [[ -n $f_hits ]]; then
            if [[ -n $why ]]; then
                INFO+=("$(printf '%-26s dialogue found %s, fuzzpro %s: not comparable, %s' \
                    "$label" "$k_found" "$f_hits" "$why")")
            else
                check "$label" "dialogue found" "$k_found" fuzzpro "$f_hits"
            fi
        fi
        [[ -n $s_hits ]] && check "$label" "dialogue found" "$k_found" "seqkit locate" "$s_hits"
    elif [[ -n $f_hits && -n $s_hits ]]; then
        check "$label" fuzzpro "$f_hits" "seqkit locate" "$s_hits"
    fi
}

translated_workload() { # translated_workload ID LABEL FILE
    local id=$1 label=$2 file=$3
    local bytes k_found=failed k_reported="" b_rows=failed b_all=failed
    local f_hits="" f_nostop="" s_hits="" dir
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
        record "$label" "$DIALOGUE" "$bytes" "$k_found found, $k_reported reported" \
            "printf 'bench\\n$MOTIF_C2H2\\n1\\n1\\n0\\n\\n\\n' | kesto10 > /dev/null   (dfile.txt -> FILE)"

        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -t -s -p "$MOTIF_C2H2" "$file"
        NO_HIT_OK=0
        if ran; then
            b_all=$(batch_rows -t -s -p "$MOTIF_C2H2" "$file")
            b_rows=$(batch_rows -t -s --stop-filter --unique -p "$MOTIF_C2H2" "$file")
        fi
        record "$label" "$BATCH" "$bytes" "$b_all rows, $b_rows with both rules" \
            "kesto10 -q -t -s -p '$MOTIF_C2H2' FILE > /dev/null"
        # The dialogue remembers 200 reported stretches, the batch mode all of them: their
        # reported counts differ beyond 200 distinct stretches, their counts of all hits never.
        check "$label" "dialogue found" "$k_found" "batch rows" "$b_all"
        [[ -n $k_reported && $b_rows != failed ]] && INFO+=("$(printf \
            '%-26s dialogue reported %s, batch rows with --stop-filter --unique %s: the same only up to 200 distinct stretches' \
            "$label" "$k_reported" "$b_rows")")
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
        record "$label" "fuzztran -frame 6" "$bytes" "$f_nostop without a stop ($f_hits in all)" \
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
        [[ -n $f_nostop ]] && check "$label" "dialogue found" "$k_found" \
            "fuzztran hits without a stop" "$f_nostop"
        [[ -n $s_hits ]] && check "$label" "dialogue found" "$k_found" \
            "seqkit translate|locate" "$s_hits"
    elif [[ -n $f_nostop && -n $s_hits ]]; then
        check "$label" "fuzztran hits without a stop" "$f_nostop" "seqkit translate|locate" "$s_hits"
    fi
}

# The other compressions: the letter of each workload, its command, its file suffix, and the
# command that decompresses alone (the floor).
declare -A PACK_COMMAND=([j]="bzip2 -9 -c" [x]="xz -6 -T1 -c" [z]="zstd -3 -q -c")
declare -A PACK_SUFFIX=([j]=bz2 [x]=xz [z]=zst)
declare -A PACK_CAT=([j]=bzcat [x]=xzcat [z]=zstdcat)
declare -A PACK_NAME=([j]=bzip2 [x]=xz [z]=zstd)

# packed LETTER FILE: prints the path of FILE compressed for workload LETTER, made when missing or
# older than FILE.
packed() {
    local letter=$1 file=$2 out
    out=$file.${PACK_SUFFIX[$letter]}
    if [[ ! -s $out || $file -nt $out ]]; then
        note "compressing $file with ${PACK_COMMAND[$letter]}"
        ${PACK_COMMAND[$letter]} <"$file" >"$out.tmp" && mv "$out.tmp" "$out" || { rm -f "$out.tmp"; return 1; }
    fi
    printf '%s\n' "$out"
}

packed_workload() { # packed_workload LETTER SET LABEL FILE
    local letter=$1 set=$2 label=$3 file=$4
    local cat=${PACK_CAT[$letter]} out bytes b_rows=failed
    have "$cat" || { note "$cat is not installed; workload $label is left out"; return; }
    out=$(packed "$letter" "$file") || return
    bytes=$(file_bytes "$file") # MiB/s of the FASTA, not of the compressed bytes
    note "workload $label: $(mib_of "$(file_bytes "$out")") MiB compressed, runs per tool: $REPS"
    warm "$out"

    measure "$OUT" "" /dev/null "$cat" "$out"
    record "$label" "$cat" "$bytes" - "$cat FILE.${PACK_SUFFIX[$letter]} > /dev/null"
    if [[ -n $KESTO10 ]]; then
        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -p "$MOTIF_C2H2" "$out"
        NO_HIT_OK=0
        ran && b_rows=$(batch_rows -p "$MOTIF_C2H2" "$out")
        record "$label" "$BATCH" "$bytes" "$b_rows" "kesto10 -q -p '$MOTIF_C2H2' FILE.${PACK_SUFFIX[$letter]} > /dev/null"
        [[ -n ${A_BATCH_ROWS[$set]:-} ]] &&
            check "$label" "batch rows" "$b_rows" "batch rows on the plain file" "${A_BATCH_ROWS[$set]}"
    fi
}

gzip_workload() { # gzip_workload SET LABEL FILE
    local set=$1 label=$2 file=$3
    local gz bytes b_rows=failed
    gz=$(compressed "$file") || return
    bytes=$(file_bytes "$file") # MiB/s of the FASTA, not of the compressed bytes
    note "workload $label: $(mib_of "$(file_bytes "$gz")") MiB compressed, runs per tool: $REPS"
    warm "$gz"

    if ((HAVE_IGZIP)); then
        measure "$OUT" "" /dev/null igzip -dc "$gz"
        record "$label" "igzip -dc" "$bytes" - "igzip -dc FILE.gz > /dev/null"
    fi
    if [[ -n $KESTO10 ]]; then
        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -p "$MOTIF_C2H2" "$gz"
        NO_HIT_OK=0
        ran && b_rows=$(batch_rows -p "$MOTIF_C2H2" "$gz")
        record "$label" "$BATCH" "$bytes" "$b_rows" "kesto10 -q -p '$MOTIF_C2H2' FILE.gz > /dev/null"
        [[ -n ${A_BATCH_ROWS[$set]:-} ]] &&
            check "$label" "batch rows" "$b_rows" "batch rows on the plain file" "${A_BATCH_ROWS[$set]}"
    fi
    measure "$OUT" "" /dev/null gzip -dc "$gz"
    record "$label" "gzip -dc" "$bytes" - "gzip -dc FILE.gz > /dev/null"
}

# Workload k: each form, its command, its suffix, and the decompressors set beside it (the first
# is the floor the target is measured against).
BLOCK_FORMS=(bgzf xz-blocks pzstd pigz)
declare -A BLOCK_COMMAND=([bgzf]="bgzip -@ 4 -c" [xz-blocks]="xz -6 -T4 -c" [pzstd]="pzstd -3 -p 4 -q -c"
    [pigz]="pigz -6 -c")
declare -A BLOCK_SUFFIX=([bgzf]=bgz.gz [xz-blocks]=t4.xz [pzstd]=p.zst [pigz]=pigz.gz)
declare -A BLOCK_FLOORS=([bgzf]="bgzip -dc -@ 8|igzip -dc" [xz-blocks]="xz -dc -T0" [pzstd]="zstd -dc"
    [pigz]="igzip -dc")
BLOCK_MOTIF=GAATTCGGAT
block_workload() { # block_workload LABEL FILE
    local label=$1 file=$2 bytes plain_rows=failed form out rows floor floors
    [[ -n $KESTO10 ]] || return
    bytes=$(file_bytes "$file") # MiB/s of the FASTA, not of the compressed bytes
    note "workload $label: $(mib_of "$bytes") MiB, runs per tool: $REPS"
    warm "$file"
    NO_HIT_OK=1
    measure "$OUT" "" /dev/null "$KESTO10" -q -p "$BLOCK_MOTIF" "$file"
    ran && plain_rows=$(batch_rows -p "$BLOCK_MOTIF" "$file")
    record "$label" "batch, plain" "$bytes" "$plain_rows" "kesto10 -q -p $BLOCK_MOTIF FILE > /dev/null"
    for form in "${BLOCK_FORMS[@]}"; do
        have "${BLOCK_COMMAND[$form]%% *}" || { note "${BLOCK_COMMAND[$form]%% *} is not installed; $form is left out"; continue; }
        out=$file.${BLOCK_SUFFIX[$form]}
        if [[ ! -s $out || $file -nt $out ]]; then
            note "compressing $file with ${BLOCK_COMMAND[$form]}"
            ${BLOCK_COMMAND[$form]} <"$file" >"$out.tmp" && mv "$out.tmp" "$out" || { rm -f "$out.tmp"; continue; }
        fi
        warm "$out"
        rows=failed
        measure "$OUT" "" /dev/null "$KESTO10" -q -p "$BLOCK_MOTIF" "$out"
        ran && rows=$(batch_rows -p "$BLOCK_MOTIF" "$out")
        record "$label" "batch, $form" "$bytes" "$rows" "kesto10 -q -p $BLOCK_MOTIF FILE.${BLOCK_SUFFIX[$form]} > /dev/null"
        check "$label" "batch rows, $form" "$rows" "batch rows on the plain file" "$plain_rows"
        IFS='|' read -r -a floors <<<"${BLOCK_FLOORS[$form]}"
        for floor in "${floors[@]}"; do
            have "${floor%% *}" || continue
            measure "$OUT" "" /dev/null ${floor} "$out"
            record "$label" "$form: $floor" "$bytes" - "$floor FILE.${BLOCK_SUFFIX[$form]} > /dev/null"
        done
    done
    NO_HIT_OK=0
}

FASTA_READS="batch, FASTA reads" # the row of workload q that the FASTQ row is set against
fastq_workload() { # fastq_workload LABEL FILE
    local label=$1 file=$2
    local fq fa b_rows=failed a_rows=failed s_hits=failed
    { read -r fq && read -r fa; } < <(reads_of "$file") || return
    note "workload $label: $(mib_of "$(file_bytes "$fq")") MiB of FASTQ, $(mib_of "$(file_bytes "$fa")") MiB as FASTA, runs per tool: $REPS"
    warm "$fq" "$fa"

    measure "$OUT" "" /dev/null wc -l "$fq"
    record "$label" "wc -l" "$(file_bytes "$fq")" - "wc -l FILE.fq"
    if [[ -n $KESTO10 ]]; then
        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -s -p GAATTC "$fq"
        ran && b_rows=$(batch_rows -s -p GAATTC "$fq")
        record "$label" "$BATCH" "$(file_bytes "$fq")" "$b_rows" "kesto10 -q -s -p GAATTC FILE.fq > /dev/null"
        measure "$OUT" "" /dev/null "$KESTO10" -q -s -p GAATTC "$fa"
        ran && a_rows=$(batch_rows -s -p GAATTC "$fa")
        record "$label" "$FASTA_READS" "$(file_bytes "$fa")" "$a_rows" "kesto10 -q -s -p GAATTC FILE.fa > /dev/null"
        NO_HIT_OK=0
        check "$label" "batch rows" "$b_rows" "batch rows on the reads in FASTA" "$a_rows"
    fi
    if ((HAVE_SEQKIT)); then
        measure "$OUT" "" "$OUT/seqkit_q.tsv" seqkit locate -p GAATTC "$fq"
        ran && s_hits=$(($(lines_of "$OUT/seqkit_q.tsv") - 1))
        record "$label" "seqkit locate" "$(file_bytes "$fq")" "$s_hits" "seqkit locate -p GAATTC FILE.fq > OUT"
        [[ -n $KESTO10 ]] && check "$label" "batch rows" "$b_rows" "seqkit locate" "$s_hits"
    fi
}

LONG_40="batch, 40-base motif" LONG_100="batch, 100-base motif"  # the rows of workload l
long_workload() { # long_workload LABEL FILE
    local label=$1 file=$2 rows=failed
    [[ -n $KESTO10 ]] || return
    note "workload $label: $(mib_of "$(file_bytes "$file")") MiB, -s -m 2, runs per tool: $REPS"
    warm "$file"
    NO_HIT_OK=1
    for motif in "$MOTIF_LONG40" "$MOTIF_LONG100"; do
        local tool=$LONG_40; [[ $motif == "$MOTIF_LONG100" ]] && tool=$LONG_100
        rows=failed
        measure "$OUT" "" /dev/null "$KESTO10" -q -s -m 2 -p "$motif" "$file"
        ran && rows=$(batch_rows -s -m 2 -p "$motif" "$file")
        record "$label" "$tool" "$(file_bytes "$file")" "$rows" "kesto10 -q -s -m 2 -p ${#motif}-BASES FILE > /dev/null"
    done
    NO_HIT_OK=0
}

MANY_KMERS="m E. coli, 1000 12-mers" MANY_PRIMERS="m E. coli, 100 primers -m 2" ONE_KMER="batch, one 12-mer"
# The guides' rows are not "batch": their memory is the motifs', which the flat-memory target
# over every batch row does not mean.
MANY_GUIDES="m E. coli, 100000 20-mers -m 3" GUIDES_COMPILE="batch, compile alone" GUIDES_RUN="batch, 100000 motifs"
# many_motif_rows LABEL BYTES SEQKIT_TOOL KESTO10_ARGS -- SEQKIT_ARGS: kesto10 and seqkit locate,
# two threads each, on the genome; their row counts checked.
many_motif_rows() {
    local label=$1 bytes=$2 sk_tool=$3 k_args=() s_args=() b_rows=failed s_hits=failed
    shift 3
    while [[ $1 != -- ]]; do k_args+=("$1"); shift; done
    shift
    s_args=("$@")
    if [[ -n $KESTO10 ]]; then
        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -j 2 "${k_args[@]}"
        NO_HIT_OK=0
        ran && b_rows=$(batch_rows -j 2 "${k_args[@]}")
        record "$label" "$BATCH" "$bytes" "$b_rows" "kesto10 -q -j 2 ${k_args[*]} > /dev/null"
    fi
    if ((HAVE_SEQKIT)); then
        measure "$OUT" "" "$OUT/seqkit_m.tsv" seqkit locate -j 2 "${s_args[@]}"
        ran && s_hits=$(($(lines_of "$OUT/seqkit_m.tsv") - 1))
        record "$label" "$sk_tool" "$bytes" "$s_hits" "seqkit locate -j 2 ${s_args[*]} > OUT"
        [[ -n $KESTO10 ]] && check "$label" "batch rows" "$b_rows" "seqkit locate" "$s_hits"
    fi
}
many_motifs_workload() {
    local genome kmers primers guides
    { read -r genome && read -r kmers && read -r primers && read -r guides; } < <("$ROOT/bench/many_motifs.sh" "$OUT" "$SEED" \
        "$DATA_DIR/nuc_ecoli_MG1655_genome.fa.gz") || { note "workload m is left out"; return; }
    local bytes one
    bytes=$(file_bytes "$genome")
    one=$(sed -n 2p "$kmers")
    note "workload m: $(mib_of "$bytes") MiB genome, runs per tool: $REPS"
    warm "$genome"

    measure "$OUT" "" /dev/null wc -l "$genome"
    record "$MANY_KMERS" "wc -l" "$bytes" - "wc -l FILE"
    if [[ -n $KESTO10 ]]; then
        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -j 2 -s -p "$one" "$genome"
        NO_HIT_OK=0
        record "$MANY_KMERS" "$ONE_KMER" "$bytes" "$(batch_rows -j 2 -s -p "$one" "$genome")" \
            "kesto10 -q -j 2 -s -p $one FILE > /dev/null"
    fi
    many_motif_rows "$MANY_KMERS" "$bytes" "seqkit locate -F" -s -f "$kmers" "$genome" -- -F -f "$kmers" "$genome"

    measure "$OUT" "" /dev/null wc -l "$genome"
    record "$MANY_PRIMERS" "wc -l" "$bytes" - "wc -l FILE"
    many_motif_rows "$MANY_PRIMERS" "$bytes" "seqkit locate -m 2" -s -m 2 -f "$primers" "$genome" -- \
        -m 2 -f "$primers" "$genome"

    [[ -n $KESTO10 ]] || return
    local g_rows=failed
    # The guides: their compile alone (on an entry of one base), then the whole run.
    printf '>one\nA\n' >"$OUT/one_base.fa"
    NO_HIT_OK=1
    measure "$OUT" "" /dev/null "$KESTO10" -q -s -m 3 -f "$guides" "$OUT/one_base.fa"
    record "$MANY_GUIDES" "$GUIDES_COMPILE" "$bytes" 0 "kesto10 -q -s -m 3 -f GUIDES ONE_BASE > /dev/null"
    measure "$OUT" "" /dev/null "$KESTO10" -q -s -m 3 -f "$guides" "$genome"
    NO_HIT_OK=0
    ran && g_rows=$(batch_rows -s -m 3 -f "$guides" "$genome")
    record "$MANY_GUIDES" "$GUIDES_RUN" "$bytes" "$g_rows" "kesto10 -q -s -m 3 -f GUIDES FILE > /dev/null"
}

runs m && many_motifs_workload

EDIT_PRIMERS="e E. coli, 100 primers -e 2" EDIT_ONE="e E. coli, 1 primer -e 3" # the rows of workload e
EDIT_MISMATCH="batch -m 2" EDLIB="edlib (python3-edlib)"
edits_workload() {
    local genome kmers primers
    { read -r genome && read -r kmers && read -r primers; } < <("$ROOT/bench/many_motifs.sh" "$OUT" "$SEED" \
        "$DATA_DIR/nuc_ecoli_MG1655_genome.fa.gz") || { note "workload e is left out"; return; }
    local bytes one one_file=$OUT/primer1_seed$SEED.fa
    bytes=$(file_bytes "$genome")
    head -n 2 "$primers" >"$one_file"
    one=$(sed -n 2p "$primers")
    note "workload e: $(mib_of "$bytes") MiB genome, runs per tool: $REPS"
    warm "$genome"
    measure "$OUT" "" /dev/null wc -l "$genome"
    record "$EDIT_PRIMERS" "wc -l" "$bytes" - "wc -l FILE"
    if [[ -n $KESTO10 ]]; then
        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -j 1 -s -m 2 -f "$primers" "$genome"
        record "$EDIT_PRIMERS" "$EDIT_MISMATCH" "$bytes" "$(batch_rows -j 1 -s -m 2 -f "$primers" "$genome")" \
            "kesto10 -q -j 1 -s -m 2 -f PRIMERS FILE > /dev/null"
        measure "$OUT" "" /dev/null "$KESTO10" -q -j 1 -s -e 2 -f "$primers" "$genome"
        record "$EDIT_PRIMERS" "$BATCH" "$bytes" "$(batch_rows -j 1 -s -e 2 -f "$primers" "$genome")" \
            "kesto10 -q -j 1 -s -e 2 -f PRIMERS FILE > /dev/null"
        NO_HIT_OK=0
    fi
    if ((HAVE_EDLIB)); then
        measure "$OUT" "" "$OUT/edlib_e.txt" /usr/bin/python3 "$ROOT/bench/edlib_primers.py" 2 "$genome" "$primers"
        record "$EDIT_PRIMERS" "$EDLIB" "$bytes" "$(cat "$OUT/edlib_e.txt" 2>/dev/null) found" \
            "python3 bench/edlib_primers.py 2 FILE PRIMERS"
    fi
    measure "$OUT" "" /dev/null wc -l "$genome"
    record "$EDIT_ONE" "wc -l" "$bytes" - "wc -l FILE"
    if [[ -n $KESTO10 ]]; then
        NO_HIT_OK=1
        measure "$OUT" "" /dev/null "$KESTO10" -q -j 1 -s -e 3 -p "$one" "$genome"
        NO_HIT_OK=0
        record "$EDIT_ONE" "$BATCH" "$bytes" "$(batch_rows -j 1 -s -e 3 -p "$one" "$genome")" \
            "kesto10 -q -j 1 -s -e 3 -p $one FILE > /dev/null"
    fi
    if ((HAVE_EDLIB)); then
        measure "$OUT" "" "$OUT/edlib_e1.txt" /usr/bin/python3 "$ROOT/bench/edlib_primers.py" 3 "$genome" "$one_file"
        record "$EDIT_ONE" "$EDLIB" "$bytes" "$(cat "$OUT/edlib_e1.txt" 2>/dev/null) found" \
            "python3 bench/edlib_primers.py 3 FILE PRIMER"
    fi
}
runs e && edits_workload
ONE_THREAD="batch -j 1" TWO_THREADS="batch -j 2" SIDE_BY_SIDE="2 x -j 1 at once" # the rows of workload t
# The three runs of a workload t are taken in turn, round after round (REPS rounds), not each
# REPS times in a row: the speed of a shared machine drifts within a minute, and runs taken in
# turn meet the same drift, so their ratios stand. By run (0: -j 1, 1: -j 2, 2: two -j 1 at
# once): the times, the peak RSS and the status, which use_run makes measure's.
T_TIMES=() T_RSS=() T_STATUS=()
alternate_threads() { # alternate_threads FILE ARGS...
    local file=$1 reps=$REPS round i
    shift
    T_TIMES=("" "" "") T_RSS=(- - -) T_STATUS=(0 0 0)
    REPS=1
    for ((round = 1; round <= reps; round++)); do
        for i in 0 1 2; do
            ((T_STATUS[i] == 0)) || continue
            case $i in
            0) measure "$OUT" "" /dev/null "$KESTO10" -q -j 1 "$@" "$file" ;;
            1) measure "$OUT" "" /dev/null "$KESTO10" -q -j 2 "$@" "$file" ;;
            # What two cores give this machine: the same -j 1 run twice at once, each on its own
            # (twice the bytes in the time). Its time over a -j 1 run's is the most -j 2 can gain.
            2) measure "$OUT" "" /dev/null bash -c '"$0" -q -j 1 "$@" >/dev/null & "$0" -q -j 1 "$@" >/dev/null; s=$?; wait $! && exit $s' "$KESTO10" "$@" "$file" ;;
            esac
            T_STATUS[i]=$STATUS
            T_TIMES[i]+="${TIMES[*]} "
            if [[ $RSS_KB != - ]] && { [[ ${T_RSS[i]} == - ]] || ((RSS_KB > T_RSS[i])); }; then T_RSS[i]=$RSS_KB; fi
        done
    done
    REPS=$reps
}
use_run() { STATUS=${T_STATUS[$1]} RSS_KB=${T_RSS[$1]}; read -ra TIMES <<<"${T_TIMES[$1]}"; }

threads_workload() { # threads_workload LABEL FILE ARGS...
    local label=$1 file=$2 bytes rows_1=failed rows_2=failed
    shift 2
    bytes=$(file_bytes "$file")
    note "workload $label: $(mib_of "$bytes") MiB, rounds of the three runs: $REPS"
    warm "$file"
    measure "$OUT" "" /dev/null wc -l "$file"
    record "$label" "wc -l" "$bytes" - "wc -l FILE"
    [[ -n $KESTO10 ]] || return
    NO_HIT_OK=1
    alternate_threads "$file" "$@"
    use_run 0
    ran && rows_1=$(batch_rows -j 1 "$@" "$file")
    record "$label" "$ONE_THREAD" "$bytes" "$rows_1" "kesto10 -q -j 1 $* FILE > /dev/null"
    use_run 1
    ran && rows_2=$(batch_rows -j 2 "$@" "$file")
    record "$label" "$TWO_THREADS" "$bytes" "$rows_2" "kesto10 -q -j 2 $* FILE > /dev/null"
    use_run 2
    record "$label" "$SIDE_BY_SIDE" "$((2 * bytes))" - "(kesto10 -q -j 1 $* FILE & kesto10 -q -j 1 $* FILE; wait) > /dev/null"
    NO_HIT_OK=0
    check "$label" "rows -j 1" "$rows_1" "rows -j 2" "$rows_2"
}
THREAD_LABELS=()

for s in "${!SET_LABELS[@]}"; do
    set_label=${SET_LABELS[$s]}
    runs a && direct_workload "${set_label}_a" "$set_label" "a $set_label C2H2" \
        "${SET_PROTEIN[$s]}" "$MOTIF_C2H2" "$PROSITE_C2H2" "$REGEX_C2H2"
    runs b && direct_workload "${set_label}_b" "$set_label" "b $set_label N-glyc" \
        "${SET_PROTEIN[$s]}" "$MOTIF_NGLYC" "$PROSITE_NGLYC" "$REGEX_NGLYC"
    runs c && translated_workload "${set_label}_c" "c $set_label C2H2 6fr" "${SET_NUCLEOTIDE[$s]}"
    runs g && gzip_workload "$set_label" "g $set_label C2H2 gzip" "${SET_PROTEIN[$s]}"
    for letter in j x z; do
        runs $letter && packed_workload $letter "$set_label" "$letter $set_label C2H2 ${PACK_NAME[$letter]}" \
            "${SET_PROTEIN[$s]}"
    done
    runs k && block_workload "k $set_label blocks" "${SET_NUCLEOTIDE[$s]}"
    runs q && fastq_workload "q $set_label FASTQ reads" "${SET_NUCLEOTIDE[$s]}"
    runs l && long_workload "l $set_label long motifs" "${SET_NUCLEOTIDE[$s]}"
    if runs t; then
        THREAD_LABELS+=("t $set_label -m 2 -s" "t $set_label N-glyc" "t $set_label C2H2 6fr")
        threads_workload "t $set_label -m 2 -s" "${SET_NUCLEOTIDE[$s]}" -s -m 2 -p GATCGATCGA
        threads_workload "t $set_label N-glyc" "${SET_PROTEIN[$s]}" -p "$MOTIF_NGLYC"
        threads_workload "t $set_label C2H2 6fr" "${SET_NUCLEOTIDE[$s]}" -t -s -p "$MOTIF_C2H2"
    fi
done

# The database workload: its rows are named apart from the batch rows of the others, whose memory
# target is not its own.
DB_WORK="d real 1000 patterns" DB_WHOLE="d real proteome 1000:1"
DB_MANY="batch, 1000 patterns" DB_ONE="batch, 1 pattern" DB_PEER="ps_scan.pl -r"
PF_WORK="p real 21 profiles, 4000 proteins" PF_SCAN="p real 21 profiles, 1200 proteins"
PF_ONE="batch -j 1" PF_THREADS="batch" PF_SEARCH="pfsearchV3 -t 1, each profile" PF_PEER="ps_scan.pl -m"
profile_workload() {
    local proteome=$DATA_DIR/protein_tursiops_ensembl.fa.gz db=$OUT/profiles_21.dat
    local many=$OUT/protein_real_4000.fa few=$OUT/protein_real_1200.fa rows=failed f
    [[ -s $proteome && -n $KESTO10 ]] || { note "workload p: no dolphin proteins or no kesto10: left out"; return; }
    : >"$db"
    for f in /usr/share/EMBOSS/test/data/prosite.dat /usr/share/doc/pftools/examples/PS00741_PS50010.dat \
        /usr/share/doc/pftools/examples/prosite13.prf; do
        [[ -s $f ]] || { note "workload p: $f is missing (emboss-test, pftools): left out"; return; }
        awk 'BEGIN { RS = "//\n"; ORS = "//\n" } /ID   [^;]*; MATRIX\./' "$f" >>"$db"
    done
    mkdir -p "$OUT/profiles"
    awk -v dir="$OUT/profiles" 'BEGIN { RS = "//\n" } /ID   / { f = sprintf("%s/p%02d.prf", dir, ++n); printf "%s//\n", $0 > f; close(f) }' "$db"
    gzip -dc "$proteome" | awk '/^>/ { n++ } n <= 4000' >"$many"
    gzip -dc "$proteome" | awk '/^>/ { n++ } n <= 1200' >"$few"
    note "workload p: 21 profiles on 4000 and on 1200 proteins, one run per tool"
    local saved_reps=$REPS
    REPS=1 NO_HIT_OK=1
    measure "$OUT" "" /dev/null "$KESTO10" -q -j 1 -f "$db" "$many"
    ran && rows=$(batch_rows -j 1 -f "$db" "$many")
    record "$PF_WORK" "$PF_ONE" "$(file_bytes "$many")" "$rows" "kesto10 -q -j 1 -f PROFILES FILE > /dev/null"
    if have pfsearchV3; then
        measure "$OUT" "" "$OUT/p.pfsearch.out" bash -c 'for p in "$0"/p*.prf; do pfsearchV3 -t 1 -f "$p" "$1" || exit; done' \
            "$OUT/profiles" "$many"
        record "$PF_WORK" "$PF_SEARCH" "$(file_bytes "$many")" - "for P in PROFILES: pfsearchV3 -t 1 -f P FILE"
    else
        note "pfsearchV3 is not installed (apt-get install pftools); its row is left out"
    fi
    rows=failed
    measure "$OUT" "" /dev/null "$KESTO10" -q -f "$db" "$few"
    ran && rows=$(batch_rows -f "$db" "$few")
    record "$PF_SCAN" "$PF_THREADS" "$(file_bytes "$few")" "$rows" "kesto10 -q -f PROFILES FILE > /dev/null"
    if have ps_scan.pl; then
        measure "$OUT" "" "$OUT/p.ps_scan.gff" ps_scan.pl -m -o gff -d "$db" "$few"
        local p_rows=failed
        ran && p_rows=$(lines_of "$OUT/p.ps_scan.gff")
        record "$PF_SCAN" "$PF_PEER" "$(file_bytes "$few")" "$p_rows" "ps_scan.pl -m -o gff -d PROFILES FILE > OUT"
        check "$PF_SCAN" "batch rows" "$rows" "ps_scan.pl hits" "$p_rows"
    else
        note "ps_scan.pl is not installed (apt-get install pftools); its row is left out"
    fi
    REPS=$saved_reps NO_HIT_OK=0
}

database_workload() {
    local gen=$OUT/gen_prosite db=$OUT/prosite_1000_seed$SEED.dat one=$OUT/prosite_1_seed$SEED.dat
    local proteome=$DATA_DIR/protein_tursiops_ensembl.fa.gz first=$OUT/protein_real_1000.fa rows=failed
    [[ -s $proteome && -n $KESTO10 ]] || { note "workload d: no dolphin proteins or no kesto10: left out"; return; }
    if [[ ! -x $gen || $ROOT/bench/gen_prosite.cpp -nt $gen || $ROOT/bench/split_mix.h -nt $gen ]]; then
        "${CXX:-c++}" -std=c++20 -O2 -o "$gen" "$ROOT/bench/gen_prosite.cpp" || return
    fi
    "$gen" 1000 "$SEED" >"$db" && "$gen" 1 "$SEED" >"$one" || return
    gzip -dc "$proteome" | awk '/^>/ { n++ } n <= 1000' >"$first"
    note "workload d: 1000 patterns on 1000 proteins and on the whole proteome, one run per tool"
    local saved_reps=$REPS
    REPS=1 NO_HIT_OK=1
    measure "$OUT" "" /dev/null "$KESTO10" -q -f "$db" "$first"
    ran && rows=$(batch_rows -f "$db" "$first")
    record "$DB_WORK" "$DB_MANY" "$(file_bytes "$first")" "$rows" "kesto10 -q -f DB FILE > /dev/null"
    if have ps_scan.pl; then
        measure "$OUT" "" "$OUT/d.ps_scan.gff" ps_scan.pl -r -o gff -d "$db" "$first"
        local p_rows=failed
        ran && p_rows=$(lines_of "$OUT/d.ps_scan.gff")
        record "$DB_WORK" "$DB_PEER" "$(file_bytes "$first")" "$p_rows" "ps_scan.pl -r -o gff -d DB FILE > OUT"
        check "$DB_WORK" "batch rows" "$rows" "ps_scan.pl hits" "$p_rows"
    else
        note "ps_scan.pl is not installed (apt-get install pftools); its row is left out"
    fi
    measure "$OUT" "" /dev/null "$KESTO10" -q -f "$one" "$proteome"
    record "$DB_WHOLE" "$DB_ONE" "$(file_bytes "$proteome")" - "kesto10 -q -f DB_1 PROTEOME.gz > /dev/null"
    measure "$OUT" "" /dev/null "$KESTO10" -q -f "$db" "$proteome"
    record "$DB_WHOLE" "$DB_MANY" "$(file_bytes "$proteome")" - "kesto10 -q -f DB PROTEOME.gz > /dev/null"
    REPS=$saved_reps NO_HIT_OK=0
}
((REAL)) && runs d && database_workload
((REAL)) && runs p && profile_workload

# Peak memory on a small input, to set beside that on the large one (it must not grow).
SMALL_DIALOGUE_RSS=- SMALL_BATCH_RSS=-
if [[ -n $KESTO10 ]] && ((GENERATED)) && [[ -n $GEN ]] && runs a; then
    small=$OUT/protein_2MB_seed$SEED.fa
    [[ -s $small ]] || "$GEN" protein 2000000 "$SEED" >"$small"
    dir=$(run_folder small_a "$small")
    saved_reps=$REPS REPS=1
    measure "$dir" $'bench\n'"$MOTIF_C2H2"$'\n0\n0\n\n\n' /dev/null "$KESTO10"
    ((STATUS == 0)) && SMALL_DIALOGUE_RSS=$RSS_KB
    NO_HIT_OK=1
    measure "$OUT" "" /dev/null "$KESTO10" -q -p "$MOTIF_C2H2" "$small"
    NO_HIT_OK=0
    ((STATUS == 0)) && SMALL_BATCH_RSS=$RSS_KB
    REPS=$saved_reps
fi
LOAD_END=$(load_average)

# ---------------------------------------------------------------------------------------------
# Report

RESULTS=$OUT/results.tsv
printf 'workload\ttool\tmedian_s\tmin_s\tmax_s\tbytes\tmib_per_s\tpeak_rss_kib\thits\n' >"$RESULTS"

echo
echo "kesto10 end-to-end benchmark, $DATE_START to $(date '+%H:%M')"
echo "machine: $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), $(nproc) cores," \
    "$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
echo "load average (1, 5, 15 min): $LOAD_START at the start, $LOAD_END at the end"
[[ -n $KESTO10 ]] && echo "$("$KESTO10" --version 2>/dev/null) ($(git -C "$ROOT" describe --always \
    --dirty 2>/dev/null || echo "no git")), batch mode with the default threads ($(nproc))"
((HAVE_EMBOSS)) && echo "EMBOSS $(fuzzpro -version 2>&1 | tail -n 1)"
((HAVE_SEQKIT)) && echo "seqkit $(seqkit version 2>/dev/null | awk '{ print $2 }')"
((HAVE_IGZIP)) && echo "$(igzip --version 2>&1 | head -n 1), $(gzip --version | head -n 1)," \
    "compressed with ${COMPRESS[*]}"
for s in "${!SET_LABELS[@]}"; do
    for f in "${SET_PROTEIN[$s]}" "${SET_NUCLEOTIDE[$s]}"; do
        line="input ${SET_LABELS[$s]}: ${f#"$ROOT"/}, $(mib_of "$(file_bytes "$f")") MiB,"
        line+=" $(grep -c '^>' "$f") entries"
        [[ -s $f.gz ]] && line+=", gzip $(mib_of "$(file_bytes "$f.gz")") MiB"
        for letter in j x z; do
            [[ -s $f.${PACK_SUFFIX[$letter]} ]] &&
                line+=", ${PACK_NAME[$letter]} $(mib_of "$(file_bytes "$f.${PACK_SUFFIX[$letter]}")") MiB"
        done
        echo "$line"
    done
done
echo "runs per tool: $REPS, page cache warm; times are wall-clock seconds"
echo

# Rows are grouped by workload; each begins with its floor (wc -l, or igzip -dc for gzip input, or
# the decompressing command alone).
printf '%-26s %-23s %8s %8s %8s %7s %6s %7s %7s %6s  %s\n' workload tool median min max MiB/s \
    "floor" "dlg x" "batch x" "RSS" hits
floor_med=- d_med=- b_med=- last_work=
x_of() { [[ $1 == - || $2 == - ]] && { echo -; return; }
    awk -v k="$1" -v t="$2" 'BEGIN { printf "%.1f", t / k }'; }
for i in "${!R_WORK[@]}"; do
    med=${R_MED[$i]} tool=${R_TOOL[$i]}
    is_floor=0
    if [[ ${R_WORK[$i]} != "$last_work" ]]; then
        last_work=${R_WORK[$i]} floor_med=$med d_med=- b_med=- is_floor=1
        for j in "${!R_WORK[@]}"; do # kesto10's rows of this workload
            [[ ${R_WORK[$j]} == "$last_work" ]] || continue
            [[ ${R_TOOL[$j]} == "$DIALOGUE" ]] && d_med=${R_MED[$j]}
            [[ ${R_TOOL[$j]} == "$BATCH" ]] && b_med=${R_MED[$j]}
        done
    fi
    rate=- vs_floor=- d_x=- b_x=- rss=-
    if [[ $med != - ]]; then
        rate=$(awk -v b="${R_BYTES[$i]}" -v t="$med" 'BEGIN { printf "%.0f", b / 1048576 / t }')
        [[ $floor_med != - ]] &&
            vs_floor=$(awk -v w="$floor_med" -v t="$med" 'BEGIN { printf "%.2f", w / t }')
        if ((!is_floor)) && [[ $tool != "$DIALOGUE" && $tool != "$BATCH" ]]; then
            d_x=$(x_of "$d_med" "$med") b_x=$(x_of "$b_med" "$med")
        fi
    fi
    [[ ${R_RSS[$i]} != - ]] && rss=$(awk -v k="${R_RSS[$i]}" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '%-26s %-23s %8s %8s %8s %7s %6s %7s %7s %6s  %s\n' "${R_WORK[$i]}" "$tool" "$med" \
        "${R_MIN[$i]}" "${R_MAX[$i]}" "$rate" "$vs_floor" "$d_x" "$b_x" "$rss" "${R_HITS[$i]}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${R_WORK[$i]}" "$tool" "$med" "${R_MIN[$i]}" \
        "${R_MAX[$i]}" "${R_BYTES[$i]}" "$rate" "${R_RSS[$i]}" "${R_HITS[$i]}" >>"$RESULTS"
done
echo
echo "dialogue, batch: kesto10; MiB/s of the FASTA (uncompressed for gzip input); floor: the"
echo "floor's time over the tool's (wc -l, for gzip input igzip -dc, for bzip2, xz and zstd input"
echo "bzcat, xzcat and zstdcat); dlg x, batch x: the peer's"
echo "time over kesto10's dialogue or batch mode; RSS: peak resident MiB, all threads."

# Targets: kesto10 against the peers and the reading floor, and its memory.
row_of() { # row_of WORKLOAD TOOL FIELD(MED or RSS)
    local i
    for i in "${!R_WORK[@]}"; do
        [[ ${R_WORK[$i]} == "$1" && ${R_TOOL[$i]} == "$2" ]] || continue
        if [[ $3 == RSS ]]; then echo "${R_RSS[$i]}"; else echo "${R_MED[$i]}"; fi
        return
    done
    echo -
}
ratio() { [[ $1 == - || $2 == - ]] && { echo -; return; }
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
# target DESCRIPTION VALUE at-least|at-most LIMIT: one PASS/MISS line with the margin, the
# value's distance from the limit, in the limit's units and as a share of the limit.
PASSES=0 MISSES=0
target() {
    local sign='>='
    [[ $3 == at-most ]] && sign='<='
    [[ $2 == - ]] && { printf '  %-58s %8s  (%s %s): not measured\n' "$1" - "$sign" "$4"; return; }
    local verdict
    verdict=$(awk -v v="$2" -v how="$3" -v m="$4" 'BEGIN {
        d = (how == "at-least") ? v - m : m - v
        printf "%s by %+.2f (%+.0f%%)", (d >= 0) ? "PASS" : "MISS", d, 100 * d / m }')
    [[ $verdict == PASS* ]] && PASSES=$((PASSES + 1)) || MISSES=$((MISSES + 1))
    awk -v d="$1" -v v="$2" -v sign="$sign" -v m="$4" -v verdict="$verdict" \
        'BEGIN { printf "  %-58s %8.2f  (%s %s): %s\n", d, v, sign, m, verdict }'
}
if [[ -n $KESTO10 ]]; then
    echo
    echo "targets (ratios of median times; margin: the value's distance from the target):"
    for s in "${!SET_LABELS[@]}"; do
        l=${SET_LABELS[$s]}
        a="a $l C2H2" b="b $l N-glyc" c="c $l C2H2 6fr" g="g $l C2H2 gzip"
        for mode in "$DIALOGUE" "$BATCH"; do
            # The batch mode reads a plain file on every thread: at least 0.8 of the floor's speed.
            floor=0.6; [[ $mode == "$BATCH" ]] && floor=0.8
            runs a && target "$a, $mode: speed of wc -l's" \
                "$(ratio "$(row_of "$a" "wc -l" MED)" "$(row_of "$a" "$mode" MED)")" at-least "$floor"
            runs b && ((HAVE_EMBOSS)) && target "$b, $mode: times fuzzpro" \
                "$(ratio "$(row_of "$b" fuzzpro MED)" "$(row_of "$b" "$mode" MED)")" at-least 15
            runs c && ((HAVE_EMBOSS)) && target "$c, $mode: times fuzztran -frame 6" \
                "$(ratio "$(row_of "$c" "fuzztran -frame 6" MED)" "$(row_of "$c" "$mode" MED)")" \
                at-least 25
        done
        runs g && ((HAVE_IGZIP)) && target "$g, batch: speed of igzip -dc's" \
            "$(ratio "$(row_of "$g" "igzip -dc" MED)" "$(row_of "$g" "$BATCH" MED)")" at-least 0.9
        for letter in j x z; do
            p="$letter $l C2H2 ${PACK_NAME[$letter]}" cat=${PACK_CAT[$letter]}
            runs $letter && target "$p, batch: speed of $cat's" \
                "$(ratio "$(row_of "$p" "$cat" MED)" "$(row_of "$p" "$BATCH" MED)")" at-least 0.9
        done
        k="k $l blocks"
        if runs k; then
            target "$k, batch: bgzf's speed of the plain file's" \
                "$(ratio "$(row_of "$k" "batch, plain" MED)" "$(row_of "$k" "batch, bgzf" MED)")" at-least 0.7
            target "$k, batch: bgzf's speed of bgzip -dc -@ 8's" \
                "$(ratio "$(row_of "$k" "bgzf: bgzip -dc -@ 8" MED)" "$(row_of "$k" "batch, bgzf" MED)")" at-least 1
            target "$k, batch: xz-blocks' speed of xz -dc -T0's" \
                "$(ratio "$(row_of "$k" "xz-blocks: xz -dc -T0" MED)" "$(row_of "$k" "batch, xz-blocks" MED)")" at-least 0.9
            target "$k, batch: pzstd's speed, times zstd -dc's" \
                "$(ratio "$(row_of "$k" "pzstd: zstd -dc" MED)" "$(row_of "$k" "batch, pzstd" MED)")" at-least 3
            target "$k, batch: pigz's speed of igzip -dc's" \
                "$(ratio "$(row_of "$k" "pigz: igzip -dc" MED)" "$(row_of "$k" "batch, pigz" MED)")" at-least 0.95
            for form in "${BLOCK_FORMS[@]}"; do
                rss=$(row_of "$k" "batch, $form" RSS)
                [[ $rss != - ]] && rss=$(awk -v k="$rss" 'BEGIN { printf "%.4f", k / 1024 }')
                target "$k, batch, $form: peak RSS MiB" "$rss" at-most 64
            done
        fi
        q="q $l FASTQ reads"
        runs q && target "$q, batch: speed on the same reads in FASTA" \
            "$(ratio "$(row_of "$q" "$FASTA_READS" MED)" "$(row_of "$q" "$BATCH" MED)")" at-least 0.8
        ll="l $l long motifs"
        runs l && target "$ll, batch: 100-base motif's speed of the 40-base one's" \
            "$(ratio "$(row_of "$ll" "$LONG_40" MED)" "$(row_of "$ll" "$LONG_100" MED)")" at-least 0.5
    done
    if runs m; then
        target "$MANY_KMERS, batch: time over one 12-mer's" \
            "$(ratio "$(row_of "$MANY_KMERS" "$BATCH" MED)" "$(row_of "$MANY_KMERS" "$ONE_KMER" MED)")" at-most 3
        ((HAVE_SEQKIT)) && target "$MANY_KMERS, batch: times seqkit locate -F" \
            "$(ratio "$(row_of "$MANY_KMERS" "seqkit locate -F" MED)" "$(row_of "$MANY_KMERS" "$BATCH" MED)")" at-least 10
        ((HAVE_SEQKIT)) && target "$MANY_PRIMERS, batch: times seqkit locate -m 2" \
            "$(ratio "$(row_of "$MANY_PRIMERS" "seqkit locate -m 2" MED)" "$(row_of "$MANY_PRIMERS" "$BATCH" MED)")" \
            at-least 20
        for w in "$MANY_KMERS" "$MANY_PRIMERS"; do
            rss=$(row_of "$w" "$BATCH" RSS)
            [[ $rss != - ]] && rss=$(awk -v k="$rss" 'BEGIN { printf "%.4f", k / 1024 }')
            target "$w, batch: peak RSS MiB" "$rss" at-most 64
        done
        # Wall seconds, as every row: on a loaded machine the compile's one core is shared too.
        target "$MANY_GUIDES, batch: seconds, compile alone" "$(row_of "$MANY_GUIDES" "$GUIDES_COMPILE" MED)" at-most 2
        target "$MANY_GUIDES, batch: seconds" "$(row_of "$MANY_GUIDES" "$GUIDES_RUN" MED)" at-most 60
        rss=$(row_of "$MANY_GUIDES" "$GUIDES_RUN" RSS)
        [[ $rss != - ]] && rss=$(awk -v k="$rss" 'BEGIN { printf "%.4f", k / 1024 }')
        target "$MANY_GUIDES, batch: peak RSS MiB" "$rss" at-most 256
    fi
    if runs e; then
        target "$EDIT_PRIMERS, batch: time over -m 2's" \
            "$(ratio "$(row_of "$EDIT_PRIMERS" "$BATCH" MED)" "$(row_of "$EDIT_PRIMERS" "$EDIT_MISMATCH" MED)")" at-most 3
        ((HAVE_EDLIB)) && target "$EDIT_PRIMERS, batch: times edlib" \
            "$(ratio "$(row_of "$EDIT_PRIMERS" "$EDLIB" MED)" "$(row_of "$EDIT_PRIMERS" "$BATCH" MED)")" at-least 50
        ((HAVE_EDLIB)) && target "$EDIT_ONE, batch: times edlib" \
            "$(ratio "$(row_of "$EDIT_ONE" "$EDLIB" MED)" "$(row_of "$EDIT_ONE" "$BATCH" MED)")" at-least 3
        # Flat memory: the edit search's peak at most a tenth over the mismatch search's.
        target "$EDIT_PRIMERS, batch: peak RSS over -m 2's" \
            "$(ratio "$(row_of "$EDIT_PRIMERS" "$BATCH" RSS)" "$(row_of "$EDIT_PRIMERS" "$EDIT_MISMATCH" RSS)")" at-most 1.1
    fi
    if runs d && ((REAL)); then
        target "$DB_WORK: times ps_scan.pl -r" \
            "$(ratio "$(row_of "$DB_WORK" "$DB_PEER" MED)" "$(row_of "$DB_WORK" "$DB_MANY" MED)")" at-least 200
        target "$DB_WHOLE: time over one pattern's" \
            "$(ratio "$(row_of "$DB_WHOLE" "$DB_MANY" MED)" "$(row_of "$DB_WHOLE" "$DB_ONE" MED)")" at-most 20
        db_rss=$(row_of "$DB_WHOLE" "$DB_MANY" RSS)
        [[ $db_rss != - ]] && db_rss=$(awk -v k="$db_rss" 'BEGIN { printf "%.4f", k / 1024 }')
        target "$DB_WHOLE: peak RSS MiB, 1000 patterns" "$db_rss" at-most 64
    fi
    if runs p && ((REAL)); then
        target "$PF_WORK: -j 1 times pfsearchV3 -t 1" \
            "$(ratio "$(row_of "$PF_WORK" "$PF_SEARCH" MED)" "$(row_of "$PF_WORK" "$PF_ONE" MED)")" at-least 20
        target "$PF_SCAN: times ps_scan.pl -m" \
            "$(ratio "$(row_of "$PF_SCAN" "$PF_PEER" MED)" "$(row_of "$PF_SCAN" "$PF_THREADS" MED)")" at-least 300
        pf_rss=$(row_of "$PF_WORK" "$PF_ONE" RSS)
        [[ $pf_rss != - ]] && pf_rss=$(awk -v k="$pf_rss" 'BEGIN { printf "%.4f", k / 1024 }')
        target "$PF_WORK: peak RSS MiB" "$pf_rss" at-most 64
    fi
    for t in "${THREAD_LABELS[@]}"; do
        target "$t: -j 2 times -j 1" \
            "$(ratio "$(row_of "$t" "$ONE_THREAD" MED)" "$(row_of "$t" "$TWO_THREADS" MED)")" at-least 1.8
    done
    # Not targets: what the machine's two cores give two separate runs, the bound on the above.
    for t in "${THREAD_LABELS[@]}"; do
        one=$(row_of "$t" "$ONE_THREAD" MED) both=$(row_of "$t" "$SIDE_BY_SIDE" MED)
        [[ $one == - || $both == - ]] && continue
        awk -v d="$t: two -j 1 at once, times one" -v a="$one" -v b="$both" \
            'BEGIN { printf "  %-58s %8.2f  (no target)\n", d, 2 * a / b }'
    done
    # The largest peak of each mode over every workload.
    for mode in "$DIALOGUE" "$BATCH" "$TWO_THREADS"; do
        max_rss=0 max_work=
        for i in "${!R_WORK[@]}"; do
            [[ ${R_TOOL[$i]} == "$mode" && ${R_RSS[$i]} != - ]] && ((R_RSS[i] > max_rss)) &&
                max_rss=${R_RSS[$i]} max_work=${R_WORK[$i]}
        done
        limit=4; [[ $mode != "$DIALOGUE" ]] && limit=16
        ((max_rss > 0)) && target "$mode: peak RSS MiB, largest ($max_work)" \
            "$(awk -v k="$max_rss" 'BEGIN { printf "%.4f", k / 1024 }')" at-most "$limit"
    done
    # Flat in the input's size: a 2 MB input against the protein file of workload a.
    a="a generated C2H2"
    for mode in "$DIALOGUE" "$BATCH"; do
        small=$SMALL_DIALOGUE_RSS; [[ $mode == "$BATCH" ]] && small=$SMALL_BATCH_RSS
        big=$(row_of "$a" "$mode" RSS)
        [[ $small != - && $big != - ]] && target \
            "$(awk -v s="$small" -v b="$big" -v p="$PROTEIN_MB" -v m="$mode" 'BEGIN { printf \
                "%s: RSS MiB 2 MB %.2f, %d MiB %.2f, growth", m, s / 1024, p, b / 1024 }')" \
            "$(awk -v s="$small" -v b="$big" 'BEGIN { printf "%.4f", (b - s) / 1024 }')" at-most 1
    done
    echo "  $PASSES met, $MISSES missed"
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
