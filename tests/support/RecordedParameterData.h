// Recorded FinTS answers put into the kernel's stores as its dialogs put
// them there: the bank's HIBPA and parameter segments into a BPD entry of
// the bank, HIUPA and HIUPD into the user's UPD, and a HISPA's SEPA
// connections beside that UPD, where the kernel keeps a HISPA it asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCIDEGs.h"
#include "CHBCIElement.h"
#include "CHBCIUPDAllgemein.h"
#include "CHBCIUPDKonto.h"
#include "CHBCIUPDListElementList.h"
#include "FintsSegmentsPython.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

namespace recordedparameters {

// A python3 reading of a recorded answer whose path the script reads from
// its input: `answer` holds the HBCI version of its head, the bank of its
// HIBPA and the versions it names, the user of its HIUPA (escapes
// removed), the order codes the bank offers (a parameter segment "?I...S"
// offers "?K..."), the direct-debit schemes its HIDDES names, each HIUPD
// as its segment version and elements, and the body segments (an HNVSD's
// content in its place). `jobs` lists the codes a HIUPD allows.
inline const std::string kReaderPython = std::string(kFintsSegmentsPython) + R"(
import re
def plain(text):
    return re.sub(r'\?(.)', r'\1', text)
def jobs(seg, de):
    # The allowed jobs follow the limit: from element 8 in version 4
    # (HBCI 2.2), 9 in version 5, 10 from version 6 on.
    first = {4: 8, 5: 9}.get(seg, 10)
    return [split(g, ':')[0] for g in de[first:] if g]
class Answer:
    pass
answer = Answer()
answer.version, answer.bank, answer.user, answer.versions = 300, '', '', []
answer.offered, answer.schemes, answer.hiupd, answer.body = set(), set(), [], []
wire = open(sys.stdin.read().strip(), 'rb').read().decode('latin-1')
for s in segments(wire):
    de = split(s[:-1], '+')
    head = de[0].split(':')
    code = head[0]
    if code == 'HNHBK':
        answer.version = int(de[2])
        continue
    if code in ('HNHBS', 'HNVSK', 'HNVSD', 'HNSHK', 'HNSHA'):
        continue
    answer.body.append(s)
    if code == 'HIBPA':
        answer.bank = split(de[2], ':')[1]
        answer.versions = split(de[6], ':')
    elif code == 'HIUPA':
        answer.user = plain(de[1])
    elif code == 'HIUPD':
        answer.hiupd.append((int(head[2]), de))
    elif len(code) == 6 and code[1] == 'I' and code.endswith('S'):
        answer.offered.add(code[0] + 'K' + code[2:5])
        if code == 'HIDDES':
            for word in ('CORE', 'B2B', 'COR1'):
                if word in s:
                    answer.schemes.add(word)
)";

// One segment of wire text as the kernel reads it; empty when it cannot.
inline CRefCountingPtr_AC<CHBCISegment> KernelSegment(const std::string& wire)
{
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    int32_t start = 0;
    int32_t end = 0;
    try {
        return CRefCountingPtr_AC<CHBCISegment>(ReadSegment(stream, start, end, nullptr));
    } catch (...) {
        return CRefCountingPtr_AC<CHBCISegment>();
    }
}

// The segments in order into `bpd` (already in the kernel's BPD list) and
// the UPD of `zugang`; the number of parameter segments taken.
inline size_t FillStores(const std::vector<std::string>& segments, CHBCIBPDListElement& bpd,
                         const CHBCIUPDZugang& zugang)
{
    CHBCIUPDListElementList& upd = CHBCIUPDListElementList::GetInstance();
    size_t parameters = 0;
    for (const std::string& wire : segments) {
        CRefCountingPtr_AC<CHBCISegment> segment = KernelSegment(wire);
        if (segment.Get() == nullptr)
            continue;
        if (auto* hibpa = dynamic_cast<CHBCIBPDAllgemein*>(segment.Get()))
            bpd.SetAllgemein(hibpa);
        else if (auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get()); parameter != nullptr) {
            bpd.AddGeschaeftsVorfall(parameter);
            ++parameters;
        } else if (auto* hiupa = dynamic_cast<CHBCIUPDAllgemein*>(segment.Get()))
            upd.AddElement(zugang, *hiupa);
        else if (auto* konto = dynamic_cast<CHBCIUPDKonto*>(segment.Get())) {
            if (CHBCIUPDListElement* entry = upd.FindElement(zugang))
                entry->AddUPDKonto(*konto);
        } else if (auto* hispa = dynamic_cast<CHBCISepaKontoverbindungAntwort*>(segment.Get())) {
            CHBCIInternUPDSepaKontoverbindungen* stored = upd.FindSepaKontoverbindungen(zugang);
            for (int32_t i = 1; stored != nullptr && i <= hispa->fKontoverbindungen.GetCount(); ++i) {
                CHBCISepaKontoVerbindung* copy = stored->fKontoverbindungen.NewFromPrototype();
                CopySepaKontoVerbindungData(*copy, *hispa->fKontoverbindungen.At(i));
                stored->fKontoverbindungen.AddMember(copy);
            }
        }
    }
    return parameters;
}

} // namespace recordedparameters
