// Electronic account statements: for every chosen own account the bank is
// asked for its statements, as PDF documents where the access allows them,
// otherwise in the format the bank offers, either the next new ones or one
// statement chosen by number and year. One kernel run for all accounts; the
// statements reach the program through the bridge's output handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "UCommand.h"
#include "UDialog.h"
#include "UFinanzStatus.h"

class CHBCIJob;
class TEigenkonto;
class TList;

inline constexpr int16_t kKontoauszugCommandNumber = 2286;
inline constexpr int16_t kKontoauszugNichtErlaubtAlert = 3600;
inline constexpr int16_t kKontoauszugAuswahlWindow = 3606;
inline constexpr int16_t kKontoauszugMT940Window = 3607;
inline constexpr const char* kKontoauszugNoMT940Alert = "KontoauszugNoMT940Alert";
// Statement formats of the bank parameters.
inline constexpr int16_t kKontoauszugFormatMT940 = 1;
inline constexpr int16_t kKontoauszugFormatPDF = 3;
inline constexpr int32_t kKontoauszugKeinFormat = -32530;

// The choice of a statement: its panel enables the number field (and the
// year field when the bank allows a year) while one statement is chosen.
class TKontoauszugAuswahlView : public TDialogView {
    MA_DECLARE_CLASS(TKontoauszugAuswahlView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Shows the fields for the choice: `einzeln` true for one statement.
    void ZeigeWahl(bool einzeln);

    bool fJahrErlaubt = false;
};

// The statement parameters of a bank.
struct KontoauszugParameter {
    bool nummerErlaubt = false;
    bool jahrErlaubt = false;
    int16_t anzahl = 0;
    int16_t formate[3] = {0, 0, 0};
};

// What the command asks of the kernel and of the program around it, as
// the financial status does; tests put in their own.
struct KontoauszugDienste {
    OnlineBerichtKernel kernel;
    // The PDF or the other parameters of the bank.
    std::function<int32_t(bool pdf, int32_t hbciVersion, int32_t country, const unsigned char* bankCode,
                          KontoauszugParameter& parameter)>
        parameter;
    // Format 0 with `pdf`.
    std::function<int32_t(CHBCIJob* job, bool pdf, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                          const unsigned char* bankCode, const unsigned char* subAccount, int32_t format,
                          int32_t number, int32_t year)>
        addAbfrage;
    // Alert 3600 naming the account, over the context's window.
    std::function<void(TEvtHandler* context, const std::string& name)> nichtErlaubt;
    // The choice dialog: false when not left with OK; number and year 0
    // for the next new statements.
    std::function<bool(TEvtHandler* context, TEigenkonto* account, bool jahrErlaubt, int32_t& number, int32_t& year)>
        auswahl;
    // The MT940 note: true with OK, and then whether its check box is on.
    std::function<bool(TEvtHandler* context, TEigenkonto* account, bool& nichtMehr)> mt940Hinweis;
    std::function<bool(const char* key)> preference;
    std::function<void(const char* key, bool value)> setPreference;
};
KontoauszugDienste StandardKontoauszugDienste();
KontoauszugDienste SetKontoauszugDienste(KontoauszugDienste dienste);
const KontoauszugDienste& GetKontoauszugDienste();

class TKontoauszugCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TKontoauszugCommand)
public:
    void Free() override;
    void DoIt() override;
    virtual void InitKontoauszugCommand(int16_t command, TEvtHandler* context);
    virtual void InitKontoauszugCommandForKonto(int16_t command, TEvtHandler* context, TEigenkonto* account);
    virtual void AddJobs();
    virtual void AddStatementJob(TEigenkonto* account);
    virtual void CollectAccounts();
    virtual bool ConfirmMT940Note(TEigenkonto* account);

    TList* fKontoList = nullptr;
};

TKontoauszugCommand* NewKontoauszugCommand(int16_t command, TEvtHandler* context, TEigenkonto* account);

// Registers the choice panel.
void InitUKontoauszug();
