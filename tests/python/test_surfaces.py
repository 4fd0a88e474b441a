"""Every surface that names the routines, the builtins or the statuses by hand names exactly those
the library lists through its C interface: the Python module's docs, type stubs and Status, the npm
package's declarations, and the lists in the docs, the man page and boxkit.h."""

import ast
import ctypes
import os
import re
import unittest

import boxkit

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def line_of(text, at):
    return text.count("\n", 0, at) + 1


ROUTINES = boxkit.routines()
BUILTINS = boxkit.builtins()


def library_arities():
    """Each builtin's number of arguments, as the library states it when a call gives another."""
    arities = {}
    with boxkit.PC() as pc:
        for name in BUILTINS:
            try:
                pc.call(name, *[None] * 99)
            except boxkit.ArgumentError as e:
                m = re.search(r"takes (\d+) arguments?, not 99", str(e))
                if m:
                    arities[name] = int(m.group(1))
                    continue
                raise AssertionError("%s: no arity in the library's refusal %r" % (name, str(e))) from None
            raise AssertionError("%s took 99 arguments" % name)
    return arities


ARITIES = library_arities()


def library_statuses():
    """The statuses the library describes: code -> text, up to the first code it does not know."""
    statuses = {}
    while True:
        text = boxkit._status_text(len(statuses)).decode()
        if text == "unknown status":
            return statuses
        statuses[len(statuses)] = text


def library_status_names():
    """The statuses' C names as the library gives them (without BOXKIT_ / BOXKIT_ERR_) -> code;
    None from a library without boxkit_status_name."""
    try:
        name_of = boxkit._lib.boxkit_status_name
    except AttributeError:
        return None
    name_of.restype = ctypes.c_char_p
    name_of.argtypes = [ctypes.c_int]
    names = {}
    for code in library_statuses():
        name = name_of(code)
        assert name, "no name for status %d" % code
        names[re.sub(r"^BOXKIT_(ERR_)?", "", name.decode())] = code
    return names


def header_statuses():
    """boxkit.h's status constants: the C name without BOXKIT_ / BOXKIT_ERR_ -> code."""
    header = read("capi/boxkit.h")
    block = re.search(r"enum \{\s*BOXKIT_OK = 0,.*?\};", header, re.S).group(0)
    return {("OK" if n == "OK" else n[len("ERR_"):]): int(v)
            for n, v in re.findall(r"BOXKIT_(OK|ERR_[A-Z_]+) = (\d+)", block)}


class Library(unittest.TestCase):
    def test_the_lists_hold_names(self):
        # What every check below compares with: a wrong list here would pass them all.
        self.assertIn("PRNT", ROUTINES)
        self.assertIn("SAVESCREEN", BUILTINS)
        self.assertEqual(ARITIES["SAVESCREEN"], 4)
        self.assertEqual(ARITIES["INKEY"], 0)
        self.assertFalse(set(ROUTINES) & set(BUILTINS))


class PythonModule(unittest.TestCase):
    def test_docs_name_every_callee_with_its_arity(self):
        self.assertEqual(sorted(boxkit._DOCS), sorted(ROUTINES + BUILTINS))
        for name, doc in boxkit._DOCS.items():
            m = re.match(r"%s\(([^)]*)\) -> " % name, doc)
            self.assertIsNotNone(m, "%s's doc does not start with its signature: %r" % (name, doc[:40]))
            if name in ARITIES:
                params = [p for p in m.group(1).split(", ") if p]
                self.assertEqual(len(params), ARITIES[name], "%s's doc: %s" % (name, m.group(0)))
            self.assertEqual(getattr(boxkit.PC, name).__doc__, doc)

    def test_stubs_name_every_callee_with_its_arity(self):
        tree = ast.parse(read("python/boxkit/__init__.py"))
        pc = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "PC")
        stubs = {}
        for node in pc.body:
            if isinstance(node, ast.If) and isinstance(node.test, ast.Name) and node.test.id == "TYPE_CHECKING":
                stubs.update({f.name: f.args for f in node.body if isinstance(f, ast.FunctionDef)})
        self.assertEqual(sorted(stubs), sorted(ROUTINES + BUILTINS))
        for name, args in stubs.items():
            positional = [a.arg for a in args.args[1:]]  # after self
            if name in ARITIES:
                # A builtin takes exactly its arguments: no defaults, no more.
                self.assertEqual(len(positional), ARITIES[name], "%s%r" % (name, positional))
                self.assertEqual(args.defaults, [], name)
                self.assertIsNone(args.vararg, name)
            else:
                # A routine takes any argument list.
                self.assertIsNotNone(args.vararg, "%s's stub must take any number of arguments" % name)

    def test_status_names_and_families_are_the_librarys(self):
        self.assertEqual({s.name: s.value for s in boxkit.Status}, header_statuses())
        self.assertEqual(sorted(s.value for s in boxkit.Status), sorted(library_statuses()))
        self.assertEqual(sorted(boxkit._FAMILY), sorted(s for s in boxkit.Status if s != boxkit.Status.OK))


class HeaderStatuses(unittest.TestCase):
    def test_boxkit_h_numbers_every_status_the_library_describes(self):
        self.assertEqual(sorted(header_statuses().values()), sorted(library_statuses()))
        named = library_status_names()
        if named is not None:
            self.assertEqual(header_statuses(), named)


