/*
 * Runs the pages that set up a PIN/TAN access, change its procedure, PIN or TAN medium, and edit
 * the one or two TAN lists kept for it. The pages share one TKontoAssistentHandler: the chosen
 * procedure number is stored in its fVerfahren, and later pages read it to pick the next panel,
 * the limits and the kernel call. DoPanelAction does the work through assistkernel, while
 * GetTargetPanelID and RedirectPanelID steer the path. The list centre builds a list page around
 * an entry view, which loads the list when shown, checks it before leaving and stores it on
 * leaving. FailOSErr leaves by an exception, so the wiping of PIN and TAN buffers stands ahead of
 * it.
 */
#include "UZentavoAssistentPINTAN.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UApplication.h"
#include "UButtons.h"
#include "UCommand.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UFileUtilities.h"
#include "UFormatNumber.h"
#include "UHBCIOutputHandler.h"
#include "UItemList.h"
#include "UList.h"
#include "UKontoAssistentHandler.h"
#include "UZentavoAssistentPINTANAdmin.h"
#include "UZentavoAssistentPINTANChipcard.h"
#include "UNumbers.h"
#include "UStaticText.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

// A new class here needs two entries: this definition with its base class, and a RegisterClassName
// call in InitUZentavoAssistentPINTAN.
MA_DEFINE_CLASS(TPINTANMediumAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANDiskAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TTANSignaturAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TTANBankKeyAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChangePinTanVerfahrenAssistentPanel, TRadioButtonAssistentPanel)
MA_DEFINE_CLASS(TPINTANKontoBLZAssistentPanel, TKontoBLZAssistentPanel)
MA_DEFINE_CLASS(TPINTANKontoSynchAssistentPanel, TZentavoKontoSynchAssistentPanel)
MA_DEFINE_CLASS(TPINTANGeneratorSynchAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANGeneratorSynchOptionalAssistentPanel, TPINTANGeneratorSynchAssistentPanel)
MA_DEFINE_CLASS(TPINTANChangeBankPINPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANChangeBankPINOptionalPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANKontoUPDAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANChangeBezeichnungTANMediumAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANBlockAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANTANBlockView, TView)
MA_DEFINE_CLASS(TPINTANTANBlockVersion1View, TPINTANTANBlockView)
MA_DEFINE_CLASS(TPINTANTANBlockVersion2View, TPINTANTANBlockView)
MA_DEFINE_CLASS(TTANBlockTEView, TTEView)
MA_DEFINE_CLASS(TPINTANBlockCenterAssistentPanel, TItemListKontoAssistentPanel)

namespace {

using assistkernel::TANEntry;
using assistkernel::TANListHead;

// Serves two ends: the medium page returns it when no known radio is selected, and the
// synchronisation page compares its failure code with it to choose kSynchFailure.
constexpr int32_t kNoMediumChosen = -50;
constexpr int32_t kUserCancel = -128;
// Raised for a missing view and also for an unusable import path. When the list centre reads the
// lists, the same code ends the reading as kNoSuchList does.
constexpr int32_t kMissingView = -108;
constexpr int32_t kGeneratorOutOfStep = -32520;
constexpr int32_t kNoTwoStepProcedure = -32502;
constexpr int32_t kNoSuchList = -32511;
constexpr int32_t kUnpairedListFile = -32545;
constexpr int32_t kStageListFile = 30;
constexpr int32_t kStageSetUpDone = 80;
constexpr int16_t kImportCommand = 1011;
// The text of a TANEntry follows a length byte, so a TAN of 99 characters takes 100 bytes of the
// tan field.
constexpr size_t kMaxTANLength = 99;
constexpr size_t kMaxPathLength = 1024;

// These codes are compared as whole four-character values, so the trailing blanks in "NEW ", "BLZ
// " or "IP  " count and must match the identifiers of the views.
constexpr uint32_t kMediumCluster = ui::FourCC("onln");
constexpr uint32_t kChoiceRadios = ui::FourCC("clus");
constexpr uint32_t kWithSignature = ui::FourCC("rSGY");
constexpr uint32_t kRSACard = ui::FourCC("RSAC");
constexpr uint32_t kGeneratorButton = ui::FourCC("GENC");
constexpr uint32_t kNewFile = ui::FourCC("NEW ");
constexpr uint32_t kPIN1 = ui::FourCC("PIN1");
constexpr uint32_t kPIN2 = ui::FourCC("PIN2");
constexpr uint32_t kChangeBox = ui::FourCC("CHNG");
constexpr uint32_t kFetchMedia = ui::FourCC("CABF");
constexpr uint32_t kBankCodeField = ui::FourCC("BLZ ");
constexpr uint32_t kServerField = ui::FourCC("IP  ");
constexpr uint32_t kEntryView = ui::FourCC("vTAN");
constexpr uint32_t kEntryContainer = ui::FourCC("vIc2");
constexpr uint32_t kNotActivated = ui::FourCC("frei");
constexpr uint32_t kListNumberText = ui::FourCC("BLOC");
constexpr uint32_t kDateField = ui::FourCC("DATE");
constexpr uint32_t kTANs = ui::FourCC("TANS");
constexpr uint32_t kRowButton = ui::FourCC("bTAN");
constexpr uint32_t kRowLabel = ui::FourCC("sTAN");
constexpr uint32_t kRowTAN = ui::FourCC("TAN ");
constexpr uint32_t kRowUsed = ui::FourCC("vrbr");
constexpr uint32_t kRowCountField = ui::FourCC("TANZ");
constexpr uint32_t kFirstIndexField = ui::FourCC("TIND");
constexpr uint32_t kListRows = ui::FourCC("ITEM");
constexpr uint32_t kOldList = ui::FourCC("sOLD");
// The same code as kNewFile. The two do not meet, because one is looked up as a check box on the
// list-file page and the other arrives as a button of the list centre.
constexpr uint32_t kNewListButton = ui::FourCC("NEW ");
constexpr uint32_t kChangeListButton = ui::FourCC("CHAN");
constexpr uint32_t kDeleteListButton = ui::FourCC("DEL ");
constexpr uint32_t kImportListButton = ui::FourCC("IMP ");
constexpr uint32_t kDialogItem = ui::FourCC("DLOG");

// Called by Wipe after the bytes were overwritten and while the buffer still exists. An empty
// function switches it off.
WipedBufferObserver gWipedObserver;
// When set, it replaces the application's open dialog for the import of a list. It fills in the
// path, and its false result ends the import without a message.
TANListFileChooser gFileChooser;

void Wipe(void* bytes, size_t size)
{
    // Nothing to overwrite also means no call of the observer, so an observer sees only real
    // buffers with a size above 0.
    if (bytes == nullptr || size == 0)
        return;
    SecureWipe(bytes, size);
    if (gWipedObserver)
        gWipedObserver(bytes, size);
}

void WipeText(std::string& text)
{
    // A text of a PIN keeps its whole buffer, inline or not.
    Wipe(text.data(), text.capacity());
    // The order matters: clear only sets the length to 0 and leaves the characters in the buffer.
    // A six-character PIN in a string of capacity 15 has all 15 bytes overwritten first.
    text.clear();
}

void WipeBuffer(TANBuffer& buffer)
{
    // The size is taken from the vector, so the wipe has to come before clear; after it the size
    // would be 0 and nothing would be overwritten. Callers get back an empty buffer and must not
    // read entries from it.
    Wipe(buffer.data(), buffer.size() * sizeof(TANEntry));
    buffer.clear();
}

uint32_t SourceIdentifier(TMAObject* source)
{
    // A null source or one that is not a view gives 0, which the switch in the list centre's
    // DoEvent passes to its default branch.
    auto* view = dynamic_cast<TView*>(source);
    return view != nullptr ? view->fIdentifier : 0;
}

std::string CodeAsText(uint32_t code)
{
    // The highest byte becomes the first character, the same order in which TANRowID packs its
    // digits. The pages use the text as the name of a value in the handler, for instance the code
    // of "clus".
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
            static_cast<char>(code)};
}

