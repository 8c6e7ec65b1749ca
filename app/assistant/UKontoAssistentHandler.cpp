/*
 * Runs the assistant that sets up and changes a user's bank accesses, and keeps each set-up as a
 * stored record whose stage number selects the page to resume on. The controller holds the access
 * being worked on in its fields and turns them into records, while list rows carry stored records
 * back into those fields. While an assistant is attached, its output handler replaces the global
 * one, so the kernel's protocol appears inside the assistant window; freeing the assistant puts
 * the previous handler back. One global pointer marks the open assistant, and the start-up hooks
 * at the end check it before they make another.
 */
#include "UKontoAssistentHandler.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "UApplication.h"
#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UEigenkontoEditorView.h"
#include "UFailure.h"
#include "UHBCICallbackTexts.h"
#include "UHBCI.h"
#include "UHBCIZugangChanges.h"
#include "UInMenue.h"
#include "UMapPopup.h"
#include "UProtokollHandler.h"
#include "URecordTextFields.h"
#include "UTagtextList.h"
#include "UToolbarWindow.h"
#include "UWindow.h"
#include "UZentavoCommandNeighbours.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(THBCICreateKontoItem, TItem)
MA_DEFINE_CLASS(THBCIAssistentOutputHandler, THBCIOutputHandler)
MA_DEFINE_CLASS(TKontoAssistentHandler, TAssistentHandler)

namespace {

// Failure code raised when an assistant or a list row is required but the pointer is null.
constexpr int32_t kAssistNoObject = -108;
// Text fields of a record are read and written with this width, and Limited cuts the controller's
// own texts to it, so what is held in memory is not longer than what a record can return.
constexpr int16_t kTextWidth = 255;
// The window's parts the protocol switch and the protocol run use.
constexpr uint32_t kPanelArea = ui::FourCC("inst");
constexpr uint32_t kProtocolArea = ui::FourCC("prot");
constexpr uint32_t kShowProtocolButton = ui::FourCC("bPRT");
constexpr uint32_t kBackToAssistantButton = ui::FourCC("bASS");
constexpr uint32_t kProtocolList = ui::FourCC("item");
constexpr uint32_t kStopButton = ui::FourCC("cncl");
constexpr uint32_t kSaveButton = ui::FourCC("SAVE");
constexpr uint32_t kIndicator = ui::FourCC("indi");
// Distance by which ExchangeViews pushes a view up and to the left to take it out of sight.
constexpr int16_t kHiddenOffset = 10000;
constexpr size_t kSeparatorWidth = 65;

// The assistant that last attached its output handler. AttachOutputHandler sets it and Free clears
// it, the latter only if it still points to the object being freed.
TKontoAssistentHandler* gOpenAssistant = nullptr;

// Key 2 over its first 4 bytes: every record of a program user.
const TKeySpec kRecordsOfOwner{2, 4, kZugangRecordLength, true};

// Copies the text as well, so the result does not depend on the lifetime of the view passed in.
std::string Limited(std::string_view text) { return std::string(text.substr(0, kTextWidth)); }

// Every record of the owner whose stage lies in [low, high], in stage order
// (as the owner-and-stage key gives them; records of one stage keep the
// order the store gives).
std::vector<ZugangRecordImage> RecordsOfOwnerByStage(int32_t owner, int32_t low, int32_t high)
{
    // Without an open database the result is an empty list, not a failure, so the lists built from
    // it are simply empty.
    std::vector<ZugangRecordImage> records;
    if (gCurrentDatabase == nullptr)
        return records;
    // Only the owner is filled in. The key specification compares just the first 4 bytes, so the
    // lower and upper bound can be the same image and still span every record of that owner.
    ZugangRecordImage key{};
    PutRecordInt32(key.data(), zugang::kUserID, owner);
    ZugangRecordImage keyHigh = key;
    gCurrentDatabase->EachInRange(
        key.data(), keyHigh.data(), kZugangFile, kRecordsOfOwner, 0, false,
        [](void* current, int16_t, void* list) {
            auto& found = *static_cast<std::vector<ZugangRecordImage>*>(list);
            // Each record is copied into the vector, so the results no longer depend on the
            // pointer handed to the callback.
            found.emplace_back();
            std::memcpy(found.back().data(), current, kZugangRecordLength);
            return true;
        },
        &records);
    // The key covers the owner alone, so the stage range has to be applied here. Both ends count:
    // with low 30 and high 59, stages 30 and 59 stay while 60 goes. The owner is checked again as
    // well.
    std::erase_if(records, [&](const ZugangRecordImage& record) {
        const int32_t stage = GetRecordInt32(record.data(), zugang::kZugangsart);
        return GetRecordInt32(record.data(), zugang::kUserID) != owner || stage < low || stage > high;
    });
    // The sort must be stable, because FinishedAccesses keeps the first record it meets and so
    // depends on the store's order within a stage. Stages are compared as unsigned numbers, which
    // would put a negative stage after the positive ones.
    std::stable_sort(records.begin(), records.end(), [](const ZugangRecordImage& a, const ZugangRecordImage& b) {
        return static_cast<uint32_t>(GetRecordInt32(a.data(), zugang::kZugangsart)) <
               static_cast<uint32_t>(GetRecordInt32(b.data(), zugang::kZugangsart));
    });
    return records;
}

// The fields of a bank-access record the assistants write, at their
// offsets (the protected ones encoded).
struct ZugangFields {
    // Callers fill this struct by position, so the order of the members is part of the contract:
    // swapping two of the integers would still compile and write them to the wrong offsets. The
    // texts are views and must outlive the call to PutZugangFields.
    int32_t kontoID = 0;
    int32_t owner = 0;
    std::string_view address, userID, kundenID;
    int32_t verfahren = 0;
    int32_t stage = 0;
    int32_t blz = 0;
    int32_t version = 0;
};

// Writes these nine fields and leaves the other bytes as they are, so the caller has to clear or
// initialise the record first. Address and customer id are scrambled, while the user id stays
// plain; InitFromZugangRecord must read each one the same way.
void PutZugangFields(uint8_t* record, const ZugangFields& fields)
{
    PutRecordInt32(record, zugang::kKontoID, fields.kontoID);
    PutRecordInt32(record, zugang::kUserID, fields.owner);
    recordtext::PutScrambled(record, zugang::kAdresse, kTextWidth, fields.address);
    recordtext::PutPlain(record, zugang::kBenutzerkennung, kTextWidth, fields.userID);
    recordtext::PutScrambled(record, zugang::kKundenID, kTextWidth, fields.kundenID);
    PutRecordInt32(record, zugang::kVerfahren, fields.verfahren);
    PutRecordInt32(record, zugang::kZugangsart, fields.stage);
    PutRecordInt32(record, zugang::kBLZ, fields.blz);
    PutRecordInt32(record, zugang::kHBCIVersion, fields.version);
}

// The caller owns the returned row and must free it or hand it to a list. FailNil turns a failed
// allocation into a failure, so callers need no null check.
THBCICreateKontoItem* NewZugangItem(const uint8_t* record, bool showStage)
{
    auto* item = new (std::nothrow) THBCICreateKontoItem();
    FailNil(item);
    item->InitItem(false, 0);
    item->InitFromZugangRecord(record, showStage);
    return item;
}

TItemList* NewZugangItemList()
{
    auto* list = new (std::nothrow) TItemList();
    FailNil(list);
    list->InitItemList(false);
    return list;
}

// The finished records of the owner, one per bank code and user id: the
// first found, replaced by a later one when the kept one belongs to an own
// account and the later one is the access's own record.
std::vector<ZugangRecordImage> FinishedAccesses(int32_t owner)
{
    std::vector<ZugangRecordImage> kept;
    for (const ZugangRecordImage& record : RecordsOfOwnerByStage(owner, kFinishedStage, INT32_MAX)) {
        // Records whose procedure number reaches this limit are left out of the list of accesses,
        // whatever their stage.
        if (GetRecordInt32(record.data(), zugang::kVerfahren) >= kFirstNonZugangProcedure)
            continue;
        // Bank code and user id together identify an access; customer id, procedure and version
        // play no part. Two records that differ only in version therefore give one entry.
        const int32_t blz = GetRecordInt32(record.data(), zugang::kBLZ);
        const std::string user = recordtext::GetPlain(record.data(), zugang::kBenutzerkennung, kTextWidth);
        auto same = std::find_if(kept.begin(), kept.end(), [&](const ZugangRecordImage& k) {
            return GetRecordInt32(k.data(), zugang::kBLZ) == blz &&
                   recordtext::GetPlain(k.data(), zugang::kBenutzerkennung, kTextWidth) == user;
        });
        // For example, a first record with account id 17 is replaced by a later one with account
        // id 0, in the same place of the list. Once a record with account id 0 is kept, nothing
        // replaces it, and a second record with an account id does not displace the first.
        if (same == kept.end())
            kept.push_back(record);
        else if (GetRecordInt32(same->data(), zugang::kKontoID) != 0 &&
                 GetRecordInt32(record.data(), zugang::kKontoID) == 0)
            *same = record;
    }
    return kept;
}

// The text of a tag; empty when the list or the tag is missing.
std::string TagText(int16_t listID, int16_t tag)
{
    // A missing text is reported through CaughtFailure and costs only the label, so a row can
    // still be drawn without it.
    try {
        return GetTAGsText(tag, listID);
    } catch (...) {
        CaughtFailure(std::current_exception());
        return {};
    }
}

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value)
{
    // The search goes on behind the inserted value, so a value that itself contains the
    // placeholder is not expanded again and cannot make the loop endless.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// Frees the old object unless the same one is stored again; without that check, setting the
// current object once more would leave the slot pointing at freed memory. Passing null just
// empties the slot.
void ReplaceOwned(TMAObject*& slot, TMAObject* replacement)
{
    if (slot != nullptr && slot != replacement)
        slot->Free();
    slot = replacement;
}

void ShowPart(TWindow* window, uint32_t id, bool show)
{
    if (window == nullptr)
        return;
    // A part that the window does not contain is skipped, so the same calls work for windows with
    // fewer parts.
    if (TView* view = window->FindSubView(id)) {
        view->SetViewEnabled(show, false);
        view->Show(show, true);
    }
}

void EnablePart(TWindow* window, uint32_t id, bool enable)
{
    if (window == nullptr)
        return;
    if (TView* view = window->FindSubView(id))
        view->SetViewEnabled(enable, true);
}

} // namespace

