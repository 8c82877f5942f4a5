# make demo: installs what is missing, builds the native configuration and runs cdar demo.
# make test: installs what is missing, checks the formatting, builds every configuration and
#            runs every test, the fuzz targets for a bounded time and the memory checks.
# make bench: builds the native configuration and runs every benchmark, the simulated drive's
#             time for whole-disc rips, the side-by-side comparison with cd-paranoia (and the
#             floors of reading and writing the image) and that of the FLAC output with the
#             flac tool.
# The configurations are the presets of CMakePresets.json; each builds in build/PRESET.
BUILD := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 30
VALGRIND := valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
CLANG_FORMAT ?= clang-format-14
# Each benchmark runs five times, interleaved with the others; the ratios come from the medians.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true

.PHONY: all deps native asan win32 win64 demo fuzz memcheck format format-check test test-native \
  test-asan test-tsan test-win32 test-win64 bench clean

all: native

deps:
	@scripts/install-deps.sh

native asan: deps
	cmake --preset $@ >/dev/null
	cmake --build --preset $@ -j $(JOBS)

# The Windows libraries, each installed into build/PRESET/package as it ships.
win32 win64: deps
	cmake --preset $@ >/dev/null
	cmake --build --preset $@ -j $(JOBS)
	rm -rf $(BUILD)/$@/package
	cmake --install $(BUILD)/$@ --prefix $(BUILD)/$@/package >/dev/null

demo: native
	$(BUILD)/native/tools/cdar/cdar demo

test-native test-asan test-win32 test-win64: test-%: %
	ctest --preset $* -j $(JOBS)

# The tests of many threads on one object under ThreadSanitizer; nothing else is built.
test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target stress_test sequence_test
	TSAN_OPTIONS=halt_on_error=1 $(BUILD)/tsan/tests/stress_test
	TSAN_OPTIONS=halt_on_error=1 $(BUILD)/tsan/tests/sequence_test --gtest_filter='*Busy*:*Turned*'

# Every fuzz target for FUZZ_SECONDS, all at once.
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# The whole-sequence tests, a host of the shared library and a C host reading securely, under
# valgrind: no leak, no invalid access.
memcheck: native
	$(VALGRIND) $(BUILD)/native/tests/sequence_test
	$(VALGRIND) $(BUILD)/native/tests/stress_test
	$(VALGRIND) $(BUILD)/native/tests/c_host
	$(VALGRIND) $(BUILD)/native/tests/c_secure_host

# The C and C++ sources of the tree, formatted as .clang-format says.
FORMATTED = git ls-files -- '*.c' '*.h' '*.cpp'
format-check: deps
	$(FORMATTED) | xargs $(CLANG_FORMAT) --dry-run --Werror
format: deps
	$(FORMATTED) | xargs $(CLANG_FORMAT) -i

test: format-check test-native test-asan test-tsan test-win32 test-win64 fuzz memcheck

bench: native
	for b in $(BUILD)/native/bench/*_bench; do $$b $(BENCH_FLAGS) || exit 1; done
	$(BUILD)/native/bench/drive_time
	$(BUILD)/native/bench/index_search
	bench/compare
	bench/flac_compare

clean:
	rm -rf $(BUILD)
