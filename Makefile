# The two commands a fresh machine needs: `make run` and `make test`.
BUILD ?= build
BENCH_BUILD ?= build-bench

.PHONY: all build run test deps clean bench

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

# A release build of its own, then the figures beside their floors.
bench:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j
	python3 bench/run --build $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
