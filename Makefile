# `make demo` and `make test` do all set-up themselves (see scripts/bootstrap.sh).
PY := .venv/bin/python
BUILD_DIR := build/py
JOBS ?= $(shell nproc)

.PHONY: deps build test test-cpp test-python check-wheel wheel demo bench clean sanitize sanitize-address sanitize-thread fuzz

deps:
	@scripts/bootstrap.sh

# One CMake tree builds the engine, the extension and the C++ tests; pip installs the
# extension from it into the virtual environment.
build: deps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --no-build-isolation \
	  -Cbuild-dir=$(BUILD_DIR) -Ccmake.define.QUORVIN_BUILD_TESTS=ON \
	  -Ccmake.define.QUORVIN_BUILD_BENCH=ON .

test-cpp: build
	ctest --test-dir $(BUILD_DIR) --no-tests=error --output-on-failure -j $(JOBS)

test-python: build
	$(PY) -m pytest -q tests/python

# A manylinux wheel in dist/: built by pip alone in a fresh virtual environment, then
# given its own copy of oneTBB.
wheel:
	rm -rf build/wheel && python3 -m venv build/wheel/venv
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) build/wheel/venv/bin/python -m pip wheel -q --no-deps -w build/wheel/raw .
	scripts/repair_wheel.sh build/wheel/raw/quorvin-*.whl dist

# A wheel built by pip alone, installed into a fresh virtual environment.
check-wheel:
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) scripts/check_wheel.sh

test: build
	@status=0; \
	ctest --test-dir $(BUILD_DIR) --no-tests=error --output-on-failure -j $(JOBS) || status=1; \
	$(PY) -m pytest -q tests/python || status=1; \
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) scripts/check_wheel.sh || status=1; \
	exit $$status

demo: build
	$(PY) examples/demo.py

bench: build
	$(PY) bench/bench_graph.py
	$(BUILD_DIR)/search_bench
	$(PY) bench/bench_search.py

# Sanitizer builds, each in its own folder, never installed into the virtual environment.
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
SANITIZE_CMAKE = cmake -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DPython_EXECUTABLE=$(abspath $(PY)) -DQUORVIN_BUILD_TESTS=ON
# No recovery anywhere; UBSan prints where it fired.
SAN_ENV = UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTS = detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1
# Python and its packages are not built with ASan: the runtime must come first in the
# process, and libstdc++ with it, or ASan cannot follow the first C++ exception thrown.
ASAN_PRELOAD = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so.6)
PY_ASAN_ENV = $(SAN_ENV) LD_PRELOAD="$(ASAN_PRELOAD)" PYTHONPATH=$(abspath $(ASAN_DIR))/src/_quorvin \
  PYTHONMALLOC=malloc LSAN_OPTIONS=suppressions=$(abspath sanitize/lsan_python.supp):print_suppressions=0
# The one test that measures memory growth needs freed memory to be reused at once.
GROWTH_TEST := tests/python/test_graph_construction.py::test_failed_construction_keeps_nothing_alive
# This one bounds what the interpreter keeps across failed conversions, and with every
# Python object taken from malloc the interpreter's own drift there exceeds the bound: it
# counts in `make test`, where objects come from Python's allocator as users have them.
DRIFT_TEST := tests/python/test_search_convert.py::test_a_conversion_that_fails_midway_releases_every_object_it_made
TSAN_TESTS := ^(CursorTest|ParallelCursorTest|DeferredTest|ManagedTest|RunnerStreamTest|GraphStreamTest|TypedSearchTest|WeightedBudgetTest|BoundKernelTest)\.

sanitize: sanitize-address sanitize-thread

sanitize-address: deps
	$(SANITIZE_CMAKE) -B $(ASAN_DIR) -DQUORVIN_SANITIZE=address -DQUORVIN_BUILD_FUZZ=ON >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	@$(PY_ASAN_ENV) ASAN_OPTIONS=$(ASAN_OPTS) $(PY) -c \
	  'import _quorvin, sys; sys.exit(0 if "$(ASAN_DIR)/" in _quorvin.__file__ else "not the sanitized module: " + _quorvin.__file__)'
	@status=0; \
	$(SAN_ENV) ASAN_OPTIONS=$(ASAN_OPTS) ctest --test-dir $(ASAN_DIR) --no-tests=error --output-on-failure -j $(JOBS) || status=1; \
	for t in fuzz/corpus/*/; do \
	  name=$$(basename $$t); echo "replaying fuzz/corpus/$$name"; \
	  $(SAN_ENV) ASAN_OPTIONS=$(ASAN_OPTS) $(ASAN_DIR)/fuzz/fuzz_$$name $$t || status=1; \
	done; \
	scripts/lsan_retry.sh env $(PY_ASAN_ENV) ASAN_OPTIONS=$(ASAN_OPTS) $(PY) -m pytest -q -p no:cacheprovider \
	  tests/python --deselect $(GROWTH_TEST) --deselect $(DRIFT_TEST) || status=1; \
	scripts/lsan_retry.sh env $(PY_ASAN_ENV) ASAN_OPTIONS=$(ASAN_OPTS):quarantine_size_mb=0 $(PY) -m pytest -q \
	  -p no:cacheprovider $(GROWTH_TEST) || status=1; \
	exit $$status

# oneTBB from Debian's source package, built with -fsanitize=thread once per build folder.
sanitize-thread: deps
	JOBS=$(JOBS) scripts/tsan_tbb.sh $(TSAN_DIR)/onetbb
	$(SANITIZE_CMAKE) -B $(TSAN_DIR) -DQUORVIN_SANITIZE=thread \
	  -DTBB_DIR=$(abspath $(TSAN_DIR))/onetbb/lib/cmake/TBB >/dev/null
	cmake --build $(TSAN_DIR) -j $(JOBS) --target quorvin_tests
	$(SAN_ENV) TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_DIR) --no-tests=error --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# Coverage-guided fuzzing with our driver (fuzz/driver.cc) under ASan and UBSan: each
# target for FUZZ_SECONDS over its committed corpus; new inputs land in build/fuzz/found/.
FUZZ_SECONDS ?= 60
FUZZ_DIR := build/fuzz
FUZZ_TARGETS := kernel_json ipc_literal parquet_graph table_import

fuzz: deps
	$(SANITIZE_CMAKE) -B $(FUZZ_DIR) -DQUORVIN_SANITIZE=address -DQUORVIN_BUILD_FUZZ=ON \
	  -DQUORVIN_BUILD_TESTS=OFF -DQUORVIN_FUZZ_COVERAGE=ON >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	@status=0; for t in $(FUZZ_TARGETS); do \
	  echo "fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  dict=; [ -f fuzz/$$t.dict ] && dict=-dict=fuzz/$$t.dict; \
	  $(SAN_ENV) ASAN_OPTIONS=$(ASAN_OPTS):hard_rss_limit_mb=4096 $(FUZZ_DIR)/fuzz/fuzz_$$t \
	    -seconds=$(FUZZ_SECONDS) $$dict -out=$(FUZZ_DIR)/found/$$t fuzz/corpus/$$t || status=1; \
	done; exit $$status

clean:
	rm -rf build
