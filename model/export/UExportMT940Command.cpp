/*
 * Turns the booked entries of an account book into a tree of kernel statement objects and has the
 * kernel write that tree as a file. InitExportMT940Command makes the root object, DoIt runs
 * RunExport under the progress window, and ExportEntry hangs balances and bookings under the root,
 * one visited entry at a time. The opening balance comes from the first booked entry and the
 * closing one from the last, which stays retained in fLastEntry until the run ends. Amounts are
 * read in cents and handed to the kernel in thousandths, hence the factors of 10.
 */
#include "UExportMT940Command.h"

#include <exception>
#include <utility>

#include "resources/ResourceManager.h"
#include "UApplication.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UExportKernel.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UKontobuchExport.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "USepaStichworte.h"
#include "UZentavoDialogItems.h"
#include "files/FileSpecs.h"

MA_DEFINE_CLASS(TExportMT940Command, TNoChangesCommand)

namespace {

constexpr int16_t kStatementTexts = 3221;
constexpr int16_t kStatementTextItem = 4;
constexpr std::size_t kTagLength = 35;
constexpr GOCode kM940 = GOCodeOf("m940");
constexpr GOCode kValu = GOCodeOf("valu");

// Held in a function-local static, so it is constructed on first use, whichever of setter or
// export comes first.
MT940OutputHandlerSwap& OutputHandlerSwap()
{
    static MT940OutputHandlerSwap swap;
    return swap;
}

// A tag id of the statement model as its class code: "BIC" is "BIC_".
GOCode TagCode(std::string id)
{
    // Padding or cutting to exactly four characters keeps the four index reads below in range,
    // even for an empty id.
    id.resize(4, '_');
    const char code[5] = {id[0], id[1], id[2], id[3], 0};
    return GOCodeOf(code);
}

// The information object as the keyword table of the purpose lines: it
// knows the SEPA labels and, once it recognised one, the tag's id.
class InformationKeywords : public SepaStichwortTabelle {
public:
    explicit InformationKeywords(GOHandle info) : fInfo(info) {}
    int16_t TagNummer(std::string_view name) override
    {
        // The name has to be set before the number is read, because the answer is computed from
        // the object's own state; AddBooking later reads the recognised id from the same object.
        GOSetString(fInfo, GOCodeOf("SENa"), name);
        return static_cast<int16_t>(GOGetLong(fInfo, GOCodeOf("NaIn")));
    }

private:
    GOHandle fInfo;
};

} // namespace

void SetMT940OutputHandlerSwap(MT940OutputHandlerSwap swap)
{
    OutputHandlerSwap() = std::move(swap);
}

void TExportMT940Command::InitExportMT940Command(int16_t command, ExportKontobuch* kontobuch, bool selectionOnly,
                                                 uint32_t, uint32_t, const files::FSSpec& file)
{
    // These fields are set before the try block because Free, called from the catch, decides by
    // them what there is to release.
    fProgress = nullptr;
    fSelectionOnly = selectionOnly;
    fSelectionContiguous = false;
    fWithBalances = false;
    fStarted = false;
    fLastEntry = nullptr;
    fStatement = 0;
    try {
        InitNoChangesCommand(command, nullptr, nullptr, nullptr);
        fKontobuch = kontobuch;
        if (fKontobuch == nullptr || fKontobuch->GetEigenkonto() == nullptr)
            Failure(kExportNoObject, 0);
        fWaehrung = fKontobuch->GetEigenkonto()->GetKontowaehrung();
        fFileSpec = file;
        if (fSelectionOnly) {
            if (!fKontobuch->HasListView())
                Failure(kExportNoObject, 0);
            fSelectionContiguous = fKontobuch->IsSelectionContiguous();
        }
        // Account balances fit only an unbroken run of entries. With an opening of 100.00 and
        // bookings of 10, 20 and 30 of which the middle one is unselected, the account ends at
        // 160.00 while the exported bookings add up to 40.00; such a selection therefore starts at
        // 0 and closes with its own sum.
        fWithBalances = !fSelectionOnly || fSelectionContiguous;
        GORegisterSWIFTFactories();
        fStatement = GONewObject(kM940, kM940, 0);
    } catch (...) {
        Free();
        throw;
    }
}

