# Thin wrapper over CMake. `make run` builds the program alone and runs it on the example data in
# examples/, `make test` builds and runs every test, `make install PREFIX=...` installs the program
# and its man page.
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test install test-sanitize test-plain test-forms bench micro-bench memory-check fuzz fuzz-smoke package clean

all: build

# Configured once .ci/install-deps has run: a test whose tool or data is missing then fails.
$(BUILD)/CMakeCache.txt:
	bash .ci/install-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTO10_DEPS_INSTALLED=ON

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target kesto10
	cd examples && ../$(BUILD)/kesto10

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# `make install PREFIX=DIR` (default /usr/local): builds the program and its man page (not the tests)
# and installs DIR/bin/kesto10, DIR/share/man/man1/kesto10.1, the documents in DIR/share/doc/kesto10
# and the Snakemake workflow in DIR/share/kesto10/workflow. DESTDIR is honoured.
PREFIX ?= /usr/local
install: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target installed-files
	cmake --install $(BUILD) --prefix $(PREFIX)

$(SAN_BUILD)/CMakeCache.txt:
	bash .ci/install-deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKESTO10_SANITIZE=ON -DKESTO10_DEPS_INSTALLED=ON

test-sanitize: $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# `make test-plain`: the tests against a build whose hot loops go one byte at a time (no SSE2).
PLAIN_BUILD ?= build-plain
test-plain:
	bash .ci/install-deps
	[ -f $(PLAIN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(PLAIN_BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTO10_PLAIN=ON -DKESTO10_DEPS_INSTALLED=ON
	cmake --build $(PLAIN_BUILD) -j $(JOBS)
	cd $(PLAIN_BUILD) && ctest --output-on-failure -j $(JOBS)

# `make test-forms`: the tests of $(BUILD) once per vector form below the processor's widest, chosen
# with KESTO10_VECTORS (`make test` runs the widest; `make test-plain` the byte-at-a-time loops).
FORMS = $(shell grep -qw avx2 /proc/cpuinfo 2>/dev/null && echo "sse2 ssse3" || echo sse2)
test-forms: build
	@echo "vector forms tested here besides the widest: $(FORMS)"
	for form in $(FORMS); do (cd $(BUILD) && KESTO10_VECTORS=$$form ctest --output-on-failure -j $(JOBS)) || exit 1; done

# `make package`: the Debian package, kesto10_<version>_<arch>.deb, left in $(PACKAGE_BUILD): a release
# build without the tests, compiled with Debian's build flags (hardening included), packed by CPack.
PACKAGE_BUILD ?= build-package
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package:
	KESTO10_NEED_PACKAGE=1 bash .ci/install-deps
	[ -f $(PACKAGE_BUILD)/CMakeCache.txt ] || cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKESTO10_TESTS=OFF "-DCMAKE_CXX_FLAGS=$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(PLAIN_BUILD) $(PACKAGE_BUILD)

# `make bench`: builds in $(BENCH_BUILD) with the benchmarks and runs the end-to-end comparison
# with the field's tools, bench/compare.sh: the dialogue and the batch mode on generated input and
# on input derived from ../shared/data/, of the sizes below (in MiB), and on both protein files
# gzipped; e.g. `make bench BENCH_PROTEIN_MB=1024 BENCH_NUCLEOTIDE_MB=300`. BENCH_ARGS passes more
# options to the script (--generated-only, --workloads ab, ...).
BENCH_BUILD ?= build-bench
BENCH_PROTEIN_MB ?= 256
BENCH_NUCLEOTIDE_MB ?= 64
BENCH_REPS ?= 3
BENCH_ARGS ?=

$(BENCH_BUILD)/CMakeCache.txt:
	KESTO10_NEED_BENCH=1 bash .ci/install-deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTO10_BENCH=ON -DKESTO10_TESTS=OFF

bench: $(BENCH_BUILD)/CMakeCache.txt
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/micro_bench
	bench/compare.sh --kesto10 $(BENCH_BUILD)/kesto10 --gen $(BENCH_BUILD)/bench/gen_fasta \
	  --protein-mb $(BENCH_PROTEIN_MB) --nucleotide-mb $(BENCH_NUCLEOTIDE_MB) \
	  --reps $(BENCH_REPS) $(BENCH_ARGS)

# `make fuzz`: the libFuzzer targets of fuzz/, built with clang (installed when missing) in
# $(FUZZ_BUILD). `make fuzz-smoke` runs each in turn for FUZZ_SECONDS and fails on any finding; the
# inputs that found something are saved in fuzz/artifacts/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz:
	KESTO10_NEED_CLANG=1 bash .ci/install-deps
	[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-smoke: fuzz
	bash fuzz/smoke.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# `make memory-check`: peak resident memory on a 2 MB and a 2 GB generated input, both modes of the
# dialogue and of the batch mode, and of the batch mode on an entry of 250 million bases, on a
# residue line of 100 MB, on a PROSITE range of 400 forms over 10 KB of poly-A, on 5 million entries
# without residues read ahead (-j 3) and on runs of millions of hits.
memory-check: $(BENCH_BUILD)/CMakeCache.txt
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/memory_check.sh --kesto10 $(BENCH_BUILD)/kesto10 --gen $(BENCH_BUILD)/bench/gen_fasta

# `make micro-bench`: the Google Benchmark micro-benchmarks of the reader and the scans.
micro-bench: $(BENCH_BUILD)/CMakeCache.txt
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target micro_bench
	$(BENCH_BUILD)/bench/micro_bench
