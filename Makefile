# Thin wrapper over CMake: `make run` builds and starts the program, `make test` builds and runs
# every test, `make package` makes the Debian package. SANITIZE=1 builds into build-asan with
# address and undefined-behaviour checks, SANITIZE=thread into build-tsan with the data-race
# checks. COMPILER=clang builds with clang++ into build-clang (build-clang-asan with SANITIZE=1,
# build-clang-tsan with SANITIZE=thread). WERROR=1 adds -Wshadow -Wconversion and makes every
# warning an error (as CI builds). WINDOWS=1 cross-builds for Windows with mingw-w64 into
# build-windows and runs the tests under wine; it has `build`, `test`, `package` (the zip for
# Windows) and `clean` only.
# PORTABLE=1 builds into build-portable without the Linux-only calls of the host's files (the
# fallbacks macOS and the BSDs would take), with g++ and without sanitizers.
# DEBUG=1 builds without optimisation (CMake's Debug) into a directory of its own, the plain
# directory's name with -debug (build-debug, build-windows-debug, build-portable-debug).
# `make odr` builds every program and test, for Linux with g++ and for Windows with mingw-w64, with
# link-time optimisation into build-odr and build-windows-odr, and fails where one name is defined
# twice in one program (tools/odr_selftest.sh shows that it does). TARGETS=NAME... builds only those
# targets of the build.

SANITIZE ?=
COMPILER ?= gcc
WERROR ?=
WINDOWS ?=
PORTABLE ?=
DEBUG ?=
ODR ?=
TARGETS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

ifeq ($(COMPILER),clang)
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER=clang++
DIR_PREFIX := build-clang
DEPS := all
else ifeq ($(COMPILER),gcc)
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER=g++
DIR_PREFIX := build
DEPS :=
else
$(error COMPILER must be gcc or clang, not $(COMPILER))
endif

ifeq ($(DEBUG),1)
ifneq ($(SANITIZE)$(ODR),)
$(error DEBUG=1 goes without SANITIZE (those builds are Debug builds already) and without ODR)
endif
VARIANT := -debug
else ifneq ($(DEBUG),)
$(error DEBUG must be 1 or empty, not $(DEBUG))
else ifeq ($(ODR),1)
ifneq ($(SANITIZE)$(filter clang,$(COMPILER))$(PORTABLE),)
$(error ODR=1 builds with g++ or mingw-w64 only, without SANITIZE, COMPILER or PORTABLE)
endif
VARIANT := -odr
else ifneq ($(ODR),)
$(error ODR must be 1 or empty, not $(ODR))
endif

ifeq ($(WINDOWS),1)
ifneq ($(SANITIZE)$(filter clang,$(COMPILER))$(PORTABLE),)
$(error WINDOWS=1 builds with mingw-w64 only, without SANITIZE, COMPILER or PORTABLE)
endif
ifneq ($(filter-out all build test package clean,$(MAKECMDGOALS)),)
$(error WINDOWS=1 has the goals build, test, package and clean only)
endif
CMAKE_FLAGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
BUILD_DIR ?= build-windows$(VARIANT)
DEPS := windows
else ifeq ($(PORTABLE),1)
ifneq ($(SANITIZE)$(filter clang,$(COMPILER)),)
$(error PORTABLE=1 builds with g++ only, without SANITIZE or COMPILER)
endif
BUILD_DIR ?= build-portable$(VARIANT)
CMAKE_FLAGS += -DQUIREFOLD_PORTABLE=ON
else ifeq ($(SANITIZE),1)
BUILD_DIR ?= $(DIR_PREFIX)-asan
CMAKE_FLAGS += -DQUIREFOLD_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
else ifeq ($(SANITIZE),thread)
BUILD_DIR ?= $(DIR_PREFIX)-tsan
CMAKE_FLAGS += -DQUIREFOLD_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
DEPS := $(or $(DEPS),thread)
else ifeq ($(SANITIZE),)
BUILD_DIR ?= $(DIR_PREFIX)$(VARIANT)
else
$(error SANITIZE must be 1, thread or empty, not $(SANITIZE))
endif

ifeq ($(DEBUG),1)
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=Debug
endif
ifeq ($(ODR),1)
CMAKE_FLAGS += -DQUIREFOLD_ODR_CHECK=ON
endif

WERROR_FLAG := -DQUIREFOLD_WERROR=$(if $(filter 1,$(WERROR)),ON,OFF)
CMAKE_FLAGS += $(WERROR_FLAG)

# The stamp holds the flags the build directory was configured with; other flags configure again.
STAMP := $(BUILD_DIR)/.configured
ifneq ($(file < $(STAMP)),$(strip $(CMAKE_FLAGS)))
$(STAMP): FORCE
endif

.PHONY: all deps build run test odr bench bench-scale fuzz interrupted-append kill-storm crash-states \
  install package format lint clean distclean FORCE

all: build

# The packages are looked for at every build, not only when the build directory is configured, so
# that one removed since is installed again (or named) before the build fails for want of it. It
# takes milliseconds when all are there.
deps:
	bash tools/ensure_deps.sh $(DEPS)

$(STAMP): CMakeLists.txt | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	echo '$(strip $(CMAKE_FLAGS))' > $@

build: deps $(STAMP)
	cmake --build $(BUILD_DIR) -j $(JOBS) $(if $(TARGETS),--target $(TARGETS))

# Builds the program alone, not the tests.
run: deps $(STAMP)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quirefold
	./$(BUILD_DIR)/quirefold

