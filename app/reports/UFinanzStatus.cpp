/*
 * Builds a status report of account balances: it asks the bank online, fills gaps from stored
 * balances and shows rows grouped by currency with subtotals and a euro total. The command's DoIt
 * drives it: it collects accounts, queues one job per bank access, runs the kernel, reads the
 * answers into a sorted list, adds local rows and then moves the rows with their sums into a
 * display list that goes to a window. The kernel, account lookup, conversion and window calls go
 * through one replaceable set of services. Records hold whole currency units, while formatters and
 * conversion take cents. Rows own a reference to their account, and a flag shared with other
 * online operations bars a second run.
 */
#include "UFinanzStatus.h"

#include <cstring>
#include <vector>

#include "CStr255_AC.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UHBCIUmsatzAbfrage.h"
#include "UHFPrintHandler.h"
#include "UKontoeintragDienste.h"
#include "UKontonummer.h"
#include "UList.h"
#include "USystemGlue.h"
#include "UViewResources.h"
#include "UWaehrung.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "UZugangKeys.h"
#include "resources/ResourceManager.h"

// True while an online operation of the bridge runs.
extern bool gHBCIOperationRunning;

MA_DEFINE_CLASS(TFinanzStatusItem, TItem)
MA_DEFINE_CLASS(TFinanzStatusSaldoItem, TItem)
MA_DEFINE_CLASS(TFinanzStatusEndSaldoItem, TFinanzStatusSaldoItem)
MA_DEFINE_CLASS(TFinanzStatusSaldoItemList, TItemList)
MA_DEFINE_CLASS(TFinanzStatusItemListView, TItemListView)
MA_DEFINE_CLASS(TFinanzStatusCommand, TNoChangesCommand)

// The rows as the window shows them: in the order they were appended.
class TFinanzStatusAnzeigeList : public TItemList {
    MA_DECLARE_CLASS(TFinanzStatusAnzeigeList)
public:
    // Appends, because AddTotals already delivers the final order. Sorting here would tear the
    // subtotals away from the rows they sum up.
    void Insert(TMAObject* element) override { InsertLast(element); }
    int32_t IndexOf(TMAObject* element) override { return TList::IndexOf(element); }
};
MA_DEFINE_CLASS(TFinanzStatusAnzeigeList, TItemList)

namespace {

// Passed as the country both for the bank user and for the account in the balance query.
constexpr int32_t kFinanzLand = 280;
constexpr int32_t kFinanzKeinJob = -32512;
// Raised by DoIt when another online operation is still running.
constexpr int32_t kFinanzBusy = -50;
constexpr int16_t kFinanzTitelItem = 9;
constexpr float kEinzug = 20;
constexpr float kRechterRand = 10;

// The service set is made on first use, so it does not depend on the order in which other static
// objects are set up. Rows and commands read it at the time of each call and so see a replacement.
FinanzStatusDienste& FinanzDiensteRef()
{
    static FinanzStatusDienste dienste = StandardFinanzStatusDienste();
    return dienste;
}

// Reads a Pascal string, whose first byte is its length. The length is capped at what the field
// can hold: a length byte of 40 in a field of 31 bytes gives 30 characters, not a read past its
// end.
std::string Kurz(const unsigned char* pascal, size_t capacity)
{
    const size_t n = std::min<size_t>(pascal[0], capacity - 1);
    return std::string(reinterpret_cast<const char*>(pascal + 1), n);
}

// Takes the capacity from the array type, so it works for a record's own fields but not for a bare
// pointer, which must use the form above.
template <size_t N>
std::string Kurz(const unsigned char (&pascal)[N])
{
    return Kurz(pascal, N);
}

// Text longer than the field is cut to N - 1 bytes, as the first byte is taken by the length. That
// length has to fit in one byte, so N may be at most 256.
template <size_t N>
void SetzeKurz(unsigned char (&pascal)[N], std::string_view text)
{
    const size_t n = std::min(text.size(), N - 1);
    pascal[0] = static_cast<unsigned char>(n);
    std::memcpy(pascal + 1, text.data(), n);
}

// Records count in units and the formatters in cents, so 12.34 is passed on as 1234.
std::string Betrag(double units) { return CentsToSignedBetragStr(units * 100); }
std::string Schlicht(double units) { return CentsToPlainStr(units * 100); }

// Grows the handle and copies the bytes behind its old content. Success is judged by reading the
// size back, and the handle is dereferenced only after the resize, since growing can move the
// block.
void Anhaengen(mm::Handle handle, std::string_view bytes)
{
    const int32_t old = mm::GetHandleSize(handle);
    const int32_t size = old + static_cast<int32_t>(bytes.size());
    mm::SetHandleSize(handle, size);
    if (mm::GetHandleSize(handle) != size)
        Failure(-108, 0);
    if (!bytes.empty())
        std::memcpy(*handle + old, bytes.data(), bytes.size());
}

// Gives the rectangle of one text line, counted from 0, inside a row. With a row 300 wide, left 20
// and right 10, the line starts 20 further in and is 270 wide; insets wider than the row give
// width 0 rather than a negative one.
CGRect Zeile(const CGRect& rect, int16_t line, float left, float right)
{
    CGRect r = rect;
    r.origin.x += left;
    r.size.width = std::max<float>(0, r.size.width - left - right);
    // A text line of the row font with 3 points of spacing.
    r.origin.y += static_cast<float>(line * kFinanzStatusZeilenHoehe);
    r.size.height = kFinanzStatusZeilenHoehe;
    return r;
}

// DEM first, EUR second, every other code after them by its value.
int64_t WaehrungRang(WaehrungCode code)
{
    if (code == kWaehrungDEM)
        return 0;
    if (code == kWaehrungEUR)
        return 1;
    // The sum is formed in 64 bits, so a code near the 32-bit limit does not wrap round and sort
    // ahead of DEM and EUR.
    return 2 + static_cast<int64_t>(code);
}

// The rows set their own heights; the printout has the standard header and
// footer.
void ListViewEinrichten(TItemListView* view)
{
    NewStdHeaderFooterPrintHandler(nullptr, view, view->fTextStyle, 50, 0, 50, 20, kFinanzStatusDruckTexte);
}

// For lists that own their rows: the rows go first, then the list. A null list is accepted, which
// lets callers free a list they have already handed on.
void FreeRows(TList* list)
{
    if (list == nullptr)
        return;
    for (int32_t i = list->GetSize(); i >= 1; --i)
        static_cast<TMAObject*>(list->At(i))->Free();
    list->Free();
}

} // namespace

