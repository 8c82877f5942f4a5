#!/bin/sh
# Prints the version the public header states: MAJOR.MINOR.PATCH. Usage: header-version.sh HEADER
sed -n 's/^#define CDAREADER_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$1" | paste -sd.
