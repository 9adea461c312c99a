// What a test does when a tool or a data file it compares with is missing: it fails once the
// project's install step has run (the build was configured by `make`, after .ci/install-deps, which
// installs every one of them) or when $CI is set; otherwise (a build configured by hand) it skips.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#ifndef KESTO10_DEPS_INSTALLED
#define KESTO10_DEPS_INSTALLED 0
#endif

namespace kesto_test {

inline bool missingFails() {
    const char* ci = std::getenv("CI");
    return KESTO10_DEPS_INSTALLED != 0 || (ci != nullptr && *ci != '\0');
}

}  // namespace kesto_test

// Fails or skips the test (see above), with `message` (streamable) saying what is missing.
#define KESTO10_MISSING(message)                                                                       \
    do {                                                                                               \
        if (::kesto_test::missingFails()) FAIL() << message << " (.ci/install-deps installs it)";      \
        GTEST_SKIP() << message;                                                                       \
    } while (0)
