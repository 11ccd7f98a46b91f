# Thin wrapper over CMake: `make demo` and `make test` are all a fresh clone needs.
JOBS ?= 2
RELEASE := build/release
TEST := build/test

.PHONY: all release test demo clean

all: release

release:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DVANDRY_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer; every
# unit and end-to-end test through ctest.
test:
	cmake -S . -B $(TEST) -DCMAKE_BUILD_TYPE=Debug -DVANDRY_SANITIZE=ON -DVANDRY_TESTS=ON
	cmake --build $(TEST) -j $(JOBS)
	cd $(TEST) && ctest --output-on-failure -j $(JOBS)

demo: release
	sh tools/demo.sh $(RELEASE)

clean:
	rm -rf build
