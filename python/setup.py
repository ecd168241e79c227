"""Builds the extension zelk._zelk from the library's own sources (the list
in cmake/library_sources.txt, zelk-split's planner in
cmake/split_sources.txt and the program's command line in
cmake/command_line_sources.txt), linked into it, so that nothing else is
needed at run time; pyproject.toml holds the rest of the package.

The extension compiles the library's files from libzelk/, which in a
checkout this script fills from the tree above (python/ is in it), and
which an sdist carries: a wheel is built from an sdist alone.
"""

import glob
import os
import re
import shutil

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))
carried = os.path.join(here, "libzelk")
# A checkout: this directory is python/ in the tree of the library.
parent = os.path.dirname(here)
in_checkout = os.path.exists(os.path.join(parent, "cmake", "library_sources.txt")) and os.path.samefile(
    os.path.join(parent, "python"), here
)
top = parent if in_checkout else carried


def read(*path):
    with open(os.path.join(top, *path), encoding="utf-8") as f:
        return f.read()


def source_list(name):
    """A list of sources in cmake/, relative to the top of the tree."""
    lines = read("cmake", name).splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def library_sources():
    """The library's sources, those of zelk-split's planner, which
    zelk.plan uses, and the program's command line, for python -m zelk."""
    lists = ("library_sources.txt", "split_sources.txt", "command_line_sources.txt")
    return [source for name in lists for source in source_list(name)]


def version():
    """project()'s version in CMakeLists.txt, the one place it is set."""
    return re.search(r"project\(zelk VERSION (\d+)\.(\d+)\.(\d+)", read("CMakeLists.txt")).groups()


def library_files():
    """What the extension compiles from the library, relative to the top:
    the sources and every header, the version and what it is made from,
    the licence."""
    files = ["CMakeLists.txt", "LICENSE", "cmake/version.h.in"]
    files += ["cmake/library_sources.txt", "cmake/split_sources.txt", "cmake/command_line_sources.txt"]
    sources = library_sources()
    patterns = ["include/zelk/*.h"]
    for directory in sorted({os.path.dirname(s) for s in sources}):
        patterns += [f"{directory}/*.h", f"{directory}/*.inc"]
    for pattern in patterns:
        files += sorted(os.path.relpath(p, top) for p in glob.glob(os.path.join(top, pattern)))
    return files + sources


def write_version_header(directory):
    """zelk/version.h, as CMake writes it from cmake/version.h.in."""
    major, minor, patch = version()
    text = read("cmake", "version.h.in")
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


def copy_if_changed(source, target):
    if not os.path.exists(target) or open(source, "rb").read() != open(target, "rb").read():
        shutil.copyfile(source, target)


class BuildExt(build_ext):
    """Writes version.h first, and compiles on every processor."""

    def finalize_options(self):
        super().finalize_options()
        if not self.parallel:
            self.parallel = os.cpu_count() or 1

    def build_extensions(self):
        write_version_header(os.path.join(self.build_temp, "generated"))
        for ext in self.extensions:
            ext.include_dirs.append(os.path.join(self.build_temp, "generated"))
        super().build_extensions()


def carry_library():
    """Copies what the extension compiles from the tree into libzelk/ and
    the licence to the top of the package, where the build, the sdist and
    the wheel take them (neither is kept in git)."""
    names = library_files()
    for name in names:
        target = os.path.join(carried, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        copy_if_changed(os.path.join(top, name), target)
    for directory, _, files in os.walk(carried):
        for f in files:
            if os.path.relpath(os.path.join(directory, f), carried) not in names:
                os.remove(os.path.join(directory, f))
    copy_if_changed(os.path.join(top, "LICENSE"), os.path.join(here, "LICENSE"))
    # A manifest left by an older setup.py names the sources by absolute
    # paths, which egg_info would carry on into the sdist.
    manifest = os.path.join(here, "zelk.egg-info", "SOURCES.txt")
    if os.path.exists(manifest) and any(line.startswith("/") for line in open(manifest, encoding="utf-8")):
        os.remove(manifest)


if in_checkout:
    carry_library()

# ZELK_LIMITED_API=1 builds the extension against the stable ABI of Python
# 3.11 and up (an abi3 wheel). It is not the default: the stable ABI can
# neither write a str in place nor cut a bytes to size, and the copy that
# costs makes translate some 30% slower (python/README.md).
limited_api = os.environ.get("ZELK_LIMITED_API") == "1"

setup(
    version=".".join(version()),
    # Home-page, which pip show gives (pyproject.toml's urls are Project-URL).
    url="https://zelk.example/",
    ext_modules=[
        Extension(
            "zelk._zelk",
            sources=["src/_zelk.cc"] + [f"libzelk/{s}" for s in library_sources()],
            include_dirs=["libzelk/include", "libzelk/src"],
            language="c++",
            # As the library's Release build compiles it: the package's
            # translation is held to the program's speed.
            extra_compile_args=["-std=c++20", "-O3", "-g0", "-DNDEBUG", "-fno-wrapv", "-fno-stack-protector",
                                "-fvisibility=hidden", "-fvisibility-inlines-hidden"],
            define_macros=[("Py_LIMITED_API", "0x030B0000")] if limited_api else [],
            py_limited_api=limited_api,
        )
    ],
    cmdclass={"build_ext": BuildExt},
    options={"bdist_wheel": {"py_limited_api": "cp311"}} if limited_api else {},
)
