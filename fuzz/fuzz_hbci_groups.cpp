// HBCI wire bytes read as one segment that holds every data element group:
// each group as a whole data element ('(') and each again nested (';')
// between two plain group elements of a holder, plus a ';'-separated group
// and the key kind element. The first byte picks the layout flags (sub-
// account feature, extended address, mandatory groups, time stamp parts);
// the rest is the wire.
//
// Bad data must be reported, never thrown; the only allowed failure is 301
// (the data end inside an element or before the segment end). Whatever was
// read must validate, show, locate, copy and write without failing. When
// the read did not fail, the written form must read again without failing,
// up to its segment end, with no reports when the first read had none, and
// one more round trip must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIElement.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCIMVEElement.h"
#include "HBCISecByteBlockStream.h"

namespace {

// A segment of real messages is far smaller; 64 KiB still lets a single
// text fill most of the element read buffer.
constexpr size_t kMaxInput = 64 * 1024;

constexpr size_t kPositionChecks = 8;

using namespace HBCIElementArgs;

struct Layout {
    bool withUnterkonto;
    bool extendedAddress;
    int32_t groupStatus;
    int32_t dateStatus;
    int32_t timeStatus;

    static Layout FromByte(uint8_t flags)
    {
        return {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0 ? kMandatory : kOptional,
                (flags & 8) != 0 ? kMandatory : kOptional, (flags & 16) != 0 ? kMandatory : kOptional};
    }
};

// Three values sharing one group element, separated by ';'.
class SemicolonTriple : public CHBCISemicolonMVEElement {
public:
    SemicolonTriple(CHBCIElement* parent, int32_t status)
        : CHBCISemicolonMVEElement(parent, kNested, status, 3)
        , fText(this, ':', kOptional, 0, 35)
        , fNumber(this, ':', kOptional, 0, 4)
        , fCode(this, ':', kOptional)
    {
        AddElement(&fText);
        AddElement(&fNumber);
        AddElement(&fCode);
    }
    CHBCIString fText;
    CHBCINumber fNumber;
    CHBCIWaehrungsCode fCode;
};

// One data element: a plain group element, the group nested, another plain
// group element, so the nested members shift the numbering of what follows.
template <typename Group>
class NestedHolder : public CHBCIMVEElement {
public:
    template <typename... Args>
    NestedHolder(CHBCIElement* parent, int32_t status, Args... groupArgs)
        : CHBCIMVEElement(parent, kDEG, status, 3)
        , fBefore(this, ':', kOptional, 0, 10)
        , fGroup(this, kNested, status, groupArgs...)
        , fAfter(this, ':', kOptional, 0, 10)
    {
        AddElement(&fBefore);
        AddElement(&fGroup);
        AddElement(&fAfter);
    }
    CHBCIString fBefore;
    Group fGroup;
    CHBCIString fAfter;
};

// The holder of the ';'-separated group, whose constructor has no type.
class SemicolonHolder : public CHBCIMVEElement {
public:
    SemicolonHolder(CHBCIElement* parent, int32_t status)
        : CHBCIMVEElement(parent, kDEG, status, 3)
        , fBefore(this, ':', kOptional, 0, 10)
        , fGroup(this, status)
        , fAfter(this, ':', kOptional, 0, 10)
    {
        AddElement(&fBefore);
        AddElement(&fGroup);
        AddElement(&fAfter);
    }
    CHBCIString fBefore;
    SemicolonTriple fGroup;
    CHBCIString fAfter;
};

class StandInSegment : public CHBCIMVEElement {
public:
    explicit StandInSegment(const Layout& l)
        : CHBCIMVEElement(nullptr, '\'', kMandatory, 40)
        , fHead(this, '+', kMandatory, 0, 20)
        , fBank(this, kDEG, l.groupStatus)
        , fKonto(this, kDEG, l.groupStatus, l.withUnterkonto)
        , fSepa(this, kDEG, l.groupStatus)
        , fBetrag(this, kDEG, l.groupStatus)
        , fBetragVZ(this, kDEG, l.groupStatus)
        , fSaldo(this, kDEG, l.groupStatus)
        , fAdresse(this, kDEG, l.groupStatus, l.extendedAddress)
        , fTimeStamp(this, kDEG, l.groupStatus, l.dateStatus, l.timeStatus)
        , fProfil(this, kDEG, l.groupStatus)
        , fKeyName(this, kDEG, l.groupStatus)
        , fPublicKey(this, kDEG, l.groupStatus)
        , fSicherheitsdatum(this, kDEG, l.groupStatus, "1")
        , fKeyID(this, kDEG, l.groupStatus)
        , fZertifikat(this, kDEG, l.groupStatus)
        , fSchluesselArt(this, '+', l.groupStatus)
        , fNestedBank(this, l.groupStatus)
        , fNestedKonto(this, l.groupStatus, l.withUnterkonto)
        , fNestedSepa(this, l.groupStatus)
        , fNestedBetrag(this, l.groupStatus)
        , fNestedBetragVZ(this, l.groupStatus)
        , fNestedSaldo(this, l.groupStatus)
        , fNestedAdresse(this, l.groupStatus, l.extendedAddress)
        , fNestedTimeStamp(this, l.groupStatus, l.dateStatus, l.timeStatus)
        , fNestedProfil(this, l.groupStatus)
        , fNestedKeyName(this, l.groupStatus)
        , fNestedPublicKey(this, l.groupStatus)
        , fNestedSicherheitsdatum(this, l.groupStatus)
        , fNestedKeyID(this, l.groupStatus)
        , fNestedZertifikat(this, l.groupStatus)
        , fSemicolon(this, l.groupStatus)
    {
        for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
                 &fHead, &fBank, &fKonto, &fSepa, &fBetrag, &fBetragVZ, &fSaldo, &fAdresse, &fTimeStamp, &fProfil,
                 &fKeyName, &fPublicKey, &fSicherheitsdatum, &fKeyID, &fZertifikat, &fSchluesselArt, &fNestedBank,
                 &fNestedKonto, &fNestedSepa, &fNestedBetrag, &fNestedBetragVZ, &fNestedSaldo, &fNestedAdresse,
                 &fNestedTimeStamp, &fNestedProfil, &fNestedKeyName, &fNestedPublicKey, &fNestedSicherheitsdatum,
                 &fNestedKeyID, &fNestedZertifikat, &fSemicolon})
            AddElement(member);
    }

    // A real segment always carries its head, so the segment as a whole is
    // always written. The head is a plain element and not under test here.
    void RestoreHead() { fHead.SetValue(reinterpret_cast<const unsigned char*>("\x04HEAD")); }

    CHBCIString fHead;
    CHBCIKreditInstitutElement fBank;
    CHBCIKontoVerbindungElement fKonto;
    CHBCISepaKontoVerbindung fSepa;
    CHBCIBetragElement fBetrag;
    CHBCIBetragMitVZElement fBetragVZ;
    CHBCISaldoElement fSaldo;
    CHBCIAdresseElement fAdresse;
    CHBCITimeStamp fTimeStamp;
    CHBCISicherheitsprofil fProfil;
    CHBCISchluesselName fKeyName;
    CHBCIPublicKey fPublicKey;
    CHBCISicherheitsdatum fSicherheitsdatum;
    CHBCISchluesselIdentifikation fKeyID;
    CHBCISchluesselZertifikat fZertifikat;
    CHBCISchluesselArt fSchluesselArt;
    NestedHolder<CHBCIKreditInstitutElement> fNestedBank;
    NestedHolder<CHBCIKontoVerbindungElement> fNestedKonto;
    NestedHolder<CHBCISepaKontoVerbindung> fNestedSepa;
    NestedHolder<CHBCIBetragElement> fNestedBetrag;
    NestedHolder<CHBCIBetragMitVZElement> fNestedBetragVZ;
    NestedHolder<CHBCISaldoElement> fNestedSaldo;
    NestedHolder<CHBCIAdresseElement> fNestedAdresse;
    NestedHolder<CHBCITimeStamp> fNestedTimeStamp;
    NestedHolder<CHBCISicherheitsprofil> fNestedProfil;
    NestedHolder<CHBCISchluesselName> fNestedKeyName;
    NestedHolder<CHBCIPublicKey> fNestedPublicKey;
    NestedHolder<CHBCISicherheitsdatum> fNestedSicherheitsdatum;
    NestedHolder<CHBCISchluesselIdentifikation> fNestedKeyID;
    NestedHolder<CHBCISchluesselZertifikat> fNestedZertifikat;
    SemicolonHolder fSemicolon;
};

