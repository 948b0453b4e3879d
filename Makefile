# make run  — install missing packages, configure, build, start the program
# make test — install missing packages, configure, build, run every test (then the sanitizer passes)

BUILD_DIR    ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR     ?= build-tsan
JOBS         ?= $(shell nproc)
CMAKE_FLAGS  ?=

# Let ccache share results between clones of the repository.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run test test-server deps configure build unit-test sanitize-test thread-sanitize-test bench app-bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null
	@bash scripts/refresh-autogen $(BUILD_DIR)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/Vantrel

# A local Enterprise server to sign in to from `make run` (its address and accounts are printed).
test-server: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vantrel-test-server
	$(BUILD_DIR)/bin/vantrel-test-server $(ARGS)

unit-test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Line tables are all a sanitizer's report needs; full debug info of an unoptimised tree takes
# gigabytes of disk.
sanitize-test: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_BENCH=OFF $(CMAKE_FLAGS) > /dev/null
	@bash scripts/refresh-autogen $(SANITIZE_DIR)
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) --target sanitize-tests
	cd $(SANITIZE_DIR) && LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp" \
	  ctest -L sanitize --output-on-failure -j $(JOBS) --timeout 900

# ThreadSanitizer over the reactive and dispatch stress tests, where threads meet (kept short).
thread-sanitize-test: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE_THREAD=ON \
	  -DVANTREL_BUILD_GUI=OFF -DVANTREL_BUILD_BENCH=OFF $(CMAKE_FLAGS) > /dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target thread-sanitize-tests
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest -L threads --output-on-failure -j $(JOBS) --timeout 900

# PRUNE=1 (CI) deletes the unit tree's objects once its tests have passed, so the sanitizer tree
# is built on a disk that holds one tree's objects at a time; its programs and libraries stay.
test: unit-test
	@if [ -n "$(PRUNE)" ]; then find $(BUILD_DIR) \( -name '*.o' -o -name '*.dwo' -o -name '*.a' \) -delete; fi
	@$(MAKE) --no-print-directory sanitize-test
	@$(MAKE) --no-print-directory thread-sanitize-test

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks

# The real program under Xvfb beside git on large generated repositories (ARGS=--quick: small ones).
app-bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Vantrel
	python3 bench/app_bench.py --program $(BUILD_DIR)/bin/Vantrel $(ARGS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR)
