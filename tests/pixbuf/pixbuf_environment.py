# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""A private gdk-pixbuf setup for the loader of a build tree, as the README
tells a user to make one: a loaders cache (gdk-pixbuf-query-loaders over the
built loader and the system's loaders) and a MIME database holding the SGI
package file (update-mime-database on a scratch XDG data folder, searched
before the system's). Nothing is installed into the system.
"""

import glob
import os
import shutil
import subprocess
from pathlib import Path


def make(scratch, loader, mime_xml, query_loaders):
    """Builds the setup under `scratch` and returns the environment
    variables that point gdk-pixbuf and GIO at it."""
    scratch = Path(scratch)
    system_loaders = sorted(glob.glob(str(Path(query_loaders).parent / "2.10.0" / "loaders" / "*.so")))
    cache = scratch / "loaders.cache"
    with open(cache, "w", encoding="utf-8") as out:
        subprocess.run([query_loaders, loader, *system_loaders], stdout=out, stderr=subprocess.DEVNULL,
                       check=True)
    if f'"{loader}"' not in cache.read_text(encoding="utf-8"):
        raise RuntimeError(f"gdk-pixbuf-query-loaders did not take {loader}")
    data = scratch / "share"
    packages = data / "mime" / "packages"
    packages.mkdir(parents=True, exist_ok=True)
    shutil.copy(mime_xml, packages / "sgi-filter.xml")
    subprocess.run(["update-mime-database", str(data / "mime")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    system_data = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    return {
        "GDK_PIXBUF_MODULE_FILE": str(cache),
        "XDG_DATA_DIRS": f"{data}:{system_data}",
        # No user folder of this machine's may change what is recognised.
        "XDG_DATA_HOME": str(scratch / "user-data"),
    }
