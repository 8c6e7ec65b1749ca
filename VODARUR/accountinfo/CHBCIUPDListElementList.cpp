/*
 * Keeps the user parameter data of bank accesses in one vector sorted by
 * CHBCIUPDListElement::Compare, so that a lookup builds a probe entry and does a binary search.
 * Segments received from the bank are cloned into the entries; the questions hand out pointers
 * into an entry or plain copies of its data. Loading runs from ReadUPDs through ReadItem and
 * ReadUPDEntry to Insert, saving from WriteUPDs through WriteItem to WritePayload, and the two
 * payload methods must agree on the order of the parts. Editing an entry does not mark the store
 * as changed: only MarkChanged, SetChanged and a failed read do. A failed read also obliges the
 * next write to move the old file away first.
 */
#include "CHBCIUPDListElementList.h"

#include <algorithm>

#include "CHBCICallback.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"
#include "files/SafeFile.h"

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kBufferGrowStep = 1024;
constexpr int32_t kAlertKindError = 2;
constexpr int32_t kEntryHeadSize = 52;
constexpr const char* kUnreadableSuffix = ".unreadable";
// An account that lists this transaction as allowed is the condition for fetching the SEPA account
// connections anew, see CompareUPDKonten.
const CStr255_AC kSepaKontoverbindungCode("HKSPA");

// Brings the comparison down to -1, 0 or 1. Bytes count as unsigned, and a prefix sorts first:
// "10" comes before "100".
int CompareBytes(std::string_view a, std::string_view b)
{
    const int result = a.compare(b);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

CStr255_AC TextOf(const CHBCIText& text)
{
    return text.GetValue();
}

// Without a limit only `present` is set and the other members keep their defaults, so callers must
// look at `present` first. A limit without a number of days gets 0 days.
CHBCIUPDLimit LimitOf(const CHBCIKontoLimit& limit)
{
    CHBCIUPDLimit plain;
    plain.present = limit.IsAvailable();
    if (!plain.present)
        return plain;
    plain.kind = static_cast<char>(limit.fLimitArt.GetValue());
    plain.amount = limit.fBetrag.fWert.GetValue();
    plain.currency = TextOf(limit.fBetrag.fWaehrung);
    plain.days = limit.fLimitTage.IsAvailable() ? limit.fLimitTage.GetValue() : 0;
    return plain;
}

// Copies the account into plain members, so the result stays valid when the stored segment is
// replaced. Optional numbers become 0 when absent; for the account type, `hasKontoart` tells an
// absent value from a real 0.
CHBCIUPDKontoDaten KontoDatenOf(const CHBCIUPDKonto& konto)
{
    CHBCIUPDKontoDaten daten;
    daten.kontonummer = TextOf(konto.fKontoVerbindung.fKontonummer);
    daten.unterkontomerkmal = TextOf(konto.fKontoVerbindung.fUnterkontomerkmal);
    daten.countryCode = konto.fKontoVerbindung.fKreditInstitut.fCountryCode.GetValue();
    daten.bankCode = konto.fKontoVerbindung.fKreditInstitut.GetKreditinstitutsCode();
    daten.iban = TextOf(konto.fIBAN);
    daten.kundenID = TextOf(konto.fKundenID);
    daten.currency = TextOf(konto.fWaehrung);
    daten.name1 = TextOf(konto.fName1);
    daten.name2 = TextOf(konto.fName2);
    daten.produktbezeichnung = TextOf(konto.fProduktbezeichnung);
    daten.hasKontoart = konto.fKontoart.IsAvailable();
    daten.kontoart = daten.hasKontoart ? konto.fKontoart.GetValue() : 0;
    daten.limit = LimitOf(konto.fLimit);
    // The allowed transactions are numbered from 1, so the last valid index is the count itself.
    for (int32_t index = 1; index <= konto.GetAnzahlErlaubteVorfaelle(); ++index) {
        const CHBCIErlaubterVorfall* vorfall = konto.GetErlaubterVorfall(index);
        CHBCIUPDErlaubterVorfall plain;
        plain.code = vorfall->GetCode();
        plain.minSignatures = vorfall->fAnzahlSignaturen.IsAvailable() ? vorfall->fAnzahlSignaturen.GetValue() : 0;
        plain.limit = LimitOf(vorfall->fLimit);
        daten.erlaubteVorfaelle.push_back(plain);
    }
    return daten;
}

// The account segments among `konten`; others (which no bank sends as
// HIUPD) are left out.
std::vector<const CHBCIUPDKonto*> KontenOf(std::span<CHBCISegment* const> konten)
{
    std::vector<const CHBCIUPDKonto*> result;
    for (CHBCISegment* segment : konten)
        if (const auto* konto = dynamic_cast<const CHBCIUPDKonto*>(segment))
            result.push_back(konto);
    return result;
}

// The next segment of the payload, which must be of class T; 100 otherwise.
template <class T>
CRefCountingPtr_AC<T> ReadLeadingSegment(CRandomAccessStream_AC& stream)
{
    int32_t start = 0;
    int32_t end = 0;
    CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
    // The cast also gives null when no segment was read, so a payload that ends too early fails in
    // the same way as one with the wrong segment in this place.
    auto* typed = dynamic_cast<T*>(segment.Get());
    if (typed == nullptr)
        ThrowACMemFullError();
    typed->SetParent(nullptr);
    return CRefCountingPtr_AC<T>(typed);
}

} // namespace

