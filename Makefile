# SPDX-License-Identifier: GPL-3.0-or-later
# Two commands do everything on a fresh Debian 12 machine (as root):
#   make run   installs what is missing, builds, starts Wordmere
#   make test  installs what is missing, builds with sanitizers, runs every test
#              (the fuzz corpus included)
#   make package  builds the Debian package build/release/package/wordmere_*.deb
#   make fuzz  builds the libFuzzer targets with clang and runs each for
#              FUZZ_SECONDS (default 300); findings go to build/fuzz/fuzz-findings
.PHONY: run test build build-test deps fuzz-deps icons bench fuzz clean package

BUILD      ?= build/release
TEST_BUILD ?= build/test
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 300
ICONS      := build/icons
JOBS       ?= $(shell nproc)
EXCHANGE_PORT ?= 8080
EXCHANGE_DATA ?= build/exchange-data

deps:
	@bash scripts/install-deps.sh

icons: deps
	@bash scripts/fetch-icons.sh $(ICONS)

$(BUILD)/build.ninja: | icons
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DWORDMERE_ICON_DIR=$(abspath $(ICONS)) -DWORDMERE_TESTS=OFF

build: icons $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ "$$QT_QPA_PLATFORM" != "offscreen" ]; then \
	  echo "No display found. Wordmere is a desktop program; to run it without a screen use:"; \
	  echo "  xvfb-run -a bash scripts/run-with-server.sh $(BUILD)"; \
	  exit 1; \
	fi
	WORDMERE_EXCHANGE_DATA=$(abspath $(EXCHANGE_DATA)) bash scripts/run-with-server.sh $(BUILD)

server: build
	$(BUILD)/src/exchange_server/wordmere-exchange serve --data $(EXCHANGE_DATA) \
	  --listen 127.0.0.1:$(EXCHANGE_PORT) --seed samples/exchange

$(TEST_BUILD)/build.ninja: | icons
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DWORDMERE_ICON_DIR=$(abspath $(ICONS)) -DWORDMERE_SANITIZE=ON -DWORDMERE_WERROR=ON

build-test: icons $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)

test: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz-deps:
	@bash scripts/install-deps.sh --fuzz

$(FUZZ_BUILD)/build.ninja: | icons fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DWORDMERE_ICON_DIR=$(abspath $(ICONS)) -DWORDMERE_FUZZ=ON -DWORDMERE_TESTS=OFF -DWORDMERE_BENCH=OFF

fuzz: icons fuzz-deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_lesson fuzz_ui_strings fuzz_markup
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

package: build
	cd $(BUILD) && cpack -G DEB -B $(abspath $(BUILD))/package
	@ls -1 $(BUILD)/package/*.deb

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf build
