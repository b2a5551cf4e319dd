# The whole set-up on a fresh Debian 12 machine: "make run" and "make test".
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300

.PHONY: all deps build run test bench fuzz screenshot install clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@bash scripts/run-tarnivo $(BUILD)

# The picture of the README: the end-to-end test draws the main window under build/
# (screenshot/tarnivo.png); this copies it into docs/.
screenshot: build
	@cd $(BUILD) && ctest -R '^e2e\.test_screenshot$$' --output-on-failure
	@mkdir -p docs && cp $(BUILD)/screenshot/tarnivo.png docs/tarnivo.png

test: build
	@bash scripts/run-tests $(BUILD)
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIVO_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j$(JOBS)
	@bash scripts/run-tests $(SAN_BUILD)
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# The fuzz targets of the parsers, built with clang++ apart from the main build.
fuzz: deps
	@cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS)
	@cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j$(JOBS)

# The benchmarks, on a private X server: each prints its ratio against its target.
bench: build
	@cmake --build $(BUILD) -j$(JOBS) --target benchmarks
	@bash scripts/with-xvfb bash bench/run-bench.sh $(BUILD)

# Installs the program, its warning window, app-defaults file, manual page and desktop
# entry under PREFIX (DESTDIR for staging).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-*
