# One way to build: CMake underneath, these targets on top.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

PREFIX     ?= /usr/local

.PHONY: all deps build test test-plain test-asan test-deps bench run fuzz clean \
	install uninstall package

all: build

# What the build and the tests need beyond a plain toolchain, installed when missing from
# Debian's packages; the protocol tests' npm packages come pinned by their lock file.
BUILD_PACKAGES = nlohmann-json3-dev
# The Debian package is built by CPack with dpkg-shlibdeps (dpkg-dev) and file; its tests check
# it with lintian and the manual pages with man.
PACKAGE_PACKAGES = dpkg-dev file
# The eglot test needs an Emacs: emacs-nox when none is installed (over a graphical Emacs it
# would replace it).
EMACS_PACKAGE := $(shell command -v emacs >/dev/null 2>&1 || echo emacs-nox)
TEST_PACKAGES = tmux neovim $(EMACS_PACKAGE) elpa-eglot fpc-source-3.2.2 fpc fp-compiler fp-units-fcl git pre-commit \
	$(PACKAGE_PACKAGES) lintian man-db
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

# Builds only what it runs (kase, bp.xxx, words), its output kept in a log shown on failure;
# examples/run.sh runs kase on a copy of the example in $(BUILD)/run.
run: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@echo "Building kase, bp.xxx and words (log: $(BUILD)/run-build.log)"
	@cmake --build $(BUILD) -j $(JOBS) --target kase bp_xxx ide_words >$(BUILD)/run-build.log 2>&1 \
	  || { cat $(BUILD)/run-build.log; exit 1; }
	@bash examples/run.sh $(BUILD)

# kase, recase and grafter in $(PREFIX)/bin, bp.xxx and words in $(PREFIX)/lib/casewright, the
# manual pages, bash completion and docs under $(PREFIX)/share; DESTDIR stages the tree. What
# was installed is kept in $(BUILD)/installed_files.txt for `make uninstall`.
install: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target casewright_installed
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	sed "s|^|$(DESTDIR)|" $(BUILD)/install_manifest.txt >$(BUILD)/installed_files.txt

uninstall:
	bash packaging/uninstall.sh $(BUILD)/installed_files.txt

# The Debian package, build/casewright_VERSION_ARCH.deb.
package: deps
	@$(call install_missing,$(PACKAGE_PACKAGES))
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target casewright_installed
	cd $(BUILD) && cpack -G DEB

fuzz:
	bash grafter/fuzz/run_fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
