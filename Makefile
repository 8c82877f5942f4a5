# make demo: installs what is missing, builds the native configuration and runs cdar demo.
# make test: installs what is missing, builds every configuration and runs every test, the
#            fuzz targets for a bounded time and the memory checks.
# make bench: builds the native configuration and runs every benchmark, the side-by-side
#             comparison with cd-paranoia and that of the FLAC output with the flac tool.
BUILD := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 30
VALGRIND := valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The sanitizer build checks without optimizing, and the Windows build carries no debug
# information: both build faster, which keeps a whole run of make test short.
ASAN_FLAGS := -DCMAKE_BUILD_TYPE=Debug
WIN32_FLAGS := -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
# Each benchmark runs five times, interleaved with the others; the ratios come from the medians.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true

.PHONY: all deps native asan win32 demo fuzz memcheck test test-native test-asan test-win32 \
  bench clean

all: native

deps:
	@scripts/install-deps.sh

native: deps
	cmake -S . -B $(BUILD)/native $(CMAKE_FLAGS)
	cmake --build $(BUILD)/native -j $(JOBS)

asan: deps
	cmake -S . -B $(BUILD)/asan $(ASAN_FLAGS) -DCDAR_SANITIZE=ON -DCDAR_BENCH=OFF
	cmake --build $(BUILD)/asan -j $(JOBS)

win32: deps
	cmake -S . -B $(BUILD)/win32 $(WIN32_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCDAR_BENCH=OFF
	cmake --build $(BUILD)/win32 -j $(JOBS)
	cmake --install $(BUILD)/win32 --prefix $(BUILD)/win32/package >/dev/null

demo: native
	$(BUILD)/native/tools/cdar/cdar demo

test-native: native
	ctest --test-dir $(BUILD)/native --output-on-failure -j $(JOBS)

test-asan: asan
	ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS)

test-win32: win32
	ctest --test-dir $(BUILD)/win32 --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS, all at once.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DCDAR_FUZZ=ON -DCDAR_BENCH=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	scripts/run-fuzzers.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# The whole-sequence tests and a host of the shared library under valgrind: no leak, no
# invalid access.
memcheck: native
	$(VALGRIND) $(BUILD)/native/tests/sequence_test
	$(VALGRIND) $(BUILD)/native/tests/stress_test
	$(VALGRIND) $(BUILD)/native/tests/c_host

test: test-native test-asan test-win32 fuzz memcheck

bench: native
	for b in $(BUILD)/native/bench/*_bench; do $$b $(BENCH_FLAGS) || exit 1; done
	bench/compare
	bench/flac_compare

clean:
	rm -rf $(BUILD)