def ts_methods():
    """The PC class's upper-case methods in web/index.d.ts: name -> its parameter list."""
    d = read("web/index.d.ts")
    body = re.search(r"export declare class PC \{(.*?)\n\}", d, re.S).group(1)
    return {m.group(1): m.group(2) for m in re.finditer(r"^\s+([A-Z][A-Z0-9]*)\((.*)\): Result;$", body, re.M)}


class Declarations(unittest.TestCase):
    def test_index_d_ts_names_every_callee_with_its_arity(self):
        methods = ts_methods()
        self.assertEqual(sorted(methods), sorted(ROUTINES + BUILTINS))
        for name, params in methods.items():
            if name in ARITIES:
                listed = [p for p in params.split(", ") if p]
                self.assertEqual(len(listed), ARITIES[name], "%s(%s)" % (name, params))
                self.assertNotIn("...", params, name)
            else:
                self.assertEqual(params, "...args: Argument[]", name)


# A list of names in prose or code: upper-case words, in backticks or not, joined by commas, "and"
# or "or", across line breaks (also those of a C string in CMake or a comment's leading "*").
WORD = r"`?[A-Z][A-Z0-9_]+`?"
JOIN = r"(?:,|,?\s+and|,?\s+or)(?:\s|\\n\"\s*\"|\s*\*\s|\\n)*"
LIST = re.compile(r"(?<![A-Za-z_])%s(?:%s%s)+(?![A-Za-z_(])" % (WORD, JOIN, WORD))
# A list this long, of routines and builtins but for a name or two the library may no longer
# have, is meant to be all of them; shorter ones are examples or a room's share.
WHOLE = 8
STRANGERS = 2

# The files that list the routines or builtins for their readers (the changelog records what was).
LISTING = ["README.md", "web/README.md", "cmake/manpage.cmake", "capi/boxkit.h", "python/boxkit/__init__.py",
           "lua/module.cpp", "web/index.d.ts", "web/index.js"]


def listing_files():
    docs = sorted(os.path.join("docs", f) for f in os.listdir(os.path.join(ROOT, "docs")) if f.endswith(".md"))
    return docs + LISTING


def lists_in(text):
    """Each long list of names in text: (line, names)."""
    for m in LIST.finditer(text):
        words = re.findall(r"[A-Z][A-Z0-9_]+", m.group(0))
        known = [w for w in words if w in ROUTINES or w in BUILTINS]
        if len(words) >= WHOLE and len(words) - len(known) <= STRANGERS:
            yield line_of(text, m.start()), words


class Docs(unittest.TestCase):
    def test_every_long_list_of_names_is_all_routines_or_all_builtins(self):
        whole = [ROUTINES, BUILTINS, ROUTINES + BUILTINS]
        found = 0
        for path in listing_files():
            for line, names in lists_in(read(path)):
                found += 1
                where = "%s:%d" % (path, line)
                self.assertEqual(len(names), len(set(names)), where + ": a name twice")
                self.assertIn(sorted(names), [sorted(w) for w in whole], where + ": " + ", ".join(names))
                if set(names) == set(ROUTINES):
                    self.assertEqual(names, ROUTINES, where + ": the routines out of the table's order")
        self.assertGreaterEqual(found, 8)  # boxkit.h, the man page, script.md, embedding.md, ...

    def test_a_list_with_a_name_missing_or_added_is_caught(self):
        # The scan itself: a routine list one short, and one with a name too many, still read as lists.
        short = ", ".join("`%s`" % n for n in ROUTINES[:-1])
        more = ", ".join(ROUTINES + ["SPACE"])
        gone = ", ".join(ROUTINES[:-1] + ["GONE"]) + " and " + ROUTINES[-1]
        self.assertEqual([names for _, names in lists_in("Routines: " + short + ".")], [ROUTINES[:-1]])
        self.assertEqual([names for _, names in lists_in("(" + more + ")")], [ROUTINES + ["SPACE"]])
        self.assertEqual([names for _, names in lists_in(gone)], [ROUTINES[:-1] + ["GONE", ROUTINES[-1]]])
        # A list of other upper-case words is none of them.
        self.assertEqual(list(lists_in("NIL, CHARACTER, INTEGER, DOUBLE, LOGICAL, DATE, ARRAY, OTHER")), [])

    def test_the_npm_packages_readme_opens_with_every_routine(self):
        # Its first paragraph gives the routines by kind, a few to a group.
        opening = read("web/README.md").split("\n\n")[1]
        named = re.findall(r"`([A-Z]+)`", opening)
        self.assertEqual(sorted(named), sorted(ROUTINES), opening)

    def test_script_md_lists_every_builtin_with_its_arguments(self):
        text = read("docs/script.md")
        section = re.search(r"\n## Builtins\n(.*?)\n## ", text, re.S).group(1)
        rows = dict(re.findall(r"^\| `([A-Z]+)\(([^)]*)\)` \|", section, re.M))
        self.assertEqual(sorted(rows), sorted(BUILTINS))
        for name, params in rows.items():
            self.assertEqual(len([p for p in params.split(", ") if p]), ARITIES[name], "%s(%s)" % (name, params))

    def test_dos_md_numbers_the_routines_as_the_call_file_does(self):
        text = read("docs/dos.md")
        codes = re.search(r"Routine codes: (.*?): the order", text, re.S).group(1)
        self.assertEqual(re.findall(r"(\d+) `([A-Z]+)`", codes), [(str(k), n) for k, n in enumerate(ROUTINES)])


if __name__ == "__main__":
    unittest.main()
