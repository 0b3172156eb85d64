#!/usr/bin/env python3
"""Fails on any mutable static or namespace-scope variable that is not
thread_local, const or constexpr: every peer of a test process runs on its
own thread, so mutable state must be per thread (one copy per peer).

A process-wide resource that truly must be shared (library initialisation,
the audio device, the window) is allowed behind the marker
    // rubble:shared-static <one-line reason>
on the line of the declaration or the line before it.

usage: check_statics.py [ROOT] [FOLDER...]
"""
import os
import re
import sys

DEFAULT_FOLDERS = ["platform", "common", "shell", "netgame", "world", "actors", "modes", "voxel", "content"]
MARKER = re.compile(r"rubble:shared-static\s+\S")
PER_THREAD_OR_CONSTANT = re.compile(r"\b(thread_local|constexpr)\b")
SKIP_START = re.compile(
    r"^(using|typedef|template|class|struct|union|enum|friend|namespace|extern|static_assert|return|"
    r"public|private|protected|case|default|goto|break|continue|co_return|co_yield|delete|throw)\b")
ACCESS = re.compile(r"^\s*(public|private|protected)\s*:\s*")


def strip(text):
    """Blanks comments, string and character literals and preprocessor lines,
    keeping newlines so line numbers stay right. Returns (code, markers) where
    markers is the set of line numbers carrying the allow marker."""
    out = []
    markers = set()
    i, n, line = 0, len(text), 1
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start:
            j = i
            while j < n and text[j] in " \t":
                j += 1
            if j < n and text[j] == "#":
                # Preprocessor directive, with continuations.
                while j < n:
                    if text[j] == "\n":
                        if text[j - 1] == "\\":
                            out.append("\n")
                            line += 1
                            j += 1
                            continue
                        break
                    j += 1
                i = j
                continue
        at_line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            if MARKER.search(text[i:j]):
                markers.add(line)
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            chunk = text[i:j]
            if MARKER.search(chunk):
                markers.add(line + chunk.count("\n"))
            out.append("\n" * chunk.count("\n"))
            line += chunk.count("\n")
            i = j
            continue
        m = re.match(r'R"([^(]*)\(', text[i:])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            chunk = text[i:end]
            out.append('""' + "\n" * chunk.count("\n"))
            line += chunk.count("\n")
            i = end
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                if text[j] == "\\":
                    j += 1
                if j < n and text[j] == "\n":
                    break
                j += 1
            out.append(c + c)
            i = j + 1
            continue
        if c == "\n":
            line += 1
            at_line_start = True
        out.append(c)
        i += 1
    return "".join(out), markers


class Finding:
    def __init__(self, path, line, text):
        self.path, self.line, self.text = path, line, " ".join(text.split())

    def __str__(self):
        return f"{self.path}:{self.line}: {self.text}"


def top_level_has(stmt, ch):
    depth = 0
    for c in stmt:
        if c in "(<[":
            depth += 1
        elif c in ")>]":
            depth = max(0, depth - 1)
        elif c == ch and depth == 0:
            return True
    return False


def looks_like_function(stmt):
    """A declaration whose declarator has a parameter list before any '='."""
    head = top_level(stmt.split("=", 1)[0])  # "std::function<void()> f" is a variable
    return "(" in head or "operator" in head


def top_level(head):
    """The declaration head without template arguments and array bounds."""
    out, depth = [], 0
    for c in head:
        if c in "<[":
            depth += 1
        elif c in ">]":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(c)
    return "".join(out)


def is_immutable(head):
    """The variable itself cannot change: thread_local and constexpr always
    qualify; otherwise `const` must apply to the variable, not merely to what
    it points at ("const char* p" and "std::vector<const T*> v" are mutable)."""
    if PER_THREAD_OR_CONSTANT.search(head):
        return True
    head = top_level(head)
    star = head.rfind("*")
    return bool(re.search(r"\bconst\b", head[star + 1:] if star >= 0 else head))


def is_variable(stmt):
    s = ACCESS.sub("", stmt).strip()
    if not s or SKIP_START.match(s):
        return False
    s = re.sub(r"^\[\[[^\]]*\]\]\s*", "", s)
    if looks_like_function(s):
        return False
    # A bare expression or label is not a declaration.
    if not re.match(r"^[A-Za-z_:]", s):
        return False
    words = re.findall(r"[A-Za-z_][A-Za-z_0-9:]*", s.split("=", 1)[0])
    return len(words) >= 2


def scan(path, text):
    code, markers = strip(text)
    findings = []
    # Scope stack entries: "ns", "class", "block", "enum".
    stack = ["ns"]
    stmt = []
    stmt_line = None
    line = 1
    i, n = 0, len(code)

    def allowed(at):
        return at in markers or (at - 1) in markers

    def check(s, at):
        scope = stack[-1]
        body = ACCESS.sub("", s).strip()
        if not body:
            return
        static = re.match(r"^(inline\s+)?static\b", body) or re.match(r"^static\s+inline\b", body)
        if scope == "ns":
            relevant = is_variable(body) or (static and is_variable(re.sub(r"^(inline\s+)?static\s+", "", body)))
        elif scope in ("class", "block"):
            relevant = bool(static) and is_variable(re.sub(r"^(inline\s+)?static\s+(inline\s+)?", "", body))
        else:
            relevant = False
        if relevant and not is_immutable(body.split("=", 1)[0]) and not allowed(at):
            findings.append(Finding(path, at, body))

    while i < n:
        c = code[i]
        if c == "\n":
            line += 1
        if c == "{":
            s = "".join(stmt).strip()
            scope = stack[-1]
            kind = "block"
            if re.search(r"\bnamespace\b[\w\s:]*$", s) or re.search(r'\bextern\s*""\s*$', s):
                kind = "ns"
            elif re.search(r"\benum\b", s) and not top_level_has(s, "="):
                kind = "enum"
            elif re.search(r"\b(class|struct|union)\b", s) and not top_level_has(s, "=") and not s.rstrip().endswith(")"):
                kind = "class"
            elif scope in ("ns", "class") and s and (top_level_has(s, "=") or not re.search(r"\)[\w\s&:<>\-,]*$", s)):
                # Brace initialiser of a declaration: skip to its end, keep the statement.
                depth, j = 1, i + 1
                while j < n and depth:
                    if code[j] == "{":
                        depth += 1
                    elif code[j] == "}":
                        depth -= 1
                    elif code[j] == "\n":
                        line += 1
                    j += 1
                stmt.append("{}")
                i = j
                continue
            stack.append(kind)
            stmt, stmt_line = [], None
        elif c == "}":
            if len(stack) > 1:
                stack.pop()
            stmt, stmt_line = [], None
        elif c == ";":
            s = "".join(stmt).strip()
            if s:
                check(s, stmt_line or line)
            stmt, stmt_line = [], None
        elif c == ":" and stack[-1] == "class" and re.fullmatch(r"\s*(public|private|protected)\s*", "".join(stmt)):
            stmt, stmt_line = [], None
        else:
            if stmt_line is None and not c.isspace():
                stmt_line = line
            stmt.append(c)
        i += 1
    return findings


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = argv[2:] or DEFAULT_FOLDERS
    findings = []
    for folder in folders:
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    findings += scan(os.path.relpath(path, root), f.read())
    if findings:
        print("mutable statics that are not thread_local, const or constexpr (one copy per peer is required):")
        for f in findings:
            print(f"  {f}")
        return 1
    print("statics check: no shared mutable statics")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