// --- status rows

void TFinanzStatusItem::InitFinanzStatusItem(const HBCISaldoRecord& record, bool online)
{
    InitItem(false, 0);
    fRecord = record;
    fOnline = online;
    // The lookup may be unset or find nothing; the row then lives on the record's own texts. An
    // account that is found belongs to the row, and Free releases it, so the service must hand
    // over a reference.
    fKonto = FinanzDiensteRef().findKonto ? FinanzDiensteRef().findKonto(record.konto) : nullptr;
    // Needs fRecord in place, as Zeilen counts the currencies in it. A row with two optional parts
    // has four lines, plus 3 points of spacing.
    fRowHeight = static_cast<int16_t>(Zeilen() * kFinanzStatusZeilenHoehe + 3);
}

void TFinanzStatusItem::Free()
{
    if (fKonto != nullptr)
        ReleaseEntity(fKonto);
    fKonto = nullptr;
    TItem::Free();
}

TEigenkonto* TFinanzStatusItem::GetKonto() { return fKonto; }

// Prefers the bank code of the account found, then the recorded one, then the BIC, and cuts the
// result to 11 characters. Compare sorts by this same text.
std::string TFinanzStatusItem::GetBankText()
{
    std::string text = fKonto != nullptr ? BLZToStr(fKonto->GetBLZ()) : Kurz(fRecord.konto.bankleitzahl);
    if (text.empty())
        text = Kurz(fRecord.konto.bic);
    return text.substr(0, 11);
}

// The IBAN stands in only when there is neither an account nor a recorded number, and it is
// returned as it is, whatever normalise and pad say.
std::string TFinanzStatusItem::GetKontoText(bool normalise, bool pad)
{
    const std::string recorded = Kurz(fRecord.konto.kontonummer);
    if (fKonto == nullptr && recorded.empty())
        return Kurz(fRecord.konto.iban);
    std::string text = fKonto != nullptr ? fKonto->GetKontonummer(1) : recorded;
    return normalise ? NormalizeKontonummer(text, pad) : text;
}

// Two lines are fixed, the heading and the booked balance; each optional part adds one if its
// currency is filled in. The test has to match the one in Teile, or DrawCell would draw more lines
// than the row is high.
int16_t TFinanzStatusItem::Zeilen()
{
    int16_t n = 2;
    for (const unsigned char* currency : {fRecord.vorgemerktWaehrung, fRecord.kreditlinieWaehrung,
                                          fRecord.verfuegbarWaehrung, fRecord.genutztWaehrung})
        if (currency[0] != 0)
            ++n;
    return n;
}

// Product name, bank and account number, with the sub-account in brackets if the record has one.
std::string TFinanzStatusItem::ZeileEins()
{
    std::string text = Kurz(fRecord.produktName) + " " + GetBankText() + " " + GetKontoText(false, false);
    if (const std::string sub = Kurz(fRecord.konto.unterkontomerkmal); !sub.empty())
        text += " (" + sub + ")";
    return text;
}

