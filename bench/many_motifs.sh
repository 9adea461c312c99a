#!/usr/bin/env bash
# many_motifs.sh: the inputs of the many-motif runs (make bench's workload m, make memory-check),
# made once per seed in a folder: the E. coli genome unpacked, 1000 random 12-mers, 100 primers
# of 20 bases drawn from the genome and 100,000 random 20-mers (a guide library), all as motif
# files (">name" lines), drawn by awk's srand(SEED).
# Prints the four paths, one a line: genome, 12-mers, primers, 20-mers.
#
#   bench/many_motifs.sh FOLDER SEED GENOME.fa.gz
set -euo pipefail
(($# == 3)) || { echo "usage: bench/many_motifs.sh FOLDER SEED GENOME.fa.gz" >&2; exit 2; }
out=$1 seed=$2 gz=$3
[[ -r $gz ]] || { echo "many_motifs.sh: missing $gz" >&2; exit 2; }
mkdir -p "$out"
genome=$out/ecoli_genome.fa kmers=$out/kmers1000_seed$seed.fa primers=$out/primers100_seed$seed.fa
guides=$out/guides100000_seed$seed.fa
if [[ ! -s $genome ]]; then gzip -dc "$gz" >"$genome.tmp" && mv "$genome.tmp" "$genome"; fi
if [[ ! -s $kmers ]]; then
    awk -v SEED="$seed" 'BEGIN { srand(SEED); for (i = 1; i <= 1000; i++) { s = ""
        for (k = 0; k < 12; k++) s = s substr("ACGT", int(rand() * 4) + 1, 1); print ">k" i "\n" s } }' >"$kmers"
fi
if [[ ! -s $primers ]]; then
    # on the genome's bases as one line
    grep -v '^>' "$genome" | tr -d '\n\r' | awk -v SEED="$seed" '{ srand(SEED)
        for (i = 1; i <= 100; i++) { p = int(rand() * (length($0) - 19)) + 1; print ">p" i "\n" toupper(substr($0, p, 20)) } }' \
        >"$primers"
fi
if [[ ! -s $guides ]]; then
    awk -v SEED="$seed" 'BEGIN { srand(SEED + 1); for (i = 1; i <= 100000; i++) { s = ""
        for (k = 0; k < 20; k++) s = s substr("ACGT", int(rand() * 4) + 1, 1); print ">g" i "\n" s } }' >"$guides"
fi
printf '%s\n' "$genome" "$kmers" "$primers" "$guides"
