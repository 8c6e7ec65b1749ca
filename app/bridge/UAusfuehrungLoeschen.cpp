/*
 * Deletes dated and standing orders at the bank and sorts the entries by how that went. The
 * command hands its entries to a handler, which groups those without a usable order id into
 * searches, asks the bank for its stock, picks the ids out of the answer and then sends the
 * deletions. SEPA entries take a separate last step in which the kernel queries and deletes
 * together. Status reports come back through the handler, and fPhase decides how their refCon is
 * read. Kernel and entry access goes largely through one replaceable set of functions,
 * LoeschDienste.
 */
#include "UAusfuehrungLoeschen.h"

#include <algorithm>

#include "CStr255_AC.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UAusfuehrungLoeschenKernel.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontonummer.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"
#include "UZugangKeys.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(THBCIFindDeleteAuftragsIDOutputHandler, THBCIBaseAusfuehrungsOutputHandler)

namespace {

constexpr int16_t kLoeschTexte = 3101;
// Used for the own and the other bank alike, in the stock queries as well as in the searches and
// deletions, so that they agree.
constexpr int32_t kLoeschLand = 280;
constexpr int32_t kLoeschAndererFehler = 11;

// The one set in use, built at first access. GetLoeschDienste and SetLoeschDienste work on this
// same object.
LoeschDienste& LoeschDiensteRef()
{
    static LoeschDienste dienste = StandardLoeschDienste();
    return dienste;
}

// Removes each occurrence of the entry; an entry that is not in the list changes nothing.
void Entferne(std::vector<TKontoeintrag*>& list, TKontoeintrag* entry)
{
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
}

bool Enthaelt(const std::vector<TKontoeintrag*>& list, TKontoeintrag* entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// Gives back the reference that the eigenkonto service took. Null is allowed, so callers can
// release without first asking whether an account was found.
void FreigebenKonto(TEigenkonto* account)
{
    if (account != nullptr)
        ReleaseEntity(account);
}

// Reads a length-prefixed text: byte 0 is the length, the characters start at byte 1. Bytes 3,
// 'a', 'b', 'c' give "abc". A null pointer gives an empty text.
std::string LoeschText255(HBCICallbackText text)
{
    if (text == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// --- the standard values of an entry's order

struct LoeschWerte {
    // Length-prefixed copies of the entry's texts. The kernel calls get pointers into these
    // members, so the LoeschWerte object has to live until the call has returned.
    CStr255_AC eigeneNummer, eigeneBLZ, unterkonto, fremdNummer, fremdBLZ, fremdName, waehrung, schluessel,
        ergaenzung, zweck, einheit, eigenerName, iban, bic, referenz, purposeCode, mandat, glaeubiger, strasse, ort, landText;
    int32_t land = kLoeschLand, fremdLand = kLoeschLand;
    double betrag = 0;
    int32_t termin = 0, erste = 0, letzte = 0, intervall = 0, tag = 0, mandatsDatum = 0;
    // Used by the dated collectives, which are identified by number and date instead of by the
    // other party's account.
    int32_t sammlerAnzahl = 0, sammlerDatum = 0;
    // 1 is also what LastschriftVerfahren returns for an order type it does not list.
    int16_t sequenz = 0, verfahren = 1;
};

// The direct-debit scheme of an order type: 1 core, 2 business, 3 COR1.
int16_t LastschriftVerfahren(int16_t orderType)
{
    // For the standing direct debits this gives 48 -> 1, 49 -> 2 and 50 -> 3. Just their deletion
    // passes the number on; the single dated direct debits choose a kernel entry of their own per
    // scheme.
    switch (orderType) {
    case 36: case 37: case 40: case 41: case 49: return 2;
    case 42: case 43: case 50: case 51: case 52: return 3;
    default: return 1;
    }
}

// Collects what the searches and deletions need from an entry in one place, so that the search and
// the later deletion describe the order with the same values. The date parameter is not used.
LoeschWerte WerteVon(TKontoeintrag* entry, DMYLongValue)
{
    LoeschWerte w;
    w.eigeneNummer = CStr255_AC(entry->GetEigenkontoNummer(kKontoFormatNational));
    w.eigeneBLZ = CStr255_AC(BLZToStr(entry->GetEigenkontoBLZNummer()));
    // An entry without an own account leaves the sub-account text empty. The pointer is used just
    // within this statement and is not retained.
    if (TEigenkonto* account = entry->GetEigenkonto(); account != nullptr)
        w.unterkonto = CStr255_AC(account->GetUnterkontomerkmal());
    w.fremdNummer = CStr255_AC(entry->GetFremdKontonummer(kKontoFormatNational));
    w.fremdBLZ = CStr255_AC(BLZToStr(entry->GetFremdBLZNummer()));
    w.fremdName = CStr255_AC(entry->GetFremdkontoName());
    // The SEPA values as the execution sent them (compact IBAN, BIC,
    // reference): the kernel's stored order must be complete, and a
    // deletion that searches the bank's stock matches them against the
    // orders the bank lists.
    w.iban = CStr255_AC(entry->GetFremdKontonummer(kKontoTargetCompactIBAN));
    w.bic = CStr255_AC(entry->GetFremdBankcode(kKontoFormatIBAN));
    w.referenz = CStr255_AC(entry->GetSepaReferenz());
    w.eigenerName = CStr255_AC(entry->GetEigenkontoName());
    w.waehrung = CStr255_AC("EUR");
    // The entry's amount is in cents and signed; the kernel gets a positive amount in euros, so
    // -12345 becomes 123.45. The direction is lost here and goes separately as the transfers flag
    // where a call needs it.
    w.betrag = std::abs(entry->GetBetrag(kWaehrungEUR)) / 100.0;
    w.schluessel = CStr255_AC(entry->GetTextschluessel());
    std::string zweck;
    // Joins up to 14 purpose lines with a carriage return and leaves out empty ones: "Rent", "",
    // "May" becomes "Rent\rMay". No separator stands at the start or the end.
    for (int16_t line = 1; line <= 14; ++line) {
        const std::string text = entry->GetVerwendungszweck(line);
        if (!text.empty())
            zweck += (zweck.empty() ? "" : "\r") + text;
    }
    w.zweck = CStr255_AC(zweck);
    w.termin = entry->GetTerminDatum();
    // A dated collective is found and deleted by its number of orders and
    // its own date (the second of the entry's dates) besides its
    // execution date.
    w.sammlerAnzahl = entry->GetTerminSammelAnzahl();
    w.sammlerDatum = entry->GetBuchungsdatum();
    w.erste = entry->GetAusfuehrungsdatum();
    w.letzte = entry->GetLetzteAusfuehrung();
    std::string unit;
    int16_t period = 0, day = 0;
    // GetTurnus fills three variables of its own types; the two 16-bit numbers are then widened
    // into the int32_t members.
    entry->GetTurnus(unit, period, day);
    w.einheit = CStr255_AC(unit);
    w.intervall = period;
    w.tag = day;
    w.purposeCode = CStr255_AC(entry->GetPurposeCode());
    w.mandat = CStr255_AC(entry->GetMandatsreferenz());
    w.mandatsDatum = entry->GetMandatsdatum();
    w.sequenz = entry->GetSequenzTyp();
    w.glaeubiger = CStr255_AC(entry->GetGlaeubigerID());
    w.strasse = CStr255_AC(entry->GetFremdAdresseStrasse());
    w.ort = CStr255_AC(entry->GetFremdAdresseOrt());
    w.landText = CStr255_AC(entry->GetFremdAdresseLand());
    w.verfahren = LastschriftVerfahren(entry->GetAuftragsart());
    return w;
}

void* Ref(int32_t refCon) { return KernelRefCon(refCon); }

} // namespace

// --- choices

bool LoeschAuftragVon(int16_t kind, int16_t orderType, LoeschAuftrag& auftrag)
{
    // Kind and order type must fit together: a transfer with type 4 is a dated one, with type 6 a
    // standing order. On false, auftrag is left untouched, so callers must test the result before
    // they use it.
    if (kind == kArtSammelauftrag && orderType == 5)
        auftrag = LoeschAuftrag::terminSammler;
    else if (kind == kArtUeberweisung && orderType == 4)
        auftrag = LoeschAuftrag::terminUeberweisung;
    else if (kind == kArtUeberweisung && orderType == 6)
        auftrag = LoeschAuftrag::dauerauftrag;
    else
        return false;
    return true;
}

bool SepaLoeschAuftragVon(int16_t kind, int16_t orderType, bool debit, SepaLoeschAuftrag& auftrag)
{
    using S = SepaLoeschAuftrag;
    // For collectives the order type alone is not enough: 39 is a transfer or a direct debit
    // depending on debit. Type 43 shares the deletion of 39 for direct debits, while 41 has its
    // own. A collective transfer with 41 or 43 is refused.
    if (kind == kArtSammelauftrag) {
        if (debit && (orderType == 39 || orderType == 43))
            auftrag = S::sammelTerminLastschrift;
        else if (debit && orderType == 41)
            auftrag = S::sammelTerminFirmenLastschrift;
        else if (!debit && orderType == 39)
            auftrag = S::sammelTerminUeberweisung;
        else
            return false;
        return true;
    }
    // For single orders the kind already separates transfers from direct debits, so debit is not
    // looked at. The types 48, 49 and 50 share one deletion; their scheme is passed along as a
    // number.
    if (kind == kArtSepaUeberweisung && orderType == 38)
        auftrag = S::terminUeberweisung;
    else if (kind == kArtSepaUeberweisung && orderType == 46)
        auftrag = S::dauerauftrag;
    else if (kind == kArtSepaLastschrift && orderType == 38)
        auftrag = S::terminLastschrift;
    else if (kind == kArtSepaLastschrift && orderType == 40)
        auftrag = S::terminFirmenLastschrift;
    else if (kind == kArtSepaLastschrift && orderType == 42)
        auftrag = S::terminCOR1Lastschrift;
    else if (kind == kArtSepaLastschrift && (orderType == 48 || orderType == 49 || orderType == 50))
        auftrag = S::dauerLastschrift;
    else
        return false;
    return true;
}

// Decides in AddEntry whether an entry takes the SEPA path. The list must match the order types
// SepaLoeschAuftragVon knows: a type listed only here would end in kLoeschNichtMoeglich, and one
// listed only there would never reach the SEPA deletion. The kind is not tested here, so a wrong
// combination shows up later.
bool IsSepaLoeschAuftragsart(int16_t orderType)
{
    switch (orderType) {
    case 38: case 39: case 40: case 41: case 42: case 43: case 46: case 48: case 49: case 50: return true;
    default: return false;
    }
}

// --- services

LoeschDienste StandardLoeschDienste()
{
    LoeschDienste d;
    // Hands out a retained account. Whoever calls this, directly or through SucheVon, owes one
    // FreigebenKonto or must store the account in fSuchen.
    d.eigenkonto = [](TKontoeintrag* entry) -> TEigenkonto* {
        TEigenkonto* account = entry->GetEigenkonto();
        if (account != nullptr)
            account->Retain();
        return account;
    };
    d.art = [](TKontoeintrag* entry) { return entry->GetKind(); };
    d.auftragsart = [](TKontoeintrag* entry) { return entry->GetAuftragsart(); };
    d.ausfuehrungsdatum = [](TKontoeintrag* entry) { return entry->GetAusfuehrungsdatum(); };
    d.euroBetrag = [](TKontoeintrag* entry, DMYLongValue) { return entry->GetBetrag(kWaehrungEUR); };
    // The execution keeps the bank's order id in the entry's additional text.
    d.bankAuftragsID = [](TKontoeintrag* entry) { return entry->fZusatztext; };
    // Looks up the execution's services at each call, unlike the four functions taken over below.
    d.setBankAuftragsID = [](TKontoeintrag* entry, const std::string& id) { GetAusfuehrungsDienste().setBankAuftragsID(entry, id); };
    d.isDauerAuftragsart = [](int16_t orderType) { return IsDauerAuftragsart(orderType); };
    d.kernelReset = [](bool closeMedia) { return HBCIKernelReset(closeMedia); };
    d.kernelExecute = [](int16_t mode) { return HBCIKernelExecute(mode); };
    d.deleteWithBestandAbfrage = [](int16_t mode) { return HBCIDeleteWithBestandAbfrage(mode); };
    d.mapError = [](int32_t code) { return HBCIKernelMapError(code); };
    d.jobQueue = [](CHBCIJob* job) { return HBCIJobQueue(job); };
    d.findJobByRefCon = [](int32_t refCon) { return HBCIKernelFindJobByRefCon(refCon); };
    // These four are taken over once, when this set is built. A later change in the execution's
    // services does not reach them.
    const AusfuehrungsDienste& a = GetAusfuehrungsDienste();
    d.openAbrufDocument = a.openAbrufDocument;
    d.executionMode = a.executionMode;
    d.processPendingEvents = a.processPendingEvents;
    d.today = a.today;
    d.addBestand = [](LoeschAuftrag auftrag, CHBCIJob* job, int32_t refCon, bool transfers, TEigenkonto* account,
                      DMYLongValue start, DMYLongValue end) -> int32_t {
        // The three texts are named objects because the kernel calls below get pointers into them.
        const CStr255_AC blz(BLZToStr(account->GetBLZ()));
        const CStr255_AC number(account->GetKontonummer(kKontoFormatNational));
        const CStr255_AC sub(account->GetUnterkontomerkmal());
        switch (auftrag) {
        case LoeschAuftrag::terminSammler:
            // The transfers flag is passed for collectives alone. The caller sets it from the
            // search's debit, so collective transfers and collective direct debits are asked for
            // separately.
            return HBCIAddTerminSammlerBestand(job, Ref(refCon), transfers, number.Pascal(), kLoeschLand, blz.Pascal(),
                                               sub.Pascal(), start, end);
        case LoeschAuftrag::terminUeberweisung:
            return HBCIAddTerminUeberweisungBestand(job, Ref(refCon), number.Pascal(), kLoeschLand, blz.Pascal(),
                                                    sub.Pascal(), start, end);
        case LoeschAuftrag::dauerauftrag:
            // Standing orders are asked for without a date range; start and end go unused here.
            return HBCIAddDauerauftragBestand(job, Ref(refCon), number.Pascal(), kLoeschLand, blz.Pascal(),
                                              sub.Pascal(), CStr255_AC("").Pascal());
        }
        return kLoeschNichtMoeglich;
    };
    d.findAuftragsID = [](LoeschAuftrag auftrag, CHBCIJob* job, int32_t refCon, TKontoeintrag* entry, DMYLongValue day,
                          std::string& id) -> int32_t {
        const LoeschWerte w = WerteVon(entry, day);
        // Must follow the same sign rule as debit in SucheVon, where an amount above 0 is a direct
        // debit and 0 counts as a transfer. Otherwise a collective would be looked for in the
        // answer to the wrong query.
        const bool transfers = entry->GetBetrag(kWaehrungEUR) <= 0;
        // Room for the length byte and 255 characters. Zeroing it makes the id empty if the kernel
        // writes nothing.
        unsigned char found[256] = {};
        int32_t result = kLoeschNichtMoeglich;
        switch (auftrag) {
        case LoeschAuftrag::terminSammler:
            // A collective is matched by amount, number of orders and its two dates; the other
            // party's data are not part of the call.
            result = HBCIFindTerminSammlerID(job, Ref(refCon), transfers, w.eigeneNummer.Pascal(), w.land,
                                             w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(), w.betrag,
                                             w.waehrung.Pascal(), w.sammlerAnzahl, w.sammlerDatum, w.termin, found);
            break;
        case LoeschAuftrag::terminUeberweisung:
            result = HBCIFindTerminUeberweisungID(
                job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(),
                w.fremdNummer.Pascal(), w.fremdLand, w.fremdBLZ.Pascal(), w.fremdName.Pascal(), w.betrag,
                w.waehrung.Pascal(), w.schluessel.Pascal(), w.ergaenzung.Pascal(), w.zweck.Pascal(), w.termin, found);
            break;
        case LoeschAuftrag::dauerauftrag:
            result = HBCIFindDauerauftragID(job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(),
                                            w.unterkonto.Pascal(), w.fremdNummer.Pascal(), w.fremdLand,
                                            w.fremdBLZ.Pascal(), w.fremdName.Pascal(), w.betrag, w.waehrung.Pascal(),
                                            w.schluessel.Pascal(), w.ergaenzung.Pascal(), w.zweck.Pascal(), w.erste,
                                            w.letzte, w.einheit.Pascal(), w.intervall, w.tag, found);
            break;
        }
        // Copied whatever the result is, so the caller must look at the result before it uses the
        // id.
        id.assign(reinterpret_cast<const char*>(found + 1), found[0]);
        return result;
    };
    d.addLoeschung = [](LoeschAuftrag auftrag, CHBCIJob* job, int32_t refCon, TKontoeintrag* entry, DMYLongValue day,
                        const std::string& id) -> int32_t {
        const LoeschWerte w = WerteVon(entry, day);
        // A local copy in the kernel's text form; it has to stay alive until the chosen call
        // returns.
        const CStr255_AC orderId(id);
        const bool transfers = entry->GetBetrag(kWaehrungEUR) <= 0;
        switch (auftrag) {
        // The argument lists repeat those of findAuftragsID with the order id in place of the
        // result buffer, so changes to one should be made in the other.
        case LoeschAuftrag::terminSammler:
            return HBCIAddTerminSammlerLoeschung(job, Ref(refCon), transfers, w.eigeneNummer.Pascal(), w.land,
                                                 w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(), w.betrag,
                                                 w.waehrung.Pascal(), w.sammlerAnzahl, w.sammlerDatum, w.termin, orderId.Pascal());
        case LoeschAuftrag::terminUeberweisung:
            return HBCIAddTerminUeberweisungLoeschung(
                job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(),
                w.fremdNummer.Pascal(), w.fremdLand, w.fremdBLZ.Pascal(), w.fremdName.Pascal(), w.betrag,
                w.waehrung.Pascal(), w.schluessel.Pascal(), w.ergaenzung.Pascal(), w.zweck.Pascal(), w.termin,
                orderId.Pascal());
        case LoeschAuftrag::dauerauftrag:
            return HBCIAddDauerauftragLoeschung(
                job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(),
                w.fremdNummer.Pascal(), w.fremdLand, w.fremdBLZ.Pascal(), w.fremdName.Pascal(), w.betrag,
                w.waehrung.Pascal(), w.schluessel.Pascal(), w.ergaenzung.Pascal(), w.zweck.Pascal(), w.erste, w.letzte,
                w.einheit.Pascal(), w.intervall, w.tag, orderId.Pascal());
        }
        return kLoeschNichtMoeglich;
    };
    d.addSepaLoeschung = [](SepaLoeschAuftrag auftrag, CHBCIJob* job, int32_t refCon, TKontoeintrag* entry,
                            DMYLongValue day, const std::string& id) -> int32_t {
        const LoeschWerte w = WerteVon(entry, day);
        const CStr255_AC orderId(id);
        switch (auftrag) {
        // The three collective deletions pass amount, number of orders and dates, but no IBAN,
        // name or purpose.
        case SepaLoeschAuftrag::sammelTerminUeberweisung:
            return HBCIAddSepaTerminSammelUeberweisungLoeschung(job, Ref(refCon), w.eigeneNummer.Pascal(), w.land,
                                                                w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(), w.betrag,
                                                                w.waehrung.Pascal(), w.sammlerAnzahl, w.sammlerDatum, w.termin,
                                                                orderId.Pascal());
        case SepaLoeschAuftrag::sammelTerminLastschrift:
            return HBCIAddSepaTerminSammelLastschriftLoeschung(job, Ref(refCon), w.eigeneNummer.Pascal(), w.land,
                                                               w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(), w.betrag,
                                                               w.waehrung.Pascal(), w.sammlerAnzahl, w.sammlerDatum, w.termin,
                                                               orderId.Pascal());
        case SepaLoeschAuftrag::sammelTerminFirmenLastschrift:
            return HBCIAddSepaTerminSammelFirmenLastschriftLoeschung(
                job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(),
                w.betrag, w.waehrung.Pascal(), w.sammlerAnzahl, w.sammlerDatum, w.termin, orderId.Pascal());
        case SepaLoeschAuftrag::terminUeberweisung:
            return HBCIAddSepaTerminUeberweisungLoeschung(
                job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(),
                w.eigenerName.Pascal(), w.iban.Pascal(), w.bic.Pascal(), w.fremdName.Pascal(), w.betrag,
                w.waehrung.Pascal(), w.zweck.Pascal(), w.referenz.Pascal(), w.purposeCode.Pascal(), w.termin, orderId.Pascal());
        case SepaLoeschAuftrag::terminLastschrift:
        case SepaLoeschAuftrag::terminFirmenLastschrift:
        case SepaLoeschAuftrag::terminCOR1Lastschrift: {
            // The three kernel entries have the same signature, so the scheme is chosen by
            // function pointer and the long argument list is written once. The conditional
            // expression compiles only as long as the three types stay identical.
            auto* entryPoint = auftrag == SepaLoeschAuftrag::terminLastschrift ? &HBCIAddSepaTerminLastschriftLoeschung
                               : auftrag == SepaLoeschAuftrag::terminFirmenLastschrift
                                   ? &HBCIAddSepaTerminFirmenLastschriftLoeschung
                                   : &HBCIAddSepaTerminCor1LastschriftLoeschung;
            return entryPoint(job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(),
                              w.unterkonto.Pascal(), w.eigenerName.Pascal(), w.iban.Pascal(), w.bic.Pascal(),
                              w.fremdName.Pascal(), w.betrag, w.waehrung.Pascal(), w.zweck.Pascal(), w.referenz.Pascal(),
                              w.purposeCode.Pascal(), w.termin, w.mandat.Pascal(), w.mandatsDatum, w.sequenz,
                              w.glaeubiger.Pascal(), orderId.Pascal(), w.strasse.Pascal(), w.ort.Pascal(),
                              w.landText.Pascal());
        }
        case SepaLoeschAuftrag::dauerauftrag:
            return HBCIAddSepaDauerauftragLoeschung(
                job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(),
                w.eigenerName.Pascal(), w.iban.Pascal(), w.bic.Pascal(), w.fremdName.Pascal(), w.betrag,
                w.waehrung.Pascal(), w.zweck.Pascal(), w.referenz.Pascal(), w.purposeCode.Pascal(), w.erste, w.letzte,
                w.einheit.Pascal(), w.intervall, w.tag, orderId.Pascal());
        case SepaLoeschAuftrag::dauerLastschrift:
            // The one deletion that passes verfahren: a single kernel entry serves all three
            // schemes, and the number tells it which one, for example 2 for order type 49.
            return HBCIAddSepaDauerauftragLastschriftLoeschung(
                job, Ref(refCon), w.eigeneNummer.Pascal(), w.land, w.eigeneBLZ.Pascal(), w.unterkonto.Pascal(),
                w.eigenerName.Pascal(), w.iban.Pascal(), w.bic.Pascal(), w.fremdName.Pascal(), w.betrag,
                w.waehrung.Pascal(), w.zweck.Pascal(), w.referenz.Pascal(), w.purposeCode.Pascal(), w.verfahren,
                w.mandat.Pascal(), w.mandatsDatum, w.sequenz, w.glaeubiger.Pascal(), w.erste, w.letzte,
                w.einheit.Pascal(), w.intervall, w.tag, orderId.Pascal(), w.strasse.Pascal(), w.ort.Pascal(),
                w.landText.Pascal());
        }
        return kLoeschNichtMoeglich;
    };
    return d;
}

const LoeschDienste& GetLoeschDienste() { return LoeschDiensteRef(); }

// Exchanges the set in place and returns the old one, so that a caller can put it back later.
// References obtained from GetLoeschDienste stay valid but see the new functions from then on;
// Execute holds such a reference for its whole run.
LoeschDienste SetLoeschDienste(LoeschDienste dienste)
{
    LoeschDienste previous = std::move(LoeschDiensteRef());
    LoeschDiensteRef() = std::move(dienste);
    return previous;
}

// --- handler

void THBCIFindDeleteAuftragsIDOutputHandler::InitFindDeleteAuftragsIDOutputHandler(AusfuehrungsCommand* command,
                                                                                   bool searchIDs)
{
    // Taken once, so that the whole run works with the same day.
    fToday = LoeschDiensteRef().today();
    fPhase = 0;
    // Must be set before the first AddEntry, which sorts by it.
    fSearchIDs = searchIDs;
    InitBaseAusfuehrungsOutputHandler(command, false);
    // Raised as a failure instead of written as lines per entry, because no entry has been added
    // at this point.
    if (!gHBCIReady)
        Failure(kLoeschKernelNichtBereit, 0);
}

std::string THBCIFindDeleteAuftragsIDOutputHandler::FehlerText(int32_t code)
{
    std::string text;
    FormatMessageText(code, text);
    return text;
}

// Puts the plain error text into the message template in place of ^0.
void THBCIFindDeleteAuftragsIDOutputHandler::FormatMessageText(int32_t error, std::string& text)
{
    std::string errorText;
    FormatErrorText(error, errorText);
    text = res::GetIndString(kLoeschTexte, kLoeschFehlerText);
    ReplaceSubstring(text, "^0", errorText);
}

// Marks an entry as failed: it leaves the search and delete lists, so no later step picks it up
// from there and the command does not delete it locally. It enters fFailedList once, but each call
// adds another line. With a null entry just the line is written.
void THBCIFindDeleteAuftragsIDOutputHandler::ReportFehler(TKontoeintrag* entry, const std::string& text)
{
    if (entry != nullptr) {
        Entferne(fSuchList, entry);
        Entferne(fDeleteList, entry);
        if (!Enthaelt(fFailedList, entry))
            fFailedList.push_back(entry);
    }
    if (fCommand != nullptr)
        fCommand->AddFehler(entry, text, false);
}

void THBCIFindDeleteAuftragsIDOutputHandler::ReportFehlerForAll(int32_t code)
{
    const std::string text = FehlerText(code);
    // Goes over a copy of the list and also covers entries that have failed before; those get a
    // further line.
    for (TKontoeintrag* entry : std::vector<TKontoeintrag*>(fAllList))
        ReportFehler(entry, text);
}

// Describes an entry by the four values that make up a search: account, kind, order type and
// debit. The account comes retained, and the caller must release it or pass it on to fSuchen.
// False means there is no own account, and then there is nothing to release.
bool THBCIFindDeleteAuftragsIDOutputHandler::SucheVon(TKontoeintrag* entry, TAuftragsSuche& element)
{
    const LoeschDienste& d = LoeschDiensteRef();
    element = {};
    element.account = d.eigenkonto(entry);
    element.kind = d.art(entry);
    element.orderType = d.auftragsart(entry);
    // Set for collectives alone; a single order with a positive amount keeps false. Single orders
    // therefore do not split into two searches by sign.
    element.debit = element.kind == kArtSammelauftrag && d.euroBetrag(entry, fToday) > 0;
    return element.account != nullptr;
}

// Sorts an entry into one of three ways. SEPA types go to their own list, with or without an id.
// Other entries go straight to deletion if their id is known and no search was asked for. The rest
// must first be found in the bank's stock.
void THBCIFindDeleteAuftragsIDOutputHandler::AddEntry(TKontoeintrag* entry)
{
    const LoeschDienste& d = LoeschDiensteRef();
    fAllList.push_back(entry);
    if (IsSepaLoeschAuftragsart(d.auftragsart(entry)))
        fSepaList.push_back(entry);
    else if (!fSearchIDs && !d.bankAuftragsID(entry).empty())
        fDeleteList.push_back(entry);
    else
        AddSuchEintrag(entry);
}

// Puts the entry into a search shared by those with the same account, kind, order type and debit,
// so that the bank is asked once per group.
void THBCIFindDeleteAuftragsIDOutputHandler::AddSuchEintrag(TKontoeintrag* entry)
{
    TAuftragsSuche element;
    if (!SucheVon(entry, element)) {
        ReportFehler(entry, FehlerText(kLoeschKeinEigenkonto));
        return;
    }
    const DMYLongValue date = LoeschDiensteRef().ausfuehrungsdatum(entry);
    TAuftragsSuche found;
    if (FindSuche(element, found)) {
        // Widens the date range to take in the new entry: days 12, 5 and 20 of one month end in a
        // range from 5 to 20.
        if (date < found.start)
            found.start = date;
        else if (date > found.end)
            found.end = date;
        // found is a copy, so the widened range has to be written back.
        UpdateSuche(found);
        // The stored search already holds a reference to this account. In the other branch the
        // reference moves into fSuchen and is released by FreeSuchen.
        FreigebenKonto(element.account);
    } else {
        element.start = element.end = date;
        AddSuche(element);
    }
    // Reached just by entries with an own account; the others have already been reported as
    // failed.
    fSuchList.push_back(entry);
}

bool THBCIFindDeleteAuftragsIDOutputHandler::FindSuche(const TAuftragsSuche& element, TAuftragsSuche& found)
{
    for (const TAuftragsSuche& s : fSuchen)
        if (s.account == element.account && s.kind == element.kind && s.orderType == element.orderType &&
            s.debit == element.debit) {
            found = s;
            return true;
        }
    return false;
}

void THBCIFindDeleteAuftragsIDOutputHandler::AddSuche(TAuftragsSuche& element)
{
    // Numbers start at 1 and do not repeat, since searches are not removed singly. The id doubles
    // as the kernel's refCon during the first phase, and it leads reports and jobs back to the
    // search.
    element.id = static_cast<int32_t>(fSuchen.size()) + 1;
    fSuchen.push_back(element);
}

void THBCIFindDeleteAuftragsIDOutputHandler::UpdateSuche(const TAuftragsSuche& element)
{
    for (TAuftragsSuche& s : fSuchen)
        if (s.id == element.id)
            s = element;
}

bool THBCIFindDeleteAuftragsIDOutputHandler::FindSucheByID(int32_t id, TAuftragsSuche& element)
{
    for (const TAuftragsSuche& s : fSuchen)
        if (s.id == id) {
            element = s;
            return true;
        }
    return false;
}

void THBCIFindDeleteAuftragsIDOutputHandler::EachMatchingEntry(const std::vector<TKontoeintrag*>& list,
                                                               const TAuftragsSuche& search,
                                                               const std::function<void(TKontoeintrag*)>& action)
{
    // Works on a copy because the action may change the list: ReportFehler removes the entry from
    // fSuchList, which is the list passed in.
    for (TKontoeintrag* entry : std::vector<TKontoeintrag*>(list)) {
        TAuftragsSuche own;
        const bool hasAccount = SucheVon(entry, own);
        // Can be released before the comparison, since just the pointer value is compared after
        // this.
        FreigebenKonto(own.account);
        if (hasAccount && own.account == search.account && own.kind == search.kind &&
            own.orderType == search.orderType && own.debit == search.debit)
            action(entry);
    }
}

// Adds the stock query for one search to the job of its account. A failure here concerns the whole
// group, so it is reported for each entry that belongs to the search.
void THBCIFindDeleteAuftragsIDOutputHandler::AddBestandAbfrage(const TAuftragsSuche& search)
{
    const LoeschDienste& d = LoeschDiensteRef();
    bool reused = false;
    CHBCIJob* job = nullptr;
    int32_t code = GetJobForKonto(search.account, reused, job);
    if (code == 0) {
        LoeschAuftrag auftrag;
        if (!LoeschAuftragVon(search.kind, search.orderType, auftrag)) {
            code = kLoeschNichtMoeglich;
        } else {
            code = d.mapError(d.addBestand(auftrag, job, search.id, !search.debit, search.account, search.start,
                                           search.end));
            // A reused job was queued when it was first obtained; queueing is for new jobs alone.
            if (code == 0 && !reused)
                code = d.mapError(d.jobQueue(job));
        }
    }
    if (code != 0 && fCommand != nullptr) {
        const std::string text = FehlerText(code);
        EachMatchingEntry(fSuchList, search, [&](TKontoeintrag* entry) { ReportFehler(entry, text); });
    }
}

// Looks for the entry in the answer to its group's query and notes the id in the entry. A search
// without a match is not reported here: the id stays as it was, which is why Execute empties it
// beforehand.
void THBCIFindDeleteAuftragsIDOutputHandler::FindAuftragsID(TKontoeintrag* entry)
{
    const LoeschDienste& d = LoeschDiensteRef();
    TAuftragsSuche element;
    if (!SucheVon(entry, element)) {
        ReportFehler(entry, FehlerText(kLoeschKeinEigenkonto));
        return;
    }
    int32_t code = 0;
    TAuftragsSuche found;
    if (FindSuche(element, found)) {
        LoeschAuftrag auftrag;
        if (!LoeschAuftragVon(found.kind, found.orderType, auftrag)) {
            code = kLoeschNichtMoeglich;
        } else {
            std::string id;
            // The job is found again by the search id that AddBestandAbfrage passed as refCon.
            CHBCIJob* job = d.findJobByRefCon(found.id);
            // No matching order leaves the entry without an id; the caller
            // reports that.
            if (d.mapError(d.findAuftragsID(auftrag, job, found.id, entry, fToday, id)) == 0)
                d.setBankAuftragsID(entry, id.substr(0, kBankAuftragsIDLaenge));
        }
    }
    FreigebenKonto(element.account);
    if (code != 0)
        ReportFehler(entry, FehlerText(code));
}

// Adds the deletion of one entry to the job of its account. The refCon is now the entry's kernel
// context, no longer a search id; ReportStatus turns it back into the entry.
void THBCIFindDeleteAuftragsIDOutputHandler::AddLoeschung(TKontoeintrag* entry)
{
    const LoeschDienste& d = LoeschDiensteRef();
    TEigenkonto* account = d.eigenkonto(entry);
    // Stands as the result if the entry has no own account, because the block below is then
    // skipped.
    int32_t code = kLoeschKeinEigenkonto;
    if (account != nullptr) {
        bool reused = false;
        CHBCIJob* job = nullptr;
        code = GetJobForKonto(account, reused, job);
        LoeschAuftrag auftrag;
        if (code == 0 && !LoeschAuftragVon(d.art(entry), d.auftragsart(entry), auftrag)) {
            code = kLoeschNichtMoeglich;
        } else if (code == 0) {
            code = d.mapError(
                d.addLoeschung(auftrag, job, KontoToKernelContext(entry), entry, fToday, d.bankAuftragsID(entry)));
            if (code == 0 && !reused)
                code = d.mapError(d.jobQueue(job));
        }
        // Released on success and on failure alike; it was needed just to obtain the job.
        FreigebenKonto(account);
    }
    if (code != 0)
        ReportFehler(entry, FehlerText(code));
}

// Like AddLoeschung, but with the SEPA order kinds, for which debit matters, and without queueing
// the job.
void THBCIFindDeleteAuftragsIDOutputHandler::AddSepaLoeschung(TKontoeintrag* entry)
{
    const LoeschDienste& d = LoeschDiensteRef();
    TAuftragsSuche element;
    const bool hasAccount = SucheVon(entry, element);
    int32_t code = kLoeschKeinEigenkonto;
    if (hasAccount) {
        bool reused = false;
        CHBCIJob* job = nullptr;
        code = GetJobForKonto(element.account, reused, job);
        SepaLoeschAuftrag auftrag;
        if (code == 0 && !SepaLoeschAuftragVon(element.kind, element.orderType, element.debit, auftrag)) {
            code = kLoeschNichtMoeglich;
        } else if (code == 0) {
            // When a search is asked for, an id noted earlier is not passed on.
            const std::string id = fSearchIDs ? std::string() : d.bankAuftragsID(entry);
            code = d.mapError(d.addSepaLoeschung(auftrag, job, KontoToKernelContext(entry), entry, fToday, id));
            // The deletion with stock query runs the jobs it was given
            // itself: they are not queued.
        }
    }
    FreigebenKonto(element.account);
    if (code != 0)
        ReportFehler(entry, FehlerText(code));
}

// Runs three rounds: stock queries, deletions by id, then the SEPA deletions. A failure moves an
// entry to fFailedList and the run goes on with the others. What ends the whole run is handled
// inside, so the final clean-up is reached either way.
void THBCIFindDeleteAuftragsIDOutputHandler::Execute()
{
    const LoeschDienste& d = LoeschDiensteRef();
    THBCIOutputHandler* previous = gHBCIOutputHandler;
    // The kernel's reports reach the handler through this global. The previous one is put back at
    // the end, after a failure as well.
    gHBCIOutputHandler = this;
    // May be called only inside a catch block, where there is a current exception to read.
    const auto failureCode = [] { return CaughtFailure(std::current_exception()).error; };
    try {
        // The run is a function of its own, called at once, so that a return inside it ends the
        // run but still leads to the restore and the final reset below.
        [&] {
            const int32_t code = d.mapError(d.kernelReset(false));
            if (code != 0) {
                ReportFehlerForAll(code);
                return;
            }
            try {
                for (const TAuftragsSuche& search : std::vector<TAuftragsSuche>(fSuchen))
                    AddBestandAbfrage(search);
                d.openAbrufDocument();
            } catch (...) {
                const int32_t failed = failureCode();
                // The reset comes before the reporting, and the error code is read before both.
                d.kernelReset(true);
                ReportFehlerForAll(failed);
                return;
            }
            const int16_t mode = d.executionMode();
            // Must be set before the kernel runs, because reports arrive during that call. In
            // phase 1 their refCon is a search id.
            fPhase = 1;
            d.kernelExecute(mode);
            try {
                for (TKontoeintrag* entry : std::vector<TKontoeintrag*>(fSuchList)) {
                    // The loop runs over a copy, and an entry may have been removed from the real
                    // list in the meantime.
                    if (!Enthaelt(fSuchList, entry))
                        continue;
                    // The old id is remembered and cleared, so that an id found afterwards can
                    // come only from the bank's answer.
                    const std::string noted = d.bankAuftragsID(entry);
                    d.setBankAuftragsID(entry, std::string());
                    FindAuftragsID(entry);
                    if (Enthaelt(fFailedList, entry))
                        continue;
                    // Standing orders are deleted even without an id. For the other orders an
                    // empty id means the bank does not list them: the old id is put back and the
                    // entry is reported.
                    if (!d.bankAuftragsID(entry).empty() || d.isDauerAuftragsart(d.auftragsart(entry))) {
                        fDeleteList.push_back(entry);
                    } else {
                        d.setBankAuftragsID(entry, noted.substr(0, kBankAuftragsIDLaenge));
                        ReportFehler(entry, FehlerText(kLoeschNichtImBestand));
                    }
                }
                // The query jobs are released and the kernel is reset before the deletions are
                // built, but not before the ids have been read, since the search needs those jobs.
                ReleaseJobs();
                d.mapError(d.kernelReset(false));
                // Holds the entries that came with an id as well as those just found. It is a
                // copy, since AddLoeschung removes an entry that fails.
                for (TKontoeintrag* entry : std::vector<TKontoeintrag*>(fDeleteList))
                    AddLoeschung(entry);
            } catch (...) {
                const int32_t failed = failureCode();
                ProtokollFlush();
                ReportFehlerForAll(failed);
                return;
            }
            // From here on the refCon of a report names a single entry.
            fPhase = 2;
            // Failures of single orders arrive through the status reports.
            d.mapError(d.kernelExecute(mode));
            // Clears the finished deletions away, so that the next round holds SEPA jobs alone.
            ReleaseJobs();
            d.kernelReset(false);
            fPhase = 3;
            for (TKontoeintrag* entry : std::vector<TKontoeintrag*>(fSepaList))
                AddSepaLoeschung(entry);
            d.mapError(d.deleteWithBestandAbfrage(mode));
            ProtokollFlush();
        }();
    } catch (...) {
        // A failure of the run ends it; the lines said what went wrong.
    }
    gHBCIOutputHandler = previous;
    // Reached on each way out of the run; unlike the resets between the rounds it is called with
    // closeMedia set.
    d.kernelReset(true);
}

// Called by the kernel while it runs. Turns a failure status into lines for the entries concerned;
// the statuses 0 and 1 produce none.
int32_t THBCIFindDeleteAuftragsIDOutputHandler::ReportStatus(int32_t refCon, int16_t status, bool, HBCICallbackText text)
{
    if (fCommand == nullptr)
        return 0;
    int32_t result = 0;
    try {
        if (status != 0 && status != 1) {
            const std::string statusText = LoeschText255(text);
            if (fPhase == 1) {
                // A failed stock query affects each entry still waiting for that search. An
                // unknown id is ignored.
                TAuftragsSuche search;
                if (FindSucheByID(refCon, search))
                    EachMatchingEntry(fSuchList, search, [&](TKontoeintrag* entry) { ReportFehler(entry, statusText); });
            } else if (fPhase == 2 || fPhase == 3) {
                // A context that does not lead to a TKontoeintrag becomes null through the cast,
                // and the text is then noted without an entry.
                ReportFehler(dynamic_cast<TKontoeintrag*>(KernelContextToKonto(MakeEven(refCon))), statusText);
            }
        }
    } catch (...) {
        // Exceptions are turned into a result code, so that none of them passes through the kernel
        // that called this.
        result = CaughtFailure(std::current_exception()).error;
    }
    // Runs on reports without a failure too, and may be left unset in the services.
    if (const auto& pending = LoeschDiensteRef().processPendingEvents; pending)
        pending();
    return result;
}

// Releases the one account reference that each search has held since AddSuchEintrag.
void THBCIFindDeleteAuftragsIDOutputHandler::FreeSuchen()
{
    for (const TAuftragsSuche& s : fSuchen)
        FreigebenKonto(s.account);
    fSuchen.clear();
}

void THBCIFindDeleteAuftragsIDOutputHandler::Free()
{
    FreeSuchen();
    // Goes over fAllList, so it includes entries whose deletion was never built. It must come
    // before the list is cleared.
    for (TKontoeintrag* entry : fAllList)
        ReleaseKernelContext(entry);
    fSuchList.clear();
    fDeleteList.clear();
    fFailedList.clear();
    fAllList.clear();
    fSepaList.clear();
    // Comes last, after the handler's own members have been emptied.
    THBCIBaseAusfuehrungsOutputHandler::Free();
}

// --- command

void TDeleteHBCITransfersAusfuehrungsCommand::InitDeleteHBCITransfersAusfuehrungsCommand(
    KontoeintragLoeschAuftrag* deleteCommand)
{
    // Just the pointer is kept; this class does not free it.
    fDeleteCommand = deleteCommand;
}

// Collects the lines in the order of their arrival. The entry may be null.
void TDeleteHBCITransfersAusfuehrungsCommand::AddFehler(TKontoeintrag* entry, const std::string& text, bool)
{
    fFehler.push_back({entry, text});
}

// Creates the handler, fills it, runs it and passes the outcome on to the delete command.
void TDeleteHBCITransfersAusfuehrungsCommand::Execute()
{
    auto* handler = static_cast<THBCIFindDeleteAuftragsIDOutputHandler*>(
        NewObjectOfClass(&THBCIFindDeleteAuftragsIDOutputHandler::ClassRef()));
    // Stands before the try block, so that the catch below can rely on a handler that is not null.
    FailNil(handler);
    try {
        // Must come before the AddEntry calls, which depend on the search setting and the day
        // stored here.
        handler->InitFindDeleteAuftragsIDOutputHandler(this, fDeleteCommand->SucheAuftragsIDs());
        for (TKontoeintrag* entry : fDeleteCommand->BankAuftragsEintraege())
            handler->AddEntry(entry);
        handler->Execute();
        // The lists must be read before Free, which empties them. No entry gets both calls,
        // because ReportFehler takes a failed one out of fDeleteList.
        for (TKontoeintrag* entry : handler->fFailedList)
            fDeleteCommand->KeepEntry(entry);
        for (TKontoeintrag* entry : handler->fDeleteList)
            fDeleteCommand->DeleteEntryNow(entry);
    } catch (...) {
        // Frees the handler on the failure path too, then lets the failure go on to the caller.
        handler->Free();
        throw;
    }
    handler->Free();
}
