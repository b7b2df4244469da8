# Thin front door over CMake: `make run` and `make test` do all set-up themselves.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all deps build run test unit gui fuzz bench clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

run: build
	bash tools/run-cirrane.sh build

test: build
	cd build && ctest -L unit --output-on-failure
	cd build && $(XVFB) ctest -L gui --output-on-failure
	$(MAKE) fuzz

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	bash tools/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

bench: build
	@for b in bench/*.sh; do echo "== $$b"; bash $$b; done

clean:
	rm -rf build build-asan build-fuzz
