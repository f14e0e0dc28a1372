# Entry points. `make run` and `make test` work on a fresh Debian 12 machine: each installs what is
# missing first.
.PHONY: deps configure build methods run test test-core test-sanitizers test-windows fuzz bench bench-app package clean

PRESET ?= default
BUILD_DIR := build

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j$$(nproc)

# The page's list of methods, written from the method table; commit it with the table line.
methods:
	cmake -DSOURCE=src/app/methods.cpp -DFORMAT=json -DOUT=frontend/src/methods.json -P tools/method_names.cmake

run: build
	$(BUILD_DIR)/src/shell/domusfeld

test: build
	ctest --preset $(PRESET) -j$$(nproc)
	$(MAKE) test-sanitizers
	$(MAKE) test-windows

# The core tests under AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer,
# then a bounded run of the method-table fuzzer (FUZZ_SECONDS long).
FUZZ_SECONDS ?= 120
test-sanitizers: deps
	cmake --preset asan && cmake --build --preset asan -j$$(nproc) && ctest --preset asan -j$$(nproc) -E frontend_unit
	cmake --preset tsan && cmake --build --preset tsan -j$$(nproc) && ctest --preset tsan -j$$(nproc) -E frontend_unit
	cmake --preset fuzz -DDOMUS_FUZZ_SECONDS=$(FUZZ_SECONDS) && cmake --build --preset fuzz -j$$(nproc) && ctest --preset fuzz

# The core and its tests cross-built for Windows (MinGW-w64) and run under wine, suite by suite
# (scripts/test-windows; SUITE_SECONDS is each suite's time limit).
test-windows: deps
	scripts/test-windows

# A longer fuzz run by hand: make fuzz FUZZ_SECONDS=3600
fuzz: deps
	cmake --preset fuzz -DDOMUS_FUZZ_SECONDS=$(FUZZ_SECONDS) && cmake --build --preset fuzz -j$$(nproc) && ctest --preset fuzz

# The core alone, without Qt or a display.
test-core: deps
	cmake --preset core && cmake --build --preset core -j$$(nproc) && ctest --preset core -j$$(nproc)

# The Debian package: build/domusfeld_<version>_<architecture>.deb.
package: build
	cmake --build --preset $(PRESET) --target package

# The ratios measured in pairs inside the process (bench/pairs.h); the other benchmarks' repetitions
# shuffled together, with their medians.
BENCH_ARGS ?=
bench: build
	$(BUILD_DIR)/bench/domus_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
	  --benchmark_report_aggregates_only=true $(BENCH_ARGS)

# The whole program under Xvfb: cold starts to the sign-in form and the memory at it, then sign-in to
# the dashboard, its memory and the bridge's round trip on data seeded at scale 1.
bench-app: build
	cd tests/e2e && DOMUSFELD_EXE=$(CURDIR)/$(BUILD_DIR)/src/shell/domusfeld node bench-startup.mjs

clean:
	rm -rf build build-core build-asan build-tsan build-fuzz build-windows frontend/dist
