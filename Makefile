# `make demo` and `make test` do all set-up themselves (see scripts/bootstrap.sh).
PY := .venv/bin/python
BUILD_DIR := build/py
JOBS ?= $(shell nproc)

.PHONY: deps build test test-cpp test-python check-wheel demo bench clean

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

clean:
	rm -rf build