// ---- two-step TAN data

void CHBCIUPD2SchrittTANDaten::WriteTo(CHBCIUPD2SchrittTANVerfahren& segment) const
{
    CHBCIRueckmeldung& rm = segment.fRueckmeldung;
    // The parameters are emptied first because AddParameter appends; otherwise a segment used
    // twice would carry the parameters of both calls.
    rm.GetParameterList().Reset();
    if (rueckmeldung3920) {
        rm.SetCode(rueckmeldung3920->code);
        rm.SetText(rueckmeldung3920->text);
        for (const CStr255_AC& parameter : rueckmeldung3920->parameter)
            rm.AddParameter(parameter);
    } else {
        // A code that is not available is the sign for "no 3920 stored": ReadFrom tests exactly
        // this and then leaves the optional empty.
        rm.GetCodeElement().SetNotAvailable();
        rm.GetTextElement().Clear();
    }
    segment.fText1.SetValue(texte[0].Pascal());
    segment.fText2.SetValue(texte[1].Pascal());
    segment.fText3.SetValue(texte[2].Pascal());
    segment.GetVersionNumber().SetVersion(medienVersion);
    SyncGruppen();
    // Groups are appended to whatever the segment's list holds, so the segment has to start with
    // an empty list. GetApproxDataSize and WritePayload both pass a newly made one.
    for (const std::shared_ptr<CHBCITANMediumInfo>& gruppe : gruppen) {
        CHBCITANMediumInfo* entry = segment.GetList().NewFromPrototype();
        entry->CopyDataFrom(*gruppe);
        segment.GetList().AddMember(entry);
    }
}

void CHBCIUPD2SchrittTANDaten::ReadFrom(const CHBCIUPD2SchrittTANVerfahren& segment)
{
    const CHBCIRueckmeldung& rm = segment.fRueckmeldung;
    rueckmeldung3920.reset();
    if (rm.IsAvailable() && rm.GetCode() != CHBCINumber::kNotAvailable) {
        CHBCIUPDRueckmeldung copy;
        copy.code = rm.GetCode();
        copy.text = rm.GetText();
        for (int32_t index = 1; index <= rm.GetParameterCount(); ++index)
            copy.parameter.push_back(rm.GetParameter(index));
        rueckmeldung3920 = copy;
    }
    texte[0] = segment.fText1.GetValue();
    texte[1] = segment.fText2.GetValue();
    texte[2] = segment.fText3.GetValue();
    // Must come before the media are appended: it clears both lists, and AppendTANMedium builds
    // each group with the version set here.
    SetTANMediaVersion(segment.GetTANMedienVersion());
    for (int32_t index = 1; index <= segment.GetList().GetCount(); ++index)
        AppendTANMedium(*segment.GetList().At(index));
}

// Drops the media too, as their groups were built for the previous version. Call it before
// AppendTANMedium, not after.
void CHBCIUPD2SchrittTANDaten::SetTANMediaVersion(int32_t version)
{
    medienVersion = version;
    medien.clear();
    gruppen.clear();
}

void CHBCIUPD2SchrittTANDaten::AppendTANMedium(const CHBCITANMediumInfo& medium)
{
    // Fills up missing groups first, so that the new group lands at the same index as its medium.
    // With 2 media and 1 group, the new group would otherwise take index 1, which belongs to the
    // second medium, while the new medium goes to index 2.
    SyncGruppen();
    auto gruppe = std::make_shared<CHBCITANMediumInfo>(nullptr, kDEG, kOptional, medienVersion);
    gruppe->CopyDataFrom(medium);
    medien.push_back(CHBCIUPDTANMedium{gruppe->GetName(), gruppe->GetTANMediumKlasse(), gruppe->GetStatus()});
    gruppen.push_back(std::move(gruppe));
}

// Counts from 1 and answers null outside 1 to the count. The group belongs to this object: the
// pointer ends with SetTANMediaVersion, or when `medien` is shortened and the groups follow.
const CHBCITANMediumInfo* CHBCIUPD2SchrittTANDaten::GetTANMediumAt(int32_t index) const
{
    if (index < 1 || index > GetTANMediumCount())
        return nullptr;
    SyncGruppen();
    return gruppen[static_cast<std::size_t>(index - 1)].get();
}

