// The kernel entries of the cancellation at the bank: stock queries, the
// search in their answers, the deletions and the deletion with its own
// stock query. Declared here over plain values: the kernel's own headers
// bring its date class, which must not meet the program's.
#pragma once

#include <cstdint>

// Forms the C boundary through which the program takes back orders already lodged with the bank.
// For the older dated transfers, collective orders and standing orders, control passes through
// three entries: one adds a stock query to a job, one looks for the order and writes its number,
// and one adds the deletion carrying that number. The SEPA deletions also take an order number but
// have no search entry among these declarations. Strings cross as const byte pointers, dates as
// int32_t and amounts as double. With C linkage the parameter types are not part of the linked
// name, so a declaration that drifts from the kernel's definition can still link and then misread
// its arguments.
class CHBCIJob;
using UC = const unsigned char*;

// The three dated SEPA debits share one form, as do the three dated
// collective orders.
using HBCISepaTerminLastschriftLoeschung = int32_t(CHBCIJob* job, void* refCon, UC kontonummer, int32_t countryCode,
                                                   UC bankCode, UC unterkonto, UC ownName, UC iban, UC bic, UC name,
                                                   double amount, UC currency, UC purpose, UC endToEndId,
                                                   UC purposeCode, int32_t ausfuehrungsDatum, UC mandatsId,
                                                   int32_t mandatsDatum, int16_t sequenceType, UC glaeubigerId,
                                                   UC auftragsId, UC adresse1, UC adresse2, UC adresseLand);
using HBCISepaTerminSammelLoeschung = int32_t(CHBCIJob* job, void* refCon, UC kontonummer, int32_t countryCode,
                                              UC bankCode, UC unterkonto, double betrag, UC waehrung, int32_t anzahl,
                                              int32_t datum1, int32_t datum2, UC auftragsId);

