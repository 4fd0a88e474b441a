"""The module's type information as a user's type checker sees it: `mypy --strict` accepts the
package and the example, and refuses a program that uses a result as the wrong type."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

try:
    import mypy  # noqa: F401
    HAVE_MYPY = True
except ImportError:
    HAVE_MYPY = False

USE = '''import datetime
import boxkit


def use() -> None:
    with boxkit.PC() as pc:
        mode: int = pc.PRNT(2, 10, b"Hello", 0x1F)
        piece: bytes = pc.TAKEOUT(b"a;b", b";", 2)
        day: datetime.date = pc.DATE("2000-02-29")
        ready: bool = pc.ISPRN(0)
        under: bytes = pc.SAVESCREEN(0, 0, 1, 1)
        pc.RESTSCREEN(0, 0, 1, 1, under)
        r = boxkit.Ref(2 ** 31)
        pc.ALENG(r)
        anything = pc.call("aleng", [1, None])
        try:
            pc.CHR(300)
        except boxkit.ArgumentError as e:
            status: "boxkit.Status | None" = e.status
'''


@unittest.skipUnless(HAVE_MYPY, "no mypy for this python3 (Debian's python3-mypy)")
class Types(unittest.TestCase):
    def mypy(self, *paths):
        env = dict(os.environ, MYPYPATH=os.path.join(ROOT, "python"))
        with tempfile.TemporaryDirectory() as cache:
            return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", cache, *paths],
                                  env=env, capture_output=True, text=True, timeout=240)

    def test_strict_mypy_accepts_the_package_and_its_use(self):
        with tempfile.TemporaryDirectory() as d:
            use = os.path.join(d, "use.py")
            with open(use, "w") as f:
                f.write(USE)
            r = self.mypy(os.path.join(ROOT, "python", "boxkit"), os.path.join(ROOT, "examples", "embed", "menu.py"), use)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_strict_mypy_refuses_a_result_used_as_the_wrong_type(self):
        with tempfile.TemporaryDirectory() as d:
            use = os.path.join(d, "use.py")
            with open(use, "w") as f:
                f.write(USE + "        blanks: str = pc.SPACE(3)\n")
            r = self.mypy(use)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn('use.py:20: error: Incompatible types in assignment (expression has type "bytes", '
                          'variable has type "str")', r.stdout)


if __name__ == "__main__":
    unittest.main()