bool BoxIsOn(TView* view, uint32_t id)
{
    // A page without the box reads as not ticked. On the list-file page that means the branch
    // which opens an existing file, not the one which creates a new one.
    auto* box = dynamic_cast<TCheckBox*>(view->FindSubView(id));
    return box != nullptr && box->IsChecked();
}

void SetChecked(TView* view, uint32_t id, bool on)
{
    if (auto* box = dynamic_cast<TCheckBox*>(view->FindSubView(id)))
        box->SetState(on, true);
}

uint32_t RadioOf(TView* view, uint32_t clusterID)
{
    // Without the cluster the result is 0, which MediumButtonVerfahren turns into -1 and the
    // signature page takes as "without signature".
    auto* cluster = dynamic_cast<TCluster*>(view->FindSubView(clusterID));
    return cluster != nullptr ? cluster->GetSelectedRadio() : 0;
}

bool BoolValue(TAssistentPanel* panel, std::string_view name)
{
    // True needs both a successful lookup and a stored true; a value that cannot be read and a
    // panel without a handler count as false.
    bool flag = false;
    if (TAssistentHandler* handler = panel->GetHandler(); handler != nullptr)
        return handler->GetBoolValue(name, flag) && flag;
    return false;
}

int32_t FailureCodeOf(TAssistentPanel* panel)
{
    // Stays 0 when there is no handler, and 0 matches none of the codes the synchronisation page
    // looks for, so its base class decides.
    int32_t error = 0;
    if (TAssistentHandler* handler = panel->GetHandler(); handler != nullptr)
        handler->GetNumValue(kAssistentErrorKey, error);
    return error;
}

int16_t VerfahrenOf(TAssistentPanel* panel)
{
    // Without a controller the result is 0, which is none of the procedure numbers used here. The
    // tables then take their default: no skipped page, and room for 200 TANs.
    TKontoAssistentHandler* konto = KontoOf(panel);
    return konto != nullptr ? konto->fVerfahren : 0;
}

assistkernel::PINTANZugang ZugangOf(TKontoAssistentHandler& konto)
{
    // Built from the controller at the moment of the call. A caller that changes fVerfahren must
    // therefore build it afterwards, or the kernel would work with the former procedure.
    assistkernel::PINTANZugang zugang;
    zugang.version = konto.fHBCIVersion;
    zugang.bankCode = konto.GetBLZText();
    zugang.userID = konto.GetBenutzerkennung();
    zugang.kundenID = konto.GetKundenID();
    zugang.procedure = konto.fVerfahren;
    zugang.address = konto.GetServerAddress();
    return zugang;
}

// The generator of the access can be synchronised (the two-step procedure
// is a chip-card TAN one and the bank offers it).
bool GeneratorCanSynchronize(TKontoAssistentHandler& konto)
{
    // A failed query counts as "cannot": the pages then go on without the generator step and
    // report no error.
    bool can = false;
    return assistkernel::CanSynchronizeGenerator(ZugangOf(konto), can) == 0 && can;
}

ui::WindowRef WindowRefOf(TView* view)
{
    // Both a null view and a view outside a window lead to a null reference, which AskAlert hands
    // on to ShowAlert.
    auto* window = dynamic_cast<TWindow*>(view != nullptr ? view->GetWindow() : nullptr);
    return window != nullptr ? window->fWindow : nullptr;
}

// The result is the number of the pressed item. Where 1 is required to go on, every other answer
// refuses; where only 2 is tested, 2 is the cancel and every other answer goes on.
int16_t AskAlert(TView* view, int16_t alert) { return ShowAlert(alert, WindowRefOf(view), nullptr, "", "", "", ""); }

std::string TANText(const TANEntry& entry)
{
    // The length byte is capped at 99, so an entry with a larger value in it cannot make the text
    // run further than the longest TAN.
    return std::string(reinterpret_cast<const char*>(entry.tan + 1), std::min<size_t>(entry.tan[0], kMaxTANLength));
}

void SetTANText(TANEntry& entry, std::string_view text)
{
    // Longer text is cut to 99 characters. "123456" is stored as the length byte 6 and six
    // characters, without a closing zero; the bytes behind them are left as they are, which is why
    // callers start from a fresh TANEntry.
    const size_t length = std::min(text.size(), kMaxTANLength);
    entry.tan[0] = static_cast<unsigned char>(length);
    std::memcpy(entry.tan + 1, text.data(), length);
}

bool SameEntries(const TANEntry* a, const TANEntry* b, int32_t count)
{
    // Both arrays must hold count entries; SaveList ensures this by comparing the counts first in
    // the same && chain. The used flags are compared as true or false, since version 2 writes 1
    // for whatever value was loaded.
    for (int32_t i = 0; i < count; ++i)
        if (TANText(a[i]) != TANText(b[i]) || (a[i].used != 0) != (b[i].used != 0))
            return false;
    return true;
}

DMYLong DateOfHead(const TANListHead& head)
{
    // Year 0 stands for a list without a date, whatever month and day say, so two undated heads
    // compare as equal.
    return head.year == 0 ? kNoDate : MakeDMYLong(head.year, head.month, head.day);
}

void SetHeadDate(TANListHead& head, DMYLong date)
{
    // The date is packed as year * 65536 + month * 256 + day. 15 March 2024 is 132645647: divided
    // by 65536 it gives 2024, the remainder 783 divided by 256 gives 3, and 15 is left.
    head.year = static_cast<int16_t>(date / 65536);
    head.month = static_cast<uint8_t>((date / 256) % 256);
    head.day = static_cast<uint8_t>(date % 256);
}

TPINTANTANBlockView* EntryViewOf(TView* page)
{
    // Gives null when the page holds no entry view or one of another class; EntryView is the
    // variant that raises instead.
    return dynamic_cast<TPINTANTANBlockView*>(page->FindSubView(kEntryView));
}

} // namespace

// ---- decisions

int16_t MediumButtonVerfahren(uint32_t button)
{
    // The numbers returned here are the values of fVerfahren on which the later tables branch. -1
    // covers an unknown button and the 0 that RadioOf gives when nothing was found.
    switch (button) {
    case ui::FourCC("MANU"):
        return 32;
    case ui::FourCC("DISK"):
        return 33;
    case ui::FourCC("RSAC"):
        return 34;
    case ui::FourCC("GENC"):
        return 35;
    default:
        return -1;
    }
}

int16_t SignaturVerfahren(int16_t verfahren, bool withSignature)
{
    // 33 becomes 43 with a signature and 42 without; any other number becomes 41 or 40. The result
    // decides later whether the bank key page is shown and which entry view a list gets.
    if (withSignature)
        return verfahren == 33 ? 43 : 41;
    return verfahren == 33 ? 42 : 40;
}

int16_t DiskSkipPanel(int16_t verfahren)
{
    // Names the panel to show in place of the list-file page; -1 names none, so the file page
    // stays in the path. Procedure 33 gets -1 and shows it, while 32 goes straight to the
    // synchronisation and 41 to the bank key page for use without a file.
    switch (verfahren) {
    case 32:
    case 40:
        return pintanpanel::kSynch;
    case 34:
        return pintanpanel::kRSAChipcard;
    case 35:
        return pintanpanel::kGeneratorCardFile;
    case 41:
        return pintanpanel::kBankKeyNoFile;
    default:
        return -1;
    }
}

int16_t MaxTANCount(int16_t verfahren) { return verfahren == 34 ? 100 : 200; }

