# The two commands of the README, and their steps.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench fuzz clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Qt's moc step of a folder library does not notice a header added to the folder after the
# first build; dropping its stamps makes it rescan (it only re-runs moc where needed).
build: configure
	@find $(BUILD_DIR) -path '*_autogen/timestamp' -delete 2>/dev/null || true
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@$(BUILD_DIR)/bin/zandrel $(ARGS)

bench: deps
	@cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANDREL_BENCH=ON
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS)

# Each fuzz target of tests/fuzz built with AFL++ and run for FUZZ_SECONDS over its seed corpus.
FUZZ_SECONDS ?= 10
fuzz: deps
	@test -f $(BUILD_DIR)-fuzz/build.ninja || CXX=afl-clang-fast++ cmake -S . -B $(BUILD_DIR)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANDREL_FUZZ=ON
	@cmake --build $(BUILD_DIR)-fuzz -j $(JOBS)
	@tools/fuzz.sh $(BUILD_DIR)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-fuzz
