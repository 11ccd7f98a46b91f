# Thin wrapper over CMake: `make demo` and `make test` are all a fresh clone needs.
JOBS ?= 2
RELEASE := build/release
TEST := build/test

FUZZ := build/fuzz
SECONDS ?= 60
FUZZER ?= message_readers_fuzzer

BENCH := build/bench

BENCH_MB ?= 200
BENCH_PAIRS ?= 7
BENCH_P1_MB ?= 20
BENCH_BIG_MB ?= 1000
BENCH_SETS ?= default,osubject,otime,g0,s16000,p1,memory,bigpacket,senders,report
BENCH_INSTR_MB ?= 20

.PHONY: all release test demo fuzz bench bench-run bench-instructions clean

all: release

release:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DVANDRY_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, warnings
# as errors; every unit and end-to-end test through ctest.
test:
	cmake -S . -B $(TEST) -DCMAKE_BUILD_TYPE=Debug -DVANDRY_SANITIZE=ON -DVANDRY_TESTS=ON -DVANDRY_WERROR=ON
	cmake --build $(TEST) -j $(JOBS)
	cd $(TEST) && ctest --output-on-failure -j $(JOBS)

# A libFuzzer target (FUZZER: message_readers_fuzzer, packet_run_fuzzer for
# the whole run, or split_fuzzer for splitting and joining), built with clang,
# run for SECONDS seconds from its corpus in the tree. Inputs up to
# FUZZ_MAX_LEN bytes from the start (no length control), so that messages
# long enough for 99 parts are tried. New inputs go to
# build/fuzz/corpus-FUZZER, findings to build/fuzz/. `make fuzz-merge` then
# adds to the tree's corpus only the new inputs that reach new code edges
# (libFuzzer's -merge=1, without hit counts, which keeps the corpus to a
# few MB), for the replay tests in ctest.
FUZZ_MAX_LEN ?= 65536
FUZZ_CORPUS_message_readers_fuzzer := message/fuzz_corpus
FUZZ_CORPUS_split_fuzzer := split/fuzz_corpus
FUZZ_CORPUS_packet_run_fuzzer := packet/fuzz_corpus
FUZZ_CORPUS = $(FUZZ_CORPUS_$(FUZZER))

.PHONY: fuzz-build fuzz-merge fuzz-coverage

fuzz-build:
	cmake -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDRY_FUZZ=ON -DVANDRY_TESTS=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target $(FUZZER)

fuzz: fuzz-build
	mkdir -p $(FUZZ)/corpus-$(FUZZER)
	$(FUZZ)/$(FUZZER) -len_control=0 -max_len=$(FUZZ_MAX_LEN) -max_total_time=$(SECONDS) \
	  -artifact_prefix=$(FUZZ)/ $(FUZZ)/corpus-$(FUZZER) $(FUZZ_CORPUS)

fuzz-merge: fuzz-build
	$(FUZZ)/$(FUZZER) -merge=1 -use_counters=0 -max_len=$(FUZZ_MAX_LEN) $(FUZZ_CORPUS) $(FUZZ)/corpus-$(FUZZER)

# Line coverage that the corpora in the tree reach: the three targets built
# with clang's source-based coverage, each run once over its corpus, the
# figures per folder of the program's sources (the harnesses and the test
# builders left out). Needs llvm-profdata and llvm-cov (Debian's llvm).
FUZZ_COVERAGE := build/fuzz-coverage
fuzz-coverage:
	cmake -S . -B $(FUZZ_COVERAGE) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDRY_FUZZ=ON -DVANDRY_FUZZ_COVERAGE=ON -DVANDRY_TESTS=OFF
	cmake --build $(FUZZ_COVERAGE) -j $(JOBS) --target message_readers_fuzzer packet_run_fuzzer split_fuzzer
	sh tools/fuzz_coverage.sh $(FUZZ_COVERAGE) $(FUZZ_MAX_LEN)

# Release build with Google Benchmark: the message path, and a whole run
# against copying the same files.
bench:
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DVANDRY_BENCH=ON -DVANDRY_TESTS=OFF
	cmake --build $(BENCH) -j $(JOBS) --target vandry_bench
	$(BENCH)/vandry_bench

# Whole runs against the least work the job needs (durable_concat), on
# realistic inbounds generated once under build/bench-data: the median ratio
# per option set, messages per second and peak memory. A quick look:
#   make bench-run BENCH_MB=20 BENCH_PAIRS=3 BENCH_P1_MB=5 BENCH_BIG_MB=100
bench-run: release
	$(RELEASE)/bench_run -bin $(RELEASE) -data build/bench-data -mb $(BENCH_MB) \
	  -pairs $(BENCH_PAIRS) -p1mb $(BENCH_P1_MB) -bigmb $(BENCH_BIG_MB) -sets $(BENCH_SETS)

# User-space instructions per input byte of whole runs (callgrind, so the
# same on every run), per option set, on a BENCH_INSTR_MB inbound of the
# kind bench-run uses.
bench-instructions: release
	sh bench/instructions.sh $(RELEASE) build/bench-data $(BENCH_INSTR_MB)

demo: release
	sh tools/demo.sh $(RELEASE)

# `make install` puts the release build under PREFIX, staged below DESTDIR
# when that is set (as a packager does), the program stripped; `make
# uninstall` removes what the last install wrote (its list is
# build/release/install_manifest.txt); `make package` makes a Debian package
# of it, build/release/vandry_VERSION_ARCH.deb. MAINTAINER= sets the
# package's Maintainer field ("Name <address>").
PREFIX ?= /usr/local
DESTDIR ?=
MAINTAINER ?=
.PHONY: install uninstall package

install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)" --strip

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(RELEASE)/install_manifest.txt -P tools/uninstall.cmake

package: release
	$(if $(MAINTAINER),cmake -S . -B $(RELEASE) -DVANDRY_MAINTAINER="$(MAINTAINER)" && cmake --build $(RELEASE) -j $(JOBS))
	cd $(RELEASE) && cpack -G DEB

clean:
	rm -rf build