// ---- the stage table

int16_t StagePanelID(int32_t verfahren, int32_t stage, bool optionKey)
{
    // One column for each stage from 10 to 80, where -1 means the procedure has no page for that
    // stage. Several procedures share a row, so changing a number affects each procedure listed
    // for that row in the switch below.
    struct Row {
        int16_t s10, s20, s30, s40, s50, s60, s70, s75, s80;
    };
    constexpr Row kDDV{-1, -1, -1, -1, -1, -1, 3383, -1, 3357};
    constexpr Row kRDHFile{3351, 3361, 3352, 3361, 3361, 3355, 3327, 3390, 3357};
    constexpr Row kRDHCard{-1, -1, -1, -1, -1, -1, 3356, 3390, 3357};
    constexpr Row kSECCOS{-1, -1, -1, -1, -1, 3396, 3581, 3580, 3357};
    constexpr Row kPinTan{3462, 3464, 3466, -1, -1, -1, -1, -1, 3357};
    // The three PIN/TAN rows differ in stages 30 and 50. At stage 50, procedure 40 leads to page
    // 3470, procedure 42 to page 3466 and procedure 32 to none; at stage 30, procedure 40 has none
    // while the other two lead to 3466.
    constexpr Row kTwoStep{3462, 3464, -1, -1, 3470, -1, -1, -1, 3357};
    constexpr Row kTwoStepList{3462, 3464, 3466, -1, 3466, -1, -1, -1, 3357};
    const Row* row = nullptr;
    switch (verfahren) {
    case 1: case 100: case 102: row = &kDDV; break;
    case 10: case 150: case 152: case 160: case 170: row = &kRDHFile; break;
    case 11: row = &kRDHCard; break;
    case 20: case 203: case 205: case 206: case 207: case 208: case 209: case 227: case 229: row = &kSECCOS; break;
    case 32: case 33: case 34: case 35: row = &kPinTan; break;
    case 40: case 41: row = &kTwoStep; break;
    case 42: case 43: row = &kTwoStepList; break;
    default: return -1;
    }
    const bool seccos = row == &kSECCOS;
    switch (stage) {
    case 10: return row->s10;
    case 20: return row->s20;
    case 30: return row->s30;
    case 40: return row->s40;
    case 50: return row->s50;
    case 60: return row->s60;
    case 70: return row->s70;
    // With the option key held, the procedures of the kSECCOS row go to page 3581 instead of 3580,
    // which is the page they use at stage 70. The other rows ignore the key.
    case 75: return seccos && optionKey ? 3581 : row->s75;
    case 80: return row->s80;
    // A stage between the listed ones, such as 35, has no page. Callers get the same -1 as for an
    // unknown procedure.
    default: return -1;
    }
}

