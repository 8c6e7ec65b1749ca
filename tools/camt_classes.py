#!/usr/bin/env python3
"""Generates the camt.052.001.02 schema classes from the official XSD.

Usage: camt_classes.py [--check] SCHEMA.xsd OUTPUT_FOLDER

With --check nothing is written: the exit status is 1 when a file in
OUTPUT_FOLDER differs from what the schema gives, 77 when the schema is
absent (a test then skips).

Run once by hand when the classes change; the outputs are checked in and the
build does not read the schema. Writes into OUTPUT_FOLDER:

    SepaCamt_052_001_02.h                 every class declaration
    SepaCamt_052_001_02_SimpleTypes.cpp   strings, decimals, amount, dates
    SepaCamt_052_001_02_ComplexTypes.cpp  sequences
    SepaCamt_052_001_02_ChoiceTypes.cpp   choices

Every schema type T becomes the class CSepaT in the namespace
SepaCamt_052_001_02; the choice inside a choice type becomes its nested class
CSepaChoice1. The accessors are the ones the camt document creator uses
(ACCESSORS below); every repeated element gets a factory New<element>.
Schema patterns are translated to POSIX extended expressions; a construct
the translation does not know stops the generator.
"""

import os
import sys
import xml.etree.ElementTree as ET

XS = '{http://www.w3.org/2001/XMLSchema}'
NAMESPACE = 'SepaCamt_052_001_02'
HEADER = 'SepaCamt_052_001_02.h'
UNBOUNDED = 'kUnbounded'

# Accessors per complex or choice type: single getters, adders with indexed
# getters, and indexed getters alone.
ACCESSORS = {
    'AccountIdentification4Choice': dict(get=['IBAN', 'Othr']),
    'BalanceType5Choice': dict(get=['Cd']),
    'ClearingSystemIdentification2Choice': dict(get=['Cd']),
    'DateAndDateTimeChoice': dict(get=['Dt', 'DtTm']),
    'Party6Choice': dict(get=['OrgId', 'PrvtId']),
    'Purpose2Choice': dict(get=['Cd']),
    'ReturnReason5Choice': dict(get=['Cd', 'Prtry']),
    'AccountReport11': dict(get=['Id', 'CreDtTm', 'Acct'], add=['Bal', 'Ntry']),
    'AmountAndCurrencyExchange3': dict(get=['InstdAmt', 'TxAmt', 'CntrValAmt']),
    'AmountAndCurrencyExchangeDetails3': dict(get=['Amt', 'CcyXchg']),
    'BalanceType12': dict(get=['CdOrPrtry']),
    'BankToCustomerAccountReportV02': dict(get=['GrpHdr'], add=['Rpt']),
    'BankTransactionCodeStructure4': dict(get=['Prtry']),
    'BatchInformation2': dict(get=['MsgId', 'PmtInfId', 'NbOfTxs']),
    'BranchAndFinancialInstitutionIdentification4': dict(get=['FinInstnId']),
    'CashAccount16': dict(get=['Id']),
    'CashAccount20': dict(get=['Id', 'Ccy', 'Ownr', 'Svcr']),
    'CashBalance3': dict(get=['Tp', 'Amt', 'CdtDbtInd', 'Dt']),
    'ChargesInformation6': dict(get=['Amt', 'CdtDbtInd', 'Pty']),
    'ClearingSystemMemberIdentification2': dict(get=['ClrSysId', 'MmbId']),
    'CreditorReferenceInformation2': dict(get=['Ref']),
    'CurrencyExchange5': dict(get=['SrcCcy', 'TrgtCcy', 'XchgRate']),
    'Document': dict(get=['BkToCstmrAcctRpt']),
    'EntryDetails1': dict(get=['Btch'], add=['TxDtls']),
    'EntryTransaction2': dict(get=['Refs', 'AmtDtls', 'BkTxCd', 'RltdPties', 'RltdAgts', 'Purp', 'RmtInf',
                                   'RtrInf'], index=['Chrgs', 'Intrst']),
    'FinancialInstitutionIdentification7': dict(get=['BIC', 'ClrSysMmbId']),
    'GenericAccountIdentification1': dict(get=['Id']),
    'GenericPersonIdentification1': dict(get=['Id']),
    'GroupHeader42': dict(get=['MsgId', 'CreDtTm', 'MsgPgntn']),
    'MessageIdentification2': dict(get=['MsgId']),
    'OrganisationIdentification4': dict(get=['BICOrBEI']),
    'Pagination': dict(get=['PgNb', 'LastPgInd']),
    'PartyIdentification32': dict(get=['Nm', 'PstlAdr', 'Id']),
    'PersonIdentification5': dict(add=['Othr']),
    'PostalAddress6': dict(get=['Dept', 'SubDept', 'StrtNm', 'BldgNb', 'PstCd', 'TwnNm', 'CtrySubDvsn', 'Ctry'],
                           index=['AdrLine']),
    'ProprietaryBankTransactionCodeStructure1': dict(get=['Cd', 'Issr']),
    'RemittanceInformation5': dict(add=['Ustrd'], index=['Strd']),
    'ReportEntry2': dict(get=['NtryRef', 'Amt', 'CdtDbtInd', 'RvslInd', 'Sts', 'BookgDt', 'ValDt', 'AcctSvcrRef',
                              'BkTxCd', 'AddtlInfInd', 'AddtlNtryInf'], add=['NtryDtls'], index=['Chrgs', 'Intrst']),
    'ReturnReasonInformation10': dict(get=['Orgtr', 'Rsn'], index=['AddtlInf']),
    'StructuredRemittanceInformation7': dict(get=['CdtrRefInf']),
    'TransactionAgents2': dict(get=['DbtrAgt', 'CdtrAgt']),
    'TransactionInterest2': dict(get=['Amt', 'CdtDbtInd']),
    'TransactionParty2': dict(get=['Dbtr', 'DbtrAcct', 'UltmtDbtr', 'Cdtr', 'CdtrAcct', 'UltmtCdtr']),
    'TransactionReferences2': dict(get=['MsgId', 'AcctSvcrRef', 'PmtInfId', 'EndToEndId', 'TxId', 'MndtId', 'ChqNb']),
}

