# The two commands of the README: `make run` plays, `make test` checks everything.
# Both install what is missing first (`make deps`).

PRESET ?= release
BUILD_DIR = build/$(PRESET)
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

# Debian packages the build, the tests and the benchmarks need.
PACKAGES := cmake g++ make pkg-config gzip libsdl2-dev libncurses-dev libpng-dev \
            console-data libgtest-dev libgmock-dev libbenchmark-dev \
            libx11-dev libxtst-dev xvfb xfonts-base xauth xdotool x11-utils x11-apps tmux python3

.PHONY: all deps build run test sanitizers bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "make deps: installing" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $$(nproc)

run: build
	$(BUILD_DIR)/app/flammikorn $(ARGS)

test: deps
	cmake --preset ci
	cmake --build --preset ci -j $$(nproc)
	ctest --preset ci

# AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer builds, each with the unit tests.
sanitizers: deps
	for p in asan ubsan tsan; do \
	  cmake --preset $$p && cmake --build --preset $$p -j $$(nproc) && ctest --preset $$p || exit 1; \
	done

bench: build
	bench/run_all.sh $(BUILD_DIR)

clean:
	rm -rf build
