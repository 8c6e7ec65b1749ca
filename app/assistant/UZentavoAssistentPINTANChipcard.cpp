/*
 * Runs the wizard pages that tie a chip card to the access being set up, and the page that reads a
 * TAN. Card and kernel work goes through small wrappers that ask a file-wide table of replaceable
 * calls first and fall back to the kernel. A checkbox value kept in the handler decides whether
 * the user picks a connection found on the card or writes a new one. The picked row passes from
 * list to handler when its page is left, and the page's action then stores the alias and, where
 * due, the access's stage. Actions do their work only when going forward.
 */
#include "UZentavoAssistentPINTANChipcard.h"

#include <exception>
#include <string>

#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UKontoAssistentHandler.h"
#include "UStaticText.h"
#include "UZentavoAssistentPINTAN.h"

MA_DEFINE_CLASS(TPINTANRSAChipkarteAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TWhichPINTANChipcardAssistentPanel, TChipcardAssistentPanel)
MA_DEFINE_CLASS(TPINTANCardBankverbindung, TTextitem)
MA_DEFINE_CLASS(TRDHPINTANChipcardBankverbindungPanel, TItemListKontoAssistentPanel)
MA_DEFINE_CLASS(THBCIRDHChipkarteNewBVAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSmartTANWhichChipcardAssistentPanel, TChipcardAssistentPanel)
MA_DEFINE_CLASS(TSmartTANBlockPIN1Panel, TAssistentPanel)
MA_DEFINE_CLASS(TSmartTANUnblockPIN1Panel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANTANAuslesenAssistentPanel, TAssistentPanel)

namespace {

using ui::FourCC;

constexpr uint32_t kNewCardBox = FourCC("NEW ");
// Serves twice: as the identifier of the button in the view, and as a direction of its own that
// DoEvent passes to NewPanelFor and GetTargetPanelID turns into a panel number.
constexpr uint32_t kAddToCardButton = FourCC("CHIP");
constexpr uint32_t kConnectionList = FourCC("ITEM");
constexpr uint32_t kTANText = FourCC("TAN ");
constexpr uint32_t kATCText = FourCC("ATC ");
constexpr uint32_t kATCLabel = FourCC("sATC");
constexpr int16_t kCardButtonEvent = 3;
// Compared with the error number held in the handler to choose the card-full page. The connection
// page also returns it when the handler holds no chosen row.
constexpr int32_t kCardFullFailure = -108;
// Compared with the unmapped kernel result, so the test for it has to come before MapError.
constexpr int32_t kCardNoMoreRecords = -32511;
constexpr int32_t kCardChipcardStage = 30;
// A card holds a few connections; the reading stops at the first gap the
// kernel reports after the last one, or here.
constexpr int16_t kCardMostRecords = 99;

// Shared by all pages here. An empty member means the kernel is called, so a default-built table
// gives the normal behaviour.
PINTANCardCalls gCardCalls;

int32_t ReadCard(TChipcardAssistentPanel* page)
{
    // The class-qualified call switches off virtual dispatch. A plain page->DoPanelAction(true)
    // would land in the override that called ReadCard and recurse without end.
    return gCardCalls.readCard ? gCardCalls.readCard(page) : page->TChipcardAssistentPanel::DoPanelAction(true);
}

// Hands back the result unmapped, because NewItemList must recognise the end-of-records code
// itself.
int32_t ReadConnection(std::string_view reader, int16_t number, assistkernel::CardConnection& connection,
                       bool& empty)
{
    return gCardCalls.readConnection ? gCardCalls.readConnection(reader, number, connection, empty)
                                 : assistkernel::ReadCardConnection(reader, number, connection, empty);
}

int32_t AddConnection(std::string_view reader, const assistkernel::CardConnection& connection, int16_t& number)
{
    return gCardCalls.addConnection ? gCardCalls.addConnection(reader, connection, number)
                                : assistkernel::AddCardConnection(reader, connection, number);
}

int32_t StoreCardAlias(std::string_view bankCode, std::string_view userID, int32_t procedure,
                       std::string_view reader)
{
    return gCardCalls.storeCardAlias ? gCardCalls.storeCardAlias(bankCode, userID, procedure, reader)
                                 : assistkernel::ChipCardStoreAlias(bankCode, userID, procedure, reader);
}

int32_t StoreTANRSAAlias(std::string_view bankCode, std::string_view userID, std::string_view cardBankCode,
                         std::string_view cardUserID, int32_t procedure, std::string_view reader)
{
    return gCardCalls.storeTANRSAAlias
               ? gCardCalls.storeTANRSAAlias(bankCode, userID, cardBankCode, cardUserID, procedure, reader)
               : assistkernel::TANRSACardStoreAlias(bankCode, userID, cardBankCode, cardUserID, procedure, reader);
}

// Counts as true only if there is a handler, GetBoolValue reports success and the flag is set; a
// value nobody has stored therefore reads as false.
bool CardValueIsTrue(TAssistentPanel* panel, std::string_view name)
{
    bool flag = false;
    TAssistentHandler* handler = panel->GetHandler();
    return handler != nullptr && handler->GetBoolValue(name, flag) && flag;
}

// The stage of a card bound to the access, unless the access only changes
// its procedure (its record stays as it is then).
void SaveCardStage(TAssistentPanel* panel, TKontoAssistentHandler& konto)
{
    if (!CardValueIsTrue(panel, kChangePINTANVerfahrenValue))
        konto.SaveZugangStage(kCardChipcardStage);
}

int32_t CardFailureCode(TAssistentPanel* panel)
{
    // Stays 0 if there is no handler or the lookup leaves it alone, so a missing error number
    // never matches the card-full code.
    int32_t error = 0;
    if (TAssistentHandler* handler = panel->GetHandler())
        handler->GetNumValue(kAssistentErrorKey, error);
    return error;
}

// A page without the view is left as it is, so callers need not know which layout they got.
void CardShowItem(TView* panel, uint32_t id, bool shown)
{
    if (TView* view = panel->FindSubView(id))
        view->Show(shown, true);
}

// Joins the parts with two spaces and leaves the address out when it is empty. Bank code 10020030
// and user 4711 without an address give "10020030  4711", with no trailing blanks.
std::string ConnectionRow(const assistkernel::CardConnection& connection)
{
    std::string row = BLZToStr(connection.bankCode) + "  " + connection.userID;
    if (!connection.address.empty())
        row += "  " + connection.address;
    return row;
}

} // namespace

