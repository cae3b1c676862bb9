# The two commands a fresh machine needs: `make run` and `make test`.
BUILD ?= build
BENCH_BUILD ?= build-bench
BENCH_STATIC_BUILD ?= build-bench-static
PREFIX ?= /usr/local
# The builds inside (cmake's own makes) print their progress, not the
# folders they enter: the sub-makes take this from MAKEFLAGS.
MAKEFLAGS += --no-print-directory

.PHONY: all build run test deps clean install bench dos-package windows-package release

all: build

# The Debian packages a target needs, installed where they are missing (as
# root; otherwise the one apt-get line to run is printed): the build's
# alone, with those of the zips and the benchmark, or for `make test` the
# test suite's too. Where all are there, this only looks for their commands
# and files; on another system it names what is missing. The recipes here
# are plain POSIX sh.
DEPS = build
dos-package windows-package bench: DEPS = packages
test: DEPS = test
release: DEPS = release

deps:
	sh scripts/install-test-deps $(DEPS)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j

# Runs the program here: QUELT.INI lands in the current directory.
run: build
	./$(BUILD)/queltcfg

test: build
	cd $(BUILD) && ctest --output-on-failure -j4

# Into $(DESTDIR)$(PREFIX): bin/, share/man/man1/ and libexec/queltcfg/,
# as they were built, the programs stripped. It builds only where nothing
# is built yet, so that `sudo make install` after `make` writes nothing in
# the build as root but the list of what it installed
# (install_manifest.txt). The strip is this target's, not the install
# rules': the Debian build installs the programs whole, for dh_strip to
# move their symbols into the debug package, or keep them under nostrip.
install:
	[ -f $(BUILD)/queltcfg ] || $(MAKE) build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# $(BUILD)/QUELTCFG.ZIP, QUELTCFG.COM packaged for FreeDOS.
dos-package: build
	cmake --build $(BUILD) --target dos_package

# $(BUILD)/queltcfg-VERSION-windows-x86_64.zip, queltcfg.exe packaged for
# Windows.
windows-package: build
	cmake --build $(BUILD) --target windows_package

# $(BUILD)/release/: the archives for Linux, the two zips, the Debian
# packages and SHA256SUMS (scripts/release.py).
release: build
	python3 -B -m scripts.release . $(BUILD)

# A release build of its own, then the figures beside their floors; where
# musl is there (`make test` installs it), the build linked statically
# against it too, timed in the same rounds against its own static floor.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j --target all bench_floor bench_measure
	if cmake -S . -B $(BENCH_STATIC_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF; then \
	  cmake --build $(BENCH_STATIC_BUILD) -j --target queltcfg bench_floor && \
	  python3 bench/run --build $(BENCH_BUILD) --static-build $(BENCH_STATIC_BUILD); \
	else \
	  python3 bench/run --build $(BENCH_BUILD); \
	fi

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(BENCH_STATIC_BUILD)
