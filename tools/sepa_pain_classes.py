#!/usr/bin/python3
"""Generates the schema classes of one pain version from its type table.

    sepa_pain_classes.py TABLE OUT_HEADER OUT_SOURCE

The table has one line per schema type ('#' starts a comment):

    version 001.001.03
    seq   CLASS = ELEMENT CHILDCLASS OCCURS; ...      OCCURS: 1, 0..1, 0..2, 1..n
    choice CLASS = ELEMENT CHILDCLASS; ...           alternatives in order
    amount CLASS = BASECLASS ATTRIBUTE ATTRCLASS; CHECK; ...
    text | decimal CLASS [= CHECK; ...]
    date | datetime | boolean CLASS

    CHECK: length MIN MAX | pattern "POSIX" ["AS QUOTED"] | codes C1 C2 ...
           | min TEXT | max TEXT | fraction N | total N

The classes follow the rule of the schema-class design: one class per type in
the version's namespace, children created first, then added in order.
"""
import re
import shlex
import sys

BASES = {
    "text": "CXMLTextElement",
    "decimal": "CXMLDecimalElement",
    "date": "CXMLDateElement",
    "datetime": "CXMLDateTimeElement",
    "boolean": "CXMLBooleanElement",
}


class Child:
    def __init__(self, element, cls, occurs):
        self.element = element
        self.cls = cls
        if occurs == "1":
            self.min, self.max, self.repeated, self.optional = 1, 1, False, False
        elif occurs == "0..1":
            self.min, self.max, self.repeated, self.optional = 0, 1, False, True
        else:
            m = re.fullmatch(r"(\d+)\.\.(\d+|n)", occurs)
            if not m:
                raise SystemExit(f"bad occurrence {occurs!r}")
            self.min = int(m.group(1))
            self.max = "CXMLMultipleOccurence::kUnbounded" if m.group(2) == "n" else int(m.group(2))
            self.repeated, self.optional = True, False
        if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", element):
            raise SystemExit(f"element name {element!r} is no identifier")

    @property
    def member(self):
        return "f" + self.element


class Type:
    def __init__(self, kind, name):
        self.kind = kind
        self.name = name
        self.children = []  # seq children or choice alternatives
        self.checks = []
        self.base = None
        self.attribute = None  # (name, class)


def parse(path):
    version = None
    types = []
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            head, _, rest = line.partition("=")
            words = head.split()
            if words[0] == "version":
                version = words[1]
                continue
            kind, name = words[0], words[1]
            t = Type(kind, name)
            parts = [p.strip() for p in rest.split(";")] if rest.strip() else []
            if kind == "seq":
                for p in parts:
                    e, c, o = p.split()
                    t.children.append(Child(e, c, o))
            elif kind == "choice":
                for p in parts:
                    e, c = p.split()
                    t.children.append(Child(e, c, "1"))
            elif kind == "amount":
                t.base, attr, attrcls = parts[0].split()
                t.attribute = (attr, attrcls)
                t.checks = [shlex.split(p) for p in parts[1:]]
            elif kind in BASES:
                t.checks = [shlex.split(p) for p in parts]
            else:
                raise SystemExit(f"{path}:{lineno}: unknown kind {kind!r}")
            types.append(t)
    if version is None:
        raise SystemExit(f"{path}: no version line")
    return version, types


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def facet_lines(t):
    out = []
    for check in t.checks:
        kind, args = check[0], check[1:]
        if kind == "length":
            out.append(f"{{SepaCheck::kLength, nullptr, nullptr, {args[0]}, {args[1]}}}")
        elif kind == "pattern":
            posix = args[0]
            quoted = args[1] if len(args) > 1 else posix
            out.append(f"{{SepaCheck::kPattern, {c_string('^' + posix + '$')}, {c_string(quoted)}, 0, 0}}")
        elif kind == "codes":
            out.append("{SepaCheck::kCodes, nullptr, nullptr, 0, 0}")
        elif kind == "min":
            out.append(f"{{SepaCheck::kMinValue, {c_string(args[0])}, nullptr, 0, 0}}")
        elif kind == "max":
            out.append(f"{{SepaCheck::kMaxValue, {c_string(args[0])}, nullptr, 0, 0}}")
        elif kind == "fraction":
            out.append(f"{{SepaCheck::kFractionDigits, nullptr, nullptr, {args[0]}, 0}}")
        elif kind == "total":
            out.append(f"{{SepaCheck::kTotalDigits, nullptr, nullptr, {args[0]}, 0}}")
        else:
            raise SystemExit(f"{t.name}: unknown check {kind!r}")
    return out


def codes_of(t):
    for check in t.checks:
        if check[0] == "codes":
            return check[1:]
    return None