// Names the broken promise, so a crash report says which check fired.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_hbci_groups: %s\n", what);
    std::abort();
}

// True when the whole wire read; false when it stopped at the data end
// (301), the one documented read failure. Anything else is a fault.
bool ReadTolerant(CHBCIElement& element, const void* data, size_t size, int32_t& endPosition)
{
    HBCIReadStream stream(data, static_cast<int32_t>(size));
    try {
        element.Read(stream);
    } catch (const CException_AC& e) {
        if (e.GetError() != ACErr::kEndOfData)
            Fail("read failed with another error than the data end");
        return false;
    }
    endPosition = stream.GetPosition();
    return true;
}

// The bytes the element writes, up to the position the write ends at.
std::string WireOf(const CHBCIElement& element)
{
    TempHBCISecByteBlockStream out(0, 256);
    int32_t lastData = 0;
    element.Write(out, lastData);
    if (lastData > out.GetPosition())
        Fail("last data position beyond the written end");
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetPosition()));
}

// A copy must show and write exactly like its source.
template <typename Group>
void CheckCopy(const Group& group)
{
    const Group copy(group);
    if (copy.GetElementCount() != group.GetElementCount() || WireOf(copy) != WireOf(group) ||
        copy.AsString() != group.AsString())
        Fail("a copy differs from its source");
}