void SetPINTANCardCalls(PINTANCardCalls calls) { gCardCalls = std::move(calls); }

// The type counts only after a successful read; a failed read keeps its own code. Result 0 with
// type 7 where 4 is expected gives -32508, while result -50 with the same types stays -50.
int32_t CheckPINTANCardType(int32_t result, int16_t type, int16_t expected)
{
    if (result == 0 && type != expected)
        return kWrongPINTANCard;
    return result;
}

bool IsPINTANCardConnection(const assistkernel::CardConnection& connection, bool empty)
{
    // The empty flag is tested first, so whatever service number an unused record carries does not
    // matter.
    return !empty && connection.service == kPINTANCardService;
}

// ---- TAN-RSA card

void TPINTANRSAChipkarteAssistentPanel::WillLeave()
{
    TAssistentPanel::WillLeave();
    // A missing checkbox is stored as false instead of being skipped. The value is thus rewritten
    // each time the page is left, and an earlier true cannot linger and send the next page to the
    // wrong target.
    auto* box = dynamic_cast<TCheckBox*>(FindSubView(kNewCardBox));
    if (TAssistentHandler* handler = GetHandler())
        handler->SetBoolValue(kTANsOnNewChipkarteValue, box != nullptr && box->IsChecked());
}

int16_t TWhichPINTANChipcardAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Reads the flag the checkbox page stored on leaving: true leads to writing a new connection,
    // false or unset to the list of connections already on the card.
    if (direction == kAssistentNext)
        return CardValueIsTrue(this, kTANsOnNewChipkarteValue) ? pintancardpanel::kNewCard
                                                            : pintancardpanel::kCardConnections;
    return TChipcardAssistentPanel::GetTargetPanelID(direction);
}