AMOUNT = 'ActiveOrHistoricCurrencyAndAmount'
AMOUNT_BASE = AMOUNT + '_SimpleType'


def fail(message):
    sys.exit('camt_classes.py: ' + message)


def cls(type_name):
    return 'CSepa' + type_name


class Element:
    def __init__(self, node):
        self.name = node.get('name')
        self.type = node.get('type')
        if not self.type or self.type.startswith('xs:'):
            fail('element %s has no schema type of its own' % self.name)
        self.min = int(node.get('minOccurs', '1'))
        maximum = node.get('maxOccurs', '1')
        self.max = UNBOUNDED if maximum == 'unbounded' else int(maximum)
        self.repeated = self.max == UNBOUNDED or self.max > 1

    def bounds(self):
        return '%d, %s' % (self.min, self.max)


def posix_pattern(pattern):
    """The schema pattern as an anchored POSIX extended expression."""
    out = []
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == '\\':
            escaped = pattern[i + 1]
            if escaped not in '+-.()[]{}*?|\\^$':
                fail('pattern escape \\%s is not translated: %s' % (escaped, pattern))
            out.append('\\' + escaped)
            i += 2
        elif c == '[':
            end = i + 1
            items = []
            literal_dash = False
            while pattern[end] != ']':
                if pattern[end] == '\\':
                    escaped = pattern[end + 1]
                    if escaped == '-':
                        literal_dash = True
                    elif escaped in '+.()':
                        items.append(escaped)
                    else:
                        fail('escape \\%s inside a set is not translated: %s' % (escaped, pattern))
                    end += 2
                else:
                    if pattern[end] in '^[':
                        fail('set syntax not translated: %s' % pattern)
                    items.append(pattern[end])
                    end += 1
            # In a POSIX set the backslash is an ordinary character; a
            # literal '-' goes last.
            out.append('[' + ''.join(items) + ('-' if literal_dash else '') + ']')
            i = end + 1
        else:
            out.append(c)
            i += 1
    return '^' + ''.join(out) + '$'


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


