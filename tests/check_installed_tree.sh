#!/usr/bin/env bash
# Checks an installed tree against the sources: the three programs run, the
# engine headers are exactly those of engine/orvanta (none of engine/src) and
# include no POSIX header, the CMake package files
# are there, the manual pages render without warnings and orvanta-report's
# page describes every option of its --help, and the copyright and changelog.
# The MPI layer's header (mpi/orvanta/mpi.hpp) is installed beside the engine's.
# usage: check_installed_tree.sh PREFIX SOURCE_DIR
set -euo pipefail
prefix=$1 source=$2
problems=0
problem() { echo "$*"; problems=$((problems + 1)); }

for program in Orvanta OrvantaV2 orvanta-report; do
  [[ -x $prefix/bin/$program ]] || problem "not installed: bin/$program"
done
# A report has a fixed number of lines whatever the second; its history one
# row per generation, 0 to 100, under a header.
for program_lines in Orvanta:2321 OrvantaV2:5351; do
  program=${program_lines%:*} lines=${program_lines#*:}
  [[ -x $prefix/bin/$program ]] || continue
  found=$("$prefix/bin/$program" | wc -l)
  ((found == lines)) || problem "installed $program wrote $found lines, not $lines"
done
if [[ -x $prefix/bin/OrvantaV2 && -x $prefix/bin/orvanta-report ]]; then
  rows=$("$prefix/bin/OrvantaV2" | "$prefix/bin/orvanta-report" | wc -l)
  ((rows == 102)) || problem "installed orvanta-report wrote $rows lines of history, not 102"
fi

# The engine's headers, and beside them the MPI layer's one header.
diff -r -x mpi.hpp "$source/engine/orvanta" "$prefix/include/orvanta" ||
  problem "the installed headers differ from engine/orvanta"
cmp "$source/mpi/orvanta/mpi.hpp" "$prefix/include/orvanta/mpi.hpp" ||
  problem "the installed orvanta/mpi.hpp differs from mpi/orvanta/mpi.hpp"

# What a user includes brings in no system interface but the C++ library's,
# and the run-time API none of the programs' build-time colony.
if posix=$(grep -rlE '^#include <(unistd|fcntl|pthread|sys/[a-z_]+)\.h>' "$prefix/include/orvanta"); then
  problem "installed headers include POSIX headers: $posix"
fi
grep -q '^#include "colony/' "$prefix/include/orvanta/orvanta.hpp" &&
  problem "orvanta/orvanta.hpp includes the build-time colony"

[[ -f $prefix/lib/liborvanta.a ]] || problem "not installed: lib/liborvanta.a"
for file in OrvantaConfig.cmake OrvantaConfigVersion.cmake OrvantaTargets.cmake \
  OrvantaMpiTargets.cmake; do
  [[ -f $prefix/lib/cmake/Orvanta/$file ]] || problem "not installed: lib/cmake/Orvanta/$file"
done

# The pages name the version of the installed CMake package.
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$prefix/lib/cmake/Orvanta/OrvantaConfigVersion.cmake" 2>/dev/null || true)
for page in Orvanta OrvantaV2 orvanta-report; do
  file=$prefix/share/man/man1/$page.1.gz
  if [[ ! -f $file ]]; then
    problem "not installed: share/man/man1/$page.1.gz"
    continue
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [[ -z $warnings ]] || problem "$page.1 renders with warnings: $warnings"
  zgrep -q "^\.TH .* \"Orvanta $version\"" "$file" || problem "$page.1 does not name version $version"
  [[ $(man -M "$prefix/share/man" "$page" 2>/dev/null) == *NAME* ]] ||
    problem "man does not find $page in $prefix/share/man"
done
page=$prefix/share/man/man1/orvanta-report.1.gz
if [[ -x $prefix/bin/orvanta-report && -f $page ]]; then
  # Each option is the tag of its own paragraph: ".B --csv", ".BI --plot " FILE"",
  # or one of the tag's names: ".BR -h ", " --help".
  text=$(zcat "$page" | sed 's/\\-/-/g')
  for option in $("$prefix/bin/orvanta-report" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qE -- "^\.B[IR]? (-[a-z] \", \" )?$option( |\$)" <<<"$text" || problem "orvanta-report.1 does not describe $option"
  done
fi

for file in copyright changelog.gz; do
  [[ -f $prefix/share/doc/orvanta/$file ]] || problem "not installed: share/doc/orvanta/$file"
done

((problems == 0)) || { echo "$problems problems in the installed tree $prefix"; exit 1; }
echo "installed tree: three programs, $(find "$prefix/include/orvanta" -type f | wc -l) headers," \
  "CMake package, three manual pages, copyright and changelog"
