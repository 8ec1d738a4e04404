#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# check-pixbuf-install.sh ROOT MODULEDIR SGI_FILE: the gdk-pixbuf loader as
# installed under ROOT (a prefix, or a Debian package extracted): the loader
# in ROOT/MODULEDIR exporting fill_info and fill_vtable alone, the MIME
# package file and the thumbnailer entry beside it; then gdk-pixbuf, through
# a private loaders cache and MIME database made from those installed files,
# loads SGI_FILE (which has no extension) through the installed loader, which
# must find its kernel and filter module from where it lies; and, from a copy
# of the tree without the filter module, fails with gdk-pixbuf's error saying
# so, not a crash.
set -euo pipefail
root=$1 moduledir=$2 image=$3
fail() { echo "check-pixbuf-install: $*" >&2; exit 1; }
loader=$root/$moduledir/libpixbufloader-sgi.so
mime=$root/share/mime/packages/sgi-filter.xml
thumbnailer=$root/share/thumbnailers/sgi.thumbnailer
for f in "$loader" "$mime" "$thumbnailer"; do [ -f "$f" ] || fail "not installed: $f"; done
exports=$(nm -D --defined-only "$loader" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "fill_info fill_vtable " ] || fail "the loader exports: $exports"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/share/mime/packages"
cp "$mime" "$scratch/share/mime/packages/"
update-mime-database "$scratch/share/mime" >/dev/null 2>&1
"$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" "$loader" >"$scratch/loaders.cache" 2>/dev/null
cp "$image" "$scratch/image"
GDK_PIXBUF_MODULE_FILE=$scratch/loaders.cache XDG_DATA_DIRS=$scratch/share:/usr/share \
  /usr/bin/python3 - "$scratch/image" <<'PY' || fail "gdk-pixbuf could not load the image through $loader"
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
pixbuf = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
fmt, _, _ = GdkPixbuf.Pixbuf.get_file_info(sys.argv[1])
assert fmt.get_name() == "sgi", fmt.get_name()
print("   gdk-pixbuf through %s: %d x %d, %d channels" % (sys.argv[1].rsplit("/", 1)[-1],
      pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_n_channels()))
PY

# Without the filter module beside the kernel, a GError that says so.
cp -a "$root" "$scratch/moved"
rm -f "$scratch"/moved/lib*/libsgi_filter.so.1* "$scratch"/moved/lib/*/libsgi_filter.so.1*
"$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" "$scratch/moved/$moduledir/libpixbufloader-sgi.so" \
  >"$scratch/moved.cache" 2>/dev/null
GDK_PIXBUF_MODULE_FILE=$scratch/moved.cache XDG_DATA_DIRS=$scratch/share:/usr/share \
  /usr/bin/python3 - "$scratch/image" <<'PY' || fail "a missing filter module did not give its error"
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib
try:
    GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
except GLib.Error as e:
    assert e.code == int(GdkPixbuf.PixbufError.FAILED), e.code
    assert "cannot load the SGI filter module" in e.message, e.message
    print("   without the filter module: " + e.message)
else:
    sys.exit("loaded without the filter module")
PY
for f in "$loader" "$mime" "$thumbnailer"; do
  echo "   $(stat -c %s "$f") bytes  ${f#"$root"/}"
done