// Compares only the sizes, so it covers media appended to or cut from the end of `medien`, which
// FindUPD2SchrittTANMedien hands out for direct changes. With 3 media and 1 group, groups are
// built for indexes 1 and 2 and the first one keeps its full data. It is const because WriteTo and
// GetTANMediumAt need it; `gruppen` is mutable for that reason.
void CHBCIUPD2SchrittTANDaten::SyncGruppen() const
{
    if (gruppen.size() > medien.size())
        gruppen.resize(medien.size());
    for (std::size_t index = gruppen.size(); index < medien.size(); ++index) {
        const CHBCIUPDTANMedium& medium = medien[index];
        auto gruppe = std::make_shared<CHBCITANMediumInfo>(nullptr, kDEG, kOptional, medienVersion);
        gruppe->fTANMediumKlasse.SetValue(static_cast<unsigned char>(medium.mediumClass));
        gruppe->fStatus.SetValue(medium.status);
        gruppe->fBezeichnung.SetValue(medium.name.Pascal());
        gruppen.push_back(std::move(gruppe));
    }
}

// ---- entry

CHBCIUPDListElement::CHBCIUPDListElement(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         int32_t hbciVersion, const CHBCIUPDAllgemein* hiupa)
    : CHBCIUPDListElement(countryCode, bankCode, CStr255_AC(), hbciVersion)
{
    SetUPDAllgemein(hiupa);
}

// Creates an empty SEPA segment even for a probe, because GetSepaKontoverbindungen dereferences
// the pointer without a test.
CHBCIUPDListElement::CHBCIUPDListElement(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         const CStr255_AC& userID, int32_t hbciVersion)
    : fCountryCode(countryCode),
      fBankCode(bankCode),
      fUserID(userID),
      fSepa(new CHBCIInternUPDSepaKontoverbindungen(CHBCIInternUPDSepaKontoverbindungen::kCurrentVersion, nullptr)),
      fHBCIVersion(hbciVersion)
{
}

CHBCIUPDListElement::~CHBCIUPDListElement() = default;

// This order is the sort order of the store, and 0 means the same access. LowerBound, FindElement,
// Insert and RemoveElement all rely on it, so a field added here becomes part of the key
// everywhere.
int CHBCIUPDListElement::Compare(const CHBCIUPDListElement& a, const CHBCIUPDListElement& b)
{
    if (a.fCountryCode != b.fCountryCode)
        return a.fCountryCode < b.fCountryCode ? -1 : 1;
    if (const int bank = CompareBytes(a.fBankCode.View(), b.fBankCode.View()); bank != 0)
        return bank;
    if (const int user = CompareBytes(a.fUserID.View(), b.fUserID.View()); user != 0)
        return user;
    if (a.fHBCIVersion != b.fHBCIVersion)
        return a.fHBCIVersion < b.fHBCIVersion ? -1 : 1;
    return 0;
}

void CHBCIUPDListElement::SetUPDAllgemein(const CHBCIUPDAllgemein* hiupa)
{
    if (hiupa == nullptr)
        ThrowACMemFullError();
    // The clone is made before the old HIUPA is released, so passing the entry's own HIUPA works
    // too. Clearing the parent detaches the copy from the message it came in.
    CRefCountingPtr_AC<CHBCIUPDAllgemein> copy(static_cast<CHBCIUPDAllgemein*>(hiupa->Clone()));
    copy->SetParent(nullptr);
    fAllgemein = copy;
    // The user id is part of the sort key and is not stored separately in the file, so it has to
    // follow the HIUPA.
    fUserID = fAllgemein->fBenutzerkennung.GetValue();
}

void CHBCIUPDListElement::AddUPDKonto(const CHBCIUPDKonto& konto)
{
    // A copy: the received segment belongs to its answer message.
    CRefCountingPtr_AC<CHBCIUPDKonto> copy(static_cast<CHBCIUPDKonto*>(konto.Clone()));
    copy->SetParent(nullptr);
    fKonten.push_back(copy);
}

// Answers the first account in which all four parts match. An empty `unterkonto` is no wildcard:
// it matches only accounts whose own value is empty. The pointer is to the stored segment and ends
// with ClearUPDKonten or with the entry.
CHBCIUPDKonto* CHBCIUPDListElement::FindUPDKonto(const CKontonummer& kontonummer, const CStr255_AC& unterkonto,
                                                 int32_t countryCode, const CKreditinstitutsCode& bankCode) const
{
    for (const CRefCountingPtr_AC<CHBCIUPDKonto>& konto : fKonten) {
        const CHBCIKontoVerbindungElement& verbindung = konto->fKontoVerbindung;
        const CHBCIKontonummer& nummer = verbindung.fKontonummer;
        if (verbindung.fKreditInstitut.fCountryCode.GetValue() == countryCode &&
            TextOf(verbindung.fKreditInstitut.fBankCode).View() == bankCode.View() &&
            CKontonummer(nummer.GetData(), nummer.GetLength()) == kontonummer &&
            TextOf(verbindung.fUnterkontomerkmal).View() == unterkonto.View())
            return konto.Get();
    }
    return nullptr;
}

