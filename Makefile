# The two commands of the README, and the steps they are made of. Each installs what is
# missing first (tools/bootstrap).
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: run test data model bootstrap build-linux build-windows test-linux test-windows bench clean

# The server in the foreground, on data/generated when `make data` has run, else on the sample.
run: build-linux
	build/linux/kestrune_server

test: test-linux test-windows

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

test-linux: build-linux
	ctest --preset linux -j $(JOBS)

test-windows: build-windows
	tools/wine-ctest build/windows -j $(JOBS)

bench: build-linux
	@for b in build/linux/bench/*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build/linux build/windows