std::vector<std::string> SplitTANText(std::string_view text)
{
    std::vector<std::string> tans;
    std::string current;
    // Ends the TAN collected so far. Empty pieces are dropped, so several separators in a row do
    // not create empty TANs: "111111,  222222" gives two.
    auto end = [&] {
        if (!current.empty())
            tans.push_back(current);
        current.clear();
    };
    for (const char c : text) {
        if (c == '\t' || c == '\r' || c == ' ' || c == ',') {
            // Characters after the 99th are dropped until the next separator, so no TAN from here
            // is longer than an entry can store.
            end();
        } else if (current.size() < kMaxTANLength) {
            current.push_back(c);
        }
    }
    // The last TAN has no separator behind it and would be lost without this call.
    end();
    return tans;
}

uint32_t TANRowID(int32_t row)
{
    // The row number is written as four ASCII digits, filled with zeros from the left, and packed
    // like a four-character code. Row 12 becomes "0012", which is 0x30303132. Row 0 gives "0000";
    // above 9999 only the last four digits would remain, so row numbers have to stay below that to
    // be unique.
    char digits[4] = {'0', '0', '0', '0'};
    for (int i = 3; i >= 0 && row > 0; --i, row /= 10)
        digits[i] = static_cast<char>('0' + row % 10);
    return (uint32_t(uint8_t(digits[0])) << 24) | (uint32_t(uint8_t(digits[1])) << 16) |
           (uint32_t(uint8_t(digits[2])) << 8) | uint32_t(uint8_t(digits[3]));
}

int16_t CheckTANText(int16_t verfahren, std::string_view tan)
{
    // Returns the number of the message to show, or 0 for an accepted TAN. The first rule that
    // fails decides: empty, then exactly six digits for procedure 34, then the length.
    if (tan.empty())
        return pintanmsg::kEmptyTAN;
    size_t limit = kMaxTANLength;
    if (verfahren == 34) {
        limit = 6;
        if (tan.size() != 6 || !AllDigits(tan))
            return pintanmsg::kNotSixDigits;
    }
    if (tan.size() > limit)
        return pintanmsg::kTANTooLong;
    return 0;
}

TANListCheck CheckTANCounts(int16_t verfahren, const std::vector<std::string>& tans)
{
    // The two hard messages return early and leave both hints false, so a caller never has to
    // weigh a message against a question.
    TANListCheck check;
    const auto n = static_cast<int64_t>(tans.size());
    int64_t six = 0;
    int64_t digits = 0;
    for (const std::string& tan : tans) {
        six += tan.size() == 6 ? 1 : 0;
        digits += AllDigits(tan) ? 1 : 0;
    }
    if (n > MaxTANCount(verfahren)) {
        check.message = pintanmsg::kTooManyTANs;
        return check;
    }
    if (n == 0) {
        check.message = pintanmsg::kNoTAN;
        return check;
    }
    // The hints mean "more than three quarters, but not all", which points to typing errors in a
    // few TANs. With 10 TANs, 8 of six characters set mostlySix (32 > 30 and 8 < 10); 7 do not (28
    // > 30 fails), and 10 do not either, as then nothing stands out.
    check.mostlySix = 4 * six > 3 * n && six < n;
    check.mostlyDigits = 4 * digits > 3 * n && digits < n;
    return check;
}

void SetWipedBufferObserver(WipedBufferObserver observer) { gWipedObserver = std::move(observer); }

void SetTANListFileChooser(TANListFileChooser chooser) { gFileChooser = std::move(chooser); }

// ---- medium choice

void TPINTANMediumAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TAssistentHandler* handler = GetHandler();
    // Without the two-step choice on an earlier page all medium buttons stay as they are.
    if (handler == nullptr || !handler->HasValue(CodeAsText(kChoiceRadios), "r2TN"))
        return;
    // Two-step TANs come typed in or from a TAN-list file.
    for (const uint32_t id : {kRSACard, kGeneratorButton})
        if (TView* button = FindSubView(id)) {
            button->SetViewEnabled(false, false);
            button->Show(false, true);
        }
}

int32_t TPINTANMediumAssistentPanel::DoPanelAction(bool)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    const int16_t verfahren = MediumButtonVerfahren(RadioOf(this, kMediumCluster));
    if (konto == nullptr || verfahren == -1)
        return kNoMediumChosen;
    // The choice is stored before the question about the list file. A cancelled question leaves it
    // in the controller, and the next run of this action overwrites it.
    konto->fVerfahren = verfahren;
    if ((verfahren == 33 || verfahren == 34) && AskAlert(this, pintanmsg::kListFileAlert) == 2)
        return kUserCancel;
    return 0;
}

int16_t TPINTANMediumAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext) {
        // Reads the procedure that DoPanelAction stored, so the action has to run first. The
        // generator comes before the two-step test and has its own card page.
        if (VerfahrenOf(this) == 35)
            return pintanpanel::kGeneratorCard;
        if (TAssistentHandler* handler = GetHandler(); handler != nullptr &&
                                                      handler->HasValue(CodeAsText(kChoiceRadios), "r2TN"))
            return pintanpanel::kSignatur;
    }
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- TAN-list file

int16_t TPINTANDiskAssistentPanel::RedirectPanelID(uint32_t direction)
{
    // Decides by procedure whether this page is passed over, and only on the way forward; the
    // other directions are left to the base class.
    if (direction == kAssistentNext)
        return DiskSkipPanel(VerfahrenOf(this));
    return TAssistentPanel::RedirectPanelID(direction);
}

int16_t TPINTANDiskAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Leads to the bank key page for every procedure that showed this one. That page sorts out
    // itself who needs it: 43 sees it, while 33 and 42 are redirected to the synchronisation.
    if (direction == kAssistentNext)
        return pintanpanel::kBankKey;
    return TAssistentPanel::GetTargetPanelID(direction);
}

int32_t TPINTANDiskAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The file is made or the old alias dropped on Next only.
    if (!forward || konto == nullptr)
        return 0;
    int32_t result = 0;
    if (BoxIsOn(this, kNewFile)) {
        std::string password = PanelText(this, kPIN1);
        // The password goes from the field into a local copy, which is overwritten right after the
        // kernel call and before its result is looked at, so a failed creation leaves no copy
        // either.
        result = assistkernel::CreateTANListFile(konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren,
                                                 password);
        WipeText(password);
    } else {
        // For an existing file the old alias has to be deleted before the medium is opened. If
        // that deletion fails, the medium is not opened and the error of the deletion is returned.
        result = assistkernel::DeleteKeyAlias(konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren);
        if (result == 0)
            result = assistkernel::OpenMedium(konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren);
    }
    // While the procedure of an existing access is being changed, no stage is saved here; the
    // synchronisation page does that once the bank has accepted the change. The result is still
    // the raw kernel code at this point and is mapped only on return.
    if (result == 0 && !BoolValue(this, kChangePINTANVerfahrenValue))
        konto->SaveZugangStage(kStageListFile);
    return assistkernel::MapError(result);
}

// ---- two-step variants

void TTANSignaturAssistentPanel::WillLeave()
{
    TAssistentPanel::WillLeave();
    // Rewrites the procedure from the medium's number to the one with or without signature. A
    // missing cluster and any radio other than 'rSGY' count as without.
    if (TKontoAssistentHandler* konto = KontoOf(this))
        konto->fVerfahren = SignaturVerfahren(konto->fVerfahren, RadioOf(this, kChoiceRadios) == kWithSignature);
}

int16_t TTANBankKeyAssistentPanel::RedirectPanelID(uint32_t direction)
{
    if (direction == kAssistentNext) {
        const int16_t verfahren = VerfahrenOf(this);
        // Only the two procedures with signature, 41 and 43, stay on this page; the others go on
        // to the synchronisation.
        return verfahren == 41 || verfahren == 43 ? -1 : pintanpanel::kSynch;
    }
    return TAssistentPanel::RedirectPanelID(direction);
}

// ---- change of procedure

