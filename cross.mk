# Builds for other systems and processors, release archives and their checks
# (included by the Makefile). The cross toolchains, Wine and qemu come from
# Debian: `make cross-deps` installs them.
AARCH64_DIR ?= build-aarch64
WINDOWS_DIR ?= build-windows
# The x86-64 level of `make windows`: portable, avx2, bmi2 or avx512-vnni.
WINDOWS_ARCH ?= portable

.PHONY: cross-deps aarch64 windows dist cross-check

cross-deps:
	tools/release/install_cross_deps.sh

# Linux on 64-bit ARM with NEON, statically linked: $(AARCH64_DIR)/zelun.
aarch64:
	cmake -S . -B $(AARCH64_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DZELUN_NATIVE=OFF -DZELUN_STATIC=ON -DZELUN_BUILD_TESTS=OFF
	cmake --build $(AARCH64_DIR) -j $(JOBS) --target zelun

# Windows x86-64, statically linked (no DLL beside it): $(WINDOWS_DIR)/zelun.exe.
windows:
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DZELUN_ARCH=$(WINDOWS_ARCH) -DZELUN_STATIC=ON -DZELUN_BUILD_TESTS=OFF
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target zelun

# One archive per target in dist/, from a clean checkout of this commit.
dist:
	JOBS=$(JOBS) tools/release/make_dist.sh

# Everything above checked under Wine and qemu (see tools/release/cross_check.sh).
cross-check:
	JOBS=$(JOBS) tools/release/cross_check.sh