int32_t TWhichPINTANChipcardAssistentPanel::DoPanelAction(bool forward)
{
    // Going back must not touch the reader, so the page reports success without reading the card.
    if (!forward)
        return 0;
    return CheckPINTANCardType(ReadCard(this), fCardType, kTANRSACardType);
}

// Builds the rows by asking for record 1, 2, 3 and so on until the kernel reports no more or the
// limit is reached. Empty records and those of another service are passed over without ending the
// loop. If records 1 and 4 are PIN/TAN connections, 2 is empty, 3 has another service and 5
// answers -32511, the list gets two rows, with record numbers 1 and 4.
TItemList* TRDHPINTANChipcardBankverbindungPanel::NewItemList()
{
    auto* list = new (std::nothrow) TItemList();
    FailNil(list);
    list->InitItemList(true);
    TKontoAssistentHandler* konto = KontoOf(this);
    // Without a handler there is no reader name to ask for, so the page gets an empty list.
    if (konto == nullptr)
        return list;
    const std::string reader = konto->GetCardReaderName();
    // Until the return, nobody else knows the list. A failure inside the loop must therefore give
    // it up here before going on to the caller.
    try {
        for (int16_t number = 1; number <= kCardMostRecords; ++number) {
            assistkernel::CardConnection connection;
            bool empty = false;
            const int32_t result = ReadConnection(reader, number, connection, empty);
            // The end of the records is the normal way out, not an error. Tested after FailOSErr,
            // it would abort the whole list instead.
            if (result == kCardNoMoreRecords)
                break;
            FailOSErr(assistkernel::MapError(result));
            if (!IsPINTANCardConnection(connection, empty))
                continue;
            auto* row = new (std::nothrow) TPINTANCardBankverbindung();
            FailNil(row);
            row->InitTextItem(ConnectionRow(connection), false, 17);
            row->fConnection = connection;
            // Keeps the number on the card, which differs from the row's position as soon as a
            // record has been passed over.
            row->fRecordNumber = number;
            list->InsertItem(row);
        }
    } catch (...) {
        list->FreeAll();
        throw;
    }
    return list;
}

bool TRDHPINTANChipcardBankverbindungPanel::CanLeave(uint32_t direction)
{
    // Only Next needs a chosen row; the other directions are left to the base class.
    if (direction != kAssistentNext)
        return TItemListKontoAssistentPanel::CanLeave(direction);
    auto* view = dynamic_cast<TItemListView*>(FindSubView(kConnectionList));
    // The cast yields null both for no single selection and for a row of another type, so one test
    // covers the two. A missing list view is treated the same way.
    if (view == nullptr || dynamic_cast<TPINTANCardBankverbindung*>(view->SingleSelectedItem()) == nullptr) {
        ShowPanelAlert(kNoRowChosen);
        return false;
    }
    return TItemListKontoAssistentPanel::CanLeave(direction);
}

// Moves the selected row from the list to the handler. DoPanelAction works from the handler's
// fRDHBankverbindung and not from the view, so this has to happen before it. No direction is
// passed in, so a selected row is handed over whichever way the page is left.
void TRDHPINTANChipcardBankverbindungPanel::WillLeave()
{
    TItemListKontoAssistentPanel::WillLeave();
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* view = dynamic_cast<TItemListView*>(FindSubView(kConnectionList));
    if (konto == nullptr || view == nullptr || view->fItemList == nullptr)
        return;
    auto* chosen = dynamic_cast<TPINTANCardBankverbindung*>(view->SingleSelectedItem());
    if (chosen == nullptr)
        return;
    // The assistant owns the chosen row from here; the list lets it go.
    TItemList* list = view->fItemList;
    // The row leaves the list before the handler gets it, so that it never has two owners.
    list->Delete(chosen);
    konto->SetRDHBankverbindung(chosen);
    // Sets the same list again, now one row shorter, so that the view does not go on with the row
    // it has lost.
    view->SetItemList(list, true);
}

