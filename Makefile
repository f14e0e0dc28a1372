# Entry points. `make run` and `make test` work on a fresh Debian 12 machine: each installs what is
# missing first.
.PHONY: deps configure build run test test-core bench package clean

PRESET ?= default
BUILD_DIR := build

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j$$(nproc)

run: build
	$(BUILD_DIR)/src/shell/domusfeld

test: build
	ctest --preset $(PRESET) -j$$(nproc)

# The core alone, without Qt or a display.
test-core: deps
	cmake --preset core && cmake --build --preset core -j$$(nproc) && ctest --preset core -j$$(nproc)

# The Debian package: build/domusfeld_<version>_<architecture>.deb.
package: build
	cmake --build --preset $(PRESET) --target package

bench: build
	$(BUILD_DIR)/bench/domus_bench

clean:
	rm -rf build build-core build-asan frontend/dist
