# A thin front over CMake. `make test` sets up a fresh Debian 12 machine
# (as root) and runs every test; `make run` starts the voltmeter on the
# simulated device.

# The Debian packages of one group in packaging/debian-packages.
packages = $(or $(shell sed -n 's/^$(1):[[:space:]]*//p' packaging/debian-packages),\
  $(error packaging/debian-packages has no line "$(1):"))
RUN_PACKAGES := $(call packages,run)
PACKAGES := $(RUN_PACKAGES) $(call packages,test)
CHECK_PACKAGES := $(call packages,check)
PACKAGE_PACKAGES := $(call packages,package)
PACKAGE_TEST_PACKAGES := $(call packages,package-test)
KERNEL_PACKAGES := $(call packages,kernel)
PRESET ?= default
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The terminal suites mostly wait on the programs they drive: twice as
# many tests at once as there are cores.
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
BUILD := build/$(PRESET)
FUZZ_SECONDS ?= 60

# Installs the missing packages as root, or names the apt-get line to run.
define need_packages
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq$$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

.PHONY: all deps run-deps check-deps configure build test test-asan test-kernel run run-devtest bench fuzz valgrind \
	format format-check tidy package package-test install clean

all: build

deps:
	$(call need_packages,$(PACKAGES))

run-deps:
	$(call need_packages,$(RUN_PACKAGES))

check-deps: deps
	$(call need_packages,$(CHECK_PACKAGES))

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# Every test, then which of them were skipped here and why (the whole
# output of passed runs kept, where a suite says which case it skipped).
test: build
	@rm -f $(BUILD)/Testing/results.xml; \
	  ctest --preset $(PRESET) -j $(TEST_JOBS) --test-output-size-passed 1048576 \
	  --output-junit $(CURDIR)/$(BUILD)/Testing/results.xml; rc=$$?; \
	  if [ -f $(BUILD)/Testing/results.xml ]; then python3 tests/tools/skip_report.py $(BUILD)/Testing/results.xml; fi; \
	  echo "Left to make test-kernel: the kernel suite (the hardware programs on Linux's own drivers)."; \
	  exit $$rc

test-asan:
	$(MAKE) test PRESET=asan

# The hardware programs on Linux's own parport, ppdev and lp drivers, in a
# QEMU guest, one for each kernel side by side; `make test` leaves this
# suite out.
test-kernel: build
	$(call need_packages,$(KERNEL_PACKAGES))
	ctest --preset kernel -j $(JOBS)

# Only what the simulated meter needs, in a build of its own without the
# tests: a first run need not install or wait for the test tools.
run: run-deps
	cmake --preset run
	cmake --build --preset run -j $(JOBS) --target voltmeter-sim
	@exec build/run/voltmeter/voltmeter-sim

# The same for devtest on the simulated device, its loopback cable plugged in.
run-devtest: run-deps
	cmake --preset run
	cmake --build --preset run -j $(JOBS) --target devtest-sim
	@exec build/run/devtest/devtest-sim

bench: build
	@bench/run $(BUILD)

# Each libFuzzer target for FUZZ_SECONDS, from an empty corpus: the tests
# labelled fuzz, whose log ctest shows when one fails.
fuzz: check-deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --preset fuzz

# Every unit test program under valgrind's memcheck.
valgrind: check-deps build
	@bash tests/tools/memcheck.sh $(BUILD)

SOURCES = $(shell git ls-files '*.cpp' '*.h')

# The tree as .clang-format has it.
format: check-deps
	clang-format-14 -i $(SOURCES)

format-check: check-deps
	clang-format-14 --dry-run -Werror $(SOURCES)

# The checks of .clang-tidy over every source the default build compiles.
tidy: check-deps configure
	run-clang-tidy-14 -p $(BUILD) -quiet $(filter %.cpp,$(SOURCES:%=$(CURDIR)/%)) 2>&1 | \
	  { ! grep -E "(warning|error):"; }

# The .deb, built as Debian builds: its compiler and linker flags
# (hardening), a release build without tests and benchmarks, in /usr;
# so only what the programs build with and what builds the package.
PACKAGE_BUILD := build/package
package: run-deps
	$(call need_packages,$(PACKAGE_PACKAGES))
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DQJX_TESTS=OFF -DQJX_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack
	@ls $(PACKAGE_BUILD)/*.deb

# The package checked by lintian, installed, used and removed (root).
package-test: package
	$(call need_packages,$(PACKAGE_TEST_PACKAGES))
	bash tests/package_test.sh $(PACKAGE_BUILD)/*.deb

install: build
	cmake --install $(BUILD)

clean:
	rm -rf build
