#!/usr/bin/env bash
# Placeholder until the manager lands.
set -euo pipefail
