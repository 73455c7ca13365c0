#!/usr/bin/env bash
# Placeholder until the manager's installation layout lands.
set -euo pipefail
