# The two commands of the README, and the steps they are made of. Each installs what is
# missing first (tools/bootstrap).
SHELL := /bin/bash
JOBS ?= $(shell nproc)

# Seconds each fuzz target runs: `make fuzz` explores at length (its corpus kept in
# build/fuzz/corpus), `make test` briefly from the seeds.
FUZZ_SECONDS ?= 120
FUZZ_TEST_SECONDS ?= 4

.PHONY: run test data model bootstrap build-linux build-windows build-fuzz test-linux \
        test-windows test-fuzz fuzz bench clean

# The server in the foreground, on data/generated when `make data` has run, else on the sample.
run: build-linux
	build/linux/kestrune_server

test: test-linux test-windows test-fuzz

bootstrap:
	@tools/bootstrap

# The full installed data under data/generated/ (see assets/DATA.md).
data: bootstrap
	tools/data/build-data

# The neural sentence model, data/generated/model/kestrune-char.zkm, trained on the running text
# that `make data` gathers (see assets/DATA.md); about half an hour.
model: bootstrap
	tools/model/build-model

build-linux: bootstrap
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

build-windows: bootstrap
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

build-fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

test-linux: build-linux
	ctest --preset linux -j $(JOBS)

test-windows: build-windows
	tools/wine-ctest build/windows -j $(JOBS)

test-fuzz: build-fuzz
	tools/run-fuzz build/fuzz $(FUZZ_TEST_SECONDS) $(JOBS)

# Every fuzz target for FUZZ_SECONDS, on the corpus kept in build/fuzz/corpus.
fuzz: build-fuzz
	tools/run-fuzz build/fuzz $(FUZZ_SECONDS) $(JOBS)

bench: build-linux
	@for b in build/linux/bench/*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build/linux build/windows build/fuzz
