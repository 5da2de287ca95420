#!/usr/bin/env python3
"""Checks the library sources that are compiled together in unity batches.

Usage:
  check_unity_names.py group BATCH SOURCES OUT   (when cmake configures)
  check_unity_names.py check BATCHES STAMP       (before the batches compile)

SOURCES has one line per source, "<folder key>\t<path>"; group writes OUT,
one line per source, "<batch key>\t<path>": the sources of each folder in
batches of at most BATCH that are compiled in one compiler run each. The
names a file keeps to itself -- functions, types, constants and variables in
an anonymous namespace or declared static at namespace scope, and the macros
it defines -- are seen there by the files after it: two such names of one
spelling are a compile error at best, at worst an overload from the other
file is picked without a word. group never puts two files that clash into
one batch; check (run by the build whenever a source changes) fails, naming
both files, when an edit made two files of one batch clash, and writes STAMP
otherwise.
"""
import collections
import os
import pickle
import re
import sys

KEYWORDS = set("""
alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept nullptr operator
private protected public register reinterpret_cast requires return short signed sizeof
static static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while
final override size_t int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t
std __attribute__ main
""".split())

TOKEN = re.compile(r"""
    (?P<pp>^[ \t]*\#[^\n]*(?:\\\n[^\n]*)*)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"
              |(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
              |'(?:\\.|[^'\\\n])*')
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.'])*)
  | (?P<punct>::|->|\S)
""", re.S | re.M | re.X)


def tokens(text):
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind == "comment":
            continue
        if kind == "delim":
            kind = "string"
        if kind in ("string", "number"):
            yield kind, None
        else:
            yield kind, m.group(kind)


def declared_name(statement):
    """(name, is_function) of what a namespace-scope declaration introduces, or None."""
    toks = [t for t in statement if t[0] != "pp"]
    # Leading template parameter list.
    if toks and toks[0] == ("ident", "template"):
        depth = 0
        for i, (_, v) in enumerate(toks[1:], 1):
            if v == "<":
                depth += 1
            elif v == ">":
                depth -= 1
                if depth == 0:
                    toks = toks[i + 1:]
                    break
    if not toks:
        return None
    words = [v for k, v in toks if k == "ident"]
    if words[:1] == ["using"]:
        return (words[1], False) if len(words) > 1 and len(toks) > 2 and toks[2][1] == "=" else None
    if words[:1] in (["struct"], ["class"], ["union"], ["enum"]):
        rest = toks[1:]
        if rest and rest[0][1] in ("class", "struct"):
            rest = rest[1:]
        if rest and rest[0][0] == "ident" and rest[0][1] not in KEYWORDS:
            return rest[0][1], False
        return None
    previous = None
    qualified = False    # previous came right after "::" (Foo::bar)
    after_scope = False
    for i, (k, v) in enumerate(toks):
        if k == "punct" and v in ("(", "=", "[", "{", ";", ":"):
            if v == "(" and previous in ("__attribute__", "alignas", "decltype", "operator"):
                return None
            if qualified or not previous or previous in KEYWORDS:
                return None
            return previous, v == "("
        if k == "punct" and v == "::":
            after_scope = True
            continue
        if k == "ident":
            previous, qualified = v, after_scope
        elif v not in ("*", "&", "<", ">", ","):
            previous, qualified = None, False
        after_scope = False
    return None


_cache = {}


def scan(path):
    """File-local names, macros defined, every free name used and every name
    called, of one source (remembered by its time and size in _cache)."""
    st = os.stat(path)
    key = (st.st_mtime_ns, st.st_size)
    hit = _cache.get(path)
    if hit and tuple(hit[0]) == key:
        return hit[1]
    result = scan_text(path)
    _cache[path] = (key, result)
    return result