def generate(version, types, table_name):
    ns = "SepaPain_" + version.replace(".", "_")
    urn = "urn:iso:std:iso:20022:tech:xsd:pain." + version
    by_name = {t.name: t for t in types}
    for t in types:
        for c in t.children:
            if c.cls not in by_name:
                raise SystemExit(f"{t.name}: child class {c.cls} is not in the table")
        if t.attribute and t.attribute[1] not in by_name:
            raise SystemExit(f"{t.name}: attribute class {t.attribute[1]} is not in the table")
        if t.kind == "choice" and any(c.repeated for c in t.children):
            raise SystemExit(f"{t.name}: repeated alternatives are not generated")
    if "CSepaDocument" not in by_name:
        raise SystemExit("the table has no CSepaDocument")

    simple = [t for t in types if t.kind in BASES]
    amounts = [t for t in types if t.kind == "amount"]
    complex_ = [t for t in types if t.kind in ("seq", "choice")]
    h = []
    w = h.append
    w(f"// Generated from {table_name} by tools/sepa_pain_classes.py; do not edit.")
    w(f"// The schema classes of pain.{version}: one class per schema type.")
    w("#pragma once")
    w("")
    w("#include <cstdint>")
    w("#include <string>")
    w("")
    w('#include "CXMLSequence.h"')
    w('#include "CXMLSimpleTypes.h"')
    w("")
    w(f"namespace {ns} {{")
    w("")
    w(f"inline constexpr const char* kNamespaceURN = {c_string(urn)};")
    w(f"inline constexpr const char* kSchemaFile = {c_string('pain.' + version + '.xsd')};")
    w("")
    for t in complex_:
        w(f"class {t.name};")
    w("")
    for t in simple:
        base = BASES[t.kind]
        w(f"class {t.name} : public {base} {{")
        w("public:")
        w(f"    explicit {t.name}(const char* name);")
        if t.checks:
            w("    bool Validate(std::string& errorText) override;")
        if codes_of(t) is not None:
            w("    bool IsEnumerationValue(const std::string& value) override;")
        w("};")
        w("")
    for t in amounts:
        attr, attrcls = t.attribute
        w(f"class {t.name} : public {t.base} {{")
        w("public:")
        w(f"    explicit {t.name}(const char* name);")
        if t.checks:
            w("    bool Validate(std::string& errorText) override;")
        w(f"    {attrcls}* Get{attr}() const {{ return f{attr}; }}")
        w("")
        w("private:")
        w(f"    {attrcls}* f{attr} = nullptr;")
        w("};")
        w("")

    def accessor_decls(children, indent):
        for c in children:
            if c.repeated:
                w(f"{indent}CXMLMultipleOccurence* Get{c.element}() const {{ return {c.member}; }}")
                w(f"{indent}// The index-th occurrence from 1; null outside 1..count.")
                w(f"{indent}{c.cls}* Get{c.element}(int32_t index) const;")
                w(f"{indent}static {c.cls}* New{c.element}();")
                w(f"{indent}// The repeated child owns the occurrence from now on; null is ignored.")
                w(f"{indent}void Add{c.element}({c.cls}* occurrence);")
            else:
                w(f"{indent}{c.cls}* Get{c.element}() const {{ return {c.member}; }}")

    for t in complex_:
        w(f"class {t.name} : public CXMLSequence {{")
        w("public:")
        if t.kind == "choice":
            w("    class CSepaChoice1 : public CXMLChoice {")
            w("    public:")
            w("        CSepaChoice1();")
            accessor_decls(t.children, "        ")
            w("")
            w("    private:")
            for c in t.children:
                w(f"        {c.cls}* {c.member} = nullptr;")
            w("    };")
            w("")
        w(f"    explicit {t.name}(const char* name);")
        if t.kind == "choice":
            w("    CSepaChoice1* GetChoice1() const { return fChoice1; }")
            for c in t.children:
                w(f"    {c.cls}* Get{c.element}() const {{ return fChoice1->Get{c.element}(); }}")
        else:
            accessor_decls(t.children, "    ")
        w("")
        w("private:")
        if t.kind == "choice":
            w("    CSepaChoice1* fChoice1 = nullptr;")
        else:
            for c in t.children:
                ctype = "CXMLMultipleOccurence" if c.repeated else c.cls
                w(f"    {ctype}* {c.member} = nullptr;")
        w("};")
        w("")
    w("// A new root \"Document\" with its two attributes; the caller owns it.")
    w("CSepaDocument* NewSepaDocument();")
    w("")
    w(f"}} // namespace {ns}")
    w("")

    s = []
    w = s.append
    w(f"// Generated from {table_name} by tools/sepa_pain_classes.py; do not edit.")
    w(f'#include "{ns}.h"')
    w("")
    w("#include <memory>")
    w("")
    w('#include "SepaPainSupport.h"')
    w("")
    w(f"namespace {ns} {{")
    w("")
    for t in simple:
        base = BASES[t.kind]
        w(f"{t.name}::{t.name}(const char* name) : {base}(name)")
        w("{")
        w("    SetNamespace(kNamespaceURN);")
        w("}")
        w("")
        emit_checks(w, t, base)
    for t in amounts:
        attr, attrcls = t.attribute
        w(f"{t.name}::{t.name}(const char* name) : {t.base}(name)")
        w("{")
        w(f"    auto attribute = std::make_unique<{attrcls}>({c_string(attr)});")
        w("    SetNamespace(kNamespaceURN);")
        w(f"    f{attr} = AdoptSepaAttribute(*this, std::move(attribute), kNamespaceURN);")
        w("}")
        w("")
        emit_checks(w, t, "CXMLDecimalElement")

    def emit_repeated_ops(owner, c, holder):
        w(f"{c.cls}* {owner}::Get{c.element}(int32_t index) const")
        w("{")
        w(f"    return SepaOccurrence<{c.cls}>({holder}, index);")
        w("}")
        w("")
        w(f"{c.cls}* {owner}::New{c.element}()")
        w("{")
        w(f"    return new {c.cls}({c_string(c.element)});")
        w("}")
        w("")
        w(f"void {owner}::Add{c.element}({c.cls}* occurrence)")
        w("{")
        w(f"    {holder}->AddElement(occurrence);")
        w("}")
        w("")

    for t in complex_:
        if t.kind == "choice":
            owner = f"{t.name}::CSepaChoice1"
            w(f"{owner}::CSepaChoice1()")
            w("{")
            for c in t.children:
                w(f"    auto {c.member[1:].lower()}Child = std::make_unique<{c.cls}>({c_string(c.element)});")
            w("    SetNamespace(kNamespaceURN);")
            for c in t.children:
                w(f"    {c.member} = AdoptSepaAlternative(*this, std::move({c.member[1:].lower()}Child), kNamespaceURN);")
            w("}")
            w("")
            w(f"{t.name}::{t.name}(const char* name) : CXMLSequence(name)")
            w("{")
            w("    auto choice = std::make_unique<CSepaChoice1>();")
            w("    SetNamespace(kNamespaceURN);")
            w("    fChoice1 = AdoptSepaChild(*this, std::move(choice), kNamespaceURN, false);")
            w("}")
            w("")
            continue
        w(f"{t.name}::{t.name}(const char* name) : CXMLSequence(name)")
        w("{")
        for c in t.children:
            var = c.member[1:].lower() + "Child"
            if c.repeated:
                w(f"    auto {var} = std::make_unique<CXMLMultipleOccurence>(")
                w(f"        []() -> CXMLBaseType* {{ return {t.name}::New{c.element}(); }});")
            else:
                w(f"    auto {var} = std::make_unique<{c.cls}>({c_string(c.element)});")
        w("    SetNamespace(kNamespaceURN);")
        for c in t.children:
            var = c.member[1:].lower() + "Child"
            if c.repeated:
                w(f"    {c.member} = AdoptSepaRepeated(*this, std::move({var}), {c.min}, {c.max});")
            else:
                opt = "true" if c.optional else "false"
                w(f"    {c.member} = AdoptSepaChild(*this, std::move({var}), kNamespaceURN, {opt});")
        w("}")
        w("")
        for c in t.children:
            if c.repeated:
                emit_repeated_ops(t.name, c, c.member)

    w("CSepaDocument* NewSepaDocument()")
    w("{")
    w('    auto root = std::make_unique<CSepaDocument>("Document");')
    w(f"    AddSepaRootAttributes(*root, {c_string(urn + ' pain.' + version + '.xsd')});")
    w("    return root.release();")
    w("}")
    w("")
    w(f"}} // namespace {ns}")
    w("")
    return ns, "\n".join(h), "\n".join(s)


def emit_checks(w, t, base):
    facets = facet_lines(t)
    codes = codes_of(t)
    if facets:
        w(f"bool {t.name}::Validate(std::string& errorText)")
        w("{")
        w("    static constexpr SepaFacet kFacets[] = {")
        for f in facets:
            w(f"        {f},")
        w("    };")
        w(f"    const bool base = {base}::Validate(errorText);")
        w("    return ValidateSepaFacets(*this, base, kFacets, errorText);")
        w("}")
        w("")
    if codes is not None:
        w(f"bool {t.name}::IsEnumerationValue(const std::string& value)")
        w("{")
        w("    static constexpr const char* kCodes[] = {" + ", ".join(c_string(c) for c in codes) + "};")
        w(f"    return {base}::IsEnumerationValue(value) || IsSepaCode(value, kCodes);")
        w("}")
        w("")


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    table, out_h, out_cpp = sys.argv[1:]
    version, types = parse(table)
    _, header, source = generate(version, types, table.rsplit("/", 1)[-1])
    for path, text in ((out_h, header), (out_cpp, source)):
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
