"""Translates a boxkit script into a Python function over the boxkit module.

The translation is plain Python: each statement becomes one line that calls pc.call for a
routine, a helper of the harness for a builtin, and records the result of each statement whose
outermost expression is a call, as `boxkit run --format json` reports it. Usage:

    source = translate(text)          # defines run(pc, B, V, at, result)
"""

import boxkit

_ROUTINES = set(boxkit.routines())


class TranslationError(Exception):
    pass


class _Line:
    def __init__(self, text, number):
        self.s, self.i, self.n = text, 0, number

    def fail(self, what):
        raise TranslationError("line %d, column %d: %s" % (self.n, self.i + 1, what))

    def blanks(self):
        while self.i < len(self.s) and self.s[self.i] in " \t":
            self.i += 1

    def peek(self, k=0):
        self.blanks()
        j = self.i + k
        return self.s[j] if j < len(self.s) else ""

    def at_end(self):
        self.blanks()
        rest = self.s[self.i:]
        return rest == "" or rest.startswith("//") or rest.startswith("&&")

    def take(self, c):
        if self.peek() != c:
            self.fail("expected %r" % c)
        self.i += 1

    def name(self):
        self.blanks()
        j = self.i
        while j < len(self.s) and (self.s[j].isalnum() or self.s[j] == "_"):
            j += 1
        if j == self.i:
            self.fail("expected a name")
        word, self.i = self.s[self.i:j], j
        return word.upper()

    # -- literals

    def string(self):
        quote = self.s[self.i]
        self.i += 1
        out = bytearray()
        escapes = {"\\": 0x5C, '"': 0x22, "'": 0x27, "n": 0x0A, "r": 0x0D, "t": 0x09, "0": 0x00}
        while True:
            if self.i >= len(self.s):
                self.fail("unterminated string")
            c = self.s[self.i]
            self.i += 1
            if c == quote:
                return bytes(out)
            if c == "\\":
                e = self.s[self.i]
                self.i += 1
                if e == "x":
                    out.append(int(self.s[self.i:self.i + 2], 16))
                    self.i += 2
                elif e in escapes:
                    out.append(escapes[e])
                else:
                    self.fail("unknown escape")
            else:
                out += boxkit.cp437_bytes(c)

    def number(self):
        j = self.i
        if self.s[j] == "-":
            j += 1
        if self.s[j:j + 2].lower() == "0x":
            k = j + 2
            while k < len(self.s) and self.s[k] in "0123456789abcdefABCDEF":
                k += 1
            negative = j > self.i
            value = int(self.s[j + 2:k], 16)
            self.i = k
            return repr(-value if negative else value)
        k = j
        while k < len(self.s) and (self.s[k].isdigit() or self.s[k] in ".eE" or
                                   (self.s[k] in "+-" and self.s[k - 1] in "eE")):
            k += 1
        text, self.i = self.s[self.i:k], k
        if "." in text or "e" in text.lower():
            return repr(float(text))
        return repr(int(text, 10))

    # -- expressions, as Python source

    def expr(self, in_args=False):
        c = self.peek()
        if c in "\"'":
            return repr(self.string())
        if c.isdigit() or (c == "-" or c == ".") and (self.peek(1).isdigit()):
            return self.number()
        if c == "." and self.s[self.i:self.i + 3].upper() in (".T.", ".F."):
            word = self.s[self.i:self.i + 3].upper()
            self.i += 3
            return "True" if word == ".T." else "False"
        if c == "{":
            self.i += 1
            return "[" + ", ".join(self.items("}")) + "]"
        if c == "@":
            if not in_args:
                self.fail("'@' outside a call's arguments")
            self.i += 1
            return "B.ref(V, %r)" % self.name()
        name = self.name()
        if self.peek() == "(":
            self.i += 1
            return self.call(name, self.items(")", True))
        if name == "NIL":
            return "None"
        return "V[%r]" % name

    def items(self, close, in_args=False):
        out = []
        if self.peek() == close:
            self.i += 1
            return out
        while True:
            if self.peek() in (",", close):
                out.append("None")  # an empty position
            else:
                out.append(self.expr(in_args))
            c = self.peek()
            self.i += 1
            if c == close:
                return out
            if c != ",":
                self.i -= 1
                self.fail("expected ',' or %r" % close)

    def call(self, name, args):
        if name in _ROUTINES:
            return "B.call(%s)" % ", ".join([repr(name)] + args)
        return "B.%s(%s)" % (name, ", ".join(args))


def _statement(line):
    """One statement as a line of Python; None for a comment or a blank line."""
    text = line.s.strip()
    if text == "" or text.startswith("*") or text.startswith("//") or text.startswith("&&"):
        return None
    n = line.n
    if line.peek() == "?":
        line.i += 1
        start = line.i
        expr = line.expr()
        outer = _outer_call(line.s[start:line.i])
        code = "result(%d, %r, %s)" % (n, outer, expr) if outer else expr
    else:
        start = line.i
        name = line.name()
        if line.peek() == ":" and line.peek(1) == "=":
            line.i += 2
            start = line.i
            expr = line.expr()
            outer = _outer_call(line.s[start:line.i])
            code = "V[%r] = %s" % (name, "result(%d, %r, %s)" % (n, outer, expr) if outer else expr)
        else:
            line.i = start
            expr = line.expr()
            code = "result(%d, %r, %s)" % (n, name, expr)
    if not line.at_end():
        line.fail("more after the statement")
    return "at(%d); %s" % (n, code)


def _outer_call(source):
    """The called name when the expression's source is a call as a whole, else None."""
    s = source.strip()
    j = 0
    while j < len(s) and (s[j].isalnum() or s[j] == "_"):
        j += 1
    return s[:j].upper() if j > 0 and s[j:].lstrip().startswith("(") and not s[0].isdigit() else None


def translate(text):
    lines = ["def run(pc, B, V, at, result):"]
    if text.startswith("\ufeff"):
        text = text[1:]
    for number, raw in enumerate(text.replace("\r\n", "\n").split("\n"), start=1):
        stmt = _statement(_Line(raw, number))
        if stmt is not None:
            lines.append("    # %d: %s" % (number, raw.strip()))
            lines.append("    " + stmt)
    lines.append("    return V")
    return "\n".join(lines) + "\n"