int16_t TRDHPINTANChipcardBankverbindungPanel::GetTargetPanelID(uint32_t direction)
{
    // Gives the button's own direction a target; without this branch the base class would have to
    // know it.
    if (direction == kAddToCardButton)
        return pintancardpanel::kAddToCard;
    if (direction == kAssistentNext)
        return pintanpanel::kBankKey;
    return TItemListKontoAssistentPanel::GetTargetPanelID(direction);
}

void TRDHPINTANChipcardBankverbindungPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TItemListKontoAssistentPanel::DoEvent(source, eventNumber);
    auto* button = dynamic_cast<TView*>(source);
    // Both the event number and the identifier must match, since other controls on the page send
    // events through here too.
    if (eventNumber != kCardButtonEvent || button == nullptr || button->fIdentifier != kAddToCardButton)
        return;
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    TAssistentPanel* page = NewPanelFor(kAddToCardButton);
    if (page == nullptr)
        return;
    // The new page belongs to this method until PostPanelSwitch has returned. If that throws,
    // nobody else will free the page; afterwards it must not be freed here.
    try {
        PostPanelSwitch(konto, this, page);
    } catch (...) {
        page->Free();
        throw;
    }
}

int32_t TRDHPINTANChipcardBankverbindungPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // Set by WillLeave. The cast also turns away a connection object of another kind, which would
    // have no fConnection to read.
    auto* chosen = dynamic_cast<TPINTANCardBankverbindung*>(konto->fRDHBankverbindung);
    if (chosen == nullptr)
        return kCardFullFailure;
    // Links two identities: the access's bank code and user ID, and those recorded on the card.
    // They may differ, for instance access user 4711 bound to card user 0815.
    const int32_t result = assistkernel::MapError(
        StoreTANRSAAlias(konto->GetBLZText(), konto->GetBenutzerkennung(), BLZToStr(chosen->fConnection.bankCode),
                         chosen->fConnection.userID, konto->fVerfahren, konto->GetCardReaderName()));
    // The stage is saved only once the alias is stored, so an access is not marked as having a
    // card it cannot find.
    if (result == 0)
        SaveCardStage(this, *konto);
    return result;
}

int16_t THBCIRDHChipkarteNewBVAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Only this one error has a page of its own; other failures take the base class's route.
    if (direction == kAssistentFailure && CardFailureCode(this) == kCardFullFailure)
        return pintancardpanel::kCardFull;
    return TAssistentPanel::GetTargetPanelID(direction);
}

// Works in a fixed order: connection onto the card, alias, stage. Each step starts only if the one
// before gave 0, so a full card leaves neither an alias nor a changed stage behind.
int32_t THBCIRDHChipkarteNewBVAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    assistkernel::CardConnection connection;
    connection.country = assistkernel::kLand;
    connection.bankCode = konto->fBLZ;
    connection.service = kPINTANCardService;
    connection.userID = konto->GetBenutzerkennung();
    const std::string reader = konto->GetCardReaderName();
    int16_t number = 0;
    int32_t result = assistkernel::MapError(AddConnection(reader, connection, number));
    if (result != 0)
        return result;
    const std::string blz = konto->GetBLZText();
    // The access's data are passed twice, as access and as card identity, because the record just
    // written to the card was filled from the access itself.
    result = assistkernel::MapError(StoreTANRSAAlias(blz, connection.userID, blz, connection.userID,
                                                     konto->fVerfahren, reader));
    if (result == 0)
        SaveCardStage(this, *konto);
    return result;
}

// ---- chip-card TAN generator

int32_t TSmartTANWhichChipcardAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    // A wrong card or failed read ends the action below, before an alias is stored. Unlike the
    // TAN-RSA pages, this one does not save a stage.
    const int32_t result = CheckPINTANCardType(ReadCard(this), fCardType, kGeneratorCardType);
    TKontoAssistentHandler* konto = KontoOf(this);
    if (result != 0 || konto == nullptr)
        return result;
    return assistkernel::MapError(StoreCardAlias(konto->GetBLZText(), konto->GetBenutzerkennung(),
                                                 konto->fVerfahren, konto->GetCardReaderName()));
}

