// The kinds of input named when an input is not FASTA, by their signatures. Entry operations:
// notFastaReason, notFastaNeedsMore.
#include "io/input_format.h"

namespace kesto {

namespace {

struct Signature {
    std::string_view bytes;  // what the input begins with
    const char* what;
};

// A BAM file is BGZF (gzip) compressed: its signature is that of the inflated bytes, which are all
// the reader sees.
constexpr Signature SIGNATURES[] = {
    {std::string_view("PK\3\4", 4), "a zip archive"},
    {std::string_view("BAM\1", 4), "a BAM file"},
    {"LOCUS", "a GenBank flat file"},
    {"ID   ", "an EMBL flat file"},
};

constexpr const char* READ_KINDS = "FASTA or FASTQ";

constexpr bool signaturesFit() {
    for (const Signature& signature : SIGNATURES) {
        if (signature.bytes.size() > FORMAT_SIGNATURE_BYTES) return false;
    }
    return true;
}
static_assert(signaturesFit(), "FORMAT_SIGNATURE_BYTES must hold every signature");

}  // namespace

bool notFastaNeedsMore(std::string_view start) {
    for (const Signature& signature : SIGNATURES) {
        if (start.size() < signature.bytes.size() && signature.bytes.starts_with(start)) return true;
    }
    return false;
}

std::string notFastaReason(std::string_view start) {
    for (const Signature& signature : SIGNATURES) {
        if (start.starts_with(signature.bytes)) return std::string(signature.what) + "; kesto10 reads " + READ_KINDS;
    }
    return "neither FASTA nor FASTQ";
}

}  // namespace kesto
