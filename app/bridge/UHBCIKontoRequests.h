// The accounts the kernel asks the program for: the candidates of the SMS
// charge account as account-connection records, the dialogs that let the
// user choose one or type one, and the views of those dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HBCIHostRecords.h"
#include "UBank.h"
#include "UDialog.h"
#include "UPopup.h"

class TBank;
class TEigenkonto;

inline constexpr int16_t kSMSKontoChooseView = 3134;
inline constexpr int16_t kSMSKontoEnterView = 3135;
inline constexpr int16_t kAlertKontoInvalid = 3120;

// A record with every text empty and country 0.
TKontoverbindungRec EmptyKontoverbindung();
// The choice popup's text of a candidate.
std::string KontoverbindungItemText(const TKontoverbindungRec& record);

// The candidate sources, in the order the charge account request tries
// them; each appends to `konten`.
void AppendKontoRecord(std::vector<TKontoverbindungRec>& konten, const TKontoverbindungRec& record);
void AddEigenkontoRecord(std::vector<TKontoverbindungRec>& konten, TEigenkonto& konto);
void FindEigenkontoForRequest(std::string_view bankCode, std::string_view userID,
                              std::vector<TKontoverbindungRec>& konten);
// The euro accounts of the access's user parameter data: 0, or the mapped
// code of the count query (the accounts are then untouched).
int32_t ReadUPDKonten(std::string_view bankCode, std::string_view userID, int32_t hbciVersion,
                      std::vector<TKontoverbindungRec>& konten);
void AddAllEigenkontoRecords(std::vector<TKontoverbindungRec>& konten);

// What a typed account is: national digits with a bank code, an IBAN of
// valid syntax, or neither (alert 3120).
enum class EnteredKonto { kNational, kIBAN, kInvalid };
EnteredKonto ClassifyEnteredKonto(std::string_view bankText, std::string_view accountText);

// 0 with the chosen candidate, or -128.
int32_t ChooseKontoDialog(std::string_view bankCode, std::string_view userID, bool internationalOnly,
                          const std::vector<TKontoverbindungRec>& konten, TKontoverbindungRec& chosen);
// 0 with the typed account in the record (the fields its kind does not set
// keep their values), or -128.
int32_t EnterKontoDialog(std::string_view bankCode, std::string_view userID, bool internationalOnly,
                         TKontoverbindungRec& record);

class TSMSKontoDialogView : public TDialogView {
    MA_DECLARE_CLASS(TSMSKontoDialogView)
public:
    virtual void SetBank(TBank* bank, bool fill, bool redraw);
    virtual TBank* GetBank();

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    TBank* fBank = nullptr;
};

class TSMSKontoBankcodeText : public TEFKontoBankcodeText {
    MA_DECLARE_CLASS(TSMSKontoBankcodeText)
public:
    void BankChanged(TBank* bank) override;
};

class TSMSKontoPopup : public TPopup {
    MA_DECLARE_CLASS(TSMSKontoPopup)
public:
    virtual void SetKonten(const std::vector<TKontoverbindungRec>& konten);
};

void InitBridgeKontoViews();
