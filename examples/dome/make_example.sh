#!/usr/bin/env bash
# Rebuilds the example from scratch: the scattered samples (make_points.py),
# the volume gridded from them and the workspace (make_example, with the
# program's own libraries), and the README's picture drawn by cubrix.
# After a change, refresh the test's reference picture:
#   QUANDOR_UPDATE_REFERENCES=1 build/bin/test_app_frame --gtest_filter='*Example*'
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$root/tools/build" plain make_example cubrix
cd "$here"
python3 make_points.py dome.xyz
"$root/build/bin/make_example"
picture=$(mktemp --suffix=.bmp)
trap 'rm -f "$picture"' EXIT
"$root/build/bin/cubrix" --snapshot "$picture" "$here/example.qux"
bmptopnm "$picture" | pnmtopng > "$root/docs/example.png"