std::string VerfahrenText(int32_t verfahren)
{
    int16_t tag = 0;
    // The range is checked before the cast because the map takes 16-bit keys: 65546 would
    // otherwise wrap to 10 and show the name of another procedure. Unknown numbers give an empty
    // text.
    if (verfahren < INT16_MIN || verfahren > INT16_MAX ||
        !LookupTMAP(static_cast<int16_t>(verfahren), kZugangProcedureMap, tag))
        return {};
    return TagText(kZugangTags, tag);
}

bool IsAccountAssistantOpen() { return gOpenAssistant != nullptr; }
TKontoAssistentHandler* OpenKontoAssistent() { return gOpenAssistant; }

// ---- rows of bank-access records

TItem* THBCICreateKontoItem::Clone()
{
    // The fields are copied one by one, so a field added to the row must be added here too, or
    // clones will carry its default value.
    auto* copy = static_cast<THBCICreateKontoItem*>(TItem::Clone());
    if (copy == nullptr)
        return nullptr;
    copy->fKontoID = fKontoID;
    copy->fOwner = fOwner;
    copy->fVerfahren = fVerfahren;
    copy->fStage = fStage;
    copy->fBLZ = fBLZ;
    copy->fHBCIVersion = fHBCIVersion;
    copy->fBenutzerkennung = fBenutzerkennung;
    copy->fKundenID = fKundenID;
    copy->fServerAddress = fServerAddress;
    copy->fShowStage = fShowStage;
    return copy;
}

// The counterpart of ToZugangRecord. The stage display is a property of the row and is not stored
// in the record, hence the separate argument.
void THBCICreateKontoItem::InitFromZugangRecord(const uint8_t* record, bool showStage)
{
    fKontoID = GetRecordInt32(record, zugang::kKontoID);
    fOwner = GetRecordInt32(record, zugang::kUserID);
    fServerAddress = recordtext::GetScrambled(record, zugang::kAdresse, kTextWidth);
    fBenutzerkennung = recordtext::GetPlain(record, zugang::kBenutzerkennung, kTextWidth);
    fKundenID = recordtext::GetScrambled(record, zugang::kKundenID, kTextWidth);
    fVerfahren = GetRecordInt32(record, zugang::kVerfahren);
    fStage = GetRecordInt32(record, zugang::kZugangsart);
    fBLZ = GetRecordInt32(record, zugang::kBLZ);
    fHBCIVersion = GetRecordInt32(record, zugang::kHBCIVersion);
    fShowStage = showStage;
}

// The buffer must hold kZugangRecordLength bytes. It is cleared first, so whatever else the stored
// record contained is zero in the result; the row only carries the fields written here.
void THBCICreateKontoItem::ToZugangRecord(uint8_t* record)
{
    std::memset(record, 0, kZugangRecordLength);
    PutZugangFields(record, {fKontoID, fOwner, fServerAddress, fBenutzerkennung, fKundenID, fVerfahren, fStage, fBLZ,
                             fHBCIVersion});
}

std::string THBCICreateKontoItem::GetCellText(int16_t column)
{
    TItem::GetCellText(column);
    std::string text = res::GetString(fShowStage ? kZugangRowWithStage : kZugangRowPlain);
    // The resource text decides the order of the parts: ^0 is the bank code, ^1 the user id and ^2
    // the stage, which is only filled in when the row shows it.
    ReplaceAll(text, "^0", BLZToDisplayStr(fBLZ));
    ReplaceAll(text, "^1", fBenutzerkennung);
    if (fShowStage) {
        int16_t tag = 0;
        const bool mapped = fStage >= INT16_MIN && fStage <= INT16_MAX &&
                            LookupTMAP(static_cast<int16_t>(fStage), kZugangStageMap, tag);
        // A stage without a map entry removes the placeholder rather than leaving "^2" visible in
        // the row.
        ReplaceAll(text, "^2", mapped ? TagText(kZugangTags, tag) : std::string());
    }
    // The procedure is appended in code and not through a placeholder, so that " mit " disappears
    // together with an unknown procedure's name.
    if (const std::string procedure = VerfahrenText(fVerfahren); !procedure.empty())
        text += " mit " + procedure;
    return text;
}

bool THBCICreateKontoItem::HandleCommand(TItemListView* view, int16_t command)
{
    // Removing a row from the list also deletes its stored record and makes the kernel drop the
    // medium and the key alias. The record is built from the row, so the row's fields must still
    // match what was stored.
    if (command == kItemRemovedCommand) {
        uint8_t record[kZugangRecordLength];
        ToZugangRecord(record);
        ::DeleteZugangRecord(record, false);
        const std::string blz = BLZToStr(fBLZ);
        // A key file being made (stages 30 to 59) is opened first so that
        // the kernel knows the medium it is to forget.
        if (fStage >= 30 && fStage <= 59 && !assistkernel::IsPINTANProcedure(fVerfahren))
            assistkernel::OpenMedium(blz, fBenutzerkennung, fVerfahren);
        // The medium is closed before its alias is deleted, and both happen for every stage, not
        // only for the key files opened above.
        assistkernel::CloseMedium(blz, fBenutzerkennung, fVerfahren);
        assistkernel::DeleteKeyAlias(blz, fBenutzerkennung, fVerfahren);
        return true;
    }
    if (command == kItemInsertedCommand) {
        uint8_t record[kZugangRecordLength];
        ToZugangRecord(record);
        ::AddZugangRecord(record);
        return true;
    }
    return TItem::HandleCommand(view, command);
}

