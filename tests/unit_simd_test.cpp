// The choice of the vector form: the processor's widest, capped by KESTO10_VECTORS.
#include <gtest/gtest.h>

#include "base/simd.h"

namespace kesto {
namespace {

// A request can only lower the form: Avx2 with "ssse3" gives Ssse3, while Ssse3 with "avx2" stays
// Ssse3.
TEST(VectorForm, TheRequestCapsTheProcessorsWidest) {
    struct Case {
        VectorForm processor;
        // Null means no request; like the unrecognised "AVX", it leaves the processor's form in
        // place.
        const char* requested;
        VectorForm chosen;
    };
    const Case cases[] = {
        {VectorForm::Avx2, nullptr, VectorForm::Avx2},   {VectorForm::Avx2, "sse2", VectorForm::Sse2},
        {VectorForm::Avx2, "ssse3", VectorForm::Ssse3},  {VectorForm::Ssse3, "avx2", VectorForm::Ssse3},
        {VectorForm::Sse2, "ssse3", VectorForm::Sse2},   {VectorForm::Avx2, "AVX", VectorForm::Avx2},
        {VectorForm::Avx2, "", VectorForm::Avx2},
    };
    for (const Case& c : cases) {
        // Several rows share a processor form, so the request is printed to tell which one failed.
        EXPECT_EQ(chooseVectorForm(c.processor, c.requested), c.chosen) << (c.requested ? c.requested : "(unset)");
    }
}

}  // namespace
}  // namespace kesto