// Item 1 or 2 for the booked balance; 3 to 6 for the optional parts.
std::string TFinanzStatusItem::Beschriftung(int16_t item)
{
    std::string text = res::GetIndString(kFinanzStatusTexte, item);
    // A date of 0 means no date and leaves the placeholder empty. For times the mark is a negative
    // value, because 0 is a real time, midnight.
    const auto datum = [](DMYLong date) { return date != 0 ? DateToString(date) : std::string(); };
    const auto zeit = [](TimeLong time) { return time >= 0 ? TimeToString(time) : std::string(); };
    // In the texts ^0 stands for the date, ^1 for the time and ^2 for an amount with its currency.
    // The booked balance in cases 1 and 2 gets no amount here, since the callers put it in a
    // column of its own.
    switch (item) {
    case 1:
    case 2:
        ReplaceSubstring(text, "^0", datum(fRecord.gebuchtDatum));
        ReplaceSubstring(text, "^1", zeit(fRecord.gebuchtZeit));
        break;
    case 3:
        ReplaceSubstring(text, "^0", datum(fRecord.vorgemerktDatum));
        ReplaceSubstring(text, "^1", zeit(fRecord.vorgemerktZeit));
        ReplaceSubstring(text, "^2", Schlicht(fRecord.vorgemerktSaldo) + " " + Kurz(fRecord.vorgemerktWaehrung));
        break;
    case 4:
        ReplaceSubstring(text, "^2", Betrag(fRecord.kreditlinie) + " " + Kurz(fRecord.kreditlinieWaehrung));
        break;
    case 5:
        ReplaceSubstring(text, "^2", Schlicht(fRecord.verfuegbar) + " " + Kurz(fRecord.verfuegbarWaehrung));
        break;
    case 6:
        ReplaceSubstring(text, "^2", Schlicht(fRecord.genutzt) + " " + Kurz(fRecord.genutztWaehrung));
        break;
    default: break;
    }
    return text;
}

namespace {

// The optional parts that are present, as their label items.
std::vector<int16_t> Teile(TFinanzStatusItem& row)
{
    // A part counts as present when its currency is filled in, even if its amount is 0, so a
    // reported zero still shows.
    std::vector<int16_t> items;
    const HBCISaldoRecord& r = row.fRecord;
    if (r.vorgemerktWaehrung[0] != 0)
        items.push_back(3);
    if (r.kreditlinieWaehrung[0] != 0)
        items.push_back(4);
    if (r.verfuegbarWaehrung[0] != 0)
        items.push_back(5);
    if (r.genutztWaehrung[0] != 0)
        items.push_back(6);
    return items;
}

} // namespace

// Appends the row as tab-separated lines ending in a carriage return. The heading starts in the
// first column; below it the label is in the second, the currency in the third and the amount in
// the fourth, where the subtotals put theirs too.
void TFinanzStatusItem::GetSortText(mm::Handle text)
{
    std::string t = ZeileEins() + "\t\t\r";
    t += "\t" + Beschriftung(fOnline ? 1 : 2) + "\t" + Kurz(fRecord.gebuchtWaehrung) + "\t" +
         Schlicht(fRecord.gebuchtSaldo) + "\r";
    for (const int16_t item : Teile(*this))
        t += "\t" + Beschriftung(item) + "\r";
    Anhaengen(text, t);
}

void TFinanzStatusItem::DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t)
{
    DrawText(context, Zeile(rect, 0, 0, 0), style, 0, ZeileEins());
    DrawText(context, Zeile(rect, 1, kEinzug, 0), style, 0, Beschriftung(fOnline ? 1 : 2));
    DrawText(context, Zeile(rect, 1, 0, kRechterRand), style, -1,
             Kurz(fRecord.gebuchtWaehrung) + " " + Betrag(fRecord.gebuchtSaldo));
    int16_t line = 2;
    for (const int16_t item : Teile(*this))
        DrawText(context, Zeile(rect, line++, kEinzug, 0), style, 0, Beschriftung(item));
}

// --- subtotals and the total

void TFinanzStatusSaldoItem::InitFinanzStatusSaldoItem(WaehrungCode currency)
{
    InitItem(false, 0);
    fWaehrung = currency;
    fSumme = 0;
    fEuroSumme = 0;
    const FinanzStatusDienste& d = FinanzDiensteRef();
    // Settled before the row height, which depends on it. Without the service a currency counts as
    // not convertible.
    fUmrechenbar = d.waehrungBekannt && d.waehrungBekannt(currency);
    fRowHeight = static_cast<int16_t>((fUmrechenbar ? 2 : 1) * kFinanzStatusZeilenHoehe + 3);
}

// The sum in the own currency takes in every row, the euro sum only convertible ones. Conversion
// works in cents both ways: 50.00 units go in as 5000, and the result is divided by 100. A
// currency that cannot be converted leaves fEuroSumme at 0 and so adds nothing to the grand total.
void TFinanzStatusSaldoItem::AddItemBalance(TFinanzStatusItem* row)
{
    const double booked = row->fRecord.gebuchtSaldo;
    fSumme += booked;
    if (fUmrechenbar)
        fEuroSumme += FinanzDiensteRef().inEuro(fWaehrung, booked * 100) / 100;
}