int32_t TChangePinTanVerfahrenAssistentPanel::DoPanelAction(bool)
{
    // Marks the whole run as a change of an existing access. The later pages read this value to
    // take the other bank code page, to skip saving the list-file stage, to write the new
    // procedure after the synchronisation and to end on the page for a changed procedure.
    if (TAssistentHandler* handler = GetHandler())
        handler->SetBoolValue(kChangePINTANVerfahrenValue, true);
    return 0;
}

int16_t TPINTANKontoBLZAssistentPanel::RedirectPanelID(uint32_t direction)
{
    if (direction == kAssistentNext && BoolValue(this, kChangePINTANVerfahrenValue))
        return pintanpanel::kBLZChange;
    return TKontoBLZAssistentPanel::RedirectPanelID(direction);
}

void TPINTANKontoBLZAssistentPanel::ShowServerAddress()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    if (konto->fBLZ != 0)
        if (auto* field = dynamic_cast<TEditText*>(FindSubView(kBankCodeField))) {
            std::string text;
            field->GetText(text);
            field->ValidateText(text, nullptr);
        }
    // Fills only an empty field, so an address the user typed is not replaced by the stored one.
    if (!konto->fServerAddress.empty() && PanelText(this, kServerField).empty())
        SetPanelText(this, kServerField, konto->fServerAddress);
}

// ---- synchronisation

int32_t TPINTANKontoSynchAssistentPanel::DoPanelAction(bool forward)
{
    // The base class does the synchronisation and returns a mapped code, which is why the constant
    // below is mapped too before the comparison.
    int32_t result = TZentavoKontoSynchAssistentPanel::DoPanelAction(forward);
    TKontoAssistentHandler* konto = KontoOf(this);
    // A new two-step access has no procedure yet: the first synchronisation
    // tells which procedures the bank allows the user and then refuses the
    // access for want of one. The user takes one of them (the only one
    // without a question) and the access is synchronised with it, which
    // also fetches its TAN media.
    if (forward && konto != nullptr && result == assistkernel::MapError(kNoTwoStepProcedure) &&
        assistkernel::IsTwoStepTANProcedure(konto->fVerfahren)) {
        // A failed or refused choice becomes the result of the page and no second attempt is made.
        // After a successful choice the synchronisation runs exactly once more, and its result
        // stands even if it names the same error again.
        result = assistkernel::MapError(assistkernel::ChooseTANVerfahren(ZugangOf(*konto)));
        if (result == 0)
            result = TZentavoKontoSynchAssistentPanel::DoPanelAction(forward);
    }
    // The procedure is written only after the bank took it, and on Next.
    if (forward && result == 0 && konto != nullptr && BoolValue(this, kChangePINTANVerfahrenValue)) {
        konto->SaveZugangStage(kStageSetUpDone);
        SetZugangSicherheitsverfahren(konto->fBLZ, konto->fBenutzerkennung, konto->fVerfahren);
    }
    return result;
}

int16_t TPINTANKontoSynchAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Sorts the two known failures and the two special ways forward; everything else goes to the
    // base class. On Next the generator comes first, even during a change of procedure, because
    // the generator page itself leads on to kChangedVerfahren.
    TKontoAssistentHandler* konto = KontoOf(this);
    if (direction == kAssistentFailure) {
        const int32_t error = FailureCodeOf(this);
        if (error == kNoMediumChosen)
            return pintanpanel::kSynchFailure;
        if (error == kGeneratorOutOfStep && konto != nullptr) {
            if (GeneratorCanSynchronize(*konto)) {
                // Tells the generator page that this run came from a failure, so that it continues
                // with the change of the PIN. Without a generator that can be synchronised, the
                // PIN page is entered directly.
                konto->SetBoolValue(kMustChangePINValue, true);
                return pintanpanel::kGeneratorSynch;
            }
            return pintanpanel::kChangePIN;
        }
    } else if (direction == kAssistentNext && konto != nullptr) {
        if (GeneratorCanSynchronize(*konto))
            return pintanpanel::kGeneratorSynch;
        if (BoolValue(this, kChangePINTANVerfahrenValue))
            return pintanpanel::kChangedVerfahren;
    }
    return TZentavoKontoSynchAssistentPanel::GetTargetPanelID(direction);
}

int32_t TPINTANGeneratorSynchAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The generator is synchronised on the way forward only; turning back contacts nobody and
    // succeeds.
    if (!forward || konto == nullptr)
        return 0;
    return assistkernel::MapError(assistkernel::SynchronizeGenerator(ZugangOf(*konto)));
}

int16_t TPINTANGeneratorSynchAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext) {
        // The PIN change wins over the end of a procedure change when both values are set.
        if (BoolValue(this, kMustChangePINValue))
            return pintanpanel::kChangePIN;
        if (BoolValue(this, kChangePINTANVerfahrenValue))
            return pintanpanel::kChangedVerfahren;
    }
    return TAssistentPanel::GetTargetPanelID(direction);
}

// Replaces the synchronisation of the base class by nothing: this page only lets the user choose
// the way on, and its targets are decided below.
int32_t TPINTANGeneratorSynchOptionalAssistentPanel::DoPanelAction(bool) { return 0; }

int16_t TPINTANGeneratorSynchOptionalAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // With the box ticked the way leads to the optional PIN change; otherwise the rules of the
    // generator page apply.
    if (direction == kAssistentNext && BoxIsOn(this, kChangeBox))
        return pintanpanel::kOptionalChangePIN;
    return TPINTANGeneratorSynchAssistentPanel::GetTargetPanelID(direction);
}

// ---- PIN change at the bank

bool TPINTANChangeBankPINPanel::CanLeave(uint32_t direction)
{
    if (!TAssistentPanel::CanLeave(direction))
        return false;
    // Only the way on needs a new PIN; going back or cancelling leaves the
    // fields unread, so no alert stops the user turning back.
    if (direction != kAssistentNext)
        return true;
    std::string first = PanelText(this, kPIN1);
    std::string second = PanelText(this, kPIN2);
    int16_t message = 0;
    // The test for an empty field comes first, since two empty fields are equal and would
    // otherwise pass as a new PIN.
    if (first.empty())
        message = pintanmsg::kNewPINEmpty;
    else if (first != second)
        message = pintanmsg::kPINsDiffer;
    // Both copies are overwritten before the alert, which can stay open for as long as the user
    // likes.
    WipeText(first);
    WipeText(second);
    if (message != 0) {
        ShowPanelAlert(message);
        return false;
    }
    return true;
}

int32_t TPINTANChangeBankPINPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // One field is enough here: CanLeave has let the user go forward only with two equal entries
    // that are not empty.
    std::string pin = PanelText(this, kPIN1);
    const int32_t result = assistkernel::ChangePIN(ZugangOf(*konto), pin);
    WipeText(pin);
    return assistkernel::MapError(result);
}

int16_t TPINTANChangeBankPINOptionalPanel::GetTargetPanelID(uint32_t direction)
{
    // Unticked, the PIN change is passed over and the synchronisation follows; ticked, the base
    // class leads to the next page.
    if (direction == kAssistentNext && !BoxIsOn(this, kChangeBox))
        return pintanpanel::kSynchronisation;
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- user parameter data and TAN medium

int32_t TPINTANKontoUPDAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    return assistkernel::MapError(assistkernel::UpdateUPD(ZugangOf(*konto)));
}

int32_t TPINTANChangeBezeichnungTANMediumAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    const assistkernel::PINTANZugang zugang = ZugangOf(*konto);
    if (BoxIsOn(this, kFetchMedia)) {
        // A failed fetch still lets the user name the medium.
        int32_t count = 0;
        assistkernel::FetchTANMedia(zugang, count);
    }
    THBCIOutputHandler* handler = gHBCIOutputHandler;
    // The setting is switched on after the fetch and off after the choice, so it covers
    // ChooseTANMedium alone. Without an output handler the choice still runs, just without this
    // setting.
    if (handler != nullptr)
        handler->SetAlwaysAskMedium(true);
    const int32_t result = assistkernel::ChooseTANMedium(zugang);
    if (handler != nullptr)
        handler->SetAlwaysAskMedium(false);
    return assistkernel::MapError(result);
}