// Assigning onto a copy of a freshly built group of the same layout must
// give the source's wire form.
template <typename Group>
void CheckAssign(const Group& group, Group target)
{
    target = group;
    if (WireOf(target) != WireOf(group))
        Fail("an assigned group differs from its source");
}

void ExerciseReadTree(StandInSegment& segment, const Layout& layout)
{
    (void)segment.IsValid(true);
    (void)segment.AsString();
    (void)segment.GetDescription("  ");
    (void)segment.GetApproxDataSize();

    // Every reported element that lives in the tree has a position, and the
    // walk back from that position finds an element. Each walk visits the
    // whole tree, so a few reports are enough to cover it.
    const std::vector<HBCIElementErrorRecord>& records = CHBCIElementErrorLog::Entries();
    for (size_t i = 0; i < records.size() && i < kPositionChecks; ++i) {
        const HBCIElementErrorRecord& record = records[i];
        int32_t de = 0;
        int32_t gd = 0;
        if (!segment.GetElementPosition(de, gd, record.element))
            continue;
        int32_t findDe = de;
        int32_t findGd = gd;
        if (segment.FindElementForPosition(findDe, findGd) == nullptr)
            Fail("no element at a reported position");
        de = 0;
        gd = 0;
        (void)segment.GetElementPositionForFieldName(de, gd, record.element);
    }

    CheckCopy(segment.fBank);
    CheckCopy(segment.fKonto);
    CheckCopy(segment.fSepa);
    CheckCopy(segment.fBetrag);
    CheckCopy(segment.fBetragVZ);
    CheckCopy(segment.fSaldo);
    CheckCopy(segment.fAdresse);
    CheckCopy(segment.fTimeStamp);
    CheckCopy(segment.fProfil);
    CheckCopy(segment.fKeyName);
    CheckCopy(segment.fPublicKey);
    CheckCopy(segment.fSicherheitsdatum);
    CheckCopy(segment.fKeyID);
    CheckCopy(segment.fZertifikat);
    CheckCopy(segment.fNestedSepa.fGroup);
    CheckCopy(segment.fNestedSaldo.fGroup);
    CheckCopy(segment.fNestedKeyName.fGroup);

    CheckAssign(segment.fBank, CHBCIKreditInstitutElement(nullptr, kDEG, layout.groupStatus));
    CheckAssign(segment.fKonto, CHBCIKontoVerbindungElement(nullptr, kDEG, layout.groupStatus,
                                                            layout.withUnterkonto));
    CheckAssign(segment.fBetrag, CHBCIBetragElement(nullptr, kDEG, layout.groupStatus));
    CheckAssign(segment.fKeyName, CHBCISchluesselName(nullptr, kDEG, layout.groupStatus));
    CheckAssign(segment.fPublicKey, CHBCIPublicKey(nullptr, kDEG, layout.groupStatus));
    CheckAssign(segment.fZertifikat, CHBCISchluesselZertifikat(nullptr, kDEG, layout.groupStatus));
    CheckAssign(segment.fTimeStamp, CHBCITimeStamp(nullptr, kDEG, layout.groupStatus, layout.dateStatus,
                                                   layout.timeStatus));

    CHBCISepaKontoVerbindung sepaCopy(nullptr, kDEG, layout.groupStatus);
    CopySepaKontoVerbindungData(sepaCopy, segment.fSepa);
    if (WireOf(sepaCopy) != WireOf(segment.fSepa))
        Fail("copied SEPA account connection differs");

    bool same = false;
    if (!segment.fKonto.IsSameKonto(segment.fKonto, same) || !same)
        Fail("account connection is not the same as itself");
    if (!segment.fKeyName.IsEqual(segment.fKeyName) || !segment.fPublicKey.IsEqual(segment.fPublicKey))
        Fail("key group not equal to itself");
    bool sameParts = false;
    if (!segment.fTimeStamp.IsEqual(segment.fTimeStamp, sameParts) || !sameParts)
        Fail("time stamp not equal to itself");
    (void)segment.fKeyName.IsSameBank(segment.fKeyName.fBank.fCountryCode.GetValue(),
                                      segment.fKeyName.fBank.GetKreditinstitutsCode());
    (void)segment.fPublicKey.HasStandardExponent();
    (void)segment.fBetragVZ.GetSignedValue();
    (void)segment.fSaldo.GetSignedValue();
    (void)segment.fBetrag.IsDifferent(segment.fNestedBetrag.fGroup);
    (void)segment.fAdresse.GetPLZ();
    (void)segment.fAdresse.GetOrt();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        return true;
    }();
    (void)ready;
    if (size < 2 || size > kMaxInput)
        return 0;
    CHBCIElementErrorLog::Clear();

    const Layout layout = Layout::FromByte(data[0]);
    StandInSegment segment(layout);
    int32_t end = 0;
    const bool readWhole = ReadTolerant(segment, data + 1, size - 1, end);
    const bool readClean = readWhole && CHBCIElementErrorLog::Count() == 0;
    segment.RestoreHead();

    ExerciseReadTree(segment, layout);
    const std::string written = WireOf(segment);
    CHBCIElementErrorLog::Clear();

    if (readWhole) {
        StandInSegment again(layout);
        int32_t againEnd = 0;
        if (!ReadTolerant(again, written.data(), written.size(), againEnd))
            Fail("the written form does not read to its end");
        again.RestoreHead();
        if (againEnd != static_cast<int32_t>(written.size()))
            Fail("the written form reads shorter than written");
        if (readClean && CHBCIElementErrorLog::Count() != 0)
            Fail("a clean read wrote a form that reads with reports");
        // The first round may normalise: characters outside the wire set go
        // out as blanks, and a value of blanks only reads as available but
        // writes as nothing. So the first written form need not come back
        // byte for byte; the second must.
        const std::string rewritten = WireOf(again);
        StandInSegment third(layout);
        int32_t thirdEnd = 0;
        if (!ReadTolerant(third, rewritten.data(), rewritten.size(), thirdEnd))
            Fail("the rewritten form does not read to its end");
        third.RestoreHead();
        if (WireOf(third) != rewritten)
            Fail("the written form does not settle after one round trip");
    }
    CHBCIElementErrorLog::Clear();
    return 0;
}
