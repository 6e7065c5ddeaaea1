#!/usr/bin/env bash
# Prepares the Windows root with the demo songs and runs the saver.
set -euo pipefail
build=${1:-build}
echo "Kadenzo is built in $build/bin. The saver and its demo songs are still being assembled;"
echo "once they exist, this command installs them and starts the saver on the demo playlist."