// ---- the output handler

void THBCIAssistentOutputHandler::InitAssistentOutputHandler(TKontoAssistentHandler* assistant)
{
    InitHBCIOutputHandler();
    if (assistant == nullptr)
        Failure(kAssistNoObject, 0);
    fAssistant = assistant;
    fRunning = false;
}

void THBCIAssistentOutputHandler::CreateProtokollHandler()
{
    // Without an assistant window the inherited handler takes over. ProtokollFlush makes the same
    // test, so that start and end of a run normally take the same path.
    TWindow* window = fAssistant != nullptr ? fAssistant->AssistentWindow() : nullptr;
    if (window == nullptr) {
        THBCIOutputHandler::CreateProtokollHandler();
        return;
    }
    // A second call during a run changes nothing, which keeps the separator and the button changes
    // to one per run. ProtokollFlush resets the flag.
    if (fRunning)
        return;
    fRunning = true;
    // The protocol handler is made on the first run and used again for later ones; each run only
    // attaches the list and clears an earlier cancel request.
    if (fProtokollHandler == nullptr) {
        auto* handler = new (std::nothrow) THBCIProtokollHandler();
        FailNil(handler);
        handler->InitProtokollHandler();
        fProtokollHandler = handler;
    }
    auto* list = dynamic_cast<THBCIProtokollView*>(window->FindSubView(kProtocolList));
    fProtokollHandler->AttachBorrowedView(list);
    fProtokollHandler->ResetCancel();
    // The list keeps the lines of earlier runs. A row of 65 dashes marks where the new run begins,
    // and an empty list gets none.
    if (list != nullptr && !list->AllItems().empty()) {
        auto* separator = new (std::nothrow) THBCIProtokollItem();
        FailNil(separator);
        separator->InitProtokollItem(0, false, std::string(kSeparatorWidth, '-') + "\r", false);
        list->AddItem(separator);
    }
    // During a run the stop button takes the place of the save button, and neither cancelling the
    // assistant nor going back to its page is possible. ProtokollFlush undoes these changes part
    // by part, so the two lists have to be changed together.
    ShowPart(window, kStopButton, true);
    ShowPart(window, kSaveButton, false);
    ShowPart(window, kIndicator, true);
    EnablePart(window, kAssistentCancel, false);
    if (TView* cancel = window->FindSubView(kAssistentCancel))
        cancel->Activate(false);
    if (TView* show = window->FindSubView(kShowProtocolButton))
        show->Activate(true);
    EnablePart(window, kBackToAssistantButton, false);
}

void THBCIAssistentOutputHandler::ProtokollFlush()
{
    TWindow* window = fAssistant != nullptr ? fAssistant->AssistentWindow() : nullptr;
    if (window == nullptr) {
        THBCIOutputHandler::ProtokollFlush();
        return;
    }
    // Reached without a run, for instance by a second flush, this leaves the buttons and the
    // dialog's state alone.
    if (!fRunning)
        return;
    fRunning = false;
    // Clears a dismissal noted while the kernel was working, so that it does not carry over and
    // end the assistant's dialog after the run.
    if (fAssistant->fDialogView != nullptr) {
        fAssistant->fDialogView->fDismissed = false;
        fAssistant->fDialogView->fDismisser = 0;
    }
    ShowPart(window, kStopButton, false);
    ShowPart(window, kSaveButton, true);
    ShowPart(window, kIndicator, false);
    EnablePart(window, kBackToAssistantButton, true);
    if (TView* back = window->FindSubView(kBackToAssistantButton))
        back->Activate(true);
    EnablePart(window, kAssistentCancel, true);
    // The list is the window's and only borrowed, so the handler gives it up at the end of each
    // run and takes it again at the next.
    if (fProtokollHandler != nullptr)
        fProtokollHandler->AttachBorrowedView(nullptr);
}

void THBCIAssistentOutputHandler::Free()
{
    // The list belongs to the assistant window.
    if (fRunning && fProtokollHandler != nullptr)
        fProtokollHandler->AttachBorrowedView(nullptr);
    THBCIOutputHandler::Free();
}

TWindow* THBCIAssistentOutputHandler::ProtokollParentWindow()
{
    // The inherited answer comes first; the assistant's window only stands in when there is none.
    // GetProtokollWindow follows the same rule.
    if (TWindow* inherited = THBCIOutputHandler::ProtokollParentWindow())
        return inherited;
    return fAssistant != nullptr ? fAssistant->AssistentWindow() : nullptr;
}

ui::Window* THBCIAssistentOutputHandler::GetProtokollWindow()
{
    if (ui::Window* inherited = THBCIOutputHandler::GetProtokollWindow())
        return inherited;
    TWindow* window = fAssistant != nullptr ? fAssistant->AssistentWindow() : nullptr;
    return window != nullptr ? window->fWindow : nullptr;
}

int32_t THBCIAssistentOutputHandler::InternetAddressChanged(HBCICallbackRecord& request)
{
    const int32_t result = THBCIOutputHandler::InternetAddressChanged(request);
    const HBCICallbackAddressChangedArgs& args = request.addressChanged;
    // The new address is taken over only if the inherited handling succeeded and the old address
    // is not to be kept.
    if (result != 0 || args.useOld != 0 || fAssistant == nullptr)
        return result;
    const std::string userID = CallbackText(request.userID);
    BLZ blz = 0;
    // An unreadable bank code counts as 0, which matches only an assistant that has no bank yet.
    if (!ParseBLZ(CallbackText(request.bankCode), blz, false))
        blz = 0;
    // The address must belong to the access being set up. An anonymous dialog with the same bank
    // counts too, since it runs under the anonymous user id and not under the assistant's own.
    if ((userID == fAssistant->fBenutzerkennung || userID == kAnonymousUserID) && blz == fAssistant->fBLZ)
        fAssistant->fServerAddress = Limited(CallbackText(args.newAddress));
    return result;
}

