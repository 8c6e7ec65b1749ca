#!/usr/bin/python3
"""Generates the schema classes of one pain version from its type table.

    sepa_pain_classes.py TABLE OUT_HEADER OUT_SOURCE

The table has one line per schema type ('#' starts a comment):

    version 001.001.03
    urn URN                                          (default: the ISO URN of the version)
    seq   CLASS = ELEMENT CHILDCLASS OCCURS; ...      OCCURS: 1, 0..1, 0..2, 1..n
    seq   CLASS = one of ELEMENT CHILDCLASS [OCCURS], ...; ELEMENT CHILDCLASS OCCURS; ...
                                                     the nested choice at its place among the children
    choice CLASS = ELEMENT CHILDCLASS; ...           a class that is only its choice
    amount CLASS = BASECLASS ATTRIBUTE ATTRCLASS; CHECK; ...
    text | decimal CLASS [= CHECK; ...]
    date | datetime | boolean CLASS

    CHECK: length MIN MAX | pattern "POSIX" ["AS QUOTED"] | codes C1 C2 ...
           | min TEXT | max TEXT | fraction N | total N

The classes follow the rule of the schema-class design: one class per type in
the version's namespace, children created first, then added in order; an
optional child keeps its place in that order but is made when it is first
asked for or read (CXMLSequence::AddElementOnDemand). An
element name that is no identifier (the message elements of the older
versions, "pain.001.001.02") is reached through its class name without
"CSepa" (GetPain_001_001_02).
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
        if re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", element):
            self.ident = element
        elif re.fullmatch(r"[A-Za-z][A-Za-z0-9.]*", element) and cls.startswith("CSepa"):
            self.ident = cls[len("CSepa"):]
        else:
            raise SystemExit(f"element name {element!r} is no identifier nor a message name")

    @property
    def member(self):
        return "f" + self.ident

    @property
    def var(self):
        return self.ident.lower() + "Child"


class ChoiceSlot:
    """The nested CSepaChoice1 of a class, at its place among the children."""

    def __init__(self, alternatives):
        self.alternatives = alternatives
        self.member = "fChoice1"
        self.var = "choice1Child"


class Type:
    def __init__(self, kind, name):
        self.kind = kind
        self.name = name
        self.children = []  # Child or ChoiceSlot, in schema order
        self.checks = []
        self.base = None
        self.attribute = None  # (name, class)


def parse(path):
    version = None
    urn = None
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
            if words[0] == "urn":
                urn = words[1]
                continue
            kind, name = words[0], words[1]
            t = Type(kind, name)
            parts = [p.strip() for p in rest.split(";")] if rest.strip() else []
            if kind == "seq":
                for p in parts:
                    if p.startswith("one of "):
                        t.children.append(parse_choice(p[len("one of "):].split(",")))
                    else:
                        e, c, o = p.split()
                        t.children.append(Child(e, c, o))
            elif kind == "choice":
                t.kind = "seq"
                t.children.append(parse_choice(parts))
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
    if urn is None:
        urn = "urn:iso:std:iso:20022:tech:xsd:pain." + version
    return version, urn, types


def parse_choice(alternatives):
    """Alternatives "ELEMENT CLASS [OCCURS]": single, or repeated inside the choice."""
    slot = []
    for a in alternatives:
        words = a.split()
        if len(words) not in (2, 3):
            raise SystemExit(f"bad alternative {a!r}")
        child = Child(words[0], words[1], words[2] if len(words) == 3 else "1")
        if child.optional or (not child.repeated and len(words) == 3 and words[2] != "1"):
            raise SystemExit(f"alternative {a!r}: an alternative is single or repeated, never optional")
        slot.append(child)
    return ChoiceSlot(slot)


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


def slot_of(t):
    for c in t.children:
        if isinstance(c, ChoiceSlot):
            return c
    return None


def generate(version, urn, types, table_name):
    ns = "SepaPain_" + version.replace(".", "_")
    by_name = {t.name: t for t in types}
    for t in types:
        for c in t.children:
            for child in c.alternatives if isinstance(c, ChoiceSlot) else [c]:
                if child.cls not in by_name:
                    raise SystemExit(f"{t.name}: child class {child.cls} is not in the table")
        if t.attribute and t.attribute[1] not in by_name:
            raise SystemExit(f"{t.name}: attribute class {t.attribute[1]} is not in the table")
        if sum(isinstance(c, ChoiceSlot) for c in t.children) > 1:
            raise SystemExit(f"{t.name}: more than one choice")
    if "CSepaDocument" not in by_name:
        raise SystemExit("the table has no CSepaDocument")

    # An optional child is made on first use: in a written payment most of
    # them stay absent, and made up front they and their subtrees were most
    # of a document's nodes.
    for t in types:
        for c in t.children:
            if isinstance(c, Child):
                c.on_demand = c.optional
            else:
                # So is every single alternative of a choice: at most one of
                # them is ever present.
                for index, a in enumerate(c.alternatives):
                    a.on_demand = not a.repeated
                    a.index = index

    simple = [t for t in types if t.kind in BASES]
    amounts = [t for t in types if t.kind == "amount"]
    complex_ = [t for t in types if t.kind == "seq"]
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
                w(f"{indent}CXMLMultipleOccurence* Get{c.ident}() const {{ return {c.member}; }}")
                w(f"{indent}// The index-th occurrence from 1; null outside 1..count.")
                w(f"{indent}{c.cls}* Get{c.ident}(int32_t index) const;")
                w(f"{indent}static {c.cls}* New{c.ident}();")
                w(f"{indent}// The repeated child owns the occurrence from now on; null is ignored.")
                w(f"{indent}void Add{c.ident}({c.cls}* occurrence);")
            elif getattr(c, "on_demand", False):
                w(f"{indent}// Made on first use.")
                w(f"{indent}{c.cls}* Get{c.ident}() const;")
            else:
                w(f"{indent}{c.cls}* Get{c.ident}() const {{ return {c.member}; }}")

    def forwarder_decls(slot, indent):
        # The alternatives reached on the outer class.
        for c in slot.alternatives:
            if c.repeated:
                w(f"{indent}CXMLMultipleOccurence* Get{c.ident}() const {{ return fChoice1->Get{c.ident}(); }}")
                w(f"{indent}{c.cls}* Get{c.ident}(int32_t index) const {{ return fChoice1->Get{c.ident}(index); }}")
                w(f"{indent}void Add{c.ident}({c.cls}* occurrence) {{ fChoice1->Add{c.ident}(occurrence); }}")
            else:
                w(f"{indent}{c.cls}* Get{c.ident}() const {{ return fChoice1->Get{c.ident}(); }}")

    def member_decls(children, indent):
        for c in children:
            if isinstance(c, ChoiceSlot):
                w(f"{indent}CSepaChoice1* fChoice1 = nullptr;")
            elif getattr(c, "on_demand", False):
                w(f"{indent}static CXMLBaseType* Make{c.ident}();")
            else:
                ctype = "CXMLMultipleOccurence" if c.repeated else c.cls
                w(f"{indent}{ctype}* {c.member} = nullptr;")
        if any(getattr(c, "on_demand", False) for c in children):
            w(f"{indent}// The factories of the children made on first use, by place.")
            w(f"{indent}static const XMLElementFactory kOnDemand[{len(children)}];")

    for t in complex_:
        for index, c in enumerate(t.children):
            c.index = index
    for t in complex_:
        slot = slot_of(t)
        w(f"class {t.name} : public CXMLSequence {{")
        w("public:")
        if slot is not None:
            w("    class CSepaChoice1 : public CXMLChoice {")
            w("    public:")
            w("        CSepaChoice1();")
            accessor_decls(slot.alternatives, "        ")
            w("")
            w("    private:")
            member_decls(slot.alternatives, "        ")
            w("    };")
            w("")
        w(f"    explicit {t.name}(const char* name);")
        if slot is not None:
            w("    CSepaChoice1* GetChoice1() const { return fChoice1; }")
        for c in t.children:
            if isinstance(c, ChoiceSlot):
                forwarder_decls(c, "    ")
            else:
                accessor_decls([c], "    ")
        w("")
        w("private:")
        member_decls(t.children, "    ")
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

    def emit_repeated_ops(owner, c):
        w(f"{c.cls}* {owner}::Get{c.ident}(int32_t index) const")
        w("{")
        w(f"    return SepaOccurrence<{c.cls}>({c.member}, index);")
        w("}")
        w("")
        w(f"{c.cls}* {owner}::New{c.ident}()")
        w("{")
        w(f"    return new {c.cls}({c_string(c.element)});")
        w("}")
        w("")
        w(f"void {owner}::Add{c.ident}({c.cls}* occurrence)")
        w("{")
        w(f"    {c.member}->AddElement(occurrence);")
        w("}")
        w("")

    def emit_on_demand_table(owner, children):
        if any(getattr(c, "on_demand", False) for c in children):
            entries = ", ".join(f"&{owner}::Make{c.ident}" if getattr(c, "on_demand", False) else "nullptr"
                                for c in children)
            w(f"const XMLElementFactory {owner}::kOnDemand[{len(children)}] = {{{entries}}};")
            w("")

    def emit_on_demand_ops(owner, c, getter):
        w(f"{c.cls}* {owner}::Get{c.ident}() const")
        w("{")
        w(f"    return static_cast<{c.cls}*>({getter}({c.index}));")
        w("}")
        w("")
        w(f"CXMLBaseType* {owner}::Make{c.ident}()")
        w("{")
        w(f"    auto child = std::make_unique<{c.cls}>({c_string(c.element)});")
        w("    child->SetNamespace(kNamespaceURN);")
        w("    child->SetOptional(true);")
        w("    return child.release();")
        w("}")
        w("")

    def emit_creations(owner, children):
        for c in children:
            if isinstance(c, ChoiceSlot):
                w(f"    auto {c.var} = std::make_unique<CSepaChoice1>();")
            elif c.repeated:
                w(f"    auto {c.var} = std::make_unique<CXMLMultipleOccurence>(")
                w(f"        []() -> CXMLBaseType* {{ return {owner}::New{c.ident}(); }});")
            elif getattr(c, "on_demand", False):
                continue
            else:
                w(f"    auto {c.var} = std::make_unique<{c.cls}>({c_string(c.element)});")

    for t in complex_:
        slot = slot_of(t)
        if slot is not None:
            owner = f"{t.name}::CSepaChoice1"
            w(f"{owner}::CSepaChoice1()")
            w("{")
            emit_creations(owner, slot.alternatives)
            w("    SetNamespace(kNamespaceURN);")
            for c in slot.alternatives:
                if c.repeated:
                    w(f"    {c.member} = AdoptSepaRepeated(*this, std::move({c.var}), {c.min}, {c.max});")
                else:
                    w("    AddAlternativeOnDemand(kOnDemand);")
            w("}")
            w("")
            emit_on_demand_table(owner, slot.alternatives)
            for c in slot.alternatives:
                if c.repeated:
                    emit_repeated_ops(owner, c)
                else:
                    emit_on_demand_ops(owner, c, "GetAlternativeAt")
        w(f"{t.name}::{t.name}(const char* name) : CXMLSequence(name)")
        w("{")
        w(f"    ReserveElements({len(t.children)});")
        emit_creations(t.name, t.children)
        w("    SetNamespace(kNamespaceURN);")
        for c in t.children:
            if isinstance(c, ChoiceSlot):
                w(f"    {c.member} = AdoptSepaChild(*this, std::move({c.var}), kNamespaceURN, false);")
            elif c.repeated:
                w(f"    {c.member} = AdoptSepaRepeated(*this, std::move({c.var}), {c.min}, {c.max});")
            elif c.on_demand:
                w(f"    AddElementOnDemand(kOnDemand);")
            else:
                opt = "true" if c.optional else "false"
                w(f"    {c.member} = AdoptSepaChild(*this, std::move({c.var}), kNamespaceURN, {opt});")
        w("}")
        w("")
        emit_on_demand_table(t.name, t.children)
        for c in t.children:
            if not isinstance(c, ChoiceSlot) and c.repeated:
                emit_repeated_ops(t.name, c)
            elif not isinstance(c, ChoiceSlot) and c.on_demand:
                emit_on_demand_ops(t.name, c, "GetElementAt")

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
    version, urn, types = parse(table)
    _, header, source = generate(version, urn, types, table.rsplit("/", 1)[-1])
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
