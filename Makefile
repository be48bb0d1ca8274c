# Thin entry points; CMake and CTest do the work.
RUN_BUILD   ?= build/run
TEST_BUILD  ?= build/test
BENCH_BUILD ?= build/bench
JOBS        ?= $(shell nproc)
PREFIX      ?= $(HOME)/.local

.PHONY: bootstrap run test bench install uninstall clean

bootstrap:
	scripts/bootstrap

# Installs what is missing, builds the desktop program optimised and starts it
# in the home folder, as a desktop launcher does: a note generated with an
# empty output folder goes to the folder the program was started in, which
# must not be this checkout.
run: bootstrap
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVANE_TESTS=OFF -DLORVANE_BENCH=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target lorvane-desktop
	cd "$$HOME" && $(abspath $(RUN_BUILD))/lorvane-desktop

# Builds the program optimised (the build of `make run`) and installs it into
# PREFIX for the desktop's launcher and software centres: the program, its
# desktop entry and icons, the metainfo, and the list of what was installed,
# which `make uninstall` with the same PREFIX removes. No root needed for the
# default prefix.
install: bootstrap
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVANE_TESTS=OFF -DLORVANE_BENCH=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target lorvane-desktop
	cmake --install $(RUN_BUILD) --prefix "$(PREFIX)"

uninstall:
	scripts/uninstall "$(PREFIX)"

# Configures, builds (benchmarks included, so they keep compiling) and runs
# every test under AddressSanitizer and UBSan.
test: bootstrap
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORVANE_SANITIZE=ON -DLORVANE_TESTS=ON -DLORVANE_BENCH=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# Optimised build of the benchmarks (with the loopback fakes they use); every
# one runs and prints its ratios, and the missed targets are listed at the end
# (the target fails when there is any).
bench:
	scripts/bootstrap bench-packages.txt
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLORVANE_TESTS=ON -DLORVANE_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target bench_all
	scripts/run-benchmarks $(BENCH_BUILD)/bench

clean:
	rm -rf build