// ---- the controller

void TKontoAssistentHandler::InitKontoAssistentHandler(int16_t windowViewID, int16_t firstPanelID,
                                                       int16_t failurePanelID)
{
    // All values of the access are cleared here, so a caller that wants to preset one, such as the
    // bank code, has to do so after this call and before Open.
    fEigenkonto = nullptr;
    fOutputHandler = nullptr;
    fHBCIVersion = 0;
    fVerfahren = 0;
    fProfilesFetched = false;
    fProfiles = {};
    fCardApplication = 0;
    fBLZ = 0;
    fServerAddress.clear();
    fBenutzerkennung.clear();
    fKundenID.clear();
    fCardKeyState = 0;
    fCardReaderName.clear();
    InitAssistentHandler(windowViewID, firstPanelID, failurePanelID);
    AttachOutputHandler();
}

void TKontoAssistentHandler::AttachOutputHandler()
{
    // Kept so that Free can put it back; the two form a pair, and the newest assistant has to be
    // freed first for the chain to come out right.
    fPreviousOutputHandler = gHBCIOutputHandler;
    auto* handler = new (std::nothrow) THBCIAssistentOutputHandler();
    try {
        FailNil(handler);
        handler->InitAssistentOutputHandler(this);
    } catch (...) {
        if (handler != nullptr)
            handler->Free();
        Free();
        throw;
    }
    // The globals change only once the handler is initialised, so a failure above leaves the
    // program's own handler in place.
    fOutputHandler = handler;
    gHBCIOutputHandler = handler;
    gOpenAssistant = this;
}

void TKontoAssistentHandler::Free()
{
    // The assistant holds one use of the account, handed over through SetEigenkonto, and gives it
    // back here.
    if (fEigenkonto != nullptr) {
        ReleaseEntity(fEigenkonto);
        fEigenkonto = nullptr;
    }
    ReplaceOwned(fUPDKontoItem, nullptr);
    ReplaceOwned(fDDVBankverbindung, nullptr);
    ReplaceOwned(fRDHBankverbindung, nullptr);
    ReplaceOwned(fSECCOSBankverbindung, nullptr);
    if (gOpenAssistant == this)
        gOpenAssistant = nullptr;
    // A set fOutputHandler means that the attachment succeeded. The previous handler comes back
    // only if the global still points to this one, so a handler installed later is not pushed
    // aside.
    if (fOutputHandler != nullptr) {
        if (gHBCIOutputHandler == fOutputHandler)
            gHBCIOutputHandler = fPreviousOutputHandler;
        fOutputHandler->Free();
        fOutputHandler = nullptr;
        // The kernel's answer is of no use while the assistant goes.
        if (IsUHBCISessionOpen())
            assistkernel::Reset(true);
    }
    TAssistentHandler::Free();
}

TWindow* TKontoAssistentHandler::AssistentWindow()
{
    // Null before the dialog view exists. Callers must be ready for that, and the output handler
    // uses it to choose between its own and the inherited behaviour.
    return fDialogView != nullptr ? dynamic_cast<TWindow*>(fDialogView->GetWindow()) : nullptr;
}

bool TKontoAssistentHandler::OptionKeyHeld() { return WindowOptionKeyDown(); }

void TKontoAssistentHandler::HandleEvent(TMAObject* source, int16_t eventNumber)
{
    TAssistentHandler::HandleEvent(source, eventNumber);
    if (eventNumber != kButtonEvent)
        return;
    auto* view = dynamic_cast<TView*>(source);
    if (view == nullptr)
        return;
    if (view->fIdentifier == kShowProtocolButton)
        ShowProtocol(true);
    else if (view->fIdentifier == kBackToAssistantButton)
        ShowProtocol(false);
}

void TKontoAssistentHandler::CloseEigenkontoWindows()
{
    if (gCurrentDatabase == nullptr)
        return;
    // The windows are collected first and closed afterwards, because closing one while EachWindow
    // is still running would change what is being walked through.
    std::vector<TWindow*> windows;
    gCurrentDatabase->EachWindow(
        [](TView* view, void* context) {
            auto& found = *static_cast<std::vector<TWindow*>*>(context);
            TWindow* window = view != nullptr ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr;
            if (window == nullptr)
                return;
            // The account view may be the registered view itself or lie somewhere inside its
            // window, so both are looked at.
            bool showsAccount = dynamic_cast<TEigenkontoView*>(view) != nullptr;
            window->EachSubView(
                [](TView* sub, void* flag) {
                    if (dynamic_cast<TEigenkontoView*>(sub) != nullptr)
                        *static_cast<bool*>(flag) = true;
                },
                &showsAccount);
            // One window can be reached through several views. It is noted once, since a second
            // Close would act on a window already closed.
            if (showsAccount && std::find(found.begin(), found.end(), window) == found.end())
                found.push_back(window);
        },
        &windows);
    for (TWindow* window : windows)
        window->Close();
}

// Bank code 0 stands for "no bank yet" and gives an empty text instead of a formatted zero.
std::string TKontoAssistentHandler::GetBLZText() { return fBLZ == 0 ? std::string() : BLZToStr(fBLZ); }

void TKontoAssistentHandler::SetEigenkonto(TEigenkonto* account)
{
    // The caller hands over its use of the account. The pages find the
    // account they link anew each time they are passed (a row chosen again
    // after Previous), so the account held already comes with a second use
    // that the assistant must not keep: it would hold the account alive
    // after the assistant closes.
    if (account != nullptr && account == fEigenkonto) {
        ReleaseEntity(account);
        return;
    }
    // A different account, or null, replaces the held one, whose use is given back first. Passing
    // null is thus the way to let go of the account.
    if (fEigenkonto != nullptr)
        ReleaseEntity(fEigenkonto);
    fEigenkonto = account;
}

