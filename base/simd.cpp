// The choice of the vector form. Entry operations: vectorForm, chooseVectorForm, vectorFormName.
#include "base/simd.h"

#include <cstdlib>
#include <cstring>

namespace kesto {

namespace {

// Indexed by VectorForm's values, so the order must follow the enum; chooseVectorForm turns an
// index back into a form.
constexpr const char* FORM_NAMES[] = {"sse2", "ssse3", "avx2"};

VectorForm processorBest() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
#if defined(KESTO10_AVX2)
    // Widest first, as the first form supported is returned.
    if (__builtin_cpu_supports("avx2")) return VectorForm::Avx2;
#endif
    if (__builtin_cpu_supports("ssse3")) return VectorForm::Ssse3;
#endif
    return VectorForm::Sse2;
}

}  // namespace

VectorForm chooseVectorForm(VectorForm best, const char* requested) {
    if (requested == nullptr) return best;
    for (int form = 0; form < 3; ++form) {
        if (std::strcmp(requested, FORM_NAMES[form]) == 0) {
            // The cap can lower the form but not raise it: with best Ssse3 (1), "sse2" (0) gives
            // Sse2, while "avx2" (2) gives Ssse3.
            return form < static_cast<int>(best) ? static_cast<VectorForm>(form) : best;
        }
    }
    return best;
}

VectorForm vectorForm() {
    static const VectorForm form = chooseVectorForm(processorBest(), std::getenv("KESTO10_VECTORS"));
    return form;
}

const char* vectorFormName(VectorForm form) { return FORM_NAMES[static_cast<int>(form)]; }

}  // namespace kesto