class Schema:
    def __init__(self, path):
        root = ET.parse(path).getroot()
        self.simple = {}
        self.complex = {}
        self.order = []
        for node in root:
            if node.tag == XS + 'simpleType':
                self.simple[node.get('name')] = node
                self.order.append(node.get('name'))
            elif node.tag == XS + 'complexType':
                self.complex[node.get('name')] = node
                self.order.append(node.get('name'))

    def content(self, name):
        """('sequence', [Element]) or ('choice', [Element]) for a complex type."""
        node = self.complex[name]
        kids = list(node)
        if len(kids) != 1 or kids[0].tag != XS + 'sequence':
            fail('complex type %s has an unknown form' % name)
        inner = list(kids[0])
        if len(inner) == 1 and inner[0].tag == XS + 'choice':
            return 'choice', [Element(e) for e in inner[0]]
        if all(e.tag == XS + 'element' for e in inner):
            return 'sequence', [Element(e) for e in inner]
        fail('complex type %s has an unknown content' % name)

    def restriction(self, name):
        node = self.simple[name].find(XS + 'restriction')
        facets = {}
        enumeration = []
        for facet in node:
            kind = facet.tag[len(XS):]
            if kind == 'enumeration':
                enumeration.append(facet.get('value'))
            else:
                facets[kind] = facet.get('value')
        return node.get('base'), facets, enumeration


def simple_kind(schema, name):
    base, facets, enumeration = schema.restriction(name)
    if base == 'xs:string':
        if enumeration:
            return 'code', ('CXMLTextElement', enumeration)
        if 'pattern' in facets:
            return 'pattern', ('CXMLTextElement', facets['pattern'])
        if facets.get('minLength') == '1' and 'maxLength' in facets:
            return 'length', ('CXMLTextElement', int(facets['maxLength']))
    elif base == 'xs:decimal':
        if name == AMOUNT_BASE:
            return 'amountbase', ('CXMLDecimalElement', None)
        if set(facets) - {'minInclusive', 'fractionDigits', 'totalDigits'}:
            fail('decimal %s has unknown facets' % name)
        if facets.get('minInclusive', '0') != '0':
            fail('decimal %s has another lower bound' % name)
        return 'decimal', ('CXMLDecimalElement', ('minInclusive' in facets, int(facets['fractionDigits']),
                                                  int(facets['totalDigits'])))
    elif base == 'xs:boolean' and not facets:
        return 'plain', ('CXMLBooleanElement', None)
    elif base == 'xs:date' and not facets:
        return 'plain', ('CXMLDateElement', None)
    elif base == 'xs:dateTime' and not facets:
        return 'plain', ('CXMLDateTimeElement', None)
    fail('simple type %s has an unknown restriction' % name)


# ---------------------------------------------------------------------------
# Declarations

def declare_simple(schema, name):
    kind, (base, _) = simple_kind(schema, name)
    lines = ['// %s' % name, 'class %s : public %s {' % (cls(name), base), 'public:',
             '    explicit %s(const char* name);' % cls(name)]
    if kind != 'amountbase':
        lines.append('    ~%s() override;' % cls(name))
    if kind not in ('plain', 'amountbase'):
        lines.append('    bool Validate(std::string& errorText) override;')
    if kind == 'code':
        lines.append('    bool IsEnumerationValue(const std::string& value) override;')
    lines.append('};')
    return lines


def declare_amount():
    name = cls(AMOUNT)
    return ['// %s: the decimal with its currency attribute' % AMOUNT,
            'class %s : public %s {' % (name, cls(AMOUNT_BASE)), 'public:',
            '    explicit %s(const char* name);' % name, '    ~%s() override;' % name,
            '    bool Validate(std::string& errorText) override;', '',
            '    %s* Ccy;' % cls('ActiveOrHistoricCurrencyCode'), '};']


