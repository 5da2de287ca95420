#!/usr/bin/env bash
# The README's kriging walk done by the program's own routines (make_kriging)
# in a folder of its own: the fitted variogram, the cross-validation figures
# and the kriged model with a slice coloured by its kriging standard
# deviation, drawn by cubrix into docs/images/kriging_deviation.png.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$root/tools/build" plain make_kriging cubrix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/dome.xyz" "$work/"
cd "$work"
"$root/build/bin/make_kriging"
"$root/build/bin/cubrix" --snapshot "$work/kriging.bmp" --size 800x600 "$work/kriging.qux"
bmptopnm "$work/kriging.bmp" | pnmtopng > "$root/docs/images/kriging_deviation.png"
