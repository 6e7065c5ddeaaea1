# The README's commands. `make demo` sets up and runs the saver on the demo songs; `make test`
# sets up and runs every test. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_DEMO ?= build-release

.PHONY: all deps test-deps build demo deb test test-asan test-tsan fuzz-smoke format-check clean

all: build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# A build folder of its own, so that `make demo` and `make test` never undo each other's setup.
demo: deps
	@scripts/demo.sh $(BUILD_DEMO)

# dist/kadenzo_<version>_<arch>.deb, built by dpkg-buildpackage in build-deb/ and checked by lintian.
deb:
	@scripts/make-deb.sh

test: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADENZO_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300
	scripts/check-includes.py $(BUILD)

# Every test, the GUI and live-audio ones included: the libraries loaded at run time (K3_MULTI.DLL,
# the test driver) and the programs the tests start are built in this folder with the same
# sanitizers, and FLTK, X11 and FluidSynth run uninstrumented beside them without false reports.
test-asan: test-deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DKADENZO_SANITIZE=ON -DKADENZO_BENCH=OFF \
	  -DKADENZO_WERROR=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) -j $(JOBS) --output-on-failure --timeout 600

# The live renderer's threads under ThreadSanitizer: they may share nothing but the lock-free ring.
test-tsan: test-deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADENZO_TSAN=ON -DKADENZO_BENCH=OFF \
	  -DKADENZO_WERROR=ON
	cmake --build build-tsan -j $(JOBS) --target musicdriver-synth-tests
	ctest --test-dir build-tsan --output-on-failure --no-tests=error -R '^LiveRenderer[.]'

# Every fuzz harness for a short while, side by side (FUZZ_SECONDS each, default 45).
fuzz-smoke: test-deps
	scripts/fuzz-smoke.sh

# Every C++ file laid out as .clang-format says (scripts/check-format.sh --fix mends them).
format-check: test-deps
	scripts/check-format.sh

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_DEMO) build-tsan build-fuzz build-deb dist