void TExportMT940Command::Free()
{
    // After a failed run RunWithExportProgress has already freed the window and cleared this
    // pointer, so it is not freed twice.
    if (fProgress != nullptr)
        fProgress->Free();
    fProgress = nullptr;
    if (fStatement != 0) {
        // The kernel may already be closed; the statement goes with it then.
        try {
            GODeleteObject(fStatement);
        } catch (...) {
        }
    }
    fStatement = 0;
    if (fLastEntry != nullptr)
        ReleaseEntity(fLastEntry);
    fLastEntry = nullptr;
    TNoChangesCommand::Free();
}

TIndicatorEvtHandler* TExportMT940Command::MakeProgressIndicator()
{
    return NewExportProgressIndicator();
}

void TExportMT940Command::GetProgressTitle(std::string& text)
{
    text = ExportProgressTitle();
}

void TExportMT940Command::DoIt()
{
    FailMemError();
    // The step count includes unbooked entries, matching ExportEntry, which steps before it
    // filters.
    const int32_t count = fSelectionOnly ? fKontobuch->CountSelectedRows() : fKontobuch->GetSize();
    std::string title;
    GetProgressTitle(title);
    RunWithExportProgress(
        fProgress, title, count, [this] { return MakeProgressIndicator(); }, [this] { RunExport(); });
}

void TExportMT940Command::RunExport()
{
    // Opening happens outside the try block: if it fails, no handler has been swapped and no run
    // begun, so there is nothing to put back.
    OpenExportKernel();
    std::function<void()> restoreHandler;
    if (const MT940OutputHandlerSwap& swap = OutputHandlerSwap())
        restoreHandler = swap(fProgress);
    std::exception_ptr failure;
    try {
        FailExportKernelResult(ExportKernelReset(false));
        const std::string path = files::FSSpecPath(fFileSpec);
        if (path.empty())
            Failure(-43, 0);
        // The path goes through GOSetText because GOSetString cuts at 255 bytes.
        GOSetText(fStatement, GOCodeOf("fipa"), path);
        TEigenkonto* account = fKontobuch->GetEigenkonto();
        GOSetString(fStatement, GOCodeOf("kred"), account->GetBankKennung(0));
        GOSetString(fStatement, GOCodeOf("kont"), account->GetKompaktKontonummer());
        GOSetString(fStatement, GOCodeOf("libr"), "\r");
        GOSetString(fStatement, GOCodeOf("ausg"), res::GetIndString(kStatementTexts, kStatementTextItem));
        // The first half of the progress counts the entries, the second the
        // kernel's callbacks while the file is written.
        fProgress->SetMaximum(fProgress->GetMaximum() * 2, false);
        double sum = 0.0;
        // A book ordered newest first is walked backwards, so entries arrive oldest first and the
        // first and last booked ones give the opening and closing balance.
        fKontobuch->EachEntry(fSelectionOnly, fKontobuch->IsNewestFirst(),
                              [this, &sum](TKontoeintrag& entry) { ExportEntry(&entry, sum); });
        // Without a booked entry there is no balance at all, yet the statement is still written
        // below.
        if (fLastEntry != nullptr) {
            const double closing = fWithBalances ? fLastEntry->GetKontostandBis() : sum;
            AddBalances(fWaehrung, false, true, closing * 10.0, fLastEntry->GetBuchungsdatum());
        }
        // Evaluating this field makes the statement write its file, so every balance and booking
        // must hang under it by now.
        GOEvaluateField(fStatement, GOCodeOf("writ"));
    } catch (...) {
        // The failure is kept rather than passed on at once, so that the handler is restored, the
        // kernel reset and the last entry released on either path.
        failure = std::current_exception();
    }
    if (restoreHandler)
        restoreHandler();
    const int32_t reset = ExportKernelReset(true);
    if (fLastEntry != nullptr)
        ReleaseEntity(fLastEntry);
    fLastEntry = nullptr;
    if (failure)
        std::rethrow_exception(failure);
    // A failed reset is reported only when the run itself succeeded; otherwise the earlier failure
    // takes precedence.
    FailExportKernelResult(reset);
}

