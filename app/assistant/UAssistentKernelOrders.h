// The kernel entries of the assistant pages that send one order for an own
// account (free-text message, form order, direct-debit objection), read the
// orders the bank holds for it (standing and scheduled orders) or set up a
// PayPal access, as plain C++ over ordinary strings. The pages reach them
// through one table of calls that a test replaces; the standard table calls
// the kernel. Results are the kernel's raw codes; the pages map them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace assistkernel {

// An order job of the kernel, opaque to the pages.
using OrderJob = void*;

// The own account as every order carries it.
struct OrderKonto {
    std::string kontonummer;
    int32_t land = 280;
    std::string blz;        // eight digits
    std::string unterkonto; // empty below HBCI 220
};

// One form kind of the bank's parameter data.
struct FormKind {
    std::string name; // at most 35 characters
    int32_t code = 0;
    bool addressAllowed = false;
};
inline constexpr size_t kMaxFormKinds = 99;

struct FormOrder {
    int16_t delivery = 1; // 1, or 2 for delivery to an address
    int16_t formCode = 0;
    int16_t quantity = 0;
    bool useAddress = false;
    std::string name1, name2, street, postcode, city;
};

// A direct-debit objection: the counter-party, the amount as of today and
// the texts; the SEPA fields are empty for a national one.
struct Objection {
    std::string counterKonto;   // national: account number
    int32_t counterLand = 280;
    std::string counterBLZ;     // national: bank code text
    std::string counterIBAN;    // SEPA
    std::string counterBIC;     // SEPA
    std::string counterName;
    double amount = 0;
    std::string currency;
    int32_t bookingDate = 0; // packed day, month, year
    std::string text1;       // national: the column 37 text
    std::string purpose;
    std::string sepaReference, mandateReference, creditorID, orderID;
};

// Dates are packed (the kernel's DMYLong), 0 for none.
struct StandingOrder {
    std::string ownKonto, ownBLZ;
    std::string name, konto, blz, iban, bic;
    double amount = 0;
    std::string currency;
    std::string textKey, textKeySupplement;
    std::string purpose;
    int16_t scheme = 1; // SEPA debits: 1 core, 2 B2B, 3 COR1
    std::string unit;   // "M" or "W"
    int32_t interval = 0;
    int32_t day = 0;
    int32_t firstDate = 0, lastDate = 0, nextDate = 0;
    std::string orderID;
};

struct DatedOrder {
    std::string name, konto, blz, iban, bic;
    double amount = 0;
    std::string currency;
    std::string textKey, textKeySupplement;
    std::string purpose;
    int16_t scheme = 1;
    int32_t date = 0;
    std::string orderID;
};

struct DatedCollective {
    int32_t date = 0;
    double sum = 0;
    std::string currency;
    int32_t count = 0;
    std::string orderID;
};

struct PayPalBalance {
    std::string currency;
    double amount = 0;
};

// The stock queries of the nine scheduled-order rows.
enum class TerminRow : int16_t {
    Ueberweisung = 1,      // HKTUB
    SammlerUeberweisung,   // HKTSB
    SammlerLastschrift,    // HKSLB
    SepaUeberweisung,      // HKCSB
    SepaSammelUeberweisung,// HKCMB
    SepaLastschrift,       // HKDBS
    SepaSammelLastschrift, // HKDMB
    SepaFirmenLastschrift, // HKBBS
    SepaSammelFirmenLastschrift, // HKBMB
};

struct OrderKernel {
    std::function<int32_t(bool closeMedia)> reset;
    std::function<OrderJob(int32_t version, std::string_view address)> jobCreate;
    std::function<int32_t(OrderJob job, std::string_view blz, std::string_view userID, std::string_view kundenID,
                          int32_t procedure)>
        addUser;
    std::function<int32_t(OrderJob job)> queue;
    std::function<int32_t(int16_t mode)> execute;
    std::function<int32_t(int16_t mode)> deleteWithBestandAbfrage;
    std::function<int32_t(OrderJob job, int32_t refCon, int16_t& status, std::string& text)> orderResult;
    // The execution mode of the program's online settings (the retrieval
    // document's).
    std::function<int16_t()> executionMode;

