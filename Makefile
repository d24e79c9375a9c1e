# One way to build: CMake underneath, these targets on top.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build test test-plain test-asan test-deps bench run fuzz clean

# The Pascal sources the tokenizer and recase tests run over.
PASCAL_SOURCES ?= /usr/share/fpcsrc/3.2.2

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: test-plain test-asan

test-deps:
	@test -d $(PASCAL_SOURCES) || (apt-get update && apt-get install -y fpc-source-3.2.2)

test-plain: test-deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: test-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCASEWRIGHT_SANITIZE=ON -DCASEWRIGHT_BENCH=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	bash bench/run_all.sh $(BUILD)

run: build
	bash examples/run.sh $(BUILD)

fuzz:
	bash grafter/fuzz/run_fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
