// The kernel entries that the order execution and its synchronisation
// call: jobs, the run, parameter data, procedure classifiers, the answers of
// balance and order-id queries, the SEPA account connections and the
// reporting records of foreign payments. These are the entries'
// declarations over plain records only, so the order execution needs none
// of the kernel's element classes.
#pragma once

#include <cstdint>

#include "HBCICallbackRecord.h"
#include "HBCIHostRecords.h"
#include "HBCIUmsatzRecords.h"

// Only pointers to these two classes pass through the entries, so incomplete types are enough. A
// unit that includes nothing more can hand the handles on but cannot reach into them.
class CHBCIJob;
class CHBCISammlerAuftrag;

extern "C" {
// C linkage leaves the parameter types out of the symbol, so a definition that no longer matches
// its declaration here can still link. Change both together.
int32_t HBCIKernelReset(bool closeMedia);
int32_t HBCIKernelMapError(int32_t code);
CHBCIJob* HBCIJobCreate(int32_t hbciVersion, const unsigned char* bankAddress);
// The bank code, user ID and kundenID share one pointer type, so swapped arguments compile
// unnoticed.
int32_t HBCIJobAddUser(CHBCIJob* job, int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                       const unsigned char* kundenID, int16_t procedure, bool asSigner);
int32_t HBCIJobQueue(CHBCIJob* job);
// Takes the reference as a plain number, while the answer entries further down want it as a
// pointer made by KernelRefCon.
CHBCIJob* HBCIKernelFindJobByRefCon(int32_t refCon);
int32_t HBCIKernelExecute(int16_t mode);
// No size travels with the text, so the caller must provide enough room for whatever the kernel
// writes.
int32_t HBCIKernelGetOrderResult(int32_t refCon, int16_t* status, unsigned char* text);
// ReportedCollectiveOrder supplies such a handle, but only while KernelCallback hands on that
// order's status report; at other times it answers null.
int32_t HBCISammlerGetInfo(CHBCISammlerAuftrag* sammler, int32_t* count, unsigned char* text);
int32_t HBCISammlerGetItem(CHBCISammlerAuftrag* sammler, int32_t index, int32_t* refCon, int16_t* status,
                           unsigned char* text);
// The first country and bank code belong with the user, the second pair with the account. The
// permission arrives through flag, apart from the returned int32_t.
int32_t HBCIUPDIsJobAllowed(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, int32_t accountCountryCode,
                            const unsigned char* accountBankCode, const unsigned char* kontonummer,
                            const unsigned char* unterkontomerkmal, const unsigned char* currency,
                            const unsigned char* jobCode, bool* flag, HBCIKontoLimitRecord* limit);
int32_t HBCIBPDExists(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode);
// Unlike the BPD query, this one also needs the user ID, as UPD belong to a user and BPD to a
// bank.
int32_t HBCIUPDExists(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                      const unsigned char* userID);
int32_t HBCISynchronize(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                        const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                        const unsigned char* bankAddress, bool forgetUPD);
// Inputs and outputs alternate here. A bool pointer converts silently to bool, so an address
// passed as keepBPD would compile and count as true.
int32_t HBCIUpdateBPDAndUPD(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                            bool keepBPD, bool* bpdChanged, bool keepUPD, bool* updChanged,
                            const unsigned char* bankAddress);
int32_t HBCIMediumAliasExists(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure);
// For these three classifiers the answer is the byte behind result, not the returned int32_t.
int32_t HBCIIsRDHCardProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIIsTwoStepTANProcedure(int32_t procedure, uint8_t* result);
int32_t HBCINeedsKundenSystemID(int32_t procedure, uint8_t* result);
// The refCon is a number in pointer form, never an address to read: KernelRefCon turns 7 into
// pointer value 7.
int32_t HBCIGetSaldoAntwort(CHBCIJob* job, void* refCon, int32_t index, HBCISaldoRecord* record);
int32_t HBCIGetKreditkartenSaldo(CHBCIJob* job, void* refCon, HBCIKreditkartenSaldoRecord* record);
int32_t HBCIGetTerminAuftragID(CHBCIJob* job, void* refCon, int32_t index, unsigned char* orderId);
int32_t HBCIGetSepaKontoverbindung(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, int32_t kontoCountryCode,
                                   const unsigned char* kontoBankCode, const unsigned char* kontonummer,
                                   const unsigned char* unterkonto, HBCISepaKontoverbindungRecord* record);
// Arguments go by position alone: flagC comes before flagA, and flagB only after the three
// numbers. Numeric types convert silently, so a slip among them may still compile.
int32_t HBCIAddMeldesatzV(CHBCIJob* job, void* refCon, const unsigned char* text27a, double amount,
                          const unsigned char* text7a, const unsigned char* text2a, int32_t kennzahl, uint8_t flagC,
                          uint8_t flagA, const unsigned char* text27b, double amount2, const unsigned char* text7b,
                          const unsigned char* text2b, int32_t number2a, int32_t number2b, int32_t number2c,
                          uint8_t flagB, const unsigned char* longText);
int32_t HBCIAddMeldesatzW(CHBCIJob* job, void* refCon, uint8_t kind4, double amount, const unsigned char* text7a,
                          const unsigned char* text2a, int32_t kennzahl, const unsigned char* text7b,
                          const unsigned char* text2b, const unsigned char* longText);
}

// A host reference as the kernel's answer entries take it.
inline void* KernelRefCon(int32_t refCon) { return reinterpret_cast<void*>(static_cast<intptr_t>(refCon)); }
