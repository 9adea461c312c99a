// What an input is when it is not FASTA: told from the first bytes where its first header should
// have stood, so that the error names what the file is (a zip archive, a BAM file, a GenBank or EMBL
// flat file) rather than only what it is not. This is the one place that tells those kinds apart;
// a new kind of input the program reads, or a new kind it names, is a row of its table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kesto {

// The most bytes notFastaReason looks at.
inline constexpr std::size_t FORMAT_SIGNATURE_BYTES = 8;

// Why an input whose (decompressed) bytes from the first that is neither a header nor an empty line
// on are `start` is not read: "a BAM file; kesto10 reads FASTA or FASTQ" and the like for the kinds
// known, else "neither FASTA nor FASTQ".
std::string notFastaReason(std::string_view start);

// Whether more bytes behind `start` could change what notFastaReason says: it is a proper start of
// a signature. An input that stalls is then waited for, and only then.
bool notFastaNeedsMore(std::string_view start);

}  // namespace kesto