void TExportMT940Command::ExportEntry(TKontoeintrag* entry, double& sum)
{
    // Stepping comes first so that skipped entries count too. A cancel leaves the walk as a
    // failure, which RunExport holds until it has cleaned up, and the file is not written.
    fProgress->StepForward(true);
    if (fProgress->IsCancelled())
        Failure(0, kExportCancelMessage);
    if (!entry->IsGebucht())
        return;
    // Done at the first booked entry rather than before the walk, because its prior balance and
    // booking date are needed.
    if (!fStarted) {
        const double opening = fWithBalances ? entry->GetKontostandVor() * 10.0 : 0.0;
        AddBalances(fWaehrung, true, false, opening, entry->GetBuchungsdatum());
        fStarted = true;
    }
    // The visit holds an entry only while it lasts, so the command retains the newest one for the
    // closing balance and lets go of its predecessor.
    if (fLastEntry != nullptr)
        ReleaseEntity(fLastEntry);
    fLastEntry = entry;
    entry->Retain();
    // A balance entry can become the last entry but is neither summed nor booked; without balances
    // it leaves no record.
    if (entry->GetKind() == kArtSaldo) {
        if (fWithBalances)
            AddBalanceEntry(entry);
        return;
    }
    // The sum matters for selections with gaps: bookings of 1000 and -250 cents give 750, written
    // as a closing balance of 7500 thousandths.
    sum += entry->GetBetragSigned(fWaehrung);
    AddBooking(entry);
}

void TExportMT940Command::AddBalances(WaehrungCode currency, bool first, bool last, double amount, DMYLong date)
{
    auto add = [&](const char (&code)[5]) {
        const GOHandle balance = GONewObject(GOCodeOf(code), kM940, fStatement);
        GOSetDate(balance, GOCodeOf("buch"), date);
        GOSetString(balance, GOCodeOf("waeh"), WaehrungCodeToText(currency));
        GOSetDouble(balance, GOCodeOf("betr"), amount);
    };
    // The closing record precedes the opening one. With only `first` set the result is 60F_, with
    // only `last` 62F_; with neither, the pair 62M_ and 60M_ carries the same amount, ending one
    // section and starting the next.
    if (last || !first)
        add(last ? "62F_" : "62M_");
    if (first || !last)
        add(first ? "60F_" : "60M_");
}

void TExportMT940Command::AddBalanceEntry(TKontoeintrag* entry)
{
    AddBalances(fWaehrung, false, false, entry->GetSaldo(fWaehrung) * 10.0, entry->GetBuchungsdatum());
}