std::string TFinanzStatusSaldoItem::GetLabel()
{
    std::string text = res::GetIndString(kFinanzStatusTexte, 7);
    ReplaceSubstring(text, "^0", WaehrungCodeToText(fWaehrung));
    return text;
}

namespace {

// A euro line under a sum already in EUR would only repeat it.
bool ZweiteZeile(TFinanzStatusSaldoItem& row) { return row.fUmrechenbar && row.fWaehrung != kWaehrungEUR; }

} // namespace

void TFinanzStatusSaldoItem::GetSortText(mm::Handle text)
{
    // The currency and the sum stand in the columns of a row's currency and
    // amount, as the euro line below them does.
    std::string t = GetLabel() + "\t\t" + WaehrungCodeToText(fWaehrung) + "\t" + Schlicht(fSumme) + "\r";
    if (ZweiteZeile(*this))
        t += "\t\tEUR\t" + Schlicht(fEuroSumme) + "\r";
    Anhaengen(text, t);
}

void TFinanzStatusSaldoItem::DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t)
{
    DrawText(context, Zeile(rect, 0, 0, 0), style, 0, GetLabel());
    DrawText(context, Zeile(rect, 0, 0, kRechterRand), style, -1,
             WaehrungCodeToText(fWaehrung) + " " + Betrag(fSumme));
    if (ZweiteZeile(*this))
        DrawText(context, Zeile(rect, 1, 0, kRechterRand), style, -1, "EUR " + Betrag(fEuroSumme));
}

void TFinanzStatusEndSaldoItem::InitFinanzStatusEndSaldoItem(WaehrungCode currency)
{
    InitFinanzStatusSaldoItem(currency);
}

// The grand total takes its text as it stands, with no currency put in.
std::string TFinanzStatusEndSaldoItem::GetLabel() { return res::GetIndString(kFinanzStatusTexte, 8); }

// --- list and view

