# The whole set-up on a fresh Debian 12 machine: "make run" and "make test".
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
# cmake runs make below this one: without this, every step prints the directory it
# enters and leaves.
QUIET := -- --no-print-directory

.PHONY: all deps deps-run configure build run check test bench fuzz screenshot install install-built clean

all: build

deps:
	@bash scripts/install-deps

deps-run:
	@bash scripts/install-deps run

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Everything: the program, its warning window, the tests and their helpers.
build: deps configure
	@cmake --build $(BUILD) -j$(JOBS) $(QUIET)

# Only the program and its warning window, with only what they need installed.
run: deps-run configure
	@cmake --build $(BUILD) -j$(JOBS) --target tarnivo tarnivo-warning $(QUIET)
	@bash scripts/run-tarnivo $(BUILD)

# The quick loop: unit, in-process and end-to-end tests of the plain build; T=REGEX runs
# only the tests whose names match.
check: build
	@bash scripts/run-tests $(BUILD) $(if $(T),-R '$(T)')

# The picture of the README: the end-to-end test draws the main window under build/
# (screenshot/tarnivo.png); this copies it into docs/.
screenshot: build
	@cd $(BUILD) && ctest -R '^e2e\.test_screenshot$$' --output-on-failure
	@mkdir -p docs && cp $(BUILD)/screenshot/tarnivo.png docs/tarnivo.png

# The full gate that CI runs: the quick loop, the same suite on a build with the
# sanitizers, and the fuzz smoke runs.
test: check
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIVO_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j$(JOBS) $(QUIET)
	@bash scripts/run-tests $(SAN_BUILD)
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# The fuzz targets of the parsers, built with clang++ apart from the main build.
fuzz: deps
	@cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) $(QUIET)
	@cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j$(JOBS)

# The benchmarks, on a private X server, without and then under mwm: each figure beside
# its goal.
bench: build
	@cmake --build $(BUILD) -j$(JOBS) --target benchmarks $(QUIET)
	@bash scripts/with-xvfb bash bench/run-bench.sh $(BUILD)

# Installs the program (stripped), its warning window, app-defaults file, manual page and
# desktop entry under PREFIX (DESTDIR for staging).
install: build
	@$(MAKE) --no-print-directory install-built

# The install step alone, from a build that is there (the install test runs it).
install-built:
	@cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD) build-*
