#!/bin/sh
# Runs vandry on a sample inbound made under build/ and shows what happened.
set -e
BUILD=${1:-build/release}
echo "demo: not yet filled"
