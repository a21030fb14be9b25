# SPDX-License-Identifier: MIT
"""The brellum Python package (python/brellum), built for the Python that
runs this: its module is the CMake target brellum_python (cmake/python.cmake),
so that the one list of sources and the exactness flags in CMakeLists.txt
make it, as they make the tools and libbrellum. From the source folder:

    /usr/bin/python3 -m venv --system-site-packages .venv
    .venv/bin/pip install --no-build-isolation --no-index .

or a wheel: .venv/bin/pip wheel --no-build-isolation --no-index --no-deps
-w DIR . (setuptools needs python3-wheel for it). CMake, g++, pybind11, NumPy and
Python's headers come from Debian (cmake g++ python3-pybind11 python3-numpy
python3-dev); nothing is fetched.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build import build
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    """The project's version, written once: in CMakeLists.txt's project()."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"^project\(brellum VERSION ([0-9.]+)", f.read(), re.MULTILINE).group(1)


class cmake_build_ext(build_ext):
    """Builds the module with CMake, in a folder of the build's own, and
    puts it where the package is gathered."""

    def build_extension(self, extension):
        folder = os.path.join(os.path.abspath(self.build_temp), "cmake")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                        "-DBRELLUM_PYTHON=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", folder, "--target", "brellum_python", "-j", jobs], check=True)
        name = os.path.basename(self.get_ext_filename(extension.name))
        built = os.path.join(folder, "python", "brellum", name)
        if not os.path.isfile(built):
            sys.exit("CMake built no %s: is pybind11 there for %s? (see cmake/python.cmake)"
                     % (built, sys.executable))
        target = self.get_ext_fullpath(extension.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


class build_with_fixed_modes(build):
    """The package's files rw-r--r--, whatever the umask: the wheel keeps
    each file's mode, and one commit makes the same wheel anywhere."""

    def run(self):
        super().run()
        for folder, _, names in os.walk(self.build_lib):
            for name in names:
                os.chmod(os.path.join(folder, name), 0o644)


with open(os.path.join(ROOT, "python", "README.md"), encoding="utf-8") as f:
    readme = f.read()

setup(
    name="brellum",
    version=version(),
    description="Reproducible Gaussian white noise for time histories, the bytes of brellum-batch, on NumPy arrays",
    long_description=readme,
    long_description_content_type="text/markdown",
    author="the brellum developers",
    license="MIT",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["brellum", "brellum.study"],
    package_dir={"": "python"},
    package_data={"brellum": ["py.typed"]},
    exclude_package_data={"brellum": ["*.cpp"]},
    ext_modules=[Extension("brellum._brellum", sources=[])],
    cmdclass={"build": build_with_fixed_modes, "build_ext": cmake_build_ext},
    # Beside the CMake presets' folders, not in the source's top folder.
    options={"build": {"build_base": os.path.join("build", "python-setup")},
             "egg_info": {"egg_base": os.path.join("build", "python-setup")}},
    zip_safe=False,
)