extern "C" {
// The two dates bound the query and share one type, so the compiler does not notice if they are
// swapped.
int32_t HBCIAddTerminUeberweisungBestand(CHBCIJob* job, void* refCon, UC ownAccountNumber, int32_t ownCountry,
                                         UC ownBankCode, UC ownSubAccount, int32_t fromDate, int32_t toDate);
// One entry serves both kinds of collective order, told apart by the ueberweisung byte; the SEPA
// deletions have a separate entry for each kind instead.
int32_t HBCIAddTerminSammlerBestand(CHBCIJob* job, void* refCon, uint8_t ueberweisung, UC ownAccountNumber,
                                    int32_t ownCountry, UC ownBankCode, UC ownSubAccount, int32_t fromDate,
                                    int32_t toDate);
// Takes an order number where the two queries above take a date range.
int32_t HBCIAddDauerauftragBestand(CHBCIJob* job, void* refCon, UC ownAccountNumber, int32_t ownCountry,
                                   UC ownBankCode, UC ownSubAccount, UC orderId);
// The order number comes back through the last parameter, as the return value is an int32_t. No
// buffer size is passed, so the caller must supply a buffer large enough for any number the kernel
// writes.
int32_t HBCIFindTerminUeberweisungID(CHBCIJob* job, void* refCon, UC ownAccountNumber, int32_t ownCountry,
                                     UC ownBankCode, UC ownSubAccount, UC payeeAccountNumber, int32_t payeeCountry,
                                     UC payeeBankCode, UC payeeName, double amount, UC currency, UC textKey,
                                     UC textKeySupplement, UC purposeText, int32_t executionDate,
                                     unsigned char* orderId);
// Identifies the order by own account, amount, currency, item count and two dates; there is no
// payee to compare.
int32_t HBCIFindTerminSammlerID(CHBCIJob* job, void* refCon, uint8_t ueberweisung, UC ownAccountNumber,
                                int32_t ownCountry, UC ownBankCode, UC ownSubAccount, double amount, UC currency,
                                int32_t itemCount, int32_t firstDate, int32_t executionDate, unsigned char* orderId);
// A standing order is described by its rhythm as well: first and last date, unit, interval and
// execution day replace the single execution date.
int32_t HBCIFindDauerauftragID(CHBCIJob* job, void* refCon, UC ownAccountNumber, int32_t ownCountry, UC ownBankCode,
                               UC ownSubAccount, UC payeeAccountNumber, int32_t payeeCountry, UC payeeBankCode,
                               UC payeeName, double amount, UC currency, UC textKey, UC textKeySupplement,
                               UC purposeText, int32_t firstDate, int32_t lastDate, UC unit, int32_t interval,
                               int32_t executionDay, unsigned char* orderId);
// Matches HBCIFindTerminUeberweisungID parameter for parameter up to orderId, which is read-only
// here, so one set of values can feed both calls. Keep the two lists in step.
int32_t HBCIAddTerminUeberweisungLoeschung(CHBCIJob* job, void* refCon, UC ownAccountNumber, int32_t ownCountry,
                                           UC ownBankCode, UC ownSubAccount, UC payeeAccountNumber,
                                           int32_t payeeCountry, UC payeeBankCode, UC payeeName, double amount,
                                           UC currency, UC textKey, UC textKeySupplement, UC purposeText,
                                           int32_t executionDate, UC orderId);
int32_t HBCIAddTerminSammlerLoeschung(CHBCIJob* job, void* refCon, uint8_t ueberweisung, UC ownAccountNumber,
                                      int32_t ownCountry, UC ownBankCode, UC ownSubAccount, double amount,
                                      UC currency, int32_t itemCount, int32_t firstDate, int32_t executionDate,
                                      UC orderId);
int32_t HBCIAddDauerauftragLoeschung(CHBCIJob* job, void* refCon, UC ownAccountNumber, int32_t ownCountry,
                                     UC ownBankCode, UC ownSubAccount, UC payeeAccountNumber, int32_t payeeCountry,
                                     UC payeeBankCode, UC payeeName, double amount, UC currency, UC textKey,
                                     UC textKeySupplement, UC purposeText, int32_t firstDate, int32_t lastDate,
                                     UC unit, int32_t interval, int32_t executionDay, UC orderId);
// The alias is a function type, so this line declares a function and not a pointer variable. A
// definition cannot be written through the alias and has to spell out the parameters.
HBCISepaTerminSammelLoeschung HBCIAddSepaTerminSammelUeberweisungLoeschung;
HBCISepaTerminSammelLoeschung HBCIAddSepaTerminSammelLastschriftLoeschung;
HBCISepaTerminSammelLoeschung HBCIAddSepaTerminSammelFirmenLastschriftLoeschung;
// Has its own parameter list because a transfer carries no mandate, sequence type, creditor or
// address fields.
int32_t HBCIAddSepaTerminUeberweisungLoeschung(CHBCIJob* job, void* refCon, UC kontonummer, int32_t countryCode,
                                               UC bankCode, UC unterkonto, UC ownName, UC iban, UC bic, UC name,
                                               double amount, UC currency, UC purpose, UC endToEndId, UC purposeCode,
                                               int32_t ausfuehrungsDatum, UC auftragsId);
// The order number is not last here: three address strings of the same type follow it, so a
// shifted argument still compiles.
HBCISepaTerminLastschriftLoeschung HBCIAddSepaTerminLastschriftLoeschung;
HBCISepaTerminLastschriftLoeschung HBCIAddSepaTerminCor1LastschriftLoeschung;
HBCISepaTerminLastschriftLoeschung HBCIAddSepaTerminFirmenLastschriftLoeschung;
int32_t HBCIAddSepaDauerauftragLoeschung(CHBCIJob* job, void* refCon, UC kontonummer, int32_t countryCode,
                                         UC bankCode, UC unterkonto, UC ownName, UC iban, UC bic, UC name,
                                         double amount, UC currency, UC purpose, UC endToEndId, UC purposeCode,
                                         int32_t firstDate, int32_t lastDate, UC unit, int32_t interval,
                                         int32_t executionDay, UC orderId);
// A single entry with lastschriftArt stands where the dated debits have three. The mandate and
// creditor fields come before the dates, whereas the dated debits put the execution date ahead of
// the mandate, so argument lists cannot be copied between them.
int32_t HBCIAddSepaDauerauftragLastschriftLoeschung(CHBCIJob* job, void* refCon, UC kontonummer, int32_t countryCode,
                                                    UC bankCode, UC unterkonto, UC ownName, UC iban, UC bic, UC name,
                                                    double amount, UC currency, UC purpose, UC endToEndId,
                                                    UC purposeCode, int16_t lastschriftArt, UC mandatsId,
                                                    int32_t mandatsDatum, int16_t sequenceType, UC glaeubigerId,
                                                    int32_t firstDate, int32_t lastDate, UC unit, int32_t interval,
                                                    int32_t executionDay, UC orderId, UC adresse1, UC adresse2,
                                                    UC adresseLand);
// Takes no job, refCon or order number, so the call itself does not say which orders are meant;
// mode is its only input.
int32_t HBCIDeleteWithBestandAbfrage(int16_t mode);
}
