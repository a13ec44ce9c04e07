# The two commands of the README: `make run` plays, `make test` checks everything.
# Both install what is missing first: `make run` what building and playing
# need, `make test` that and what the tests and benchmarks need.

SHELL := /bin/bash

PRESET ?= release
BUILD_DIR = build/$(PRESET)
PREFIX ?= /usr/local
DESTDIR ?=
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
JOBS ?= $(shell nproc)
# Packages carry the time of the last commit, not of the build, so that two
# builds of one commit give the same bytes; outside a git checkout, the time
# of the changelog's last entry.
ifndef SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH := $(shell git -C $(CURDIR) log -1 --format=%ct 2>/dev/null || \
                       date -d "$$(sed -n 's/^ -- .*>  //p' debian/changelog | head -1)" +%s)
endif
export SOURCE_DATE_EPOCH

# Debian packages, by purpose. Each target installs what it needs itself, so
# that any one of them works alone on a fresh Debian 12 (tools/fresh-debian.sh
# checks that). The builds configure the unit and end-to-end tests too, hence
# GoogleTest and Python in what playing needs.
PLAY_PACKAGES := cmake g++ make pkgconf zlib1g-dev libsdl2-dev libncurses-dev libsixel-dev libpng-dev libwebp-dev \
                 libboost1.81-dev libssl-dev console-data python3 libgtest-dev libgmock-dev
WEB_PACKAGES := emscripten binaryen node-acorn brotli esbuild
# CPack's dependency finder (dpkg-shlibdeps) reads the binaries with `file`;
# systemd's pkg-config file names the folder for the relay's unit; make dist
# packs with git and xz; make check-debian makes its chroots with debootstrap.
DEB_PACKAGES := dpkg-dev file systemd git xz-utils debootstrap
FUZZ_PACKAGES := clang libclang-rt-14-dev
# The whole-process figures: Xvfb, the X probe, tmux, GNU time, dosbox as the yardstick,
# headless Chromium and a brotli encoder for the page's server.
BENCH_PACKAGES := libbenchmark-dev libx11-dev libxtst-dev libxdamage-dev xvfb xauth xdotool x11-utils tmux procps \
                  chromium chromium-driver python3-selenium python3-websockets time dosbox python3-brotli
TEST_PACKAGES := $(WEB_PACKAGES) $(DEB_PACKAGES) $(FUZZ_PACKAGES) $(BENCH_PACKAGES) \
                 xfonts-base x11-apps xterm openbox locales python3-pil debhelper git python3-websockets \
                 binutils lintian desktop-file-utils appstream groff-base man-db nginx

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

.PHONY: all deps deps-play deps-web deps-deb deps-fuzz deps-bench build run web install deb dist check-debian debian-check \
        test fuzz pictures sanitizers bench stress-e2e clean

all: build

deps-play:
	$(call install_missing,$(PLAY_PACKAGES))

deps-web:
	$(call install_missing,$(PLAY_PACKAGES) $(WEB_PACKAGES))

deps-deb:
	$(call install_missing,$(PLAY_PACKAGES) $(DEB_PACKAGES))

deps-fuzz:
	$(call install_missing,$(PLAY_PACKAGES) $(FUZZ_PACKAGES))

deps-bench:
	$(call install_missing,$(PLAY_PACKAGES) $(WEB_PACKAGES) $(BENCH_PACKAGES))

deps:
	$(call install_missing,$(PLAY_PACKAGES) $(TEST_PACKAGES))

build: deps-play
	cmake --preset $(PRESET) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/flammikorn $(ARGS)

# Installs the game under PREFIX (below DESTDIR when set), as Debian lays out
# games: what `make build` built there for that PREFIX, building it first. A
# tree someone else built (sudo make install after make) is installed as it
# stands, so that root leaves no files of its own in it.
install:
	@if [ -d $(BUILD_DIR) ] && [ ! -O $(BUILD_DIR) ]; then \
	  prefix=$$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' $(BUILD_DIR)/CMakeCache.txt 2>/dev/null); \
	  if [ "$$prefix" != "$(PREFIX)" ]; then \
	    echo "make install: $(BUILD_DIR) was built for PREFIX=$${prefix:-nothing}, not $(PREFIX):" \
	         "run make build PREFIX=$(PREFIX) first" >&2; \
	    exit 1; \
	  fi; \
	else \
	  $(MAKE) --no-print-directory build PREFIX=$(PREFIX); \
	fi
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --strip

