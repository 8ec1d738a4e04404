# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""Builds sgiimage's extension with the project's CMake (the project is the
folder above this one) and puts the extension, the filter module and the
kernel library side by side in the package, where the extension finds both.

    python3 -m venv --system-site-packages V
    V/bin/pip install --no-build-isolation --no-index ./python
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
LIBRARIES = ("libsgi_filter.so.1", "libsgi_kernel.so.1")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(sgi_filter VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        # No tests: the package target builds the module, the kernel, host/,
        # the tool's libraries (whose readers need libpng's and ISA-L's
        # headers, as the tool does) and the extension, not the tool itself.
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator,
                        "-DCMAKE_BUILD_TYPE=Release", "-DSGI_BUILD_TESTS=OFF",
                        "-DSGI_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "sgiimage", "--parallel", jobs],
                       check=True)
        built = build / "python" / "sgiimage"
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(next(built.glob("_native*.so")), target)
        for name in LIBRARIES:
            shutil.copy2(built / name, target.parent / name)


setup(
    version=project_version(),
    ext_modules=[Extension("sgiimage._native", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