def accessor_declarations(owner, elements, accessors, indent):
    by_name = {e.name: e for e in elements}
    lines = []
    for name in accessors.get('get', []):
        lines.append('%s%s* Get%s();' % (indent, cls(by_name[name].type), name))
    for name in accessors.get('add', []):
        lines.append('%svoid Add%s(%s* occurrence);' % (indent, name, cls(by_name[name].type)))
    for name in accessors.get('add', []) + accessors.get('index', []):
        lines.append('%s%s* Get%s(int32_t index);' % (indent, cls(by_name[name].type), name))
    return lines


def member_declarations(elements, indent):
    return ['%s%s* %s;' % (indent, 'CXMLMultipleOccurence' if e.repeated else cls(e.type), e.name)
            for e in elements]


def factory_declarations(elements, indent):
    return ['%sstatic %s* New%s();' % (indent, cls(e.type), e.name) for e in elements if e.repeated]


def declare_complex(schema, name):
    form, elements = schema.content(name)
    accessors = ACCESSORS.get(name, {})
    for key in accessors:
        for element in accessors[key]:
            if element not in [e.name for e in elements]:
                fail('accessor %s of %s names no element' % (element, name))
    lines = ['// %s' % name, 'class %s : public CXMLSequence {' % cls(name), 'public:']
    if form == 'choice':
        lines += ['    class CSepaChoice1 : public CXMLChoice {', '    public:', '        CSepaChoice1();',
                  '        ~CSepaChoice1() override;']
        lines += factory_declarations(elements, '        ')
        lines += [''] + member_declarations(elements, '        ') + ['    };', '']
    if name == 'Document':
        lines += ['    // A new root named "Document" with the schema-instance attributes.',
                  '    static %s* NewDocument();' % cls(name)]
    lines += ['    explicit %s(const char* name);' % cls(name), '    ~%s() override;' % cls(name)]
    lines += accessor_declarations(name, elements, accessors, '    ')
    if form == 'choice':
        lines += ['', 'protected:', '    CSepaChoice1* Choice1;', '};']
        return lines
    lines += factory_declarations(elements, '    ')
    repeated = [e for e in elements if e.repeated]
    single = [e for e in elements if not e.repeated]
    if repeated:
        lines += [''] + member_declarations(repeated, '    ')
    if single:
        lines += ['', 'protected:'] + member_declarations(single, '    ')
    lines.append('};')
    return lines


def header(schema):
    names = schema.order
    simple = [n for n in names if n in schema.simple]
    complex_ = [n for n in names if n in schema.complex and n != AMOUNT]
    out = ['// Generated by tools/camt_classes.py from camt.052.001.02.xsd; do not edit.',
           '//',
           '// The classes of the camt.052.001.02 account report: one per schema type,',
           '// each building its element structure when constructed and checking its',
           '// value against the schema\'s facets when validated. Getters of single',
           '// elements never answer null; indexed getters count from 1 and answer null',
           '// outside 1 to the number of occurrences.',
           '#pragma once', '', '#include <cstdint>', '#include <string>', '',
           '#include "CXMLSequence.h"', '#include "CXMLSimpleTypes.h"', '',
           'namespace %s {' % NAMESPACE, '']
    out += ['class %s;' % cls(n) for n in names]
    out.append('')
    # The amount's base before the amount, and the simple types before both.
    for name in simple:
        out += declare_simple(schema, name) + ['']
    out += declare_amount() + ['']
    for name in complex_:
        out += declare_complex(schema, name) + ['']
    out.append('} // namespace %s' % NAMESPACE)
    return out


# ---------------------------------------------------------------------------
# Definitions