int16_t TFinanzStatusSaldoItemList::Compare(TMAObject* a, TMAObject* b)
{
    // Sorts by currency rank, then bank, then account number. Currency has to come first and has
    // to be read from kontoWaehrung: AddTotals opens a new subtotal whenever that field changes
    // from one row to the next, so a scattered currency would get several subtotals. Both
    // arguments must be status rows, as the casts are unchecked.
    auto* x = static_cast<TFinanzStatusItem*>(a);
    auto* y = static_cast<TFinanzStatusItem*>(b);
    const int64_t rx = WaehrungRang(TextToWaehrungCode(Kurz(x->fRecord.kontoWaehrung)));
    const int64_t ry = WaehrungRang(TextToWaehrungCode(Kurz(y->fRecord.kontoWaehrung)));
    if (rx != ry)
        return rx < ry ? -1 : 1;
    const std::string bx = x->GetBankText(), by = y->GetBankText();
    if (bx != by) {
        const int c = CompareStr255(bx, by);
        // Texts that differ in bytes may still compare as equal; the account number then decides.
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    const int c = CompareStr255(x->GetKontoText(false, false), y->GetKontoText(false, false));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The list is taken off the view before its rows are freed, so the inherited Free no longer finds
// it.
void TFinanzStatusItemListView::Free()
{
    TItemList* list = fItemList;
    fItemList = nullptr;
    FreeRows(list);
    TItemListView::Free();
}

// --- services

OnlineBerichtKernel StandardOnlineBerichtKernel()
{
    OnlineBerichtKernel k;
    k.kernelReset = [](bool closeMedia) { return HBCIKernelReset(closeMedia); };
    k.kernelExecute = [](int16_t mode) { return HBCIKernelExecute(mode); };
    k.mapError = [](int32_t code) { return HBCIKernelMapError(code); };
    k.jobCreate = [](int32_t version, const unsigned char* address) { return HBCIJobCreate(version, address); };
    k.jobAddUser = [](CHBCIJob* job, int32_t country, const unsigned char* bankCode, const unsigned char* userID,
                      const unsigned char* kundenID, int16_t procedure, bool signer) {
        return HBCIJobAddUser(job, country, bankCode, userID, kundenID, procedure, signer);
    };
    k.jobQueue = [](CHBCIJob* job) { return HBCIJobQueue(job); };
    // The statement-retrieval document's opening and execution mode are
    // the retrieval's: the program's start puts them in.
    k.jobErlaubt = [](TEigenkonto* account, const char* segment) {
        bool flag = false;
        return account->IsJobErlaubt(segment, flag);
    };
    // A context that is not such a grid view gives null, which CollectAccounts turns into an empty
    // list.
    k.selectedKonten = [](TEvtHandler* context) -> TList* {
        auto* view = dynamic_cast<TEntityTextGridView*>(context);
        return view != nullptr ? view->GetSelectedEntities() : nullptr;
    };
    return k;
}

// Creates a job for the account's bank access and enters its user; the caller adds the query and
// queues it. The Pascal strings are temporaries that end with each call's statement, so their
// pointers are good only during the call.
CHBCIJob* NewOnlineBerichtJob(const OnlineBerichtKernel& kernel, TEigenkonto* account)
{
    CHBCIJob* job = kernel.jobCreate(account->GetHBCIVersion(), CStr255_AC(account->GetZugangAdresse()).Pascal());
    if (job == nullptr)
        Failure(kFinanzKeinJob, 0);
    FailHBCIError(kernel.jobAddUser(job, kFinanzLand, CStr255_AC(BLZToStr(account->GetZugangBLZ())).Pascal(),
                                    CStr255_AC(account->GetBenutzerkennung()).Pascal(),
                                    CStr255_AC(account->GetKundenID()).Pascal(), account->GetVerfahren(), true));
    return job;
}

// Releases the kernel context before the reference, while the account is still sure to exist. The
// caller's pointer is set to null, so a second call does nothing.
void ReleaseOnlineKontoList(TList*& list)
{
    if (list == nullptr)
        return;
    for (int32_t i = 1; i <= list->GetSize(); ++i) {
        auto* account = static_cast<TEntity*>(list->At(i));
        ReleaseKernelContext(account);
        ReleaseEntity(account);
    }
    list->Free();
    list = nullptr;
}

FinanzStatusDienste StandardFinanzStatusDienste()
{
    FinanzStatusDienste d;
    d.kernel = StandardOnlineBerichtKernel();
    d.addSaldoAbfrage = [](CHBCIJob* job, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                           const unsigned char* bankCode, const unsigned char* subAccount, bool allAccounts) {
        static const unsigned char kKeine[1] = {0};
        return HBCIAddSaldoAbfrage(job, KernelRefCon(refCon), accountNumber, country, bankCode, subAccount, kKeine,
                                   allAccounts ? 1 : 0);
    };
    d.findJobByRefCon = [](int32_t refCon) { return HBCIKernelFindJobByRefCon(refCon); };
    d.getSaldoAntwort = [](CHBCIJob* job, int32_t refCon, int32_t index, HBCISaldoRecord& record) {
        return HBCIGetSaldoAntwort(job, KernelRefCon(refCon), index, &record);
    };
    d.gespeicherterSaldo = [](TEigenkonto* account, double& cents, DMYLong& date, WaehrungCode& currency) {
        // Whether a balance was found is not passed on. The outputs are set beforehand so that
        // they hold defined values in either case.
        bool found = false;
        cents = 0;
        date = 0;
        currency = account->GetKontowaehrung();
        GetLetzterKontostand(account, date, found, Today(), currency, cents);
    };
    d.findKonto = [](const HBCISepaKontoverbindungRecord& konto) -> TEigenkonto* {
        Kontoverbindung k;
        // The capacities are given by hand here, but the same length cap applies.
        k.kontonummer = Kurz(konto.kontonummer, sizeof konto.kontonummer);
        k.laenderkennzeichen = konto.laenderkennzeichen;
        k.bankleitzahl = Kurz(konto.bankleitzahl, sizeof konto.bankleitzahl);
        k.unterkontomerkmal = Kurz(konto.unterkontomerkmal, sizeof konto.unterkontomerkmal);
        k.iban = Kurz(konto.iban, sizeof konto.iban);
        k.bic = Kurz(konto.bic, sizeof konto.bic);
        return FindEigenkontoByKontoverbindung(k);
    };
    // Without the currency file just EUR and DEM count as known. With it the entry is fetched
    // merely to see whether it exists, so its reference is given back at once.
    d.waehrungBekannt = [](WaehrungCode currency) {
        if (gWaehrungKartei == nullptr)
            return currency == kWaehrungEUR || currency == kWaehrungDEM;
        TWaehrung* found = gWaehrungKartei->FindByCode(currency);
        if (found != nullptr)
            ReleaseEntity(found);
        return found != nullptr;
    };
    d.inEuro = [](WaehrungCode currency, double cents) {
        return gWaehrungKartei != nullptr ? gWaehrungKartei->ConvertByCode(currency, kWaehrungEUR, true, cents)
                                          : 0.0;
    };
    // Takes over the rows, even when it fails. Until the view has them they are freed here by
    // hand.
    d.openWindow = [](TItemList* rows, const std::string& title) {
        TWindow* window = NewWindowFromViewResource(kFinanzStatusWindow, nullptr);
        if (window == nullptr) {
            FreeRows(rows);
            Failure(-108, 0);
        }
        auto* view = dynamic_cast<TItemListView*>(window->FindSubView(res::MakeResType("ITEM")));
        if (view == nullptr) {
            FreeRows(rows);
            window->Free();
            Failure(-108, 0);
        }
        // From here on the view holds the rows. A later failure therefore closes the window
        // instead of calling FreeRows, which would free them a second time.
        view->SetItemList(rows, false);
        try {
            ListViewEinrichten(view);
            window->SetTitle(title);
            window->Open();
        } catch (...) {
            window->Close();
            throw;
        }
    };
    d.today = [] { return static_cast<DMYLong>(Today()); };
    return d;
}

// Returns the former services so that a caller can put them back later. The object itself stays
// the same, so references from GetFinanzStatusDienste see the new set.
FinanzStatusDienste SetFinanzStatusDienste(FinanzStatusDienste dienste)
{
    FinanzStatusDienste previous = std::move(FinanzDiensteRef());
    FinanzDiensteRef() = std::move(dienste);
    return previous;
}

const FinanzStatusDienste& GetFinanzStatusDienste() { return FinanzDiensteRef(); }

// --- the command

void TFinanzStatusCommand::InitFinanzStatusCommand(int16_t command, TEvtHandler* context)
{
    InitNoChangesCommand(command, context, nullptr, nullptr);
    // Two lists are needed: fStatusList keeps the answers sorted, while fDisplayList keeps the
    // order in which AddTotals appends rows and sums.
    fDisplayList = static_cast<TItemList*>(NewObjectOfClass(&TFinanzStatusAnzeigeList::ClassRef()));
    FailNil(fDisplayList);
    fDisplayList->InitItemList(false);
    fStatusList = static_cast<TFinanzStatusSaldoItemList*>(NewObjectOfClass(&TFinanzStatusSaldoItemList::ClassRef()));
    FailNil(fStatusList);
    fStatusList->InitItemList(false);
}

// After a successful DoIt the display list is null, as the window has it, and the status list is
// empty. After a failure both may still hold rows, and each row must then be in only one of them.
void TFinanzStatusCommand::Free()
{
    FreeRows(fStatusList);
    fStatusList = nullptr;
    FreeRows(fDisplayList);
    fDisplayList = nullptr;
    ReleaseOnlineKontoList(fKontoList);
    TNoChangesCommand::Free();
}

void TFinanzStatusCommand::CollectAccounts()
{
    // The selection is fetched once and kept until Free. An empty list replaces a missing one, so
    // later loops need no null test.
    if (fKontoList == nullptr)
        fKontoList = FinanzDiensteRef().kernel.selectedKonten(fContext);
    if (fKontoList == nullptr) {
        fKontoList = NewList();
        FailNil(fKontoList);
    }
}

// The account's kernel context goes in as the reference number by which ReadBalanceAnswers later
// finds this job again. The query asks for all accounts of the access, so one job can bring
// several balances.
void TFinanzStatusCommand::AddBalanceJob(TEigenkonto* account)
{
    const FinanzStatusDienste& d = FinanzDiensteRef();
    CHBCIJob* job = NewOnlineBerichtJob(d.kernel, account);
    FailHBCIError(d.addSaldoAbfrage(job, KontoToKernelContext(account), CStr255_AC(account->GetKontonummer(1001)).Pascal(),
                                    kFinanzLand, CStr255_AC(BLZToStr(account->GetBLZ())).Pascal(),
                                    CStr255_AC(account->GetUnterkontomerkmal()).Pascal(), true));
    FailHBCIError(d.kernel.jobQueue(job));
}

void TFinanzStatusCommand::AddJobs(TList* accesses)
{
    for (int32_t i = 1; i <= accesses->GetSize(); ++i)
        AddBalanceJob(static_cast<TEigenkonto*>(accesses->At(i)));
}

void TFinanzStatusCommand::ReadBalanceAnswers(TEigenkonto* account)
{
    const FinanzStatusDienste& d = FinanzDiensteRef();
    const int32_t refCon = KontoToKernelContext(account);
    CHBCIJob* job = d.findJobByRefCon(refCon);
    // An access without a job adds no rows; AddLocalBalances then covers its selected accounts.
    if (job == nullptr)
        return;
    // Answers are numbered from 1, and their count is not known beforehand: the first index that
    // gives an error ends the loop. The record is cleared on each pass, so no field carries over
    // from the answer before.
    for (int32_t n = 1;; ++n) {
        HBCISaldoRecord record{};
        if (d.kernel.mapError(d.getSaldoAntwort(job, refCon, n, record)) != 0)
            break;
        auto* row = static_cast<TFinanzStatusItem*>(NewObjectOfClass(&TFinanzStatusItem::ClassRef()));
        FailNil(row);
        row->InitFinanzStatusItem(record, true);
        fStatusList->Insert(row);
    }
}

void TFinanzStatusCommand::ReadAnswers(TList* accesses)
{
    for (int32_t i = 1; i <= accesses->GetSize(); ++i)
        ReadBalanceAnswers(static_cast<TEigenkonto*>(accesses->At(i)));
}

// Adds a row from the stored balance for each selected account that no row stands for yet.
// Accounts are matched by object identity, not by number, so a lookup that yields another object
// for the same account would not count as a match.
void TFinanzStatusCommand::AddLocalBalances()
{
    const FinanzStatusDienste& d = FinanzDiensteRef();
    for (int32_t i = 1; i <= fKontoList->GetSize(); ++i) {
        auto* account = static_cast<TEigenkonto*>(fKontoList->At(i));
        bool reported = false;
        for (int32_t j = 1; j <= fStatusList->GetSize() && !reported; ++j)
            reported = static_cast<TFinanzStatusItem*>(fStatusList->At(j))->fKonto == account;
        if (reported)
            continue;
        HBCISaldoRecord r{};
        SetzeKurz(r.konto.kontonummer, account->GetKontonummer(1));
        r.konto.laenderkennzeichen = account->GetLaenderkennzeichen();
        SetzeKurz(r.konto.bankleitzahl, BLZToDisplayStr(account->GetBLZ()));
        SetzeKurz(r.konto.iban, account->fIBAN);
        SetzeKurz(r.konto.bic, account->fBIC);
        SetzeKurz(r.produktName, account->GetBezeichnung());
        SetzeKurz(r.kontoWaehrung, WaehrungCodeToText(account->GetKontowaehrung()));
        double cents = 0;
        DMYLong date = 0;
        WaehrungCode currency = account->GetKontowaehrung();
        d.gespeicherterSaldo(account, cents, date, currency);
        SetzeKurz(r.gebuchtWaehrung, WaehrungCodeToText(currency));
        // The service gives cents, the record holds units: 12345 becomes 123.45.
        r.gebuchtSaldo = cents / 100;
        r.gebuchtDatum = date;
        // The cleared record would have times of 0, which would be shown as midnight; -1 marks
        // them as absent.
        r.gebuchtZeit = -1;
        r.vorgemerktZeit = -1;
        r.buchungsZeit = -1;
        auto* row = static_cast<TFinanzStatusItem*>(NewObjectOfClass(&TFinanzStatusItem::ClassRef()));
        FailNil(row);
        row->InitFinanzStatusItem(r, false);
        // The row stands for this account even when the lookup by its
        // connection finds no own account (or another one).
        if (row->fKonto != account) {
            if (row->fKonto != nullptr)
                ReleaseEntity(row->fKonto);
            // The row's Free releases its account, so the row needs a reference of its own besides
            // the one in fKontoList.
            account->Retain();
            row->fKonto = account;
        }
        fStatusList->Insert(row);
    }
}

void TFinanzStatusCommand::AddTotals()
{
    // Without rows there is no currency to start from, and no total is shown either.
    if (fStatusList->GetSize() == 0)
        return;
    const auto neu = [](auto* item) {
        FailNil(item);
        return item;
    };
    auto* first = static_cast<TFinanzStatusItem*>(fStatusList->At(1));
    auto* subtotal = neu(static_cast<TFinanzStatusSaldoItem*>(NewObjectOfClass(&TFinanzStatusSaldoItem::ClassRef())));
    // The first row's currency opens the first group, so the loop does not begin by closing an
    // empty one.
    subtotal->InitFinanzStatusSaldoItem(TextToWaehrungCode(Kurz(first->fRecord.kontoWaehrung)));
    auto* total = static_cast<TFinanzStatusEndSaldoItem*>(NewObjectOfClass(&TFinanzStatusEndSaldoItem::ClassRef()));
    if (total == nullptr) {
        subtotal->Free();
        Failure(-108, 0);
    }
    total->InitFinanzStatusEndSaldoItem(kWaehrungEUR);
    try {
        for (int32_t i = 1; i <= fStatusList->GetSize(); ++i) {
            auto* row = static_cast<TFinanzStatusItem*>(fStatusList->At(i));
            const WaehrungCode currency = TextToWaehrungCode(Kurz(row->fRecord.kontoWaehrung));
            // A change of currency closes the group. Rows in DEM, DEM and EUR give two DEM rows,
            // the DEM subtotal, the EUR row, the EUR subtotal and then the total.
            if (currency != subtotal->fWaehrung) {
                fDisplayList->InsertLast(subtotal);
                total->fSumme += subtotal->fEuroSumme;
                subtotal = neu(static_cast<TFinanzStatusSaldoItem*>(
                    NewObjectOfClass(&TFinanzStatusSaldoItem::ClassRef())));
                subtotal->InitFinanzStatusSaldoItem(currency);
            }
            subtotal->AddItemBalance(row);
            fDisplayList->InsertLast(row);
        }
    } catch (...) {
        // Rows already moved stay with the display list; the rest with the
        // status list, which the command frees.
        for (int32_t i = 1; i <= fDisplayList->GetSize(); ++i)
            if (auto* row = dynamic_cast<TFinanzStatusItem*>(static_cast<TMAObject*>(fDisplayList->At(i))))
                fStatusList->Delete(row);
        total->Free();
        throw;
    }
    // The rows now belong to the display list. Their entries are removed here without freeing
    // them, or the command's Free would reach them through both lists.
    fStatusList->DeleteAll();
    // The loop closes a group only when the next one begins, so the last group is added here.
    total->fSumme += subtotal->fEuroSumme;
    total->fEuroSumme = total->fSumme;
    fDisplayList->InsertLast(subtotal);
    fDisplayList->InsertLast(total);
}

void TFinanzStatusCommand::SetupListView(TItemListView* view) { ListViewEinrichten(view); }

void TFinanzStatusCommand::DoIt()
{
    if (gHBCIOperationRunning)
        Failure(kFinanzBusy, 0);
    const FinanzStatusDienste& d = FinanzDiensteRef();
    // Done before the flag is set and outside the try block: a failure here leaves the flag false
    // and later operations possible.
    FailHBCIError(d.kernel.kernelReset(false));
    gHBCIOperationRunning = true;
    TList* accesses = nullptr;
    try {
        CollectAccounts();
        accesses = NewList();
        FailNil(accesses);
        // One query per bank access: bank code, user and customer.
        for (int32_t i = 1; i <= fKontoList->GetSize(); ++i) {
            auto* account = static_cast<TEigenkonto*>(fKontoList->At(i));
            // An account not allowed to use the balance segment HKSAL causes no query, but still
            // gets its stored balance further down.
            if (!d.kernel.jobErlaubt(account, "HKSAL"))
                continue;
            bool known = false;
            // Three accounts that share bank code, user and customer lead to a single query, made
            // with the first of them. The list only borrows the accounts from fKontoList, so it is
            // freed later without releasing them.
            for (int32_t j = 1; j <= accesses->GetSize() && !known; ++j) {
                auto* other = static_cast<TEigenkonto*>(accesses->At(j));
                known = other->GetZugangBLZ() == account->GetZugangBLZ() &&
                        other->GetBenutzerkennung() == account->GetBenutzerkennung() &&
                        other->GetKundenID() == account->GetKundenID();
            }
            if (!known)
                accesses->InsertLast(account);
        }
        AddJobs(accesses);
        // With no access to ask, the kernel is not run and the report consists of stored balances.
        if (accesses->GetSize() > 0) {
            d.kernel.openAbrufDocument();
            FailHBCIError(d.kernel.kernelExecute(d.kernel.executionMode()));
        }
        // Comes before the reset, because the answers are looked up in the kernel's jobs. The code
        // of that reset is mapped but not raised, so a failed close does not cost the balances
        // already read.
        ReadAnswers(accesses);
        d.kernel.mapError(d.kernel.kernelReset(true));
        accesses->Free();
        accesses = nullptr;
        AddLocalBalances();
        AddTotals();
        std::string title = res::GetIndString(kFinanzStatusTexte, kFinanzTitelItem) + " " + DateToString(d.today());
        TItemList* rows = fDisplayList;
        // Cleared before the call, since openWindow takes over the rows even if it fails;
        // otherwise Free would release them again.
        fDisplayList = nullptr;
        d.openWindow(rows, title);
    } catch (...) {
        if (accesses != nullptr)
            accesses->Free();
        // Resets the kernel after any failure inside the block, also when the reset above has
        // already run, and clears the flag before passing the failure on. A flag left true would
        // block later online operations.
        d.kernel.mapError(d.kernel.kernelReset(true));
        gHBCIOperationRunning = false;
        throw;
    }
    gHBCIOperationRunning = false;
}

// The caller gets a fully set up command or a failure; a half-made one is freed here.
TFinanzStatusCommand* NewFinanzStatusCommand(int16_t command, TEvtHandler* context)
{
    auto* result = static_cast<TFinanzStatusCommand*>(NewObjectOfClass(&TFinanzStatusCommand::ClassRef()));
    FailNil(result);
    try {
        result->InitFinanzStatusCommand(command, context);
    } catch (...) {
        result->Free();
        throw;
    }
    return result;
}

// Joins the tab-separated lines of the rows in list order, sums included. A null or empty list
// gives an empty string.
std::string FinanzStatusText(TItemList* rows)
{
    mm::Handle text = mm::NewHandle(0);
    FailNil(text);
    for (int32_t i = 1; rows != nullptr && i <= rows->GetSize(); ++i)
        rows->ItemAt(i)->GetSortText(text);
    std::string result(*text, static_cast<size_t>(mm::GetHandleSize(text)));
    mm::DisposeHandle(text);
    return result;
}

// The list view is registered by name; the other classes here are created in code through their
// ClassRef.
void InitUFinanzStatus() { RegisterClassName(TFinanzStatusItemListView::ClassRef()); }