// ---- the TAN list page

TPINTANTANBlockView* TPINTANBlockAssistentPanel::EntryView()
{
    // For the steps that cannot work without an entry view: loading, checking and saving raise
    // when it is missing. DoEvent uses EntryViewOf instead and simply ignores events then.
    TPINTANTANBlockView* view = EntryViewOf(this);
    if (view == nullptr)
        FailOSErr(kMissingView);
    return view;
}

void TPINTANBlockAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    EntryView()->LoadList(this);
}

void TPINTANBlockAssistentPanel::WillLeave()
{
    TAssistentPanel::WillLeave();
    // The list is stored on leaving the page and not by a panel action. SaveList itself compares
    // with the loaded state, so paging through without an edit writes nothing.
    EntryView()->SaveList(this);
}

bool TPINTANBlockAssistentPanel::CanLeave(uint32_t direction)
{
    return TAssistentPanel::CanLeave(direction) && EntryView()->ValidateTANs(direction, this);
}

void TPINTANBlockAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TView::DoEvent(source, eventNumber);
    // A source that is not a view arrives as null; version 2 tests for that before it reads the
    // identifier.
    if (TPINTANTANBlockView* view = EntryViewOf(this))
        view->ControlChanged(eventNumber, dynamic_cast<TView*>(source));
}

// ---- the entry views

void TPINTANTANBlockView::Free()
{
    // The loaded TANs are kept for the comparison in SaveList and have to be overwritten before
    // the view gives up its memory.
    fLoaded = false;
    WipeBuffer(fLoadedTANs);
    TView::Free();
}

void TPINTANTANBlockView::LoadList(TPINTANBlockAssistentPanel* page)
{
    // Starts from "nothing loaded". For a new list it stays that way, so SaveList finds no earlier
    // state to compare with and writes the list.
    fLoaded = false;
    WipeBuffer(fLoadedTANs);
    TKontoAssistentHandler* konto = KontoOf(page);
    if (page->fNewList || konto == nullptr)
        return;
    // The kernel call gets no size with the pointer, so the buffer is made for the full capacity.
    TANBuffer buffer(assistkernel::kTANCapacity);
    TANListHead head;
    const int32_t result = assistkernel::GetTANList(konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren,
                                                    page->fListNumber, head, buffer.data());
    if (result != 0) {
        // The buffer may hold TANs even after an error, and the next line leaves the function.
        WipeBuffer(buffer);
        FailOSErr(assistkernel::MapError(result));
    }
    SetChecked(this, kNotActivated, !head.activated);
    SetPanelText(this, kListNumberText, head.number);
    if (auto* date = dynamic_cast<TDateText*>(FindSubView(kDateField)))
        date->SetDate(DateOfHead(head), true);
    // The count comes from the stored list and is limited before it is used as an index range; the
    // same limited value goes into fLoadedHead, so head and fLoadedTANs agree in length.
    const int32_t count = std::clamp(head.count, 0, assistkernel::kTANCapacity);
    SetTANs(head.firstIndex, count, buffer.data());
    fLoadedHead = head;
    fLoadedHead.count = count;
    fLoadedTANs.assign(buffer.begin(), buffer.begin() + count);
    // Set last, after the entries are on screen and the copy is complete, because GetTANs and
    // SaveList rely on the copy as soon as this is true.
    fLoaded = true;
    WipeBuffer(buffer);
}

void TPINTANTANBlockView::SaveList(TPINTANBlockAssistentPanel* page)
{
    TKontoAssistentHandler* konto = KontoOf(page);
    if (konto == nullptr)
        return;
    TANListHead head;
    head.activated = !BoxIsOn(this, kNotActivated);
    // The number of the list is cut to 20 characters before it is compared and stored.
    head.number = PanelText(this, kListNumberText).substr(0, 20);
    if (auto* date = dynamic_cast<TDateText*>(FindSubView(kDateField)))
        SetHeadDate(head, date->GetDate());
    TANBuffer buffer;
    // The entry view in use delivers the list: version 1 from its text, version 2 from its rows.
    // The buffer has exactly head.count entries afterwards.
    GetTANs(head.firstIndex, head.count, buffer);
    // A list left as it was loaded is not written again.
    const bool unchanged = fLoaded && head.activated == fLoadedHead.activated &&
                           head.number == fLoadedHead.number && DateOfHead(head) == DateOfHead(fLoadedHead) &&
                           head.firstIndex == fLoadedHead.firstIndex && head.count == fLoadedHead.count &&
                           SameEntries(buffer.data(), fLoadedTANs.data(), head.count);
    int32_t result = 0;
    if (!unchanged)
        result = assistkernel::SetTANList(konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren,
                                          page->fListNumber, head, buffer.data());
    WipeBuffer(buffer);
    FailOSErr(assistkernel::MapError(result));
    // Reached only when storing succeeded, since FailOSErr raises otherwise. A new list counts as
    // an existing one from here on, so a later LoadList reads it back.
    if (!unchanged) {
        // What is stored now is what a later save compares with.
        page->fNewList = false;
    }
}

void TPINTANTANBlockView::SetTANs(int32_t, int32_t, const TANEntry*) {}

void TPINTANTANBlockView::GetTANs(int32_t& firstIndex, int32_t& count, TANBuffer& buffer)
{
    // A view without entries of its own delivers an empty list that starts at index 1.
    firstIndex = 1;
    count = 0;
    buffer.clear();
}

bool TPINTANTANBlockView::IsAllDigits(std::string_view text) { return AllDigits(text); }

bool TPINTANTANBlockView::ValidateTANs(uint32_t, TPINTANBlockAssistentPanel*) { return true; }

int16_t TPINTANTANBlockView::GetMaxTANCount(TPINTANBlockAssistentPanel* page)
{
    return MaxTANCount(VerfahrenOf(page));
}

bool TPINTANTANBlockView::CheckTAN(TPINTANBlockAssistentPanel* page, std::string_view text)
{
    // Shows the message itself and returns only yes or no, so callers must not show a second one
    // for the same TAN. For procedure 34, "1234" leads to one alert and "1234567" to two.
    const int16_t verfahren = VerfahrenOf(page);
    const int16_t message = CheckTANText(verfahren, text);
    if (message == 0)
        return true;
    page->ShowPanelAlert(message);
    // A seven-digit TAN of a TAN-RSA card is too long as well.
    if (message == pintanmsg::kNotSixDigits && text.size() > 6)
        page->ShowPanelAlert(pintanmsg::kTANTooLong);
    return false;
}

void TPINTANTANBlockView::ControlChanged(int16_t, TView*) {}

std::vector<std::string> TPINTANTANBlockView::TANsToCheck() { return {}; }

namespace {

// The common list check: each TAN, then the counts with their messages and
// alerts.
bool ValidateTANList(TPINTANTANBlockView& view, TPINTANBlockAssistentPanel* page, std::vector<std::string> tans)
{
    // Works on its own copy of the TANs, so it can overwrite them. The check stops at the first
    // refused TAN, which keeps a long faulty list from raising one alert after another.
    bool ok = true;
    for (const std::string& tan : tans)
        if (!view.CheckTAN(page, tan)) {
            ok = false;
            break;
        }
    TANListCheck check;
    if (ok) {
        check = CheckTANCounts(VerfahrenOf(page), tans);
        if (static_cast<int64_t>(tans.size()) > view.GetMaxTANCount(page))
            check.message = pintanmsg::kTooManyTANs;
    }
    // From here on only the verdict in check is needed, so the texts are overwritten on both paths
    // before the refusal returns and before any further alert opens.
    for (std::string& tan : tans)
        WipeText(tan);
    if (!ok)
        return false;
    if (check.message != 0) {
        page->ShowPanelAlert(check.message);
        return false;
    }
    // The two hints are questions, not refusals: item 1 accepts the list as it is, any other
    // answer keeps the user on the page. A list can raise both questions, one after the other.
    if (check.mostlySix && AskAlert(page, pintanmsg::kMostlySixAlert) != 1)
        return false;
    if (check.mostlyDigits && AskAlert(page, pintanmsg::kMostlyDigitsAlert) != 1)
        return false;
    return true;
}

} // namespace

