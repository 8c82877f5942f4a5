# make test: installs what is missing, builds the three configurations and runs every test.
# make demo: installs what is missing, builds the native configuration and runs cdar demo.
BUILD := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps native asan win32 demo test test-native test-asan test-win32 clean

all: native

deps:
	@scripts/install-deps.sh

native: deps
	cmake -S . -B $(BUILD)/native $(CMAKE_FLAGS)
	cmake --build $(BUILD)/native -j $(JOBS)

asan: deps
	cmake -S . -B $(BUILD)/asan $(CMAKE_FLAGS) -DCDAR_SANITIZE=ON -DCDAR_BENCH=OFF
	cmake --build $(BUILD)/asan -j $(JOBS)

win32: deps
	cmake -S . -B $(BUILD)/win32 $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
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

test: test-native test-asan test-win32

clean:
	rm -rf $(BUILD)
