# Thin wrapper over CMake: `make run` builds and starts the program, `make test` builds and runs
# every test, `make package` makes the Debian package. SANITIZE=1 builds into build-asan with
# address and undefined-behaviour checks.

SANITIZE ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-asan
CMAKE_FLAGS += -DQUIREFOLD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD_DIR ?= build
endif

STAMP := $(BUILD_DIR)/.configured

.PHONY: all build run test bench fuzz install package clean distclean

all: build

$(STAMP): CMakeLists.txt
	bash tools/ensure_deps.sh
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	@touch $@

build: $(STAMP)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/quirefold

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/run_bench.sh ./$(BUILD_DIR)/quirefold

# Builds the reader's fuzz target with clang and runs it for FUZZ_SECONDS.
FUZZ_SECONDS ?= 20
fuzz:
	bash tools/ensure_deps.sh all
	cmake -S . -B build-fuzz -DQUIREFOLD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD_DIR)

# Builds the binary Debian package $(BUILD_DIR)/quirefold_VERSION_ARCH.deb with CPack (install it
# with dpkg -i). Sanitizer builds are not packaged.
package: build
	@if [ "$(SANITIZE)" = 1 ]; then echo "make package: a SANITIZE=1 build is not packaged" >&2; exit 2; fi
	bash tools/ensure_deps.sh package
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	-cmake --build $(BUILD_DIR) --target clean

distclean:
	rm -rf build build-asan build-fuzz
