#!/usr/bin/python3
"""edlib_primers.py: edlib's search of primers in a genome, each primer and its reverse complement,
the peer of kesto10's edit search (-s -e K) in bench/compare.sh (workload e).

    /usr/bin/python3 bench/edlib_primers.py K GENOME.fa PRIMERS.fa

edlib.align(mode="HW", task="locations", k=K) per primer and strand, one thread. Prints the number
of (primer, strand) pairs with a location within K edits."""
import sys

import edlib

COMPLEMENT = str.maketrans("ACGTacgt", "TGCAtgca")


def read_fasta(path):
    entries, name, parts = [], None, []
    with open(path) as handle:
        for line in handle:
            line = line.strip()
            if line.startswith(">"):
                if name is not None:
                    entries.append((name, "".join(parts)))
                name, parts = line[1:], []
            elif line:
                parts.append(line)
    if name is not None:
        entries.append((name, "".join(parts)))
    return entries


def main():
    k = int(sys.argv[1])
    genome = "".join(seq for _, seq in read_fasta(sys.argv[2])).upper()
    found = 0
    for _, primer in read_fasta(sys.argv[3]):
        primer = primer.upper()
        for query in (primer, primer.translate(COMPLEMENT)[::-1]):
            result = edlib.align(query, genome, mode="HW", task="locations", k=k)
            if result["editDistance"] >= 0:
                found += 1
    print(found)


main()
