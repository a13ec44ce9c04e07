# The two commands of the README: `make run` plays, `make test` checks everything.
# Both install what is missing first: `make run` what building and playing
# need, `make test` that and what the tests and benchmarks need.

SHELL := /bin/bash

PRESET ?= release
BUILD_DIR = build/$(PRESET)
PREFIX ?= /usr/local
DESTDIR ?=
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

# Debian packages, by purpose.
PLAY_PACKAGES := cmake g++ make pkg-config zlib1g-dev libsdl2-dev libncurses-dev libsixel-dev libpng-dev console-data \
                 libboost1.81-dev libssl-dev
WEB_PACKAGES := emscripten node-acorn
TEST_PACKAGES := $(WEB_PACKAGES) python3 libgtest-dev libgmock-dev libbenchmark-dev \
                 libx11-dev libxtst-dev xvfb xfonts-base xauth xdotool x11-utils x11-apps xterm openbox tmux \
                 chromium chromium-driver python3-selenium python3-websockets \
                 dpkg-dev binutils lintian desktop-file-utils appstream groff-base man-db \
                 clang libclang-rt-14-dev

# Installs the named packages that are missing, and says which.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "make deps: installing" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
endef

.PHONY: all deps deps-play deps-web build run web install deb test fuzz pictures sanitizers bench clean

all: build

deps-play:
	$(call install_missing,$(PLAY_PACKAGES))

deps-web:
	$(call install_missing,$(PLAY_PACKAGES) $(WEB_PACKAGES))

deps:
	$(call install_missing,$(PLAY_PACKAGES) $(TEST_PACKAGES))

build: deps-play
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $$(nproc)

run: build
	$(BUILD_DIR)/app/flammikorn $(ARGS)

# Installs the game under PREFIX (below DESTDIR when set), as Debian lays out games.
install: deps-play
	cmake --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build --preset release -j $$(nproc)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --strip

# build/package/flammikorn_VERSION_ARCH.deb
deb: deps-play
	$(call install_missing,dpkg-dev)
	cmake --preset package
	cmake --build --preset package -j $$(nproc)
	cd build/package && cpack -G DEB

# build/web/flammikorn.html: the game in one page.
web: deps-web
	cmake --preset web
	cmake --build --preset web -j $$(nproc)

test: deps web
	cmake --preset ci
	cmake --build --preset ci -j $$(nproc)
	ctest --preset ci
	$(MAKE) fuzz FUZZ_SECONDS=3

# libFuzzer on every kind of input from outside, each target for FUZZ_SECONDS,
# from its seed corpus in fuzz/corpus; what it finds lands in build/fuzz/.
FUZZ_SECONDS ?= 60
FUZZERS := terminal_input text_input script console net_message relay_rooms
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $$(nproc)
	for t in $(FUZZERS); do \
	  mkdir -p build/fuzz/corpus/$$t && \
	  build/fuzz/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/ build/fuzz/corpus/$$t fuzz/corpus/$$t 2>&1 | \
	    grep -E '^(Done|stat::number_of_executed_units|==|SUMMARY|artifact)' ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

# docs/pictures: the README's picture of each device, taken by the end-to-end tests.
pictures: deps web
	cmake --preset ci
	cmake --build --preset ci -j $$(nproc)
	mkdir -p docs/pictures
	FLAMMIKORN_PICTURES=$(CURDIR)/docs/pictures ctest --preset ci -R '^e2e[.](sdl|sixel|web)$$'

# AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer builds, each with every test.
sanitizers: deps web
	for p in asan ubsan tsan; do \
	  cmake --preset $$p && cmake --build --preset $$p -j $$(nproc) && ctest --preset $$p || exit 1; \
	done

bench: build web
	bench/run_all.sh $(BUILD_DIR)

clean:
	rm -rf build