// ---- version 1: the TANs as text

void TPINTANTANBlockVersion1View::LoadList(TPINTANBlockAssistentPanel* page)
{
    // The TANs are typed on the plain page colour, not the window's.
    if (auto* text = dynamic_cast<TTEView*>(FindSubView(kTANs)))
        text->SetBackgroundColor(GetStandardCGColor(0));
    TPINTANTANBlockView::LoadList(page);
}

void TPINTANTANBlockVersion1View::SetTANs(int32_t, int32_t count, const TANEntry* buffer)
{
    auto* view = dynamic_cast<TTEView*>(FindSubView(kTANs));
    if (view == nullptr)
        return;
    // The TANs are added to the text already in the view, so a view has to be empty before a list
    // is loaded into it. The blank after each TAN is a separator SplitTANText knows, which makes
    // the text readable again by TANsToCheck.
    std::string text = view->GetTextString();
    for (int32_t i = 0; i < count; ++i) {
        text += TANText(buffer[i]);
        text += ' ';
    }
    view->SetTextString(text);
    WipeText(text);
}

std::vector<std::string> TPINTANTANBlockVersion1View::TANsToCheck()
{
    auto* view = dynamic_cast<TTEView*>(FindSubView(kTANs));
    if (view == nullptr)
        return {};
    // The text of the view holds all TANs at once; this copy is overwritten as soon as it has been
    // split.
    std::string text = view->GetTextString();
    std::vector<std::string> tans = SplitTANText(text);
    WipeText(text);
    return tans;
}

void TPINTANTANBlockVersion1View::GetTANs(int32_t& firstIndex, int32_t& count, TANBuffer& buffer)
{
    std::vector<std::string> tans = TANsToCheck();
    // Limited to the capacity the kernel works with; TANs beyond it do not enter the buffer.
    count = static_cast<int32_t>(std::min<size_t>(tans.size(), assistkernel::kTANCapacity));
    buffer.assign(static_cast<size_t>(count), TANEntry{});
    // The text shows neither used flags nor the first index: a TAN left
    // where it was keeps the flag it was loaded with, and the list keeps
    // its first index, so that passing through the page loses neither.
    firstIndex = fLoaded ? fLoadedHead.firstIndex : 1;
    for (int32_t i = 0; i < count; ++i) {
        SetTANText(buffer[size_t(i)], tans[size_t(i)]);
        // Compared by position, with the length tested before the index is used. If 111111, 222222
        // (used) and 333333 were loaded and only the third is retyped, the second is still equal
        // at its place and keeps its used flag, while the third becomes unused.
        if (fLoaded && i < static_cast<int32_t>(fLoadedTANs.size()) && TANText(fLoadedTANs[size_t(i)]) == tans[size_t(i)])
            buffer[size_t(i)].used = fLoadedTANs[size_t(i)].used;
    }
    for (std::string& tan : tans)
        WipeText(tan);
}

bool TPINTANTANBlockVersion1View::ValidateTANs(uint32_t itemID, TPINTANBlockAssistentPanel* page)
{
    // Cancel goes through unchecked, so a faulty list cannot hold the user back. Previous is
    // checked like Next.
    if (!TPINTANTANBlockView::ValidateTANs(itemID, page) || itemID == kAssistentCancel)
        return true;
    return ValidateTANList(*this, page, TANsToCheck());
}

TCommand* TTANBlockTEView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event)
{
    // Enter ends a TAN as a blank does.
    if (character == 3)
        return TView::DoKeyCommand(' ', keyCode, event);
    return TTEView::DoKeyCommand(character, keyCode, event);
}

// ---- version 2: one row per TAN

uint32_t TPINTANTANBlockVersion2View::RowID(int32_t number) { return TANRowID(number); }

TView* TPINTANTANBlockVersion2View::GetRow(int32_t number)
{
    // Rows are numbered from 1 and found by the code that SetRowCount gave them, only inside the
    // 'TANS' view. A number outside 1 to fRowCount has no view and raises.
    TView* rows = FindSubView(kTANs);
    TView* row = rows != nullptr ? rows->FindSubView(RowID(number)) : nullptr;
    if (row == nullptr)
        FailOSErr(kMissingView);
    return row;
}

void TPINTANTANBlockVersion2View::LabelRow(int32_t number)
{
    std::string label = res::GetIndString(pintanmsg::kRowStrings, pintanmsg::kRowLabel);
    // Row numbers start at 1 while the list may start elsewhere: with a first index of 101, row 5
    // is labelled 105. fFirstIndex must be up to date before this runs.
    ReplaceSubstring(label, "^0", std::to_string(fFirstIndex + number - 1));
    SetPanelText(GetRow(number), kRowLabel, label);
}

void TPINTANTANBlockVersion2View::SetRowCount(int32_t firstIndex, int32_t count, bool confirm)
{
    TView* rows = FindSubView(kTANs);
    if (rows == nullptr)
        FailOSErr(kMissingView);
    // Brings the row views to the wanted number in a fixed order: ask, relabel the rows that stay,
    // remove from the end, add below the last one, then fit the height of the container.
    count = std::clamp(count, 0, assistkernel::kTANCapacity);
    // The question comes before anything is touched, so a cancel raises with rows and first index
    // unchanged.
    if (count < fRowCount && confirm && AskAlert(this, pintanmsg::kFewerRowsAlert) == 2)
        FailOSErr(kUserCancel);
    if (firstIndex != fFirstIndex) {
        fFirstIndex = firstIndex;
        // Only rows that exist and will remain are relabelled; the ones added further down get
        // their label when they are made.
        for (int32_t i = 1; i <= std::min(fRowCount, count); ++i)
            LabelRow(i);
    }
    // Rows are removed from the end, so the remaining ones keep their codes 1 to count without a
    // gap.
    for (int32_t i = fRowCount; i > count; --i) {
        TView* row = GetRow(i);
        rows->RemoveSubView(row);
        row->Free();
    }
    int32_t top = 0;
    if (count > fRowCount && fRowCount > 0) {
        TView* last = GetRow(fRowCount);
        // New rows continue under the last one. With three rows of height 20 from the top, the
        // fourth starts at 60 and the fifth at 80, and the container ends up 100 high.
        top = last->fLocation.v + last->fSize.v;
    }
    for (int32_t i = fRowCount + 1; i <= count; ++i) {
        TView* row = CreateViewsFromResource(fDocument, rows, pintanpanel::kEntryRow, VPoint{top, 0});
        FailNil(row);
        // The code has to be set before LabelRow, which finds the row by it.
        row->fIdentifier = RowID(i);
        top += row->fSize.v;
        // Counted row by row, so that a failure halfway leaves fRowCount equal to the rows that
        // exist. For a shorter list the count is set after the loop.
        fRowCount = i;
        LabelRow(i);
    }
    fRowCount = count;
    int32_t height = 0;
    if (count > 0) {
        TView* last = GetRow(count);
        height = last->fLocation.v + last->fSize.v;
    }
    rows->Resize(rows->fSize.h, height, true);
    Invalidate();
}

