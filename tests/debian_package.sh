#!/usr/bin/env bash
# Makes the Debian package of the build, checks the tree it installs like an
# installed prefix, checks that its changelog names its version, and requires
# lintian to report no error and no warning.
# usage: debian_package.sh CPACK BUILD_DIR SOURCE_DIR LINTIAN
set -euo pipefail
cpack=$1 build=$2 source=$3 lintian=$4
here=$(dirname "$0")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$here/../scripts/quietly.sh"

quietly "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch"
package=("$scratch"/orvanta_*.deb)
dpkg-deb -f "${package[0]}" Package Version Depends Recommends Suggests
# The programs' shared libraries are in Depends, with the versions they need;
# the chart's gnuplot and a compiler for the headers are recommended.
depends=$(dpkg-deb -f "${package[0]}" Depends) recommends=$(dpkg-deb -f "${package[0]}" Recommends)
for library in libc6 libstdc++6; do
  [[ ", $depends" == *", $library (>= "[0-9]* ]] ||
    { echo "Depends lacks the shared library $library with its version: $depends"; exit 1; }
done
for wanted in gnuplot-nox g++; do
  [[ $recommends == *"$wanted "* ]] || { echo "Recommends lacks $wanted: $recommends"; exit 1; }
done
dpkg-deb -x "${package[0]}" "$scratch/root"
"$here/check_installed_tree.sh" "$scratch/root/usr" "$source"

version=$(dpkg-deb -f "${package[0]}" Version)
zcat "$scratch/root/usr/share/doc/orvanta/changelog.gz" >"$scratch/changelog"
logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[[ $logged == "$version" ]] ||
  { echo "the changelog's latest entry is $logged, the package is $version"; exit 1; }

# lintian warns that it runs as root; that line is not about the package.
"$lintian" --fail-on error,warning "${package[0]}" 2> >(grep -v 'root privileges' >&2)
echo "lintian: no error, no warning"