std::string CHBCIUPDListElement::GetUPDText() const
{
    std::string text;
    if (fAllgemein)
        text = fAllgemein->GetDescription(std::string());
    text += "\r\r";
    for (const CRefCountingPtr_AC<CHBCIUPDKonto>& konto : fKonten) {
        text += konto->GetDescription(std::string());
        text += "\r\r";
    }
    return text;
}

// Judges only the list it is given, not the stored accounts; an empty list gives false.
bool CHBCIUPDListElement::AllowsSepaKontoverbindung(std::span<const CHBCIUPDKonto* const> konten) const
{
    return std::any_of(konten.begin(), konten.end(), [](const CHBCIUPDKonto* konto) {
        return konto->FindErlaubterVorfall(kSepaKontoverbindungCode) != nullptr;
    });
}

// Pairs each stored account with at most one received account and takes the pair out of `rest`.
// What finds no partner counts as removed when stored and as added when received. CompareKonto
// answers whether two segments mean the same account and reports through `identical` whether their
// data agree as well.
int32_t CHBCIUPDListElement::CompareUPDKonten(std::span<const CHBCIUPDKonto* const> received,
                                              bool& mustRequest) const
{
    mustRequest = false;
    // An answer without accounts says nothing about them; it is not read as the removal of all
    // stored accounts.
    if (received.empty())
        return HBCIUPDLevel::kUnchanged;
    // The first accounts of an access are not reported as a change, but they can still make it
    // necessary to fetch the SEPA connections.
    if (fKonten.empty()) {
        mustRequest = AllowsSepaKontoverbindung(received);
        return HBCIUPDLevel::kUnchanged;
    }
    std::vector<const CHBCIUPDKonto*> rest(received.begin(), received.end());
    int32_t level = HBCIUPDLevel::kUnchanged;
    for (const CRefCountingPtr_AC<CHBCIUPDKonto>& stored : fKonten) {
        // Exact matches are looked for first. If the same account was received twice, once changed
        // and once identical, the stored one takes the identical segment and the changed one
        // remains as an addition.
        const auto identicalOne = std::find_if(rest.begin(), rest.end(), [&](const CHBCIUPDKonto* candidate) {
            bool identical = false;
            return CHBCIUPDKonto::CompareKonto(*stored, *candidate, identical) && identical;
        });
        if (identicalOne != rest.end()) {
            rest.erase(identicalOne);
            continue;
        }
        const auto sameOne = std::find_if(rest.begin(), rest.end(), [&](const CHBCIUPDKonto* candidate) {
            bool identical = false;
            return CHBCIUPDKonto::CompareKonto(*stored, *candidate, identical);
        });
        if (sameOne != rest.end()) {
            const CHBCIUPDKonto& changed = **sameOne;
            // IBANs are compared only when both segments have version 6 or higher. A new IBAN
            // outdates the stored SEPA connections, but fetching them makes sense only if the
            // account still allows it.
            if (stored->GetSegmentVersion() >= 6 && changed.GetSegmentVersion() >= 6 &&
                TextOf(stored->fIBAN).View() != TextOf(changed.fIBAN).View() &&
                changed.FindErlaubterVorfall(kSepaKontoverbindungCode) != nullptr)
                mustRequest = true;
            rest.erase(sameOne);
            level = HBCIUPDLevel::kKontoChanged;
        } else {
            level = HBCIUPDLevel::kKontoRemoved;
        }
    }
    if (!rest.empty()) {
        mustRequest = mustRequest || AllowsSepaKontoverbindung(rest);
        // An addition raises the level but never lowers it: a change (2) becomes 3, a removal (4)
        // stays 4.
        level = std::max(level, HBCIUPDLevel::kKontoAdded);
    }
    return level;
}

// Adds up the same parts that WritePayload writes, as the starting size of the stream in
// WriteItem. A part added to the payload belongs here as well.
int32_t CHBCIUPDListElement::GetApproxDataSize() const
{
    CHBCIUPD2SchrittTANVerfahren zweiSchritt(CHBCIUPD2SchrittTANVerfahren::kCurrentVersion, nullptr);
    fZweiSchritt.WriteTo(zweiSchritt);
    int32_t size = kEntryHeadSize + zweiSchritt.GetApproxDataSize() + fSepa->GetApproxDataSize();
    if (fAllgemein)
        size += fAllgemein->GetApproxDataSize();
    for (const CRefCountingPtr_AC<CHBCIUPDKonto>& konto : fKonten)
        size += konto->GetApproxDataSize();
    return size;
}

