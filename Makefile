# A thin wrapper around CMake so that a newcomer types one word.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run check check-sanitize install deb clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/zelmor-ansi

# Tests are built with warnings as errors and with the speed checks, so that
# neither rots; an ordinary build leaves both off.
check:
	$(MAKE) build CMAKE_FLAGS="$(CMAKE_FLAGS) -DZELMOR_WERROR=ON -DZELMOR_BENCH=ON"
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
check-sanitize:
	$(MAKE) check BUILD=build-sanitize CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMOR_SANITIZE=ON"

# Installs the programs, the man pages, the README and the examples (into
# $(PREFIX)/share/zelmor/examples); PREFIX defaults to /usr/local, and DESTDIR,
# when set, is put before every path (for staging).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same files under /usr, built in $(DEB_BUILD)/ with
# Debian's hardening flags: needs dpkg-dev (dpkg-buildflags, and dpkg-shlibdeps
# for the Depends line) and file.
DEB_BUILD ?= build-deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb:
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz $(DEB_BUILD)

# Runs each fuzz target for FUZZ_SECONDS (clang's libFuzzer with ASan and UBSan).
# Findings are written to build-fuzz/findings/; keep them as regression cases
# in tests/fuzz/regressions/<target>/.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= motif_reader scan fast_scan report kernels run fasta_runs inflate
.PHONY: fuzz
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMOR_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	mkdir -p build-fuzz/findings
	set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  build-fuzz/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -artifact_prefix=build-fuzz/findings/$$t- build-fuzz/corpus/$$t tests/fuzz/corpus/$$t; \
	done

# doc/sitemap.png, the README's picture of the site map: the shipped example
# drawn by `zelmor scan -f html` in the browser the tests use.
SELENIUM_PYTHON ?= /usr/bin/python3
.PHONY: screenshot
screenshot: build
	$(SELENIUM_PYTHON) tests/sitemap/site_map_browser_test.py $(BUILD)/tests/page_from_tsv \
	  --zelmor $(BUILD)/zelmor --examples examples --screenshot doc/sitemap.png