    std::function<int32_t(int32_t version, std::string_view blz, int32_t& maximum)> freitextMaxLength;
    std::function<int32_t(OrderJob job, int32_t refCon, const OrderKonto& konto, std::string_view text,
                          std::string_view subject, std::string_view recipient)>
        addFreitext;
    std::function<int32_t(int32_t version, std::string_view blz, std::vector<FormKind>& kinds)> formKinds;
    std::function<int32_t(OrderJob job, int32_t refCon, const OrderKonto& konto, const FormOrder& order)>
        addFormOrder;
    std::function<int32_t(OrderJob job, int32_t refCon, const OrderKonto& konto, const Objection& objection)>
        addObjection;
    std::function<int32_t(OrderJob job, int32_t refCon, const OrderKonto& konto, const Objection& objection)>
        addSepaObjection;

    std::function<int32_t(OrderJob job, int32_t refCon, const OrderKonto& konto)> addDauerauftragBestand;
    std::function<int32_t(OrderJob job, int32_t refCon, const OrderKonto& konto)> addSepaDauerauftragBestand;
    std::function<int32_t(OrderJob job, int32_t refCon, const OrderKonto& konto)>
        addSepaLastschriftDauerauftragBestand;
    // The n-th order of an answer (from 1); -32511 after the last.
    std::function<int32_t(OrderJob job, int32_t refCon, int32_t n, StandingOrder& order)> getDauerauftrag;
    std::function<int32_t(OrderJob job, int32_t refCon, int32_t n, StandingOrder& order)> getSepaDauerauftrag;
    std::function<int32_t(OrderJob job, int32_t refCon, int32_t n, StandingOrder& order)>
        getSepaLastschriftDauerauftrag;

    std::function<int32_t(OrderJob job, int32_t refCon, TerminRow row, const OrderKonto& konto)> addTerminBestand;
    // Rows 1, 4, 6 and 8.
    std::function<int32_t(OrderJob job, int32_t refCon, TerminRow row, int32_t n, DatedOrder& order)> getTermin;
    // Rows 2, 3, 5, 7 and 9.
    std::function<int32_t(OrderJob job, int32_t refCon, TerminRow row, int32_t n, DatedCollective& order)>
        getTerminSammler;

    // The secrets are wiped by the call.
    std::function<int32_t(std::string_view userName, std::string& signature, std::string& password,
                          int32_t procedure)>
        payPalCheckMedium;
    std::function<int32_t(std::string_view userName, std::string& signature, std::string& password,
                          int32_t procedure, std::string& filePassword)>
        payPalNewMedium;
    // The PayPal medium of an access opened in the kernel (its file read,
    // asking for its password), or closed.
    std::function<int32_t(std::string_view userName, int32_t procedure)> payPalMediumOpen;
    std::function<int32_t(std::string_view userName, int32_t procedure)> payPalMediumClose;
    std::function<OrderJob(bool live)> newPayPalJob;
    std::function<int32_t(OrderJob job, std::string_view userName, int32_t procedure)> addPayPalUser;
    std::function<int32_t(OrderJob job, int32_t refCon)> addPayPalGetBalance;
    std::function<int32_t(OrderJob job, int32_t refCon, PayPalBalance& balance)> getPayPalBalance;
};

OrderKernel StandardOrderKernel();
const OrderKernel& GetOrderKernel();
// Answers the table before; an empty table goes back to the standard one.
OrderKernel SetOrderKernelForTesting(OrderKernel kernel);

// Overwrites the string's bytes with zeros and empties it.
void WipeText(std::string& text);

} // namespace assistkernel
