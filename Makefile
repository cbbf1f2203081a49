# Entry points; the real work is in scripts/.
PREFIX ?= /usr/local

.PHONY: deps build run test package windows demo bench fuzz-long screenshots install clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	./build/default/gui/orbtallixconfig

test: deps
	bash scripts/test-all.sh

demo: build
	bash scripts/demo.sh

bench: build
	bash scripts/bench.sh

fuzz-long: deps
	bash scripts/fuzz.sh long

screenshots: build
	bash scripts/screenshots.sh

package: deps
	bash scripts/package.sh

windows: deps
	bash scripts/windows-test.sh

install: build
	cmake --install build/default --prefix $(PREFIX)

clean:
	rm -rf build
