# The wheel: zelk/ with the compiled zelk._zelk, built by the project's own
# CMake build (the library, the command line's naming rules and the module,
# -DZELK_PYTHON=ON), and the message catalog zelk.dat beside it. The compiled
# part uses only Python's stable ABI (the limited API of 3.8), so the one
# wheel, tagged cp38-abi3, installs into every CPython from 3.8 on.
#
#   python3 -m build --wheel --no-isolation python     (from the top of a clone)
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
VERSION = re.search(r"project\(zelk VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 6))
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DZELK_PYTHON=ON",
             "-DZELK_TESTS=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
             f"-DZELK_PYTHON_OUTPUT_DIR={build / 'module'}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "zelk_python", "-j", jobs], check=True)
        built = next((build / "module").glob("_zelk*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        shutil.copyfile(ROOT / "zelk.dat", target.parent / "zelk.dat")


setup(
    version=VERSION,
    ext_modules=[Extension("zelk._zelk", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={"bdist_wheel": {"py_limited_api": "cp38"}},
)
