# Velmora: `make run` builds and starts the application, `make test` runs
# every test, `make gallery` takes the screenshots of every window (under
# <build>/screenshots). All install missing Debian packages first. `make install`
# builds and installs it under PREFIX; `make uninstall` removes what the last
# `make install` of this build folder installed. `make check-sanitize` runs the
# tests in a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# `make check-leaks` the end-to-end ones there with LeakSanitizer;
# `make format-check` tells which files clang-format would change; `make
# bench-smoke` runs each benchmark once at a token size.

BUILD_DIR ?= build
BENCH_DIR ?= build-bench
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all build deps configure run test gallery bench bench-smoke install uninstall clean sanitize-build check-sanitize check-leaks format-check

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "velmora: no graphical session (DISPLAY is not set); start it from an X11 or XWayland desktop session." >&2; \
		exit 1; \
	fi
	$(BUILD_DIR)/src/app/velmora

test: build
	scripts/run-tests $(BUILD_DIR)

# The screenshot galleries only (label gallery), each in a private X server.
gallery: build
	unset DISPLAY WAYLAND_DISPLAY XAUTHORITY; \
		ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -L gallery
	@echo "gallery: the screenshots are in $(abspath $(BUILD_DIR))/screenshots"

# The list of installed files is kept under its own name: a test that
# installs this build into a temporary folder rewrites install_manifest.txt.
# So uninstall undoes `make install` only, never what that list names.
install: build
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	cp $(BUILD_DIR)/install_manifest.txt $(BUILD_DIR)/installed-files.txt

uninstall:
	@if [ ! -f $(BUILD_DIR)/installed-files.txt ]; then \
		echo "velmora: nothing installed from $(BUILD_DIR) by make install (no $(BUILD_DIR)/installed-files.txt);" \
			"files put in place by a plain cmake --install are not tracked here (see README.md)" >&2; \
		exit 1; \
	fi
	xargs -d '\n' rm -fv < $(BUILD_DIR)/installed-files.txt
	rm -f $(BUILD_DIR)/installed-files.txt

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done

# Each benchmark once at its smallest size (bench/run-smoke), built in the
# test build folder, each executable in a private X server: fails when one
# no longer builds, runs or ends without error. Measures nothing.
bench-smoke: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@unset DISPLAY WAYLAND_DISPLAY XAUTHORITY; \
	for b in $(BUILD_DIR)/bench/bench_*; do \
		if [ -f "$$b" ] && [ -x "$$b" ]; then scripts/with-x-server bench/run-smoke "$$b" || exit 1; fi; \
	done

# Memory errors and undefined behaviour fail a test; leaks are not checked
# here (detect_leaks=0), but by `make check-leaks`. On eight cores the
# sanitized build takes some 15 minutes from scratch, its full run about 35
# seconds and the leak run about 30: slower than the plain build, so neither
# is part of `make test`.
SANITIZE_ENV = UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

$(SANITIZE_DIR)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON $(CMAKE_FLAGS)

sanitize-build: deps $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)

check-sanitize: sanitize-build
	ASAN_OPTIONS=detect_leaks=0 $(SANITIZE_ENV) scripts/run-tests $(SANITIZE_DIR)

# The end-to-end tests (the real program, started by each test) with
# LeakSanitizer on: a leak makes the program, or the test, end with status 23
# at exit, which fails the test. The caches Qt, fontconfig and Mesa keep for
# the life of the process are listed in scripts/lsan-suppressions.txt; they
# are told by the functions that made them, so each allocation's whole stack
# is taken (fast_unwind_on_malloc=0: Qt's libraries keep no frame pointers).
check-leaks: sanitize-build
	ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 $(SANITIZE_ENV) \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt:print_suppressions=0 \
		scripts/run-tests $(SANITIZE_DIR) -R _e2e_

format-check: deps
	git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
		| xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(SANITIZE_DIR)
