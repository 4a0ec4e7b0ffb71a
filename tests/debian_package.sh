#!/usr/bin/env bash
# Makes the Debian package of the build and checks what it holds.
# usage: debian_package.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1 build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
package=("$scratch"/orvanta_*.deb)
contents=$(dpkg-deb -c "${package[0]}")
for path in ./usr/bin/Orvanta ./usr/bin/OrvantaV2 ./usr/include/orvanta/run.hpp \
  ./usr/lib/cmake/Orvanta/OrvantaConfig.cmake ./usr/lib/cmake/Orvanta/OrvantaConfigVersion.cmake; do
  grep -q " $path\$" <<<"$contents" || { echo "missing from the package: $path"; exit 1; }
done
dpkg-deb -f "${package[0]}" Package Version
