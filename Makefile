# The two commands a fresh machine needs: `make run` and `make test`.
BUILD ?= build

.PHONY: all build run test deps clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j

# Runs the program here: QUELT.INI lands in the current directory.
run: build
	./$(BUILD)/queltcfg

deps:
	bash scripts/install-test-deps

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j4

clean:
	rm -rf $(BUILD)
