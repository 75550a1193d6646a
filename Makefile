# Front door: `make run` builds the optimised engine alone and starts it, `make test` builds and runs every test.
# At most four parallel jobs: the build machines are shared.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 4 ] && echo 4 || echo $$n)
PORTABLE ?= OFF
NATIVE := $(if $(filter ON,$(PORTABLE)),OFF,ON)
# Each kind of build has a folder of its own, so that one never replaces another.
KIND := $(if $(filter ON,$(PORTABLE)),-portable,)
BUILD_DIR ?= build$(KIND)
# Installation: PREFIX/BINDIR/zelun, the manual page and the documentation;
# DESTDIR stages the whole tree elsewhere, as packagers do.
PREFIX ?= /usr/local
BINDIR ?= bin
DESTDIR ?=

.PHONY: all configure build engine run test bench install pgo net net-install tools-deps debug asan tsan fuzz fuzz-deps clean

all: build

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DZELUN_NATIVE=$(NATIVE) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DCMAKE_INSTALL_BINDIR=$(BINDIR)

# Everything: the engine, the tools and the test suite.
build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The engine alone, for the targets that only run it.
engine: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zelun

run: engine
	$(abspath $(BUILD_DIR))/zelun

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: engine
	$(abspath $(BUILD_DIR))/zelun bench

# The engine alone is built and installed (the network is inside it).
install: engine
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR)

# Profile-guided engine in build-pgo/: an instrumented engine runs the bench
# and a perft, then the engine is built again with that profile and link-time
# optimisation. The perft runs as a command-line command, which the engine
# finishes before it exits; its total shows that it counted.
PGO_DIR ?= build-pgo$(KIND)
LTO ?= ON
PGO_PERFT_TOTAL := Nodes searched: 4865609
pgo:
	cmake -S . -B $(PGO_DIR) -DCMAKE_BUILD_TYPE=Release -DZELUN_NATIVE=$(NATIVE) -DZELUN_LTO=$(LTO) -DZELUN_PGO=generate
	cmake --build $(PGO_DIR) -j $(JOBS) --target zelun
	find $(PGO_DIR) -name '*.gcda' -delete
	$(abspath $(PGO_DIR))/zelun bench > /dev/null 2>&1
	$(abspath $(PGO_DIR))/zelun go perft 5 | grep -x '$(PGO_PERFT_TOTAL)'
	cmake -S . -B $(PGO_DIR) -DZELUN_PGO=use
	cmake --build $(PGO_DIR) -j $(JOBS) --target zelun
	$(abspath $(PGO_DIR))/zelun bench 2>&1 | grep "Nodes searched"

# Self-play data and a freshly trained default network (see
# tools/training/train_network.sh): prints its plan first, skips the steps
# already done, and leaves everything in its data folder. The trainers use
# JOBS threads unless THREADS says otherwise.
net:
	BUILD_DIR=$(BUILD_DIR) THREADS=$(or $(THREADS),$(JOBS)) tools/training/train_network.sh

# The finished network of `make net` (or NET=FILE) into networks/, where the
# next build embeds it.
NET ?=
net-install:
	tools/training/install_network.sh $(NET)

# Debian packages the training tools can use: GNU parallel, gnuplot and, for the multi-machine test, sshd and rsync (not needed by build or test).
tools-deps:
	tools/utils/install_tool_deps.sh

debug:
	cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-debug -j $(JOBS)

asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug "-DZELUN_SANITIZE=address;undefined"
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELUN_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

# libFuzzer targets (tests/fuzz) built with clang in build-fuzz/, each run for
# FUZZ_SECONDS; `make fuzz-deps` installs clang and its fuzzer runtime.
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tests/fuzz/run_fuzz.sh

fuzz-deps:
	tests/fuzz/install_fuzz_deps.sh

clean:
	rm -rf build build-portable build-pgo build-pgo-portable build-debug build-asan build-tsan build-windows build-aarch64 build-fuzz dist

include cross.mk