def define_simple(schema, name):
    kind, (base, detail) = simple_kind(schema, name)
    c = cls(name)
    lines = ['%s::%s(const char* name) : %s(name)' % (c, c, base), '{', '    SetNamespace(kNamespace);', '}']
    if kind == 'amountbase':
        return lines
    lines.append('%s::~%s() = default;' % (c, c))
    if kind == 'length':
        check = 'ValidateTextLength(*this, %s::Validate(errorText), errorText, %d)' % (base, detail)
    elif kind == 'pattern':
        check = 'ValidateTextPattern(*this, %s::Validate(errorText), errorText,\n                               %s, %s)' % (
            base, c_string(posix_pattern(detail)), c_string(detail))
    elif kind == 'code':
        check = 'ValidateCodeList(*this, %s::Validate(errorText), errorText)' % base
    elif kind == 'decimal':
        check = 'ValidateDecimalFacets(*this, %s::Validate(errorText), errorText, {%s, %d, %d})' % (
            base, 'true' if detail[0] else 'false', detail[1], detail[2])
    else:
        return lines
    lines += ['bool %s::Validate(std::string& errorText)' % c, '{', '    return %s;' % check, '}']
    if kind == 'code':
        codes = ', '.join(c_string(v) for v in detail)
        lines += ['bool %s::IsEnumerationValue(const std::string& value)' % c, '{',
                  '    return %s::IsEnumerationValue(value) ||' % base,
                  '           IsCodeListValue(value, {%s});' % codes, '}']
    return lines


def define_amount(schema):
    c = cls(AMOUNT)
    _, facets, _ = schema.restriction(AMOUNT_BASE)
    attribute = schema.complex[AMOUNT].find('.//' + XS + 'attribute')
    if attribute.get('name') != 'Ccy' or attribute.get('use') != 'required':
        fail('the amount\'s attribute is not the required Ccy')
    return ['%s::%s(const char* name) : %s(name)' % (c, c, cls(AMOUNT_BASE)), '{',
            '    SetNamespace(kNamespace);',
            '    auto currency = std::make_unique<%s>("Ccy");' % cls(attribute.get('type')),
            '    currency->SetNamespace(kNamespace);',
            '    AddAttribute(currency.get());',
            '    Ccy = currency.release();', '}',
            '%s::~%s() = default;' % (c, c),
            'bool %s::Validate(std::string& errorText)' % c, '{',
            '    return ValidateDecimalFacets(*this, %s::Validate(errorText), errorText, {true, %s, %s});' % (
                cls(AMOUNT_BASE), facets['fractionDigits'], facets['totalDigits']),
            '}']


def construct_elements(scope, elements, adopt_single, adopt_repeated):
    lines = []
    for e in elements:
        if e.repeated:
            lines.append('    %s = %s(*this, &OccurrenceFactory<&%s::New%s>, %s);' % (
                e.name, adopt_repeated, scope, e.name, e.bounds()))
        elif adopt_single == 'AdoptAlternative':
            lines.append('    %s = AdoptAlternative(*this, new %s("%s"));' % (e.name, cls(e.type), e.name))
        else:
            lines.append('    %s = AdoptElement(*this, new %s("%s"), %s);' % (
                e.name, cls(e.type), e.name, 'true' if e.min == 0 else 'false'))
    return lines


def define_factories(scope, elements):
    lines = []
    for e in elements:
        if e.repeated:
            lines += ['%s* %s::New%s()' % (cls(e.type), scope, e.name), '{',
                      '    return new %s("%s");' % (cls(e.type), e.name), '}']
    return lines


def define_accessors(name, elements, accessors, via):
    c = cls(name)
    by_name = {e.name: e for e in elements}
    lines = []
    for element in accessors.get('get', []):
        lines += ['%s* %s::Get%s()' % (cls(by_name[element].type), c, element), '{',
                  '    return %s%s;' % (via, element), '}']
    for element in accessors.get('add', []):
        lines += ['void %s::Add%s(%s* occurrence)' % (c, element, cls(by_name[element].type)), '{',
                  '    AppendOccurrence(%s, occurrence);' % element, '}']
    for element in accessors.get('add', []) + accessors.get('index', []):
        t = cls(by_name[element].type)
        lines += ['%s* %s::Get%s(int32_t index)' % (t, c, element), '{',
                  '    return static_cast<%s*>(OccurrenceAt(%s, index));' % (t, element), '}']
    return lines


