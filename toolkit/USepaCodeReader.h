// The reader of SEPA payment QR codes: a dialog that starts the helper
// program, shows the picture from the clipboard (or lets the helper read the
// camera) and turns the fields the helper reads into a new credit transfer.
//
// The helper speaks only on the private channel this dialog opened to it;
// messages reach the dialog that started that helper and no other, and
// nothing else on the desktop is listened to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UButtonTypingDialog.h"
#include "cf/HelperMessages.h"
#include "resources/MemoryManager.h"

namespace ui {
class HelperProcess;
}

// The protocol's name and message kinds.
inline constexpr std::string_view kQRSepaCodeNotification = "QRSepaCodeDataNotification";
inline constexpr std::string_view kQRHelperAppStarted = "QRSepaCodeDataNotificationHelperAppStarted";
inline constexpr std::string_view kQROpenCamera = "QRSepaCodeDataNotificationOpenCamera";
inline constexpr std::string_view kQRReadPNG = "QRSepaCodeDataNotificationReadPNG";
inline constexpr std::string_view kQRPNGData = "QRSepaCodeDataNotificationPNGData";
inline constexpr std::string_view kQREPCData = "QRSepaCodeDataNotificationEPCData";

// Between the reference and the remittance text of the new transfer's purpose.
inline constexpr std::string_view kQRPurposeSeparator = " / ";

// The reader dialog's view resource.
inline constexpr int16_t kQRSepaCodeDialogView = 1380;

// The eight fields of a payment code as Mac Roman texts of at most 255
// characters; the amount in euros as the helper gave it.
struct EPCDataFields {
    std::string bic;
    std::string name;
    std::string iban;
    std::string currency;
    double amount = 0;
    std::string purposeCode;
    std::string referenceText;
    std::string remittanceInformation;
};

// What the reader needs of the account entries, the own accounts and the
// currency list, which live above the toolkit: the entry unit installs an
// implementation at its start. Entries and accounts are entity objects.
class TQRSepaEntryServices {
public:
    virtual ~TQRSepaEntryServices() = default;
    // A new account entry ('KONT') of kind 9 through its initialiser; nil
    // when none could be made.
    virtual TMAObject* NewTransferEntry() = 0;
    // The own account of the identifier from the global list, retained;
    // nil when there is none.
    virtual TMAObject* GetOwnAccount(int32_t id) = 0;
    virtual void ReleaseOwnAccount(TMAObject* account) = 0;
    virtual void SetEigenkonto(TMAObject* entry, TMAObject* account) = 0;
    // The entry's import of one field's text (Mac Roman).
    virtual void ImportFieldText(TMAObject* entry, int16_t field, const std::string& text) = 0;
    virtual void SetBetragInWaehrung(TMAObject* entry, uint32_t currency, int64_t cents) = 0;
    virtual void SetPurposeCode(TMAObject* entry, const std::string& code) = 0;
    // Derives and stores the entry's SEPA order type for the account; false
    // when there is no SEPA form.
    virtual bool MapToSepaAuftragsart(TMAObject* entry, TMAObject* account) = 0;
    virtual void OpenEditWindow(TMAObject* entry) = 0;
    // The four-character code of a three-letter currency text, 0 otherwise.
    virtual uint32_t TextToWaehrungCode(const std::string& text) = 0;
};

void SetQRSepaEntryServices(TQRSepaEntryServices* services);

class TQRSepaCodeDialogView : public TButtonTypingDialog {
    MA_DECLARE_CLASS(TQRSepaCodeDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Dismiss(uint32_t identifier) override;
    void Free() override;
    void Closing() override;

    virtual void StartCameraMode();
    virtual void HandleEPCData(const cf::HelperMessage& data);
    virtual void RegisterObserver();
    virtual TMAObject* CreateEntryFromEPCData(const cf::HelperMessage& data);
    virtual void StartPictureMode();
    virtual void SendPictureToHelper();

    ui::HelperProcess* fHelper = nullptr;
    TMAObject* fDefaultAccount = nullptr;
    bool fCameraMode = false;
    mm::Handle fPicture = nullptr;

private:
    // Opens the window, becomes the reader heard and starts the helper.
    void OpenAndStartHelper();
    void FitPicture();
    // Ends the helper and lets go of what the dialog holds; once.
    void ReleaseReader();
    bool fCounted = false;
    bool fClosing = false;
};

// The observer of the helper's messages: `sender` is the helper the message
// came from; only the current reader's own helper is heard.
void QRSepaCodeNotificationCallback(const cf::HelperMessage& message, ui::HelperProcess* sender);
// Starts the helper program beside the program; nil when it cannot start.
ui::HelperProcess* LaunchQRHelper();
void TerminateQRHelper(ui::HelperProcess* helper);
EPCDataFields ReadEPCDataDictionary(const cf::HelperMessage& data);

// The picture's size shown in the dialog: at most 600 high, then at most
// 400 wide, rounded.
void FitQRPictureSize(int32_t& width, int32_t& height);

int32_t OpenQRSepaCodeReaders();

// Tests run the helper from the build tree, with arguments of their own.
void SetQRHelperForTesting(std::string program, std::vector<std::string> arguments);

void InitUSepaCodeReader();
