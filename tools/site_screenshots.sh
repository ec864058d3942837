#!/bin/sh
# Pictures of the built-in templates as a visitor sees them: renders the
# home page, a wiki page, the login page, a forum list, a file area and
# every page of the template table with the web module's test binary, then
# has headless Chromium photograph each at a desktop's and a phone's width.
#
#   tools/site_screenshots.sh [BUILD_DIR] [OUTPUT_DIR]
#
# BUILD_DIR defaults to build/asan (test_web must be built); the pictures
# go to OUTPUT_DIR (default build/site-screenshots) as NAME-1280.png and
# NAME-390.png. The pictures are for looking at, not for committing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/asan}
out=${2:-$root/build/site-screenshots}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
BH_SITE_PREVIEW_DIR="$out" BH_SOURCE_DIR="$root" BH_BINARY_DIR="$build" BH_TEST_ROOT="$work" \
  "$build/test_web" --gtest_filter='BuiltInTemplatesBrowserTest.*' >/dev/null
mkdir -p "$out/files"
cp "$root/resources/files/sites/standard/files/"* "$out/files/"
for file in "$out"/*.html; do
  page=$(basename "$file" .html)
  for size in 1280,900 390,844; do
    width=${size%,*}
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
      --window-size="$size" --virtual-time-budget=2000 \
      --screenshot="$out/$page-$width.png" "file://$out/$page.html" 2>/dev/null
  done
done
echo "pictures in $out"