def scan_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    local = {}           # name -> True for a function
    calls = set()        # names followed by "(" (calls, definitions)
    macros = set()
    undone = set()       # macros the file #undefs again
    used = set()
    scopes = []          # "anon", "ns" or "block" per open brace
    statement = []       # tokens of the declaration being read at namespace scope
    previous = None
    pending_ns = None    # "anon"/"ns" after the keyword namespace, until its brace
    toks = list(tokens(text))
    for i, (kind, value) in enumerate(toks):
        if (kind == "ident" and previous not in (".", "->", "::") and i + 1 < len(toks)
                and toks[i + 1] == ("punct", "(")):
            calls.add(value)
        if kind == "pp":
            m = re.match(r"\s*#\s*(define|undef)\s+([A-Za-z_][A-Za-z0-9_]*)", value)
            if m and m.group(1) == "define":
                macros.add(m.group(2))
            elif m:
                undone.add(m.group(2))
            for ident in re.findall(r"[A-Za-z_][A-Za-z0-9_]*", value):
                used.add(ident)
            continue
        at_namespace_scope = all(s != "block" for s in scopes)
        if kind == "ident":
            if previous not in (".", "->", "::"):
                used.add(value)
            if value == "namespace" and at_namespace_scope:
                pending_ns = "anon"
            elif pending_ns and at_namespace_scope:
                pending_ns = "ns"
        if kind == "punct" and value == "{":
            if pending_ns:
                scopes.append(pending_ns)
                pending_ns = None
                statement = []
            else:
                if at_namespace_scope and statement:
                    take(statement + [(kind, value)], scopes, local)
                scopes.append("block")
                statement = [] if at_namespace_scope else statement
            previous = value
            continue
        if kind == "punct" and value == "}":
            if scopes:
                scopes.pop()
            if all(s != "block" for s in scopes):
                statement = []
            previous = value
            continue
        if at_namespace_scope:
            if kind == "punct" and value == ";":
                if statement:
                    take(statement + [(kind, value)], scopes, local)
                statement = []
                pending_ns = None
            else:
                statement.append((kind, value))
        previous = value
    return local, macros - undone, used, calls


def take(statement, scopes, local):
    in_anon = "anon" in scopes
    words = [v for k, v in statement if k == "ident"]
    if words[:1] == ["extern"]:
        return
    if in_anon or "static" in words[:3]:
        found = declared_name(statement)
        if found:
            local[found[0]] = local.get(found[0], False) or found[1]


def clashes(info, p, q):
    """Names by which file p could change or break file q in one batch."""
    local, macros, _, _ = info[p]
    other_local, _, used, calls = info[q]
    functions = {n for n, f in local.items() if f}
    # A file-local function named like a function the other file defines or
    # calls could become an overload it picks; another file-local name used
    # by the other file clashes with its own or makes a name it takes from a
    # header ambiguous; a macro changes every use of its name.
    others = set(local) - functions
    names = (functions & (calls | set(other_local))) | (others & used)
    return sorted(names), sorted(macros & used)


def read_list(path):
    groups = collections.OrderedDict()
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                group, source = line.split("\t", 1)
                groups.setdefault(group, []).append(source)
    return groups


def group(batch, source_list, output):
    """Splits each folder's sources into batches of at most `batch` sources
    in which no two files clash, in name order."""
    lines = []
    for folder, paths in read_list(source_list).items():
        info = {p: scan(p) for p in paths}
        batches = []
        for p in sorted(paths):
            for members in batches:
                if len(members) < batch and not any(
                        any(clashes(info, p, q)) or any(clashes(info, q, p)) for q in members):
                    members.append(p)
                    break
            else:
                batches.append([p])
        for index, members in enumerate(batches):
            for p in members:
                lines.append(f"{folder}_{index}\t{p}\n")
    text = "".join(lines)
    try:
        with open(output) as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output, "w") as f:
        f.write(text)
    return 0


def load_cache(path):
    try:
        with open(path, "rb") as f:
            _cache.update(pickle.load(f))
    except Exception:
        pass


def save_cache(path):
    try:
        with open(path + ".tmp", "wb") as f:
            pickle.dump(_cache, f)
        os.replace(path + ".tmp", path)
    except OSError:
        pass


def check(batch_list, stamp):
    cache = stamp + ".scan"
    load_cache(cache)
    problems = []
    for _, paths in read_list(batch_list).items():
        if len(paths) < 2:
            continue
        info = {p: scan(p) for p in paths}
        for p in paths:
            for q in paths:
                if q == p:
                    continue
                names, macros = clashes(info, p, q)
                for name in names:
                    problems.append(f"{p}: file-local name '{name}' is also used in {q}")
                for name in macros:
                    problems.append(f"{p}: macro '{name}' is also used in {q}")
    save_cache(cache)
    if problems:
        sys.stderr.write(
            "Sources compiled together in one unity batch must keep their file-local\n"
            "names and macros distinct (docs/testing.md):\n  "
            + "\n  ".join(problems) + "\n"
            "Rename one of them (give it the file's subject), or #undef the macro at the\n"
            "end of its file. (Re-running cmake also puts the two files in different\n"
            "batches, but a distinct name is the fix.)\n")
        return 1
    with open(stamp, "w") as f:
        f.write("ok\n")
    return 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "group":
        return group(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        return check(sys.argv[2], sys.argv[3])
    sys.stderr.write("usage: check_unity_names.py group BATCH SOURCES OUT | check BATCHES STAMP\n")
    return 2


if __name__ == "__main__":
    sys.exit(main())