void CHBCIUPDListElement::WritePayload(CRandomAccessStream_AC& stream) const
{
    // A probe has no HIUPA and cannot be stored. The test comes first, so nothing has been written
    // when it throws.
    if (!fAllgemein)
        ThrowACMemFullError();
    // One position variable runs through all the writes of the payload, so every part has to be
    // given this same variable.
    int32_t lastDataPosition = 0;
    const CHBCINumber version(nullptr, kDE, kMandatory, 0, 9, fHBCIVersion);
    const CHBCICountryCode country(nullptr, kDE, kMandatory, fCountryCode);
    const CHBCIIdentifikation bank(nullptr, kDE, kMandatory, fBankCode.Pascal());
    version.Write(stream, lastDataPosition);
    country.Write(stream, lastDataPosition);
    bank.Write(stream, lastDataPosition);
    fAllgemein->Write(stream, lastDataPosition);
    CHBCIUPD2SchrittTANVerfahren zweiSchritt(CHBCIUPD2SchrittTANVerfahren::kCurrentVersion, nullptr);
    fZweiSchritt.WriteTo(zweiSchritt);
    zweiSchritt.Write(stream, lastDataPosition);
    fSepa->Write(stream, lastDataPosition);
    // The accounts come last and without a count; ReadUPDEntry takes whatever follows the SEPA
    // segment until the end of the payload.
    for (const CRefCountingPtr_AC<CHBCIUPDKonto>& konto : fKonten)
        konto->Write(stream, lastDataPosition);
}

// Reads the parts in the order in which WritePayload writes them. The entry is built only after
// the three leading segments were accepted, so a failure leaves no half-filled entry behind.
std::unique_ptr<CHBCIUPDListElement> ReadUPDEntry(const HBCISecByteBlock& payload, int32_t recordVersion)
{
    HBCIReadStream stream(payload);
    CHBCINumber version(nullptr, kDE, kMandatory, 0, 9);
    CHBCICountryCode country(nullptr, kDE, kMandatory);
    CHBCIIdentifikation bank(nullptr, kDE, kMandatory);
    version.Read(stream);
    country.Read(stream);
    bank.Read(stream);
    if (!version.IsAvailable() || !country.IsAvailable())
        ThrowACMemFullError();

    CRefCountingPtr_AC<CHBCIUPDAllgemein> hiupa = ReadLeadingSegment<CHBCIUPDAllgemein>(stream);
    CRefCountingPtr_AC<CHBCIUPD2SchrittTANVerfahren> zweiSchritt =
        ReadLeadingSegment<CHBCIUPD2SchrittTANVerfahren>(stream);
    CRefCountingPtr_AC<CHBCIInternUPDSepaKontoverbindungen> sepa =
        ReadLeadingSegment<CHBCIInternUPDSepaKontoverbindungen>(stream);

    // Data of an older record version are not trusted to be complete: the
    // next dialog asks the bank for fresh UPD.
    if ((recordVersion & 0xFFFF) != 1)
        hiupa->fUPDVersion.SetValue(0);
    // The constructor clones the HIUPA and takes the user id from it, so the UPD version has to be
    // reset before this point. The length is capped before the cast because it must fit into 8
    // bits: 300 becomes 255, where a bare cast would give 44.
    auto entry = std::make_unique<CHBCIUPDListElement>(
        country.GetValue(), CKreditinstitutsCode(bank.GetData(), static_cast<uint8_t>(std::min(bank.GetLength(), 255))),
        version.GetValue(), hiupa.Get());
    entry->GetZweiSchrittDaten().ReadFrom(*zweiSchritt);
    entry->GetSepaKontoverbindungen().CopyDataFrom(*sepa);

    // Segments other than accounts are skipped. AddUPDKonto stores a clone, so the segment read
    // here may go at the end of each round.
    while (stream.GetPosition() < stream.GetSize()) {
        int32_t start = 0;
        int32_t end = 0;
        CRefCountingPtr_AC<CHBCISegment> segment(ReadSegment(stream, start, end, nullptr));
        if (const auto* konto = dynamic_cast<const CHBCIUPDKonto*>(segment.Get()))
            entry->AddUPDKonto(*konto);
    }
    return entry;
}

// ---- store

CHBCIUPDListElementList& CHBCIUPDListElementList::GetInstance()
{
    static CHBCIUPDListElementList store;
    return store;
}

// The dialog, the file handling and the TAN media finder all get the same object, so a change made
// through one is seen by the others. The finder looks the entry up at each call and answers null
// for an unknown access.
void CHBCIUPDListElementList::Install()
{
    SetHBCIUPDStore(&GetInstance());
    SetHBCIKernelStore(HBCIKernelStoreSlot::kUPD, &GetInstance());
    SetUPD2SchrittTANFinder([](const CHBCIUPDZugang& zugang) -> CHBCIUPD2SchrittTANMedien* {
        return GetInstance().FindUPD2SchrittTANVerfahren(zugang);
    });
}

CHBCIUPDListElementList::CHBCIUPDListElementList() = default;

CHBCIUPDListElementList::~CHBCIUPDListElementList() = default;

