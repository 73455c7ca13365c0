# The two commands of a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# The installer a build makes, and the one `make installer` hands out (signed with the build's
# version when KESTROVA_SIGNING_KEY names an Ed25519 private key file).
INSTALLER = $(BUILD_DIR)/installer/kestrova-setup.run
SETUP = $(BUILD_DIR)/kestrova-setup.run
comma := ,
AS_ROOT = $(if $(filter 0,$(shell id -u)),,sudo --preserve-env=KESTROVA_INSTALL_DIR$(comma)KESTROVA_PREFIX)

.PHONY: all deps configure build test installer deb install uninstall run screenshots sanitize clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

installer: build
	@if [ -n "$$KESTROVA_SIGNING_KEY" ]; then \
		bash scripts/sign-installer.sh $(INSTALLER) "$$KESTROVA_SIGNING_KEY" $(SETUP) \
			"$$(cat $(BUILD_DIR)/installer/version)" && \
		echo "signed installer: $(SETUP)"; \
	else \
		cp -f $(INSTALLER) $(SETUP) && \
		echo "unsigned installer (for local installs only; KESTROVA_SIGNING_KEY signs): $(SETUP)"; \
	fi

# The Debian package build/kestrova_<version>_<arch>.deb (`apt install ./build/kestrova_*.deb`).
deb: build
	cmake --build $(BUILD_DIR) --target deb

# Installs through the installer, as a user's installation does.
install: installer
	$(AS_ROOT) $(SETUP) /VerySilent

uninstall: installer
	$(AS_ROOT) $(SETUP) /VerySilent /uninstall

run: install
	bash scripts/run-manager.sh

# Renders every window and dialog to docs/screenshots (offscreen, on a test machine of its own).
screenshots: build
	cmake --build $(BUILD_DIR) --target screenshots

# The engine's and the driver's suites built with sanitizers in a folder of their own
# (SANITIZE=thread for the thread sanitizer). Qt is not instrumented, so the window suites are
# left out. Heavy: it runs niced with SANITIZE_JOBS jobs.
SANITIZE ?= address,undefined
SANITIZE_DIR ?= build-$(subst $(comma),-,$(SANITIZE))
SANITIZE_JOBS ?= 1
sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKESTROVA_SANITIZE=$(SANITIZE)
	nice cmake --build $(SANITIZE_DIR) -j $(SANITIZE_JOBS) --target sanitize-suites
	cd $(SANITIZE_DIR) && ctest --output-on-failure --timeout 900

clean:
	rm -rf $(BUILD_DIR)
