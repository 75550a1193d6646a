# Front door: `make run` builds the optimised engine alone and starts it, `make test` builds and runs every test.
BUILD_DIR ?= build
# At most four parallel jobs: the build machines are shared.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 4 ] && echo 4 || echo $$n)
PORTABLE ?= OFF
NATIVE := $(if $(filter ON,$(PORTABLE)),OFF,ON)

.PHONY: all configure build engine run test bench pgo net tools-deps debug asan tsan clean

all: build

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DZELUN_NATIVE=$(NATIVE)

# Everything: the engine, the tools and the test suite.
build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The engine alone, for the targets that only run it.
engine: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zelun

run: engine
	./$(BUILD_DIR)/zelun

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: engine
	./$(BUILD_DIR)/zelun bench

# Profile-guided engine in build-pgo/: an instrumented engine runs the bench
# and a perft, then the engine is built again with that profile and link-time
# optimisation.
PGO_DIR ?= build-pgo
LTO ?= ON
pgo:
	cmake -S . -B $(PGO_DIR) -DCMAKE_BUILD_TYPE=Release -DZELUN_NATIVE=$(NATIVE) -DZELUN_LTO=$(LTO) -DZELUN_PGO=generate
	cmake --build $(PGO_DIR) -j $(JOBS) --target zelun
	find $(PGO_DIR) -name '*.gcda' -delete
	./$(PGO_DIR)/zelun bench > /dev/null 2>&1
	printf 'position startpos\ngo perft 5\nquit\n' | ./$(PGO_DIR)/zelun > /dev/null
	cmake -S . -B $(PGO_DIR) -DZELUN_PGO=use
	cmake --build $(PGO_DIR) -j $(JOBS) --target zelun
	./$(PGO_DIR)/zelun bench 2>&1 | grep "Nodes searched"

# Self-play data and a freshly trained default network (see tools/training/train_network.sh):
# prints its plan first, skips the steps already done.
net:
	tools/training/train_network.sh

# Debian packages the training tools can use: GNU parallel and gnuplot (not needed by build or test).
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

clean:
	rm -rf $(BUILD_DIR) $(PGO_DIR) build-debug build-asan build-tsan
