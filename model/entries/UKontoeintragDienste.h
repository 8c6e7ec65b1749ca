// The free services of the entries that work on an account's book: the
// latest balance entries, the account balance at a date, the sum of the
// entries after an entry, and new entries made from bank order data.
#pragma once

#include <cstdint>
#include <string_view>

#include "UNumbers.h"
#include "UWaehrungCode.h"

class TEigenkonto;
class TKontoeintrag;
struct Kontoverbindung;

// The last top-level account-book entry of the kind and account whose
// booking date is at most the limit, with one use for the caller; nil
// when there is none.
TKontoeintrag* FindLetzterSaldoEintrag(int16_t kind, TEigenkonto* account, DMYLong limit);
// The last account-book entry of the kind and account in the order of
// account, kind and booking date; nil when there is none.
TKontoeintrag* FindLetzterEintragDerArt(int16_t kind, TEigenkonto* account);
// The latest balance the bank reported up to the limit: a bank balance of
// the same day wins over a statement. Without either, found is false,
// the date 0 and the balance 0.
void GetLetzterKontostand(TEigenkonto* account, DMYLong& date, bool& found, DMYLong limit, WaehrungCode& currency,
                          double& balance, int32_t* id = nullptr, int32_t* position = nullptr);
// The account's balance at the end of the target date in its currency,
// rounded to the cent; found tells that it is a balance the bank reported
// with no booked entry after it.
double CalcKontostand(TEigenkonto* account, DMYLong& date, bool& found, DMYLong target, WaehrungCode& currency);
// Walks the booked top-level entries after the entry up to the next one of
// the kind, which is returned with one use (nil when none); the sums are
// the signed amounts passed over, all of them and those of the entry's day.
TKontoeintrag* SummiereNachEintrag(TKontoeintrag* entry, TEigenkonto* account, int16_t kind, double& sameDaySum,
                                   double& sum);

// A new turnover entry of the account, not stored.
TKontoeintrag* CreateUmsatzEintrag(TEigenkonto* account);
// New SEPA orders from the bank's order data, not stored; the amount is in
// units of the currency text.
TKontoeintrag* CreateSepaUeberweisungEintrag(int16_t state, int16_t orderType, const Kontoverbindung& connection,
                                             std::string_view unused, std::string_view iban, std::string_view bic,
                                             std::string_view name, double units, std::string_view currency,
                                             std::string_view purpose, std::string_view reference,
                                             std::string_view purposeCode, DMYLong date);
TKontoeintrag* CreateSepaLastschriftEintrag(int16_t state, int16_t orderType, const Kontoverbindung& connection,
                                            std::string_view unused, std::string_view iban, std::string_view bic,
                                            std::string_view name, double units, std::string_view currency,
                                            std::string_view purpose, std::string_view reference,
                                            std::string_view purposeCode, DMYLong date, std::string_view mandate,
                                            DMYLong mandateDate, int32_t unused2, int16_t sequenceType,
                                            std::string_view creditorID, std::string_view address1,
                                            std::string_view address2, std::string_view country);