# build/package/flammikorn_VERSION-REVISION_ARCH.deb and flammikorn-relay_..., the
# quick way; dpkg-buildpackage builds the same two from debian/. DEB_PRESET=ci
# packs another preset's build (build/ci), configured with DEB_CMAKE_ARGS too.
DEB_PRESET ?= package
DEB_CMAKE_ARGS ?=
deb: deps-deb
	cmake --preset $(DEB_PRESET) $(DEB_CMAKE_ARGS)
	cmake --build --preset $(DEB_PRESET) -j $(JOBS)
	# CPack gives the .deb's ar members the modes of its files on disk.
	cd build/$(DEB_PRESET) && umask 022 && cpack -G DEB

VERSION := $(shell sed -n 's/^project.flammikorn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# build/flammikorn-VERSION.tar.xz: the release tarball of the last commit (not
# of changes since), as git archives it: names in git's order, owner root,
# every file dated by the commit; xz on one thread, so that it repeats.
# Without debian/, which Debian's source package brings beside it.
dist: deps-deb
	@git diff --quiet HEAD || echo "make dist: uncommitted changes are not in the tarball"
	mkdir -p build
	git -c tar.umask=022 archive --format=tar --prefix=flammikorn-$(VERSION)/ HEAD -- . ':(exclude)debian' | xz -6 --threads=1 > build/flammikorn-$(VERSION).tar.xz.new
	mv build/flammikorn-$(VERSION).tar.xz.new build/flammikorn-$(VERSION).tar.xz
	@echo "build/flammikorn-$(VERSION).tar.xz"

# Not part of `make test` (minutes and a Debian mirror): the source package from
# make dist's tarball, in a fresh chroot of each suite, as debian-check says.
SUITES ?= bookworm trixie sid
check-debian: dist
	for suite in $(SUITES); do \
	  $(SUDO) tools/fresh-debian.sh --suite $$suite --source build/flammikorn-$(VERSION).tar.xz debian-check || exit 1; \
	done

# Run by check-debian in each chroot, in the unpacked tarball with debian/
# added, beside its .orig.tar.xz: the build dependencies of debian/control, then dpkg-buildpackage
# with the tests, lintian, the autopkgtest, a build without the tests that
# must give the same packages, and piuparts.
DEBIAN_CHECK_PACKAGES := dpkg-dev lintian autopkgtest piuparts
# The ITP bug that the first upload closes is filed with that upload; Debian
# 12's lintian knows Standards-Version only up to 4.6.2; appstreamcli 1.0
# wants the home page in the metainfo, which the project does not have yet
# (debian/control's Homepage, the metainfo takes it from there).
# Filtered from the output, as not every lintian knows every tag.
LINTIAN_NOT_YET := initial-upload-closes-no-bugs|newer-standards-version$(if \
  $(shell grep '^Homepage:' debian/control),,|appstream-metadata-validation-failed)
DEB_BUILD_JOBS ?= 2
debian-check:
	$(call install_missing,$(DEBIAN_CHECK_PACKAGES))
	$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./
	rm -rf ../with-tests ../without-tests && mkdir ../with-tests ../without-tests
	DEB_BUILD_OPTIONS=parallel=$(DEB_BUILD_JOBS) dpkg-buildpackage -us -uc
	lintian --pedantic --fail-on none ../flammikorn_*.changes | tee ../lintian.log
	! grep -E '^[EW]: ' ../lintian.log | grep -vE ': ($(LINTIAN_NOT_YET))( |$$)'
	mv ../flammikorn*_*.deb ../with-tests/
	autopkgtest ../with-tests/*.deb ./ -- null
	DEB_BUILD_OPTIONS="nocheck parallel=$(DEB_BUILD_JOBS)" dpkg-buildpackage -us -uc -b -Pnocheck
	mv ../flammikorn*_*.deb ../without-tests/
	for deb in ../with-tests/*.deb; do cmp $$deb ../without-tests/$${deb##*/} || exit 1; done
	# Each package installed, removed and purged in a bare chroot of the suite
	# and from the mirror that this system's apt uses.
	set -- $$(awk '$$1 == "deb" {print $$2, $$3; exit}' /etc/apt/sources.list) && \
	for deb in ../with-tests/flammikorn_*.deb ../with-tests/flammikorn-relay_*.deb; do \
	  piuparts --no-check-valid-until -m "$$1" -d "$$2" "$$deb" >../piuparts.log 2>&1 || { tail -n 30 ../piuparts.log; exit 1; }; \
	  echo "debian-check: piuparts passed for $${deb##*/}"; \
	done
	@echo "debian-check: built, lintian clean, autopkgtest and piuparts passed, the same packages without the tests"

