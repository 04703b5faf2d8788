# The two entry points: `make run` and `make test`.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: run test deps build build-sanitize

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
