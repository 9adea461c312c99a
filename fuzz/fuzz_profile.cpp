// Fuzz target: arbitrary bytes through the profile reader (MA lines) and the profile scan.
//
// The input's lines up to one that is ">" alone are the MA lines of a profile; each line after it
// is a protein. Checked for every input:
//  - a refusal is one safe line "line N: ...", N within the MA lines;
//  - a profile read scans each protein (of at most 400 residues, the profile at most 100 match
//    positions) with the same hits whether the first pass runs or not, the hits in order, within
//    the protein, at the level asked or above;
//  - the first pass, in each vector form the processor has, never bounds below the best score of
//    the plain reference (tests/profile_reference.h), but where 16 bits cannot hold it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "motif/profile_model.h"
#include "motif/profile_scan.h"
#include "motif/profile_stripes.h"
#include "profile_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<kesto::ProfileLine> lines;
    std::vector<std::string_view> proteins;
    bool inProteins = false;
    std::size_t number = 0;
    for (std::string_view line : kesto::fuzzing::linesOf(bytes)) {
        ++number;
        if (inProteins) {
            proteins.push_back(line);
        } else if (line == ">") {
            inProteins = true;
        } else {
            lines.push_back(kesto::ProfileLine{std::string(line), number});
        }
    }
    kesto::Profile profile;
    std::string error;
    if (!kesto::readProfile(lines, profile, error)) {
        FUZZ_CHECK(kesto::fuzzing::isSafeLine(error) && error.starts_with("line "), error);
        const std::size_t line = std::stoul(error.substr(5));
        FUZZ_CHECK(line >= 1 && line <= std::max<std::size_t>(number, 1), error);
        return 0;
    }
    if (profile.length() > 100) return 0;
    const int level = size > 0 ? static_cast<int>(data[0] % 4) - 2 : 0;
    kesto::CompiledProfile compiled;
    kesto::compileProfile(profile, compiled, level);
    std::vector<kesto::ProfileHit> fast, exact;
    std::vector<std::int16_t> work;
    for (std::string_view protein : proteins) {
        if (protein.size() > 400) continue;
        kesto::scanProfile(compiled, protein, level, fast);
        kesto::scanProfileExactly(compiled, protein, level, exact);
        FUZZ_CHECK(fast == exact, std::string(protein));
        for (std::size_t h = 0; h < exact.size(); ++h) {
            const kesto::ProfileHit& hit = exact[h];
            FUZZ_CHECK(hit.start < hit.end && hit.end <= protein.size() && hit.level >= level, std::to_string(hit.start));
            FUZZ_CHECK(h == 0 || exact[h - 1].start <= hit.start, std::to_string(hit.start));
        }
        const std::vector<bool> none(protein.size(), false);
        const std::int64_t best = kesto::reference::bestAlignment(profile, protein, none, 1, profile.length()).score;
        std::vector<std::uint8_t> columns;
        for (char c : protein) columns.push_back(compiled.letterIndex[static_cast<unsigned char>(c)]);
        const std::int64_t least = std::min<std::int64_t>(best, 32767);
        FUZZ_CHECK(kesto::profileBoundIn(kesto::VectorForm::Sse2, compiled.narrow, columns.data(), columns.size(), work) >= least,
                   std::to_string(best));
#if defined(KESTO10_AVX2)
        if (kesto::hasVectorForm(kesto::VectorForm::Avx2)) {
            FUZZ_CHECK(kesto::profileBoundIn(kesto::VectorForm::Avx2, compiled.wide, columns.data(), columns.size(), work) >= least,
                       std::to_string(best));
        }
#endif
    }
    return 0;
}