// The caller owns the list. Its rows show the stage, because these set-ups are to be resumed;
// NewZugangList leaves the stage out as its accesses are finished.
TItemList* TKontoAssistentHandler::NewUnfinishedZugangList()
{
    TItemList* list = NewZugangItemList();
    try {
        for (const ZugangRecordImage& record :
             RecordsOfOwnerByStage(CurrentMenuUserID(), kFirstUnfinishedStage, kLastUnfinishedStage))
            list->InsertItem(NewZugangItem(record.data(), true));
    } catch (...) {
        list->FreeAll();
        throw;
    }
    return list;
}

TItemList* TKontoAssistentHandler::NewZugangList()
{
    TItemList* list = NewZugangItemList();
    try {
        for (const ZugangRecordImage& record : FinishedAccesses(CurrentMenuUserID()))
            list->InsertItem(NewZugangItem(record.data(), false));
    } catch (...) {
        list->FreeAll();
        throw;
    }
    return list;
}

// Searches the finished accesses of the current user, so an unfinished set-up is not found. The
// result is a new row the caller must free, or null when there is no match.
THBCICreateKontoItem* TKontoAssistentHandler::FindZugang(int32_t bankCode, std::string_view userID)
{
    for (const ZugangRecordImage& record : FinishedAccesses(CurrentMenuUserID()))
        if (GetRecordInt32(record.data(), zugang::kBLZ) == bankCode &&
            recordtext::GetPlain(record.data(), zugang::kBenutzerkennung, kTextWidth) == userID)
            return NewZugangItem(record.data(), false);
    return nullptr;
}

int32_t TKontoAssistentHandler::MakeZugangRecord(uint8_t* record, int32_t stage)
{
    // The record is initialised before the fields go in, since PutZugangFields leaves the rest of
    // the bytes untouched. Account id 0 marks the record as the access's own, the kind
    // FinishedAccesses prefers over one tied to an account.
    InitZugangRecord(record);
    PutZugangFields(record, {0, CurrentMenuUserID(), fServerAddress, fBenutzerkennung, fKundenID, fVerfahren, stage,
                             fBLZ, fHBCIVersion});
    return fHBCIVersion;
}

// Describes the access as it was before a change, from the "Old..." values that TakeZugangChange
// stores. Address and procedure come from the current fields. The bank code travels as text, and
// one that cannot be read becomes 0.
int32_t TKontoAssistentHandler::MakeOldZugangRecord(uint8_t* record, int32_t stage)
{
    std::string blzText, userID, kundenID;
    int32_t version = 0;
    GetValue("OldBLZ", blzText);
    GetValue("OldBenutzerkennung", userID);
    GetValue("OldKundenID", kundenID);
    GetNumValue("OldHBCIVersion", version);
    BLZ blz = 0;
    if (!ParseBLZ(blzText, blz, false))
        blz = 0;
    InitZugangRecord(record);
    PutZugangFields(record, {0, CurrentMenuUserID(), fServerAddress, userID, kundenID, fVerfahren, stage, blz, version});
    return version;
}

void TKontoAssistentHandler::SetZugangFromRecord(const uint8_t* record)
{
    // Goes through a temporary row so that the decoding of a record exists in one place only. The
    // row is freed on both paths.
    THBCICreateKontoItem* item = NewZugangItem(record, false);
    try {
        SetZugang(item);
    } catch (...) {
        item->Free();
        throw;
    }
    item->Free();
}

void TKontoAssistentHandler::SetZugangFromItem(THBCICreateKontoItem* item)
{
    // Copies the values and leaves the row with its owner. The account id and the stage are not
    // taken over; the stage is given anew each time a record is written.
    fBLZ = item->fBLZ;
    fHBCIVersion = item->fHBCIVersion;
    fVerfahren = static_cast<int16_t>(item->fVerfahren);
    fServerAddress = Limited(item->fServerAddress);
    fBenutzerkennung = Limited(item->fBenutzerkennung);
    fKundenID = Limited(item->fKundenID);
}

void TKontoAssistentHandler::SetZugang(THBCICreateKontoItem* item)
{
    // The next step dereferences the row, so this relies on Failure not returning.
    if (item == nullptr)
        Failure(kAssistNoObject, 0);
    SetZugangFromItem(item);
}

void TKontoAssistentHandler::OpenForZugang(int32_t bankCode, std::string_view userID)
{
    // A known access overwrites the controller's fields, while an unknown one leaves them as they
    // are. A bank code the caller preset therefore survives exactly when the set-up has to start
    // from the beginning.
    THBCICreateKontoItem* found = FindZugang(bankCode, userID);
    if (found != nullptr) {
        try {
            SetZugang(found);
        } catch (...) {
            found->Free();
            throw;
        }
        found->Free();
        fFirstPanel = kKontoAssistentKnownZugang;
    } else {
        fFirstPanel = kKontoAssistentUnknownZugang;
    }
    Open();
}

void TKontoAssistentHandler::RewriteZugangRecord(int32_t stage)
{
    // Expects the controller's fields to describe the access already; the stage is the only value
    // passed in.
    uint8_t record[kZugangRecordLength];
    MakeZugangRecord(record, stage);
    // The version is part of the key and may have been chosen since the
    // record was stored: the stored record of the access goes and the new
    // one takes its place, so that no record of the old version is left
    // behind as a second unfinished set-up.
    uint8_t stored[kZugangRecordLength];
    // The copy serves as the search key and then receives the stored record. If that one holds
    // version 220 and the assistant now uses 300, the 220 record is deleted and the 300 record
    // added; with equal versions the record is written in place below.
    std::memcpy(stored, record, kZugangRecordLength);
    if (::ReadZugangRecord(stored, false, false) == 0 &&
        GetRecordInt32(stored, zugang::kHBCIVersion) != GetRecordInt32(record, zugang::kHBCIVersion)) {
        ::DeleteZugangRecord(stored, false);
        ::AddZugangRecord(record);
        return;
    }
    WriteZugangRecord(record, false);
}