// Needs `fEntries` to be sorted. The result is the first entry not below the probe, which may be
// the end or a different access, so callers must still compare for equality.
std::vector<std::unique_ptr<CHBCIUPDListElement>>::const_iterator CHBCIUPDListElementList::LowerBound(
    const CHBCIUPDListElement& probe) const
{
    return std::lower_bound(fEntries.begin(), fEntries.end(), probe,
                            [](const std::unique_ptr<CHBCIUPDListElement>& entry, const CHBCIUPDListElement& key) {
                                return CHBCIUPDListElement::Compare(*entry, key) < 0;
                            });
}

// The pointer stays valid when other entries are inserted or removed, since the vector moves only
// the owning pointers. It ends when this entry is removed or replaced.
CHBCIUPDListElement* CHBCIUPDListElementList::FindElement(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                          const CStr255_AC& userID, int32_t hbciVersion) const
{
    const CHBCIUPDListElement probe(countryCode, bankCode, userID, hbciVersion);
    const auto found = LowerBound(probe);
    if (found == fEntries.end() || CHBCIUPDListElement::Compare(**found, probe) != 0)
        return nullptr;
    return found->get();
}

CHBCIUPDListElement* CHBCIUPDListElementList::FindElement(const CHBCIUPDZugang& zugang) const
{
    return FindElement(zugang.countryCode, zugang.bankCode, zugang.userID, zugang.hbciVersion);
}

// Replacing destroys the old entry with its accounts, TAN data and SEPA connections, and pointers
// to it become invalid. Nothing is merged.
CHBCIUPDListElement& CHBCIUPDListElementList::Insert(std::unique_ptr<CHBCIUPDListElement> entry)
{
    if (!entry)
        ThrowACMemFullError();
    const auto position = LowerBound(*entry);
    if (position != fEntries.end() && CHBCIUPDListElement::Compare(**position, *entry) == 0) {
        // LowerBound gives a const iterator, through which the slot cannot be assigned; the index
        // gives write access to it.
        const auto index = position - fEntries.begin();
        fEntries[static_cast<std::size_t>(index)] = std::move(entry);
        return *fEntries[static_cast<std::size_t>(index)];
    }
    return **fEntries.insert(position, std::move(entry));
}

void CHBCIUPDListElementList::RemoveElement(const CHBCIUPDZugang& zugang)
{
    const CHBCIUPDListElement probe(zugang.countryCode, zugang.bankCode, zugang.userID, zugang.hbciVersion);
    const auto found = LowerBound(probe);
    if (found != fEntries.end() && CHBCIUPDListElement::Compare(**found, probe) == 0)
        fEntries.erase(found);
}

CHBCIUPDKonto* CHBCIUPDListElementList::FindUPDKonto(const CKontonummer& kontonummer, const CStr255_AC& unterkonto,
                                                     int32_t kontoCountry, const CKreditinstitutsCode& kontoBankCode,
                                                     const CHBCIUPDZugang& zugang) const
{
    const CHBCIUPDListElement* entry = FindElement(zugang);
    return entry != nullptr ? entry->FindUPDKonto(kontonummer, unterkonto, kontoCountry, kontoBankCode) : nullptr;
}

CHBCIUPDAllgemein* CHBCIUPDListElementList::FindUPDAllgemein(const CHBCIUPDZugang& zugang) const
{
    const CHBCIUPDListElement* entry = FindElement(zugang);
    return entry != nullptr ? entry->GetUPDAllgemein() : nullptr;
}

CHBCIUPD2SchrittTANDaten* CHBCIUPDListElementList::FindUPD2SchrittTANVerfahren(const CHBCIUPDZugang& zugang) const
{
    CHBCIUPDListElement* entry = FindElement(zugang);
    return entry != nullptr ? &entry->GetZweiSchrittDaten() : nullptr;
}

CHBCIInternUPDSepaKontoverbindungen* CHBCIUPDListElementList::FindSepaKontoverbindungen(
    const CHBCIUPDZugang& zugang) const
{
    CHBCIUPDListElement* entry = FindElement(zugang);
    return entry != nullptr ? &entry->GetSepaKontoverbindungen() : nullptr;
}

// 0 stands for "no version known", whether the entry, its HIUPA or the number in it is missing.
int32_t CHBCIUPDListElementList::GetUPDVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                               const CStr255_AC& userID, int32_t hbciVersion) const
{
    const CHBCIUPDListElement* entry = FindElement(countryCode, bankCode, userID, hbciVersion);
    if (entry == nullptr || entry->GetUPDAllgemein() == nullptr)
        return 0;
    const int32_t version = entry->GetUPDAllgemein()->fUPDVersion.GetValue();
    return version == CHBCINumber::kNotAvailable ? 0 : version;
}

bool CHBCIUPDListElementList::HasElement(const CHBCIUPDZugang& zugang) const
{
    return FindElement(zugang) != nullptr;
}