# ctest's report (test-report.xml) lets tools/check_skips.sh name the tests skipped for want of
# a tool, here and in CI, which fails on them.
test: build
ifeq ($(WINDOWS),1)
	bash tools/wine_tests.sh $(BUILD_DIR) --output-junit test-report.xml -j $(JOBS); \
	  status=$$?; bash tools/check_skips.sh --list $(BUILD_DIR); exit $$status
else
	cd $(BUILD_DIR) && ctest --output-on-failure --output-junit test-report.xml -j $(JOBS); \
	  status=$$?; bash $(CURDIR)/tools/check_skips.sh --list .; exit $$status
endif

# The duplicate-name check, the Linux build and the Windows one (see the top of this file).
odr:
	$(MAKE) build ODR=1
	$(MAKE) build ODR=1 WINDOWS=1

# SIGINT, SIGTERM, SIGHUP and SIGQUIT, 25 of each, at random moments of command-line runs that
# append a 3,000,000-line tail to an existing page 68 (it writes many GB; `make test` runs a short
# form): status 0 always comes with the whole tail, any other with page 68 as it was, and at least
# a third of the signals land while it grows.
interrupted-append: build
	QF_APPEND_LINES=3000000 QF_APPEND_SIGNALS=25 QF_APPEND_NEED_THIRD=1 \
	  python3 tests/smoke/interrupted_append.py ./$(BUILD_DIR)/quirefold

# SIGKILL 120 times at random moments of command-line runs that append a 1,000,000-line tail to
# page 68 (half of them to one ending in Ctrl-Z, a quarter to none), each followed by a clean run,
# then SIGSEGV, SIGABRT and SIGBUS while page 68 grows (`make test` runs a short form): page 68
# gets exactly one tail more than the kill left committed, and at least a third of the kills land
# while it grows.
kill-storm: build
	QF_KILL_LINES=1000000 QF_KILLS=120 QF_KILL_NEED_THIRD=1 \
	  python3 tests/smoke/kill_storm.py ./$(BUILD_DIR)/quirefold

# The crash states of the recorded runs (tests/formatter/crash_states_test.cc) at a finer grain
# than `make test` tries: blocks of 512 bytes, each write torn at every block boundary.
crash-states: build
	QF_CRASH_SWEEP=1 ./$(BUILD_DIR)/tests/quirefold_tests --gtest_filter='Page68CrashTest.*'

# BASELINE=PATH (an old binary) or BENCH_BASELINE=REV (a revision, built first) times the old
# program in the same rounds as the new one (bench/run_bench.sh).
bench: build
	bash tools/ensure_deps.sh bench
	JOBS='$(JOBS)' bash bench/run_bench.sh ./$(BUILD_DIR)/quirefold

# The cost as the source grows, 10,000 to 20,000,000 lines: $(BUILD_DIR)/bench/scale.csv and
# scale.svg (bench/run_scale.sh).
bench-scale: build
	bash tools/ensure_deps.sh bench
	bash bench/run_scale.sh ./$(BUILD_DIR)/quirefold

# Builds the fuzz targets (the source reader, the terminal key decoder) with clang and runs each
# for FUZZ_SECONDS.
FUZZ_SECONDS ?= 20
fuzz:
	bash tools/ensure_deps.sh all
	cmake -S . -B build-fuzz -DQUIREFOLD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAG)
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Installs the program (stripped of its debugging information), its manual page, the copyright
# file and the changelog; PREFIX=DIR installs under DIR instead of the configured prefix
# (/usr/local by default). Only what it installs is built.
install: deps $(STAMP)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quirefold quirefold_doc_files
	cmake --install $(BUILD_DIR) --strip $(if $(PREFIX),--prefix '$(PREFIX)')

# Builds the binary Debian package $(BUILD_DIR)/quirefold_VERSION_ARCH.deb with CPack (install it
# with dpkg -i). Sanitizer builds are not packaged. With WINDOWS=1, the zip for Windows,
# build-windows/quirefold-VERSION-win64.zip (quirefold.exe, the README, the copyright file),
# checked by tools/check_windows_package.sh.
package: build
	@if [ -n "$(SANITIZE)" ]; then echo "make package: a SANITIZE=$(SANITIZE) build is not packaged" >&2; exit 2; fi
ifeq ($(WINDOWS),1)
	cd $(BUILD_DIR) && rm -f quirefold-*-win64.zip && cpack -G ZIP
	bash tools/check_windows_package.sh $(BUILD_DIR)/quirefold-*-win64.zip
else
	bash tools/ensure_deps.sh package
	cd $(BUILD_DIR) && cpack -G DEB
endif

# Rewrites every C++ file (and the bench's C program) in the project's format (.clang-format).
format:
	bash tools/ensure_deps.sh lint
	git ls-files -z '*.cc' '*.h' '*.c' | xargs -0 clang-format -i

# Fails on a C++ file that differs from .clang-format, or on a clang-tidy finding in src/ (the
# checks are in .clang-tidy; the compile commands come from the build directory).
lint: deps $(STAMP)
	bash tools/ensure_deps.sh lint
	bash tools/lint.sh $(BUILD_DIR) $(JOBS)

clean:
	-cmake --build $(BUILD_DIR) --target clean

distclean:
	rm -rf build build-asan build-tsan build-clang build-clang-asan build-clang-tsan build-fuzz build-windows \
	  build-portable build-debug build-windows-debug build-portable-debug build-clang-debug build-odr \
	  build-windows-odr
