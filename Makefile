# The two entry points: `make run` and `make test`; `make bench` measures.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-sanitize
BENCH_BUILD_DIR ?= build-bench
JOBS ?= $(shell nproc)

.PHONY: run test deps build build-sanitize bench

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXMIRE_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/voxmire

build-sanitize: deps
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOXMIRE_SANITIZE=ON -DVOXMIRE_APP_ID=com.voxmire.Voxmire.dev
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)

test: build-sanitize
	bash scripts/check-layout.sh
	bash scripts/test-desktop.sh ctest --test-dir $(TEST_BUILD_DIR) --output-on-failure -j $(JOBS) -LE wayland
	bash scripts/wayland-desktop.sh ctest --test-dir $(TEST_BUILD_DIR) --output-on-failure -j $(JOBS) -L wayland

# Every benchmark on a Release build of its own, inside the test desktop; one summary table.
# (g++ 12 at -O3 reports uninitialized values inside std::optional that are not: warned, not
# failed.)
bench: deps
	cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOXMIRE_APP_ID=com.voxmire.Voxmire.dev \
	  -DCMAKE_CXX_FLAGS=-Wno-error=maybe-uninitialized
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target benchmarks
	bash scripts/test-desktop.sh bash scripts/run-benchmarks.sh $(BENCH_BUILD_DIR)
