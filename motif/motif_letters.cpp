// The letters a motif names (see motif/motif_letters.h), read off its compiled matrix, and the
// regular-expression operators in its text.
#include "motif/motif_letters.h"

#include <cctype>

namespace kesto {

namespace {

constexpr int NAMING_LIMIT = BYTE_VALUES / 2;  // a position allowing fewer bytes names its letters

bool isBase(unsigned char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T' || c == 'U'; }

void addOnce(std::string& list, char c) {
    if (list.find(c) == std::string::npos) list.push_back(c);
}

}  // namespace

MotifLetters lettersOf(const MotifMatrix& matrix) {
    MotifLetters letters;
    for (int k = 0; k < matrix.motifLength; ++k) {
        int allowed = 0;
        for (int byte = 0; byte < BYTE_VALUES; ++byte) allowed += matrix.allows(k, static_cast<unsigned char>(byte));
        if (allowed >= NAMING_LIMIT) continue;
        for (unsigned char upper = 'A'; upper <= 'Z'; ++upper) {
            const unsigned char lower = static_cast<unsigned char>(upper - 'A' + 'a');
            const bool hasUpper = matrix.allows(k, upper);
            const bool hasLower = matrix.allows(k, lower);
            if (!hasUpper && !hasLower) continue;
            letters.upperOnly |= hasUpper && !hasLower;
            letters.lowerOnly |= hasLower && !hasUpper;
            if (upper == 'X') {
                // X stands for an unknown residue in either alphabet: it tells neither.
            } else if (!isNucleotideCode(upper)) {
                addOnce(letters.proteinLetters, static_cast<char>(upper));
            } else if (!isBase(upper)) {
                addOnce(letters.iupacCodes, static_cast<char>(upper));
            }
        }
    }
    return letters;
}

std::string regexHabitsOf(std::string_view text) {
    std::string habits;
    bool inSet = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inSet) {
            inSet = c != ']';
            continue;
        }
        if (c == '[') {
            inSet = true;
        } else if (c == '.' || c == '+' || c == '?' || c == '|') {
            addOnce(habits, c);
        } else if (c == '{') {
            // "{2}" or "{2,4}": a count, as a regular expression writes it.
            std::size_t j = i + 1;
            while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) != 0 || text[j] == ',')) ++j;
            if (j > i + 1 && j < text.size() && text[j] == '}') {
                addOnce(habits, '{');
                addOnce(habits, '}');
            }
        }
    }
    return habits;
}

}  // namespace kesto
