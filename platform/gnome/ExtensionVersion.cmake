# Writes Halterby's version into a built extension's metadata.json as "version-name", the version
# GNOME's Extensions application shows. "version" stays the extension's own whole-number revision.
# Usage: cmake -DMETADATA=<metadata.json> -DVERSION=<version> -P ExtensionVersion.cmake
file(READ "${METADATA}" metadata)
string(JSON metadata SET "${metadata}" "version-name" "\"${VERSION}\"")
file(WRITE "${METADATA}" "${metadata}\n")
