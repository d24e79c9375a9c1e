# One way to build: CMake underneath, these targets on top.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build test test-plain test-asan test-deps bench run fuzz clean

all: build

# What the build and the tests need beyond a plain toolchain, installed when missing from
# Debian's packages; the protocol tests' npm packages come pinned by their lock file.
BUILD_PACKAGES = nlohmann-json3-dev
TEST_PACKAGES = tmux neovim fpc-source-3.2.2 fpc fp-compiler fp-units-fcl git
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
install_missing = missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing $$missing"; \
	  $(SUDO) apt-get update -qq && $(SUDO) apt-get install -y -qq $$missing; \
	fi

deps:
	@$(call install_missing,$(BUILD_PACKAGES))

test-deps: deps
	@$(call install_missing,$(TEST_PACKAGES))
	@[ -d tests/lsp/node_modules ] || npm ci --prefix tests/lsp --no-audit --no-fund

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: test-plain test-asan

test-plain: test-deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps test-deps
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