void TKontoAssistentHandler::AddZugangRecord(int32_t stage)
{
    uint8_t record[kZugangRecordLength];
    MakeZugangRecord(record, stage);
    ::AddZugangRecord(record);
}

void TKontoAssistentHandler::SaveZugangStage(int32_t stage)
{
    // The buffer only tells whether a record exists; its contents are not used. A result of 0
    // means found and leads to a rewrite, and anything else adds a new record, so pages can call
    // this without knowing which case applies.
    uint8_t stored[kZugangRecordLength];
    if (ReadZugangRecord(false, stored) == 0)
        RewriteZugangRecord(stage);
    else
        AddZugangRecord(stage);
}

int32_t TKontoAssistentHandler::ReadZugangRecord(bool useKey1, uint8_t* record)
{
    // Fills the buffer with the search values first; a successful read replaces them with the
    // stored record. After a failure the buffer must not be taken for stored data.
    MakeZugangRecord(record, 0);
    // The access is the same whichever HBCI version was chosen since.
    return ::ReadZugangRecord(record, false, useKey1);
}

int32_t TKontoAssistentHandler::ReadOldZugangRecord(bool useKey1, uint8_t* record)
{
    // Needs the "Old..." values to have been set beforehand. Otherwise the search runs with what
    // MakeOldZugangRecord starts from: empty ids, bank code 0 and version 0.
    MakeOldZugangRecord(record, 0);
    return ::ReadZugangRecord(record, true, useKey1);
}

void TKontoAssistentHandler::DeleteZugangRecord(bool useKey1)
{
    uint8_t record[kZugangRecordLength];
    // The stored record itself, whichever version it holds.
    if (ReadZugangRecord(useKey1, record) != 0)
        MakeZugangRecord(record, 0);
    ::DeleteZugangRecord(record, useKey1);
}

int16_t TKontoAssistentHandler::GetStagePanelID(int32_t stage)
{
    // The option key is read at the moment of the call, so the same stage can lead to another page
    // from one call to the next.
    return StagePanelID(fVerfahren, stage, OptionKeyHeld());
}

// This and the three setters below take ownership of the object: the one held before is freed, and
// Free releases the last one. The caller must not free what it passed in.
void TKontoAssistentHandler::SetUPDKontoItem(TMAObject* item) { ReplaceOwned(fUPDKontoItem, item); }
void TKontoAssistentHandler::SetDDVBankverbindung(TMAObject* connection)
{
    ReplaceOwned(fDDVBankverbindung, connection);
}
void TKontoAssistentHandler::SetRDHBankverbindung(TMAObject* connection)
{
    ReplaceOwned(fRDHBankverbindung, connection);
}
void TKontoAssistentHandler::SetSECCOSBankverbindung(TMAObject* connection)
{
    ReplaceOwned(fSECCOSBankverbindung, connection);
}

void TKontoAssistentHandler::ExchangeViews(uint32_t hideID, uint32_t showID, bool redraw)
{
    TWindow* window = AssistentWindow();
    if (window == nullptr)
        return;
    if (TView* hide = window->FindSubView(hideID)) {
        // The moves are relative, so the calls have to alternate: the view to be shown must be
        // lying 10000 up and to the left. Hiding a view twice would take it 20000 away, and
        // showing it once would not bring it back.
        hide->MoveTo(hide->fLocation.h - kHiddenOffset, hide->fLocation.v - kHiddenOffset, false);
        hide->SetViewEnabled(false, false);
        hide->Show(false, false);
        hide->Activate(false);
    }
    if (TView* show = window->FindSubView(showID)) {
        // The view is moved back last, after it has been enabled and shown. Nothing is redrawn
        // until the whole window is invalidated, either here or by the caller.
        show->SetViewEnabled(true, false);
        show->Show(true, false);
        show->Activate(true);
        show->MoveTo(show->fLocation.h + kHiddenOffset, show->fLocation.v + kHiddenOffset, false);
    }
    if (redraw)
        window->InvalidateTree();
}

void TKontoAssistentHandler::ShowProtocol(bool show)
{
    TWindow* window = AssistentWindow();
    if (window == nullptr)
        return;
    // The redraw is left out here because the buttons still change; the window is invalidated once
    // at the end.
    if (show)
        ExchangeViews(kPanelArea, kProtocolArea, false);
    else
        ExchangeViews(kProtocolArea, kPanelArea, false);
    ShowPart(window, kShowProtocolButton, !show);
    ShowPart(window, kBackToAssistantButton, show);
    // The assistant's next and back buttons are disabled while the protocol covers the page they
    // would change.
    for (uint32_t id : {kAssistentNext, kAssistentBack})
        if (TView* button = window->FindSubView(id)) {
            button->SetViewEnabled(!show, true);
            button->Activate(!show);
        }
    window->InvalidateTree();
}

bool TKontoAssistentHandler::TakeZugangChange(bool keepIDs)
{
    // Nothing to do unless the kernel reported a changed access during the last dialogue.
    if (fOutputHandler == nullptr || fOutputHandler->PendingZugangChange() == nullptr)
        return false;
    bool taken = false;
    try {
        // Returns true only if the user accepts the change; a refusal leaves the fields as they
        // are and still discards the pending record.
        if (fOutputHandler->ZugangChangeDialog()) {
            const TZugangChangeRecord& change = *fOutputHandler->PendingZugangChange();
            // The old values have to be saved before the fields are overwritten, because
            // MakeOldZugangRecord later uses them to find the stored record.
            SetValue("OldBLZ", GetBLZText());
            SetValue("OldBenutzerkennung", fBenutzerkennung);
            SetValue("OldKundenID", fKundenID);
            SetNumValue("OldHBCIVersion", fHBCIVersion);
            // With keepIDs the user and customer id stay and only the HBCI version changes.
            if (!keepIDs) {
                fBenutzerkennung = Limited(change.fNewUserID);
                fKundenID = Limited(change.fNewKundenID);
            }
            fHBCIVersion = change.fNewHBCIVersion;
            taken = true;
        }
    } catch (...) {
        fOutputHandler->FreeZugangChangeRecord();
        throw;
    }
    // The pending record is freed on every path, so the same change is not offered twice. The
    // reference taken above is invalid from here on.
    fOutputHandler->FreeZugangChangeRecord();
    return taken;
}