bool TPINTANTANBlockVersion2View::AskRowCount(int32_t& count, int32_t& firstIndex)
{
    // The results are set before anything can fail. They hold the user's numbers only when true is
    // returned; any dialog item other than the default one counts as a refusal.
    count = 0;
    firstIndex = 1;
    TWindow* window = NewWindowFromViewResource(pintanpanel::kRowCountDialog, nullptr);
    FailNil(window);
    bool answered = false;
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kDialogItem));
        FailNil(dialog);
        auto* rowCount = dynamic_cast<TNumberText*>(window->FindSubView(kRowCountField));
        auto* index = dynamic_cast<TNumberText*>(window->FindSubView(kFirstIndexField));
        FailNil(rowCount);
        FailNil(index);
        rowCount->SetValue(fRowCount, false);
        // The highest number of rows depends on the procedure, which only the page can reach, so
        // the superviews are climbed until it turns up. Without a page the capacity of the kernel
        // is the limit.
        auto* page = dynamic_cast<TPINTANBlockAssistentPanel*>(fSuperView);
        for (TView* up = fSuperView; page == nullptr && up != nullptr; up = up->fSuperView)
            page = dynamic_cast<TPINTANBlockAssistentPanel*>(up);
        rowCount->fMaximum = page != nullptr ? GetMaxTANCount(page) : assistkernel::kTANCapacity;
        index->SetValue(fFirstIndex, false);
        window->Open();
        if (dialog->PoseModally() == dialog->fDefaultItem) {
            count = rowCount->GetValue();
            firstIndex = index->GetValue();
            answered = true;
        }
    } catch (...) {
        // The window belongs to this function and is freed on the way out by an error as well as
        // on the normal way.
        window->Free();
        throw;
    }
    window->Free();
    return answered;
}

void TPINTANTANBlockVersion2View::MarkRow(TView* row)
{
    auto* field = dynamic_cast<TControl*>(row->FindSubView(kRowTAN));
    if (field == nullptr)
        return;
    if (BoxIsOn(row, kRowUsed)) {
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        // If the user is typing in the field that is about to be disabled, the focus moves to the
        // next one first; otherwise the keys would still go to a disabled field.
        if (window != nullptr && window->GetTargetView() == field)
            window->SelectNextTarget(false);
        field->SetDimmed(true, true);
        field->SetViewEnabled(false, true);
    } else {
        field->SetViewEnabled(true, true);
        field->SetDimmed(false, true);
    }
}

void TPINTANTANBlockVersion2View::SetTANs(int32_t firstIndex, int32_t count, const TANEntry* buffer)
{
    // Loading a list asks no question about fewer rows. The count must not exceed the capacity,
    // because SetRowCount limits it and GetRow raises for rows beyond; LoadList has limited it
    // already.
    SetRowCount(firstIndex, count, false);
    for (int32_t i = 1; i <= count; ++i) {
        TView* row = GetRow(i);
        std::string text = TANText(buffer[i - 1]);
        SetPanelText(row, kRowTAN, text);
        WipeText(text);
        SetChecked(row, kRowUsed, buffer[i - 1].used != 0);
        // Passes the box on as if it had been clicked, so that the field of a used TAN is dimmed
        // right after loading and not only after the next click.
        ControlChanged(kCheckBoxEvent, row->FindSubView(kRowUsed));
    }
}

void TPINTANTANBlockVersion2View::GetTANs(int32_t& firstIndex, int32_t& count, TANBuffer& buffer)
{
    firstIndex = fFirstIndex;
    count = fRowCount;
    // Every row is delivered, used ones and empty ones too, so positions in the buffer match the
    // row numbers minus 1.
    buffer.assign(static_cast<size_t>(count), TANEntry{});
    for (int32_t i = 1; i <= count; ++i) {
        TView* row = GetRow(i);
        std::string text = PanelText(row, kRowTAN);
        SetTANText(buffer[size_t(i - 1)], text);
        WipeText(text);
        buffer[size_t(i - 1)].used = BoxIsOn(row, kRowUsed) ? 1 : 0;
    }
}

std::vector<std::string> TPINTANTANBlockVersion2View::TANsToCheck()
{
    std::vector<std::string> tans;
    for (int32_t i = 1; i <= fRowCount; ++i) {
        TView* row = GetRow(i);
        // Used TANs are left out of the check, since their fields are disabled and the user could
        // not correct them. GetTANs still stores them.
        if (!BoxIsOn(row, kRowUsed))
            tans.push_back(PanelText(row, kRowTAN));
    }
    return tans;
}

bool TPINTANTANBlockVersion2View::ValidateTANs(uint32_t itemID, TPINTANBlockAssistentPanel* page)
{
    if (!TPINTANTANBlockView::ValidateTANs(itemID, page) || itemID == kAssistentCancel)
        return true;
    return ValidateTANList(*this, page, TANsToCheck());
}

void TPINTANTANBlockVersion2View::ControlChanged(int16_t eventKind, TView* control)
{
    if (control == nullptr)
        return;
    if (eventKind == kButtonEvent && control->fIdentifier == kRowButton) {
        int32_t count = 0;
        int32_t firstIndex = 1;
        // Unlike loading, a change by the user asks before rows are dropped, as their TANs go with
        // them.
        if (AskRowCount(count, firstIndex))
            SetRowCount(firstIndex, count, true);
    } else if (eventKind == kCheckBoxEvent && control->fIdentifier == kRowUsed && control->fSuperView != nullptr) {
        // The box sits directly in its row, so its superview is the row whose field has to change.
        MarkRow(control->fSuperView);
    }
}

// ---- the TAN list centre

int16_t TPINTANBlockCenterAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // The codes of the two buttons serve as directions here. Both lead to the same kind of page; a
    // centre that has the 'sOLD' view gets the older page.
    if (direction == kNewListButton || direction == kChangeListButton)
        return FindSubView(kOldList) != nullptr ? pintanpanel::kTANListPageOld : pintanpanel::kTANListPage;
    return TItemListKontoAssistentPanel::GetTargetPanelID(direction);
}

TItemList* TPINTANBlockCenterAssistentPanel::NewItemList()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* list = new (std::nothrow) TItemList();
    FailNil(list);
    list->InitItemList(true);
    if (konto == nullptr)
        return list;
    TANBuffer buffer(assistkernel::kTANCapacity);
    try {
        // The kernel keeps lists 1 and 2 and refuses other numbers.
        for (int32_t n = 1; n <= 2; ++n) {
            TANListHead head;
            const int32_t result = assistkernel::MapError(assistkernel::GetTANList(
                konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren, n, head, buffer.data()));
            // Ends at the first list that does not exist. Row numbers therefore equal list
            // numbers, on which changing and deleting a selected row depend.
            if (result == kNoSuchList || result == kMissingView)
                break;
            FailOSErr(result);
            const int32_t count = std::clamp(head.count, 0, assistkernel::kTANCapacity);
            const auto unused = std::count_if(buffer.begin(), buffer.begin() + count,
                                              [](const TANEntry& entry) { return entry.used == 0; });
            // Only the number of unused TANs is needed for the row, so the TANs are overwritten
            // before the next list is read into the same buffer.
            Wipe(buffer.data(), buffer.size() * sizeof(TANEntry));
            std::string text = res::GetIndString(
                pintanmsg::kRowStrings, head.activated ? pintanmsg::kRowActivated : pintanmsg::kRowNotActivated);
            ReplaceSubstring(text, "^0", head.number);
            ReplaceSubstring(text, "^1", DateToString(DateOfHead(head)));
            ReplaceSubstring(text, "^2", std::to_string(unused));
            auto* row = new (std::nothrow) TTextitem();
            FailNil(row);
            row->InitTextItem(text, n == 1, 17);
            list->InsertItem(row);
        }
    } catch (...) {
        WipeBuffer(buffer);
        // The half-filled list has no owner yet, so it is freed here together with its rows before
        // the error goes on.
        list->FreeAll();
        throw;
    }
    WipeBuffer(buffer);
    return list;
}

