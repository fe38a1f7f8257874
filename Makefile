# The two commands of the README, and the steps they are made of. Each installs what is
# missing first (tools/bootstrap).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# Each phase says how long it took (tools/phase); `make test` lists them all at its end.
PHASE := tools/phase
export KESTRUNE_PHASE_LOG := $(CURDIR)/build/phases.txt

# Seconds each fuzz target runs: `make fuzz` explores at length (its corpus kept in
# build/fuzz/corpus), `make test` briefly from the seeds.
FUZZ_SECONDS ?= 120
FUZZ_TEST_SECONDS ?= 4

.PHONY: run test data model bootstrap build-run build-linux build-windows build-fuzz test-linux \
        test-windows test-fuzz fuzz bench clean

# The server in the foreground, on data/generated when `make data` has run, else on the sample.
# Only the programs it runs are built (the server and the terminal client); `make test` builds
# the tests and benchmarks. The server runs as a job of its own (set -m; the command after it
# keeps bash from exec'ing it in make's process group), so Ctrl-C reaches the server alone:
# make is not interrupted and ends with the server's own result.
run: build-run
	set -m; build/linux/kestrune_server; exit $$?

test: test-linux test-windows test-fuzz
	@awk '{ print; sub(/^.*: /, ""); total += $$1 } END { printf "all phases: %.1f s\n", total }' \
	  "$$KESTRUNE_PHASE_LOG"

# The first step of every target: it also starts a new list of phase times.
bootstrap:
	@mkdir -p build && : >"$$KESTRUNE_PHASE_LOG"
	@$(PHASE) bootstrap tools/bootstrap

# The full installed data under data/generated/ (see assets/DATA.md).
data: bootstrap
	tools/data/build-data

# The neural sentence model, data/generated/model/kestrune-char.zkm, trained on the running text
# that `make data` gathers (see assets/DATA.md); about half an hour.
model: bootstrap
	tools/model/build-model

build-linux: bootstrap
	$(PHASE) configure-linux cmake --preset linux
	$(PHASE) build-linux cmake --build --preset linux -j $(JOBS)

build-run: bootstrap
	$(PHASE) configure-linux cmake --preset linux
	$(PHASE) build-run cmake --build --preset linux -j $(JOBS) --target kestrune_server kestrune_try

build-windows: bootstrap
	$(PHASE) configure-windows cmake --preset windows
	$(PHASE) build-windows cmake --build --preset windows -j $(JOBS)

build-fuzz: bootstrap
	$(PHASE) configure-fuzz cmake --preset fuzz
	$(PHASE) build-fuzz cmake --build --preset fuzz -j $(JOBS)

# The clash check compiles each test binary's files as one unit, syntax only: two files that
# define the same file-local name fail here, before a new file brings them into one batch.
test-linux: build-linux
	$(PHASE) clash-check-linux cmake --build --preset linux -j $(JOBS) --target kestrune_test_clash_check
	$(PHASE) test-linux ctest --preset linux -j $(JOBS)

test-windows: build-windows
	$(PHASE) test-windows tools/wine-ctest build/windows -j $(JOBS)

test-fuzz: build-fuzz
	$(PHASE) test-fuzz tools/run-fuzz build/fuzz $(FUZZ_TEST_SECONDS) $(JOBS)

# Every fuzz target for FUZZ_SECONDS, on the corpus kept in build/fuzz/corpus.
fuzz: build-fuzz
	tools/run-fuzz build/fuzz $(FUZZ_SECONDS) $(JOBS)

# Every benchmark program in turn, each announced as it starts (tools/run-bench).
bench: build-linux
	tools/run-bench build/linux

clean:
	rm -rf build/linux build/windows build/fuzz