def define_complex(schema, name):
    form, elements = schema.content(name)
    accessors = ACCESSORS.get(name, {})
    c = cls(name)
    lines = []
    if form == 'choice':
        scope = c + '::CSepaChoice1'
        lines += ['%s::CSepaChoice1() : CXMLChoice()' % scope, '{', '    SetNamespace(kNamespace);']
        lines += construct_elements(scope, elements, 'AdoptAlternative', 'AdoptRepeatedAlternative')
        lines += ['}', '%s::~CSepaChoice1() = default;' % scope]
        lines += define_factories(scope, elements)
        lines += ['%s::%s(const char* name) : CXMLSequence(name)' % (c, c), '{', '    SetNamespace(kNamespace);',
                  '    Choice1 = AdoptElement(*this, new CSepaChoice1(), false);', '}',
                  '%s::~%s() = default;' % (c, c)]
        lines += define_accessors(name, elements, accessors, 'Choice1->')
        return lines
    if name == 'Document':
        lines += ['%s* %s::NewDocument()' % (c, c), '{',
                  '    auto document = std::make_unique<%s>("Document");' % c,
                  '    document->AddAttribute(new CXMLValue("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"));',
                  '    document->AddAttribute(new CXMLValue("xsi:schemaLocation", "%s camt.052.001.02.xsd"));' %
                  'urn:iso:std:iso:20022:tech:xsd:camt.052.001.02',
                  '    return document.release();', '}']
    lines += ['%s::%s(const char* name) : CXMLSequence(name)' % (c, c), '{', '    SetNamespace(kNamespace);']
    lines += construct_elements(c, elements, 'AdoptElement', 'AdoptRepeatedElement')
    lines += ['}', '%s::~%s() = default;' % (c, c)]
    lines += define_factories(c, elements)
    lines += define_accessors(name, elements, accessors, '')
    return lines


def source(title, includes, bodies):
    out = ['// Generated by tools/camt_classes.py from camt.052.001.02.xsd; do not edit.', '//', '// ' + title,
           '#include "%s"' % HEADER, '']
    out += ['#include %s' % i for i in includes]
    out += ['', '#include "SepaCamtSupport.h"', '', 'namespace %s {' % NAMESPACE, '']
    for body in bodies:
        out += body + ['']
    out.append('} // namespace %s' % NAMESPACE)
    return out


def write(folder, name, lines, check, stale):
    text = '\n'.join(lines) + '\n'
    path = os.path.join(folder, name)
    if check:
        try:
            with open(path, encoding='utf-8', newline='') as f:
                if f.read() == text:
                    return
        except OSError:
            pass
        stale.append(name)
        return
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)


def main():
    arguments = sys.argv[1:]
    check = arguments[:1] == ['--check']
    if check:
        arguments = arguments[1:]
    if len(arguments) != 2:
        fail('usage: camt_classes.py [--check] SCHEMA.xsd OUTPUT_FOLDER')
    if check and not os.path.exists(arguments[0]):
        print('camt_classes.py: the schema is absent: ' + arguments[0])
        sys.exit(77)
    schema = Schema(arguments[0])
    folder = arguments[1]
    stale = []
    names = schema.order
    for accessor_owner in ACCESSORS:
        if accessor_owner not in schema.complex:
            fail('accessors for unknown type %s' % accessor_owner)
    simple = [define_simple(schema, n) for n in names if n in schema.simple] + [define_amount(schema)]
    complex_ = [n for n in names if n in schema.complex and n != AMOUNT]
    sequences = [define_complex(schema, n) for n in complex_ if schema.content(n)[0] == 'sequence']
    choices = [define_complex(schema, n) for n in complex_ if schema.content(n)[0] == 'choice']
    write(folder, HEADER, header(schema), check, stale)
    write(folder, 'SepaCamt_052_001_02_SimpleTypes.cpp',
          source('The simple types: their element kinds and facet checks.', ['<memory>'], simple), check, stale)
    write(folder, 'SepaCamt_052_001_02_ComplexTypes.cpp',
          source('The complex types: their elements in schema order, factories and accessors.', ['<memory>'],
                 sequences), check, stale)
    write(folder, 'SepaCamt_052_001_02_ChoiceTypes.cpp',
          source('The choice types and their nested choices.', [], choices), check, stale)
    if stale:
        fail('not what the schema gives: ' + ', '.join(stale))


if __name__ == '__main__':
    main()
