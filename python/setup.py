"""Builds the zelk package: zelk/ and the extension zelk._zelk, compiled
from the library's own sources (the list of CMakeLists.txt's zelk_objects)
and linked into the extension, so that nothing else is needed at run time.

    python3 -m pip install --no-build-isolation ./python
"""

import os
import re

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(here)


def cmake_text():
    with open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8") as f:
        return f.read()


def library_sources():
    """The sources of the library, as CMakeLists.txt lists them."""
    block = re.search(r"add_library\(zelk_objects OBJECT\s+(.*?)\)", cmake_text(), re.S)
    return [os.path.join(top, s) for s in block.group(1).split()]


def version():
    return re.search(r"project\(zelk VERSION (\d+)\.(\d+)\.(\d+)", cmake_text()).groups()


def write_version_header(directory):
    """zelk/version.h, as CMake writes it from cmake/version.h.in."""
    major, minor, patch = version()
    with open(os.path.join(top, "cmake", "version.h.in"), encoding="utf-8") as f:
        text = f.read()
    for key, value in {
        "PROJECT_VERSION_MAJOR": major,
        "PROJECT_VERSION_MINOR": minor,
        "PROJECT_VERSION_PATCH": patch,
        "PROJECT_VERSION": f"{major}.{minor}.{patch}",
    }.items():
        text = text.replace(f"@{key}@", value)
    os.makedirs(os.path.join(directory, "zelk"), exist_ok=True)
    path = os.path.join(directory, "zelk", "version.h")
    if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class BuildExt(build_ext):
    """Writes version.h first, and compiles on every processor."""

    def finalize_options(self):
        super().finalize_options()
        if not self.parallel:
            self.parallel = os.cpu_count() or 1

    def build_extensions(self):
        write_version_header(generated)
        super().build_extensions()


generated = os.path.join(here, "build", "generated")

# ZELK_LIMITED_API=1 builds the extension against the stable ABI of Python
# 3.11 and up (an abi3 wheel).
limited_api = os.environ.get("ZELK_LIMITED_API") == "1"

setup(
    name="zelk",
    version=".".join(version()),
    description="Translates infix expression statements into a postfix token stream, and reads it back",
    packages=["zelk"],
    package_data={"zelk": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "zelk._zelk",
            sources=[os.path.join(here, "src", "_zelk.cc")] + library_sources(),
            include_dirs=[os.path.join(top, "include"), os.path.join(top, "src"), generated],
            language="c++",
            define_macros=[("Py_LIMITED_API", "0x030B0000")] if limited_api else [],
            py_limited_api=limited_api,
            # As the library's Release build compiles it: the package's
            # translation is held to the program's speed.
            extra_compile_args=["-std=c++20", "-O3", "-g0", "-DNDEBUG", "-fno-wrapv", "-fno-stack-protector",
                                "-fvisibility=hidden", "-fvisibility-inlines-hidden"],
        )
    ],
    cmdclass={"build_ext": BuildExt},
    options={"bdist_wheel": {"py_limited_api": "cp311"}} if limited_api else {},
    python_requires=">=3.10",
    zip_safe=False,
)