// Starts the access afresh: an existing entry is replaced, and the new one has no accounts and no
// TAN data. SetUPDAllgemein is the way to renew the HIUPA and keep the rest.
void CHBCIUPDListElementList::AddElement(const CHBCIUPDZugang& zugang, const CHBCIUPDAllgemein& hiupa)
{
    Insert(std::make_unique<CHBCIUPDListElement>(zugang.countryCode, zugang.bankCode, zugang.hbciVersion, &hiupa));
}

void CHBCIUPDListElementList::SetUPDAllgemein(const CHBCIUPDZugang& zugang, const CHBCIUPDAllgemein& hiupa)
{
    if (CHBCIUPDListElement* entry = FindElement(zugang)) {
        entry->SetUPDAllgemein(&hiupa);
        entry->SetHBCIVersion(zugang.hbciVersion);
    }
}

// `changed` does not say whether accounts differ; it carries the `mustRequest` of
// CompareUPDKonten. An unknown access gives kNewAccess with `changed` false.
int32_t CHBCIUPDListElementList::CompareKonten(const CHBCIUPDZugang& zugang, std::span<CHBCISegment* const> konten,
                                               bool& changed)
{
    changed = false;
    const CHBCIUPDListElement* entry = FindElement(zugang);
    if (entry == nullptr)
        return HBCIUPDLevel::kNewAccess;
    const std::vector<const CHBCIUPDKonto*> received = KontenOf(konten);
    return entry->CompareUPDKonten(received, changed);
}

void CHBCIUPDListElementList::ClearKonten(const CHBCIUPDZugang& zugang)
{
    if (CHBCIUPDListElement* entry = FindElement(zugang))
        entry->ClearUPDKonten();
}

// Appends without looking for duplicates, so a new set of accounts needs ClearKonten first.
// Segments that are not accounts are ignored.
void CHBCIUPDListElementList::AddKonto(const CHBCIUPDZugang& zugang, CHBCISegment& konto)
{
    CHBCIUPDListElement* entry = FindElement(zugang);
    const auto* hiupd = dynamic_cast<const CHBCIUPDKonto*>(&konto);
    if (entry != nullptr && hiupd != nullptr)
        entry->AddUPDKonto(*hiupd);
}

void CHBCIUPDListElementList::MarkChanged(const CHBCIUPDZugang& zugang)
{
    if (CHBCIUPDListElement* entry = FindElement(zugang)) {
        entry->GetSepaKontoverbindungen().SetMustRequest(true);
        fChanged = true;
    }
}

// The pointer leads into the entry, so a later SetRueckmeldung3920 shows through it, and it ends
// with the entry.
const CHBCIUPDRueckmeldung* CHBCIUPDListElementList::GetRueckmeldung3920(const CHBCIUPDZugang& zugang) const
{
    const CHBCIUPDListElement* entry = FindElement(zugang);
    if (entry == nullptr || !entry->GetZweiSchrittDaten().rueckmeldung3920)
        return nullptr;
    return &*entry->GetZweiSchrittDaten().rueckmeldung3920;
}

void CHBCIUPDListElementList::SetRueckmeldung3920(const CHBCIUPDZugang& zugang,
                                                  const CHBCIUPDRueckmeldung& rueckmeldung)
{
    if (CHBCIUPDListElement* entry = FindElement(zugang))
        entry->GetZweiSchrittDaten().rueckmeldung3920 = rueckmeldung;
}

// Hands out the live list. Media appended here get their groups at the next SyncGruppen.
std::vector<CHBCIUPDTANMedium>* CHBCIUPDListElementList::FindUPD2SchrittTANMedien(const CHBCIUPDZugang& zugang)
{
    CHBCIUPDListElement* entry = FindElement(zugang);
    return entry != nullptr ? &entry->GetZweiSchrittDaten().medien : nullptr;
}

// `daten` is left untouched when the access is unknown and otherwise fully overwritten, so nothing
// from an earlier call remains.
bool CHBCIUPDListElementList::GetUPDDaten(const CHBCIUPDZugang& zugang, CHBCIUPDDaten& daten) const
{
    const CHBCIUPDListElement* entry = FindElement(zugang);
    if (entry == nullptr)
        return false;
    daten = CHBCIUPDDaten{};
    if (const CHBCIUPDAllgemein* hiupa = entry->GetUPDAllgemein()) {
        daten.hasAllgemein = true;
        if (hiupa->fUPDVerwendung.IsAvailable())
            daten.updUsage = hiupa->fUPDVerwendung.GetValue();
    }
    for (const CRefCountingPtr_AC<CHBCIUPDKonto>& konto : entry->GetUPDKonten())
        daten.konten.push_back(KontoDatenOf(*konto));
    return true;
}

std::string CHBCIUPDListElementList::GetUPDText(const CHBCIUPDZugang& zugang) const
{
    const CHBCIUPDListElement* entry = FindElement(zugang);
    return entry != nullptr ? entry->GetUPDText() : std::string();
}