# build/web/flammikorn.html: the game in one page.
web: deps-web
	cmake --preset web
	cmake --build --preset web -j $(JOBS)

test: deps web
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci
	$(MAKE) fuzz FUZZ_SECONDS=3

# libFuzzer on every kind of input from outside, each target for FUZZ_SECONDS,
# from its seed corpus in fuzz/corpus; what it finds lands in build/fuzz/.
FUZZ_SECONDS ?= 60
# fuzz/CMakeLists.txt lists the targets.
fuzz: deps-fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	for t in $$(cat build/fuzz/fuzz/fuzzers.txt); do \
	  mkdir -p build/fuzz/corpus/$$t && \
	  build/fuzz/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/ build/fuzz/corpus/$$t fuzz/corpus/$$t 2>&1 | \
	    grep -E '^(Done|stat::number_of_executed_units|==|SUMMARY|artifact)' ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

# docs/pictures: the README's picture of each device, taken by the end-to-end
# tests, and its animation of a whole round, which the replay tool writes: the
# round lost to the computer, its result held for three seconds.
ROUND_EVENTS := J N Enter I 2 2 2 2 2 +6000 Space
pictures: deps web
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	mkdir -p docs/pictures
	FLAMMIKORN_PICTURES=$(CURDIR)/docs/pictures ctest --preset ci -R '^e2e[.](sdl|sixel|web)$$'
	build/ci/app/flammikorn-replay --gif docs/pictures/round.gif --aspect --to-ms 10700 -- $(ROUND_EVENTS)

# AddressSanitizer with UndefinedBehaviorSanitizer in one build, and ThreadSanitizer
# (which cannot share one), each with every test.
sanitizers: deps web
	for p in asan tsan; do \
	  cmake --preset $$p && cmake --build --preset $$p -j $(JOBS) && ctest --preset $$p || exit 1; \
	done

# Not part of `make test`: each end-to-end test RUNS times alone, then RUNS times
# with every core kept busy, and the passes of each (tools/stress-e2e.sh).
# CORES=N builds and runs it all on N of this machine's cores (taskset), as a
# small builder would: make -jN, N busy loops beside the loaded runs; the
# first N this process may use, or STRESS_CPUS=2,3. STRESS_SUITE=1 runs the
# whole suite RUNS times over instead, loaded, as many tests at once as make
# test runs (the preset's jobs; STRESS_JOBS=N to change).
RUNS ?= 10
STRESS_PRESET := $(if $(filter command line environment,$(origin PRESET)),$(PRESET),ci)
CORES ?=
STRESS_CPUS = $(shell python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:$(CORES)])))')
STRESS_PIN = $(if $(CORES),taskset -c $(STRESS_CPUS))
stress-e2e: deps web
	cmake --preset $(STRESS_PRESET)
	$(STRESS_PIN) cmake --build --preset $(STRESS_PRESET) -j $(or $(CORES),$(JOBS))
	$(STRESS_PIN) tools/stress-e2e.sh $(RUNS) $(STRESS_PRESET)

# The benchmarks are built only here (FLAMMIKORN_BENCH), beside the PRESET build they measure.
bench: deps-bench web
	cmake --preset $(PRESET) -DFLAMMIKORN_BENCH=ON
	cmake --build --preset $(PRESET) -j $(JOBS)
	bench/run_all.sh $(BUILD_DIR)

clean:
	rm -rf build