void TExportMT940Command::AddBooking(TKontoeintrag* entry)
{
    const GOHandle booking = GONewObject(GOCodeOf("61__"), kM940, fStatement);
    GOSetDate(booking, GOCodeOf("wert"), entry->GetValutaDatum());
    GOSetDate(booking, GOCodeOf("buch"), entry->GetBuchungsdatum());
    GOSetDouble(booking, GOCodeOf("betr"), entry->GetBetragSigned(fWaehrung) * 10.0);
    GOSetString(booking, GOCodeOf("schl"), "MSC");
    const GOHandle info = GONewObject(GOCodeOf("86__"), kM940, fStatement);
    GOSetShort(info, GOCodeOf("86gv"), 835);

    // The counter party, unless the entry books against the exported
    // account itself.
    TKonto* counter = entry->GetFremdkonto();
    // An entry without a counter account still passes here, so a name or bank details stored in
    // the entry itself are exported.
    if (counter == nullptr || counter != static_cast<TKonto*>(fKontobuch->GetEigenkonto())) {
        GOSetString(info, GOCodeOf("name"), entry->GetFremdkontoName());
        GOSetString(info, GOCodeOf("kred"), entry->GetFremdBankcode(0));
        GOSetString(info, GOCodeOf("kont"), entry->GetFremdKontonummer(0));
    }

    // A cheque numbered 1 carries no real number.
    const int16_t kind = entry->GetKind();
    const double cheque = entry->GetScheckNummer();
    // Real cheques replace the defaults set above: 835 and MSC become 1 and CHK for an outgoing
    // cheque, 70 and CLR for an incoming one.
    if ((kind == kArtScheckAus || kind == kArtScheckEin) && cheque > 1) {
        GOSetShort(info, GOCodeOf("86gv"), kind == kArtScheckAus ? 1 : 70);
        GOSetString(booking, GOCodeOf("schl"), kind == kArtScheckAus ? "CHK" : "CLR");
        GOSetString(booking, GOCodeOf("refe"), NumberToStr13Digits(cheque));
    }

    const std::pair<const char*, std::string> tags[] = {
        {"EREF", entry->GetSepaReferenz()},    {"KREF", entry->GetKundenReferenz()},
        {"MREF", entry->GetMandatsreferenz()}, {"CRED", entry->GetGlaeubigerID()},
        {"BREF", entry->GetBankReferenz()},    {"RREF", entry->GetRueckgabeReferenz()},
        {"PURP", entry->GetPurposeCode()},
    };
    bool anyTag = false;
    // Empty values make no tag, and longer ones are cut to 35 bytes before the test and the later
    // comparison.
    for (const auto& [name, text] : tags) {
        const std::string value = ExportCut(text, kTagLength);
        if (value.empty())
            continue;
        const char code[5] = {name[0], name[1], name[2], name[3], 0};
        const GOHandle tag = GONewObject(GOCodeOf(code), kM940, 0);
        GOSetString(tag, kValu, value);
        GOSetObject(info, GOCodeOf(code), tag);
        anyTag = true;
    }

    const std::string purpose = ExportCut(entry->GetVerwendungszweck(0), kTextLength);
    // Without any tag the purpose text goes out in one piece and its lines are not searched for
    // labels.
    if (!anyTag) {
        GOSetString(info, GOCodeOf("vzwe"), purpose);
        return;
    }
    GOSetBool(info, GOCodeOf("86se"), true);
    // Lines «label: value» become tags of their own; one that repeats a tag
    // already set from the entry's fields is dropped.
    InformationKeywords keywords(info);
    std::string text;
    const int16_t lines = CountTextLines(kTextLength, purpose);
    for (int16_t i = 1; i <= lines; ++i) {
        int16_t tagNumber = 0;
        // This call also leaves the recognised label in the information object through `keywords`,
        // so InId must be read before the next line is looked up.
        const std::string line = entry->GetVerwendungszweckZeileMitTag(i, &keywords, tagNumber);
        bool untagged = tagNumber == 0;
        if (!untagged) {
            const GOCode code = TagCode(GOGetString(info, GOCodeOf("InId")));
            if (GOHasField(info, code)) {
                const GOHandle existing = GOGetObject(info, code);
                if (existing != 0 && GOGetString(existing, kValu) == line)
                    continue;
                // The tag is taken by a different value, so the line is not lost: it falls through
                // and joins the free text, label included.
                untagged = true;
            } else {
                // Made without parent like the tags above: the information
                // object drops its children when it writes itself.
                const GOHandle tag = GONewObject(code, kM940, 0);
                GOSetString(tag, kValu, line);
                GOSetObject(info, code, tag);
                continue;
            }
        }
        const std::string whole = GetTextLine(i, kTextLength, purpose);
        if (!text.empty())
            text += '\r';
        text += whole;
        // Cutting after each line keeps the text within the limit although separators are added.
        text = ExportCut(text, kTextLength);
    }
    GOSetString(info, GOCodeOf("vzwe"), text);
}
