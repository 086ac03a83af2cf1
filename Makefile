# Quarn Code Viewer: the README's commands.
SHELL := /bin/bash
BUILD := build
ARGS ?=

.PHONY: fuzz setup ui host build package run serve test test-host test-host-asan test-unit test-browser test-desktop typecheck format-check bench format clean

setup:
	@bash scripts/setup

ui:
	@node scripts/build-ui.mjs

host: ui
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$$(nproc)

build: host

# The Debian package, build/quarn-code-viewer_{version}_{arch}.deb.
package: build
	@cd $(BUILD) && cpack -G DEB

run: setup build
	./$(BUILD)/quarn-code-viewer $(ARGS)

serve: setup ui
	node scripts/serve.mjs

typecheck:
	npx tsc --noEmit -p tsconfig.json
	npx tsc --noEmit -p tsconfig.scripts.json

TS_SOURCES := 'ui/**/*.ts' 'tests/**/*.{ts,mjs}' 'bench/**/*.mjs' 'scripts/**/*.mjs' vitest.config.ts

format-check:
	npx prettier --check --log-level warn $(TS_SOURCES)

test-host:
	cd $(BUILD) && ctest --output-on-failure

# The host's suite again, built under AddressSanitizer and UBSan in build-asan/.
test-host-asan:
	@bash scripts/test-host-asan

test-unit:
	npx vitest run

test-browser:
	npx playwright test --config tests/e2e/browser/playwright.config.ts

test-desktop:
	node tests/e2e/desktop/run.mjs

test: setup build
	@bash scripts/test-all

# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer, 10 minutes each.
fuzz: setup
	@bash scripts/fuzz

bench: setup build
	@bash scripts/bench

format:
	clang-format -i $$(git ls-files 'host/*.cpp' 'host/*.h')
	npx prettier --write --log-level warn $(TS_SOURCES)

clean:
	rm -rf $(BUILD)
