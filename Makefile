# A thin front over CMake. `make test` sets up a fresh Debian 12 machine
# (as root) and runs every test; `make run` starts the voltmeter on the
# simulated device.

PACKAGES := cmake g++ make libncurses-dev libieee1284-3-dev libgtest-dev libbenchmark-dev tmux
PRESET ?= default
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/$(PRESET)

.PHONY: all deps configure build test test-asan run bench clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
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

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-asan:
	$(MAKE) test PRESET=asan

run: build
	@if [ -x $(BUILD)/voltmeter/voltmeter-sim ]; then exec $(BUILD)/voltmeter/voltmeter-sim; \
	else echo "Nothing runs yet: the voltmeter is not built in this version."; fi

bench: build
	@bench/run $(BUILD)

clean:
	rm -rf build