void TPINTANBlockCenterAssistentPanel::ShowListPage(uint32_t button, int32_t listNumber, bool newList)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    TAssistentPanel* made = NewPanelFor(button);
    auto* page = dynamic_cast<TPINTANBlockAssistentPanel*>(made);
    if (page == nullptr) {
        // A panel of another class is still owned here and has to be freed before the error is
        // raised.
        if (made != nullptr)
            made->Free();
        FailOSErr(kMissingView);
    }
    try {
        TView* container = page->FindSubView(kEntryContainer);
        if (container == nullptr)
            FailOSErr(kMissingView);
        // Procedures 42 and 43 get the view of kEntryView2, all others that of kEntryView1. It is
        // put in before the switch, because DidShow raises on a page without an entry view.
        const int16_t viewID = konto->fVerfahren == 42 || konto->fVerfahren == 43 ? pintanpanel::kEntryView2
                                                                                   : pintanpanel::kEntryView1;
        TView* view = CreateViewsFromResource(nullptr, container, viewID, VPoint{});
        FailNil(view);
        // Both values must be set before the page is shown: LoadList reads them to decide whether
        // to load and which list.
        page->fNewList = newList;
        page->fListNumber = listNumber;
        // The centre is freed when the list page becomes current.
        PostPanelSwitch(konto, this, page);
    } catch (...) {
        page->Free();
        throw;
    }
}

void TPINTANBlockCenterAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TView::DoEvent(source, eventNumber);
    if (eventNumber != kButtonEvent)
        return;
    auto* view = dynamic_cast<TItemListView*>(FindSubView(kListRows));
    TKontoAssistentHandler* konto = KontoOf(this);
    if (view == nullptr || konto == nullptr)
        return;
    const int32_t rows = view->fItemList != nullptr ? view->fItemList->GetSize() : 0;
    // Selected rows count from 1, so 0 can stand for no selection, and the number is passed on as
    // the list number.
    const int32_t selected = view->HasItemSelection() ? view->FirstSelectedRow() : 0;
    switch (SourceIdentifier(source)) {
    case kNewListButton:
        if (rows >= 2)
            ShowPanelAlert(pintanmsg::kTwoListsExist);
        else
            ShowListPage(kNewListButton, rows + 1, true);
        break;
    case kChangeListButton:
        if (selected == 0)
            ShowPanelAlert(pintanmsg::kNoRowSelected);
        else
            ShowListPage(kChangeListButton, selected, false);
        break;
    case kDeleteListButton: {
        if (selected == 0) {
            ShowPanelAlert(pintanmsg::kNoRowSelected);
            break;
        }
        if (AskAlert(this, pintanmsg::kDeleteListAlert) != 1)
            break;
        // An error raises here, before the view is changed, so the old rows stay on screen.
        FailOSErr(assistkernel::MapError(assistkernel::ClearTANList(konto->GetBLZText(), konto->fBenutzerkennung,
                                                                    konto->fVerfahren, selected)));
        // The kernel moves list 2 up when list 1 goes: the rows are read
        // anew.
        TItemList* old = view->fItemList;
        // The new rows are read and put in before the old ones are freed. If reading fails, the
        // view still has its former list.
        view->SetItemList(NewItemList(), true);
        if (old != nullptr)
            old->FreeAll();
        view->Invalidate();
        break;
    }
    case kImportListButton: {
        // Tested before the file is chosen, so the user is not asked for a file that could not be
        // stored.
        if (rows >= 2) {
            ShowPanelAlert(pintanmsg::kTwoListsExist);
            break;
        }
        std::string path;
        if (gFileChooser) {
            if (!gFileChooser(path))
                break;
        } else {
            TFSSpecList* files = nullptr;
            auto* application = dynamic_cast<TApplication*>(gApplication);
            if (application == nullptr || !application->ChooseDocumentToOpen(kImportCommand, files) ||
                files == nullptr)
                break;
            // Carries the first file out of the callback. Further files of the selection are
            // ignored, and an error is only noted, because raising inside EachSpec would skip the
            // freeing of files.
            struct First {
                bool taken = false;
                int16_t error = 0;
                char path[kMaxPathLength + 1] = {};
            } first;
            files->EachSpec(
                [](const files::FSSpec& spec, void* data) {
                    auto* f = static_cast<First*>(data);
                    if (f->taken)
                        return;
                    f->taken = true;
                    f->error = FSSpecToPath(spec, f->path, sizeof f->path);
                },
                &first);
            files->Free();
            if (!first.taken)
                break;
            FailOSErr(first.error);
            path = first.path;
        }
        // An empty path and one of more than 1024 characters are refused in the same way,
        // whichever dialog delivered it.
        if (path.empty() || path.size() > kMaxPathLength)
            FailOSErr(kMissingView);
        TANBuffer buffer(assistkernel::kTANCapacity);
        TANListHead head;
        const int32_t result = assistkernel::MapError(
            assistkernel::ImportTANList(path, head.firstIndex, head.count, buffer.data()));
        // This one error has its own message and leaves the page as it was; the other codes are
        // raised below.
        if (result == kUnpairedListFile) {
            WipeBuffer(buffer);
            ShowPanelAlert(pintanmsg::kUnpairedFile);
            break;
        }
        int32_t stored = result;
        if (stored == 0) {
            // The import call fills only the first index, the count and the entries, so the head
            // gets its state and date here: activated, dated today.
            head.activated = true;
            SetHeadDate(head, Today());
            stored = assistkernel::MapError(assistkernel::SetTANList(
                konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren, rows + 1, head, buffer.data()));
        }
        WipeBuffer(buffer);
        FailOSErr(stored);
        // The imported list is stored already, so it is opened like an existing one and read back,
        // not treated as new.
        ShowListPage(kChangeListButton, rows + 1, false);
        break;
    }
    default:
        break;
    }
}

// ---- start

void InitUZentavoAssistentPINTAN()
{
    RegisterClassName(TPINTANMediumAssistentPanel::ClassRef());
    RegisterClassName(TPINTANDiskAssistentPanel::ClassRef());
    RegisterClassName(TTANSignaturAssistentPanel::ClassRef());
    RegisterClassName(TTANBankKeyAssistentPanel::ClassRef());
    RegisterClassName(TChangePinTanVerfahrenAssistentPanel::ClassRef());
    RegisterClassName(TPINTANKontoBLZAssistentPanel::ClassRef());
    RegisterClassName(TPINTANKontoSynchAssistentPanel::ClassRef());
    RegisterClassName(TPINTANGeneratorSynchAssistentPanel::ClassRef());
    RegisterClassName(TPINTANGeneratorSynchOptionalAssistentPanel::ClassRef());
    RegisterClassName(TPINTANChangeBankPINPanel::ClassRef());
    RegisterClassName(TPINTANChangeBankPINOptionalPanel::ClassRef());
    RegisterClassName(TPINTANKontoUPDAssistentPanel::ClassRef());
    RegisterClassName(TPINTANChangeBezeichnungTANMediumAssistentPanel::ClassRef());
    RegisterClassName(TPINTANBlockAssistentPanel::ClassRef());
    RegisterClassName(TPINTANTANBlockView::ClassRef());
    RegisterClassName(TPINTANTANBlockVersion1View::ClassRef());
    RegisterClassName(TPINTANTANBlockVersion2View::ClassRef());
    RegisterClassName(TTANBlockTEView::ClassRef());
    RegisterClassName(TPINTANBlockCenterAssistentPanel::ClassRef());
    // The pages of the two neighbouring units are registered along with these, so a start needs
    // only this one call.
    InitUZentavoAssistentPINTANAdmin();
    InitUZentavoAssistentPINTANChipcard();
}

// Lets other units use the same routines, so that their wiping reaches the observer as well.
void WipePINTANBuffer(void* bytes, size_t size) { Wipe(bytes, size); }
void WipePINTANText(std::string& text) { WipeText(text); }
assistkernel::PINTANZugang PINTANZugangOf(TKontoAssistentHandler& konto) { return ZugangOf(konto); }
