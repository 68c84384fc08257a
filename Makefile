# A thin front over CMake. `make test` sets up a fresh Debian 12 or 13
# machine (as root) and runs every test but the kernel suite; `make run`
# starts the voltmeter on the simulated device.

# The Debian packages of one group in packaging/debian-packages.
packages = $(or $(shell sed -n 's/^$(1):[[:space:]]*//p' packaging/debian-packages),\
  $(error packaging/debian-packages has no line "$(1):"))
# The groups each target needs. The packages of every goal on the command
# line are checked once, before anything runs, so that a user is told
# everything missing in one line.
GROUPS_all := run test
GROUPS_deps := run test
GROUPS_configure := run test
GROUPS_build := run test
GROUPS_test := run test
GROUPS_bench := run test
GROUPS_run := run
GROUPS_run-devtest := run
GROUPS_test-asan := run test
GROUPS_test-kernel := run test kernel
GROUPS_fuzz := run test check
GROUPS_valgrind := run test check
GROUPS_format := check
GROUPS_format-check := check
GROUPS_tidy := run test check
GROUPS_package := run package
GROUPS_package-test := run package package-test
GROUPS_test-fresh-debian := fresh-debian
NEEDED := $(sort $(foreach g,$(sort $(foreach t,$(or $(MAKECMDGOALS),all),$(GROUPS_$(t)))),$(call packages,$(g))))
# The LLVM of the check group, for the tools named by version.
LLVM := 19
PRESET ?= default
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The terminal suites mostly wait on the programs they drive: twice as
# many tests at once as there are cores.
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
BUILD := build/$(PRESET)
FUZZ_SECONDS ?= 60
# CMake's own makes name the folder they enter: noise around a build.
MAKEFLAGS += --no-print-directory

# Installs the missing packages (without what they merely recommend) as
# root, or names the apt-get line to run.
define need_packages
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends$$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install --no-install-recommends$$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

.PHONY: all deps configure build test test-asan test-kernel run run-devtest bench fuzz valgrind \
	format format-check tidy package package-test install uninstall test-fresh-debian clean

all: build

deps:
	$(call need_packages,$(NEEDED))

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# Every test, then which of them were skipped here and why (the whole
# output of passed runs kept, where a suite says which case it skipped).
# ctest with one test preset and JOBS at once, then the closing report:
# the skips and their reasons, the failures with their output's end.
define run_ctest
	@rm -f $(BUILD)/Testing/results.xml; \
	  ctest --preset $(1) -j $(2) --test-output-size-passed 1048576 \
	  --output-junit $(CURDIR)/$(BUILD)/Testing/results.xml; rc=$$?; \
	  if [ -f $(BUILD)/Testing/results.xml ]; then python3 tests/tools/test_report.py $(BUILD)/Testing/results.xml $(BUILD)/Testing/Temporary/LastTest.log; fi; \
	  $(3) \
	  exit $$rc
endef

test: build
	$(call run_ctest,$(PRESET),$(TEST_JOBS),echo "Left to make test-kernel: the kernel suite (the hardware programs on Linux's own drivers).";)

test-asan:
	$(MAKE) test PRESET=asan

# The README's make test in a fresh minimal root of Debian DEBIAN_SUITE
# (root): as root, with the tree's checks, then as a user whose login
# shell is /bin/sh. The tree's committed state, as CI has it.
DEBIAN_SUITE ?= trixie
test-fresh-debian: deps
	bash tests/tools/fresh_debian.sh $(DEBIAN_SUITE) "test format-check tidy" test

# The hardware programs on Linux's own parport, ppdev and lp drivers, in a
# QEMU guest, one for each kernel side by side; `make test` leaves this
# suite out.
test-kernel: build
	$(call run_ctest,kernel,$(JOBS))

# A first run shows the build's progress and any error, not CMake's
# report of what it found.
run_build = mkdir -p build/run && \
  { cmake --preset run >build/run/configure.log 2>&1 || { cat build/run/configure.log; exit 1; }; } && \
  cmake --build --preset run -j $(JOBS) --target $(1)

# Only what the simulated meter needs, in a build of its own without the
# tests: a first run need not install or wait for the test tools.
run: deps
	@$(call run_build,voltmeter-sim)
	@exec build/run/voltmeter/voltmeter-sim

# The same for devtest on the simulated device, its loopback cable plugged in.
run-devtest: deps
	@$(call run_build,devtest-sim)
	@exec build/run/devtest/devtest-sim

bench: build
	@bench/run $(BUILD)

# Each libFuzzer target for FUZZ_SECONDS, from an empty corpus: the tests
# labelled fuzz, whose log ctest shows when one fails.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --preset fuzz

# Every unit test program under valgrind's memcheck.
valgrind: deps build
	@bash tests/tools/memcheck.sh $(BUILD)

SOURCES = $(shell git ls-files '*.cpp' '*.h')

# The tree as .clang-format has it.
format: deps
	@clang-format-$(LLVM) -i $(SOURCES)

format-check: deps
	@clang-format-$(LLVM) --dry-run -Werror $(SOURCES)

# The checks of .clang-tidy over every source the default build compiles.
tidy: deps configure
	run-clang-tidy-$(LLVM) -p $(BUILD) -quiet $(filter %.cpp,$(SOURCES:%=$(CURDIR)/%)) 2>&1 | \
	  { ! grep -E "(warning|error):"; }

# The .deb, built as Debian builds: its compiler and linker flags
# (hardening), a release build without tests and benchmarks, in /usr;
# so only what the programs build with and what builds the package.
PACKAGE_BUILD := build/package
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DQJX_TESTS=OFF -DQJX_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack
	@ls $(PACKAGE_BUILD)/*.deb

# The package checked by lintian, installed, used and removed (root).
package-test: package
	bash tests/package_test.sh $(PACKAGE_BUILD)/*.deb

# The build as it is, made first by `make build` as oneself: run as root,
# a build here would leave the tree root's.
install:
	@test -f $(BUILD)/CMakeCache.txt || { echo "$(BUILD) has no build: make build first"; exit 1; }
	cmake --install $(BUILD)

# What the last `make install` put in place, as its manifest lists it.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "$(BUILD) has installed nothing"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f -- "$$f" && echo "Removed $$f"; fi; \
	done <$(BUILD)/install_manifest.txt; \
	  sed -n 's|/qjx-tools/[^/]*$$|/qjx-tools|p' $(BUILD)/install_manifest.txt | sort -u | \
	  xargs -r rmdir --ignore-fail-on-non-empty

clean:
	rm -rf build
