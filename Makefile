# Thin front door over CMake: `make run` and `make test` do all set-up themselves.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
.PHONY: all deps deps-test deps-bench deps-package build compile compile-run compile-tests run test unit gui fuzz bench install package clean

all: build

# What building and running need; the tests and benchmarks add their own tools.
deps:
	@bash tools/install-deps.sh run
deps-test:
	@bash tools/install-deps.sh test
deps-bench:
	@bash tools/install-deps.sh bench
deps-package:
	@bash tools/install-deps.sh package

build: deps compile

# The programs alone: running them needs nothing of the test set.
compile:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

# What `make run` starts, and only that, so that the window comes sooner: the viewer and the
# relay. Vestora and the tools come with `make build`.
compile-run:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target cirrane cirrane-relais

# The same build folder with the tests and benchmarks added.
compile-tests:
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS)

# RELAY_PORT=… runs the relay on another port than 8611 (the viewer's ServiceUrl follows it).
RELAY_PORT ?= 8611
run: deps compile-run
	RELAY_PORT="$(RELAY_PORT)" bash tools/run-cirrane.sh build

# The GUI tests make their own displays; the fuzz build runs beside the tests.
test: deps-test compile-tests
	bash tools/run-tests.sh $(JOBS) $(FUZZ_SECONDS)

fuzz: deps-test
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	bash tools/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# `make install PREFIX=/usr/local` (the default), DESTDIR honoured: the programs find their
# data from where they are installed, so the prefix may change later.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

# cirrane_<version>_<arch>.deb in build-package/, checked by lintian.
package: deps-package
	bash tools/build-package.sh build-package

bench: deps-bench compile-tests
	@for b in bench/*.sh; do echo "== $$b"; bash $$b; done

clean:
	rm -rf build build-asan build-fuzz build-package
