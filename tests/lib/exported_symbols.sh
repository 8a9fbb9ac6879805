#!/usr/bin/env bash
# The shared library exports the API of its headers and nothing else: the
# C functions (skarvel_...) and the C++ ones in namespace skarvel, all of
# version SKARVEL_1. A symbol of an internal library or of the C++
# runtime's templates leaking out would tie users to it.
#   exported_symbols.sh LIBRARY
set -euo pipefail
library=$1
symbols=$(nm -D --defined-only -C "$library" | cut -d' ' -f3-)
[ -n "$symbols" ] || { echo "FAILED: $library exports nothing" >&2; exit 1; }
strays=$(grep -v -e '^skarvel_[a-z_]*@@SKARVEL_1$' -e '^skarvel::[a-z_]*(.*)@@SKARVEL_1$' -e '^SKARVEL_1$' <<<"$symbols" || true)
if [ -n "$strays" ]; then
  echo "FAILED: $library exports symbols beyond its API:" >&2
  echo "$strays" >&2
  exit 1
fi
for wanted in skarvel_encode_blocks 'skarvel::encode_blocks(' 'skarvel::write_dds_file(' skarvel_dds_options_init; do
  grep -qF "$wanted" <<<"$symbols" || { echo "FAILED: $library does not export $wanted" >&2; exit 1; }
done
echo "$(wc -l <<<"$symbols") symbols, all of the API"