int32_t TSmartTANBlockPIN1Panel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    const std::string blz = konto->GetBLZText();
    return assistkernel::MapError(
        gCardCalls.changePIN ? gCardCalls.changePIN(blz, konto->GetBenutzerkennung(), konto->fVerfahren)
                         : assistkernel::SmartTANChangePIN(blz, konto->GetBenutzerkennung(), konto->fVerfahren));
}

int32_t TSmartTANUnblockPIN1Panel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    const std::string blz = konto->GetBLZText();
    return assistkernel::MapError(
        gCardCalls.replaceTransportPIN
            ? gCardCalls.replaceTransportPIN(blz, konto->GetBenutzerkennung(), konto->fVerfahren)
            : assistkernel::SmartTANReplaceTransportPIN(blz, konto->GetBenutzerkennung(), konto->fVerfahren));
}

// ---- reading a TAN

void TPINTANTANAuslesenAssistentPanel::Free()
{
    // Wipes the whole buffer, not just the length in use, and does so first because the object may
    // be gone after the base class's Free.
    WipePINTANBuffer(fTAN.data(), fTAN.size());
    TAssistentPanel::Free();
}

int32_t TPINTANTANAuslesenAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // Resets the counter to the mark for "none", so that a read that supplies no counter cannot
    // show the one from an earlier read.
    fATC = -1;
    return assistkernel::MapError(assistkernel::ReadTANWithATC(konto->fHBCIVersion, konto->GetBLZText(),
                                                               konto->GetBenutzerkennung(), konto->fVerfahren,
                                                               fTAN.data(), fATC));
}

// Builds the following page and copies the TAN and counter into it if it has views for them. The
// TAN buffer is wiped afterwards whatever the direction and whether or not a page came back, so
// one read can be shown once.
TAssistentPanel* TPINTANTANAuslesenAssistentPanel::NewPanelFor(uint32_t direction)
{
    TAssistentPanel* page = nullptr;
    try {
        page = TAssistentPanel::NewPanelFor(direction);
    } catch (...) {
        // A failure while making the page would skip the wipe at the end, so it is done here
        // before the exception goes on.
        WipePINTANBuffer(fTAN.data(), fTAN.size());
        throw;
    }
    if (page != nullptr) {
        if (auto* tan = dynamic_cast<TStaticText*>(page->FindSubView(kTANText))) {
            // Byte 0 holds the length and the text starts at byte 1: with 6 in byte 0, bytes 1 to
            // 6 are taken. The largest length, 255, just fills the 256 bytes.
            std::string text(reinterpret_cast<const char*>(fTAN.data() + 1), fTAN[0]);
            tan->SetText(text, false);
            // The local string is a second copy of the TAN and has to be wiped apart from the
            // buffer.
            WipePINTANText(text);
        }
        if (auto* atc = dynamic_cast<TStaticText*>(page->FindSubView(kATCText)))
            atc->SetText(std::to_string(fATC), false);
        // Number and label are shown or hidden together. At -1 the text set above would read "-1",
        // so it must not stay visible.
        CardShowItem(page, kATCText, fATC != -1);
        CardShowItem(page, kATCLabel, fATC != -1);
    }
    WipePINTANBuffer(fTAN.data(), fTAN.size());
    return page;
}

// Registers the row type along with the pages. A class added to the definitions at the top needs
// its line here as well.
void InitUZentavoAssistentPINTANChipcard()
{
    RegisterClassName(TPINTANRSAChipkarteAssistentPanel::ClassRef());
    RegisterClassName(TWhichPINTANChipcardAssistentPanel::ClassRef());
    RegisterClassName(TPINTANCardBankverbindung::ClassRef());
    RegisterClassName(TRDHPINTANChipcardBankverbindungPanel::ClassRef());
    RegisterClassName(THBCIRDHChipkarteNewBVAssistentPanel::ClassRef());
    RegisterClassName(TSmartTANWhichChipcardAssistentPanel::ClassRef());
    RegisterClassName(TSmartTANBlockPIN1Panel::ClassRef());
    RegisterClassName(TSmartTANUnblockPIN1Panel::ClassRef());
    RegisterClassName(TPINTANTANAuslesenAssistentPanel::ClassRef());
}
