#!/usr/bin/env bash
# The first thing to run: sets the machine up, builds the programs (the tests
# and benchmarks are scripts/test.sh's), and converts the bundled sample
# images (samples/, all six formats) to DDS into out/samples-dds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --target skarvel-cli --target skarvel-decode --target skarvel build

out=out/samples-dds
mkdir -p "$out"
status=0
build/bin/skarvel-cli --to dds --output "$out" --log "$out/Skarv.xml" \
  samples/*.bmp samples/*.dds samples/*.jpg samples/*.png samples/*.psd samples/*.tga || status=$?

echo
echo "DDS results: $PWD/$out/"
echo "Event log:   $PWD/$out/Skarv.xml"
echo "Convert your own: build/bin/skarvel-cli -t png -o OUT_DIR FILE...   (build/bin/skarvel-cli --help)"
exit $status
