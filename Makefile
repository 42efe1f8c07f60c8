# Pitchwell: make run · make test · make build · make bench · make install · make deb · make clean
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

.PHONY: all run test build bench soak fuzz sanitize install deb clean deps deps-test deps-campaign web native

all: build

deps:
	scripts/install-deps

deps-test:
	scripts/install-deps --test

# The client is built again only when what it is made from changed: its sources and tests (the
# build type-checks them), configuration, lock file and icon drawings; directories count, so a
# removed file is noticed too. index.html is touched last, and a failed build leaves none.
WEB_INPUTS := $(shell find web icons/src -mindepth 1 \( -path web/node_modules -o -path web/test-results \) -prune -o -print)
WEB_BUILT := resources/dist/index.html
.DELETE_ON_ERROR:

web: $(WEB_BUILT)

$(WEB_BUILT): $(WEB_INPUTS)
	cd web && npm run build
	touch $@

# NATIVE_TARGETS empty builds everything (tests and benchmarks included) and configures anew, so
# that new test folders are found. Building some programs configures only a new build directory:
# ninja runs CMake again by itself when a CMakeLists.txt changed.
NATIVE_TARGETS ?=
native:
	$(if $(NATIVE_TARGETS),test -f $(BUILD_DIR)/build.ninja || )cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) $(if $(NATIVE_TARGETS),--target $(NATIVE_TARGETS))

# The native build embeds the client build, so the client is built first.
build: deps
	$(MAKE) web
	$(MAKE) native NATIVE_TARGETS="pitchwell pitchwell-server"

# What an installation carries: the two programs and the desktop files (icons, manual pages).
INSTALL_TARGETS = pitchwell pitchwell-server pitchwell-desktop-files
PREFIX ?= /usr/local

# Into $(DESTDIR)$(PREFIX), e.g. make install PREFIX="$HOME/.local", or as root for /usr/local.
install: deps
	$(MAKE) web
	$(MAKE) native NATIVE_TARGETS="$(INSTALL_TARGETS)"
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# build/package/pitchwell-desktop_<version>_<arch>.deb, installable with apt.
deb: deps
	$(MAKE) web
	$(MAKE) native NATIVE_TARGETS="$(INSTALL_TARGETS)"
	cd $(BUILD_DIR) && cpack -G DEB

run: build
	BUILD_DIR=$(BUILD_DIR) scripts/run

test: deps-test
	$(MAKE) web
	$(MAKE) native
	scripts/test-all

bench: deps-test
	$(MAKE) web
	$(MAKE) native
	scripts/bench

deps-campaign:
	scripts/install-deps --campaign

# The server's standing campaign: SIGKILLs while clients post (ROUNDS, default 1000), libFuzzer
# targets under ASan and UBSan (FUZZ_SECONDS each, default 60).
soak: deps-campaign
	$(MAKE) web
	$(MAKE) native NATIVE_TARGETS="pitchwell-server server_soak"
	tests/server/soak

# make fuzz also fuzzes the launcher's lookup of embedded content; FUZZ_JOBS targets run at a time.
fuzz: deps-campaign
	tests/server/fuzz/run

# The sanitize layer of make test alone: the native tests under ASan+UBSan (build-asan) and the
# server's under TSan (build-tsan).
sanitize: deps-test
	$(MAKE) web
	scripts/sanitize

clean:
	rm -rf $(BUILD_DIR) resources/dist binaries/pitchwell-server web/test-results
