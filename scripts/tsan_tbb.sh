#!/usr/bin/env bash
# Builds oneTBB with -fsanitize=thread into $1 (once; later calls return at once).
# ThreadSanitizer cannot see the synchronisation inside an uninstrumented libtbb, so the
# Debian library makes every hand-over between a thread and the pool's workers look like a
# race. The source is Debian's own package of the library we build against, so the headers
# and the ABI are the same.
set -euo pipefail
prefix=$(realpath -m "$1")
[ -f "$prefix/.built" ] && exit 0
work="$prefix/src"
rm -rf "$prefix" && mkdir -p "$work"

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
version=$(dpkg-query -W -f='${source:Version}' libtbb-dev)
# apt-get source unpacks with dpkg-source.
if ! command -v dpkg-source >/dev/null; then
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq dpkg-dev >/dev/null
fi
if ! (cd "$work" && apt-get source --print-uris -qq "onetbb=$version" >/dev/null 2>&1); then
  # No deb-src entry yet: add one for every Debian deb entry, on the same mirror and suites.
  list=/etc/apt/sources.list.d/quorvin-deb-src.sources
  for f in /etc/apt/sources.list.d/*.sources; do
    [ "$f" = "$list" ] && continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /Types:[^\n]*deb/ && /URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done | $sudo_cmd tee "$list.new" >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list | $sudo_cmd tee -a "$list.new" >/dev/null
  fi
  # The one-line entries above must not land in a deb822 file.
  if grep -q '^deb-src ' "$list.new"; then
    grep '^deb-src ' "$list.new" | $sudo_cmd tee /etc/apt/sources.list.d/quorvin-deb-src.list >/dev/null
    grep -v '^deb-src ' "$list.new" | $sudo_cmd tee "$list.new.2" >/dev/null
    $sudo_cmd mv "$list.new.2" "$list.new"
  fi
  $sudo_cmd mv "$list.new" "$list"
  $sudo_cmd apt-get update -qq
fi
(cd "$work" && apt-get source -qq "onetbb=$version" >/dev/null)
tree=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'onetbb-*' | head -1)
cmake -S "$tree" -B "$prefix/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF -DCMAKE_POLICY_VERSION_MINIMUM=3.5 \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
cmake --build "$prefix/build" -j "${JOBS:-2}" >/dev/null
cmake --install "$prefix/build" >/dev/null
rm -rf "$prefix/build" "$work"
touch "$prefix/.built"