void CHBCIUPDListElementList::SetUPDVersion(const CHBCIUPDZugang& zugang, int32_t version)
{
    if (CHBCIUPDAllgemein* hiupa = FindUPDAllgemein(zugang))
        hiupa->fUPDVersion.SetValue(version);
}

// ---- file

void CHBCIUPDListElementList::Alert(int16_t textIndex, int32_t code) const
{
    CHBCICallback::GetInstance().AlertError(0, CKreditinstitutsCode(), CStr255_AC(), kAlertKindError, code,
                                            GetHBCIText(HBCIUPDText::kAlertGroup, textIndex), 0);
}

int32_t CHBCIUPDListElementList::Load()
{
    return ReadUPDs();
}

int32_t CHBCIUPDListElementList::Save()
{
    return WriteUPDs();
}

int32_t CHBCIUPDListElementList::ReadUPDs()
{
    fReadError = 0;
    fSetAsidePath.clear();
    const int32_t failure = GuardKernelEntry("CHBCIUPDListElementList::ReadUPDs", [this] {
        CHBCIInternFileList<CHBCIUPDListElementList> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                                          kHBCIInternFileRecordKind);
        list.ReadItemList();
    });
    // Two kinds of failure meet here: one that ended the whole read, which takes precedence, and
    // the last one noted by ReadItem for a single record. Several bad records therefore lead to
    // one alert.
    const int32_t code = failure != 0 ? failure : fReadError;
    if (code != 0) {
        Alert(HBCIUPDText::kReadFailed, code);
        fChanged = true;
        fKeepFileAside = true;
    }
    fReadError = 0;
    return code;
}

int32_t CHBCIUPDListElementList::SetUnreadableFileAside()
{
    std::string aside;
    const int error = files::SetFileAside(fFile.GetPath(), kUnreadableSuffix, aside);
    // Without a file there is nothing to keep, so this counts as success and the path stays empty.
    if (error == ENOENT)
        return 0;
    if (error != 0)
        return MapErrnoToError(error);
    fSetAsidePath = aside;
    return 0;
}

int32_t CHBCIUPDListElementList::WriteUPDs()
{
    const int32_t failure = GuardKernelEntry("CHBCIUPDListElementList::WriteUPDs", [this] {
        // The records the reader could not take stay in the old file.
        if (fKeepFileAside) {
            if (const int32_t aside = SetUnreadableFileAside(); aside != 0)
                ThrowACError(aside);
            // Cleared as soon as the old file has been moved, so that a later write does not set
            // aside a file this store wrote itself. If the move fails, the flag stays and the next
            // write tries again.
            fKeepFileAside = false;
        }
        CHBCIInternFileList<CHBCIUPDListElementList> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                                          kHBCIInternFileRecordKind);
        list.WriteItemList();
    });
    if (failure != 0) {
        Alert(HBCIUPDText::kWriteFailed, failure);
        return failure;
    }
    // Reached only after a complete write; after a failure IsChanged still answers true and the
    // data can be saved later.
    fChanged = false;
    return 0;
}

// Indexes count from 1, in key order. An exception from the payload is not caught here, so it ends
// the write as a whole instead of leaving out one entry.
void CHBCIUPDListElementList::WriteItem(CHBCIInternFileListItem& item, int32_t index)
{
    if (index < 1 || index > GetCount())
        ThrowACMemFullError();
    const CHBCIUPDListElement& entry = At(index);
    TempHBCISecByteBlockStream stream(entry.GetApproxDataSize(), kBufferGrowStep);
    entry.WritePayload(stream);
    item.SetVersion(kHBCIUPDRecordVersion);
    item.SetPayload(stream.DetachSecByteBlock());
}

void CHBCIUPDListElementList::ReadItem(CHBCIInternFileListItem& item)
{
    const int32_t version = item.GetVersion();
    // 65536 to 131071 are the numbers whose upper 16 bits are 1. ReadUPDEntry then looks at the
    // lower half: 65537 has 1 there and keeps its UPD version, while 65536 has 0 and loses it, as
    // does 12.
    if (version != kHBCIUPDOldRecordVersion && (version < 65536 || version > 131071))
        return;
    // Failures are caught per record so that the remaining records are still read.
    try {
        const HBCISecByteBlock* payload = item.GetPayload();
        if (payload == nullptr)
            ThrowACMemFullError();
        std::unique_ptr<CHBCIUPDListElement> entry = ReadUPDEntry(*payload, version);
        // One entry per key: a second record of the same access is dropped.
        if (FindElement(entry->GetCountryCode(), entry->GetBankCode(), entry->GetUserID(),
                        entry->GetHBCIVersion()) == nullptr)
            Insert(std::move(entry));
    } catch (const CException_AC& failure) {
        // A failure without a code gets kMemFull, because 0 in `fReadError` means that all went
        // well. A later failure overwrites an earlier one.
        fReadError = failure.GetError() != 0 ? failure.GetError() : ACErr::kMemFull;
    }
}