// ---- the starts of the bridge

namespace {

// The access of a finished record of the bank code and user id; false
// when none is stored.
bool TakeStoredZugang(TKontoAssistentHandler& konto, int32_t bankCode, std::string_view userID)
{
    // On false the controller's fields are unchanged, which lets the caller fill in values of its
    // own.
    THBCICreateKontoItem* found = konto.FindZugang(bankCode, userID);
    if (found == nullptr)
        return false;
    konto.SetZugangFromItem(found);
    found->Free();
    return true;
}

} // namespace

namespace {

// Both commands run the assistant over the pages passed with them. They differ in that 2060 begins
// with the bank of the editor in front, while 2061 begins without one.
constexpr int16_t kNeuesKontoCommand = 2060;
constexpr int16_t kBankzugangCommand = 2061;

// A new access set up while an own account's editor is in front (its
// button runs the command there) begins with the bank the editor shows.
BLZ FrontEditorBankCode()
{
    auto* application = dynamic_cast<TApplication*>(gApplication);
    auto* window = application != nullptr ? dynamic_cast<TEigenkontoWindow*>(application->GetFrontWindow()) : nullptr;
    TEigenkontoView* editor = window != nullptr ? window->GetEigenkontoView() : nullptr;
    if (editor == nullptr)
        return 0;
    // The bank shown in the editor goes before that of its account, as the two can differ while
    // the editor is being filled in. Without an editor, or without either bank or account, the
    // result is 0.
    if (TEntity* bank = editor->GetShownBank())
        return bank->GetID();
    TEigenkonto* account = editor->GetEigenkonto();
    return account != nullptr ? account->GetBLZ() : 0;
}

// The shell's menu commands 2060 and 2061 run the account assistant over
// the pages they name; the shell also asks whether it is open and ends it.
class KontoAssistentNeighbours : public ForwardingCommandNeighbours {
public:
    // Asks the next neighbour as well, so an assistant that belongs to another link of the chain
    // also counts as open.
    bool AccountAssistantOpen() override { return IsAccountAssistantOpen() || fNext->AccountAssistantOpen(); }
    void EndAccountAssistant() override
    {
        if (TKontoAssistentHandler* open = OpenKontoAssistent())
            open->Close(false);
        else
            fNext->EndAccountAssistant();
    }
    void RunAssistant(int16_t command, int16_t first, int16_t middle, int16_t last) override
    {
        // Commands other than these two are passed on unchanged, which keeps the rest of the chain
        // working.
        if (command != kNeuesKontoCommand && command != kBankzugangCommand) {
            fNext->RunAssistant(command, first, middle, last);
            return;
        }
        // Only one such assistant may be open, since it replaces the global output handler; the
        // command is then ignored.
        if (IsAccountAssistantOpen())
            return;
        // The database's opening starts the kernel's session only when it
        // holds bank accesses; the set-up of the first one talks to the
        // bank before there is any.
        if (OpenUHBCISession() != 0)
            return;
        auto* assistant = new TKontoAssistentHandler();
        try {
            assistant->InitKontoAssistentHandler(first, middle, last);
            // The bank is set after the initialisation, which clears it, and before Open, so that
            // the first page already sees it.
            if (command == kNeuesKontoCommand)
                assistant->fBLZ = FrontEditorBankCode();
            assistant->Open();
        } catch (...) {
            assistant->Free();
            throw;
        }
    }
};

} // namespace

void InstallKontoAssistent()
{
    // Static, because the chain of neighbours goes on using the object after this function has
    // returned.
    static KontoAssistentNeighbours neighbours;
    InstallForwardingNeighbours(neighbours);
    KontoAssistentStarter starter;
    starter.create = []() -> TAssistentHandler* {
        // Null tells the starter that no assistant can be made now, either because one is open or
        // because the allocation below failed.
        if (IsAccountAssistantOpen())
            return nullptr;
        return new (std::nothrow) TKontoAssistentHandler();
    };
    // The changed access: the assistant works on the new ids of the stored
    // access; the bridge names the old ones ("Old..." values).
    starter.giveZugang = [](TAssistentHandler& assistant, int32_t bankCode, std::string_view oldUserID,
                            std::string_view oldKundenID, std::string_view newUserID, std::string_view newKundenID,
                            int32_t newHBCIVersion) {
        auto* konto = dynamic_cast<TKontoAssistentHandler*>(&assistant);
        if (konto == nullptr)
            return false;
        // The object from create has not been through InitKontoAssistentHandler, so the output
        // handler is attached here, before the access is filled in.
        konto->AttachOutputHandler();
        if (!TakeStoredZugang(*konto, bankCode, oldUserID)) {
            konto->fBLZ = bankCode;
            konto->fKundenID = Limited(oldKundenID);
        }
        // Empty new ids fall back in two steps. With old user id "A" and both new ids empty, user
        // id and customer id become "A"; with new user id "B" and no new customer id, both become
        // "B". The second line relies on the first having run.
        konto->fBenutzerkennung = Limited(newUserID.empty() ? oldUserID : newUserID);
        konto->fKundenID = Limited(newKundenID.empty() ? konto->fBenutzerkennung : std::string(newKundenID));
        // Replaces the version taken from the stored access, so records written from now on carry
        // the new one.
        konto->fHBCIVersion = newHBCIVersion;
        return true;
    };
    starter.takeZugang = [](TAssistentHandler& assistant, int32_t bankCode, std::string_view userID) {
        auto* konto = dynamic_cast<TKontoAssistentHandler*>(&assistant);
        if (konto == nullptr)
            return false;
        // Unlike giveZugang, this takes the access exactly as stored and reports false when there
        // is none, leaving the bank code unset. The output handler stays attached in either case
        // until the assistant is freed.
        konto->AttachOutputHandler();
        return TakeStoredZugang(*konto, bankCode, userID);
    };
    SetKontoAssistentStarter(std::move(starter));
}
