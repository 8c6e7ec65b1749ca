/*
 * Puts an own account's questions to the banking kernel: access, account and segment are turned
 * into the arguments of the HBCI entries, texts mostly as Pascal strings, and the records that
 * come back are copied into the interface's own structures. Callers reach it through
 * GetEigenkontoKernel, which prefers an installed object and otherwise gives the one static
 * KernelEntries. Yes/no questions take an unexpected answer for no. The questions about user
 * parameter data and the SEPA connection that give a result code send it through
 * HBCIKernelMapError first, while the two lead time questions hand on the kernel's own code.
 */
#include "UEigenkontoKernel.h"

#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CStr255_AC.h"
#include "HBCICallbackRecord.h"
#include "HBCIHostRecords.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "UHBCIKernel.h"
#include "UHBCISepaAuftragsParameter.h"
#include "UHBCISepaAuftrag.h"
#include "UHBCIUebLast.h"

namespace {

// A string_view need not end in a zero, but the constructor reads a C string, hence the
// std::string between them. The text therefore ends at its first zero byte. Used as an argument,
// the result lives until the kernel call has returned.
CStr255_AC PascalOf(std::string_view text) { return CStr255_AC(std::string(text).c_str()); }

// The text of a length-prefixed string as the kernel's records hold it.
std::string TextOfPascal(const unsigned char* pascal) {
    // Byte 0 holds the length and the text starts at byte 1: the bytes 3, 'a', 'b', 'c' give
    // "abc", and a length of 0 gives an empty string. No closing zero is needed.
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

// The kernel's entries; each guards itself and answers a result code.
class KernelEntries final : public EigenkontoKernel {
public:
    bool IsHBCIProcedure(int32_t procedure) override {
        uint8_t answer = 0;
        // Both parts count: a result other than 0 means the kernel could not answer, which reads
        // as no whatever `answer` holds.
        return HBCIIsHBCIProcedure(procedure, &answer) == 0 && answer != 0;
    }
    bool IsPayPalProcedure(int32_t procedure) override {
        uint8_t answer = 0;
        return HBCIIsPayPalProcedure(procedure, &answer) == 0 && answer != 0;
    }
    int32_t GetVorlaufzeit(const EigenkontoZugang& zugang, std::string_view segment, int32_t& minDays,
                           int32_t& maxDays) override {
        // The code is returned unmapped, so it can't be compared with kEigenkontoKernelNoEntry as
        // the answers of the UPD questions can.
        return HBCIBPDGetVorlaufzeit(zugang.hbciVersion, zugang.country, PascalOf(zugang.bankCode),
                                     PascalOf(segment), &minDays, &maxDays);
    }
    int32_t GetSepaLastschriftVorlaufzeiten(const EigenkontoZugang& zugang, std::string_view segment,
                                            int16_t sequenceType, int32_t& minDays, int32_t& maxDays) override {
        // This entry takes the bank code as a C string, but the segment still as a Pascal string.
        return HBCIGetSepaLastschriftVorlaufzeiten(zugang.hbciVersion, zugang.country, zugang.bankCode.c_str(),
                                                   PascalOf(segment), sequenceType, &minDays, &maxDays);
    }
    bool BPDSupportsJob(const EigenkontoZugang& zugang, std::string_view segment) override {
        // Only 1 is a yes. An error code is not 0 either, so a plain test for non-zero would turn
        // a failure into support for the job.
        return HBCIBPDSupportsJob(zugang.hbciVersion, zugang.country, PascalOf(zugang.bankCode), PascalOf(segment)) ==
               1;
    }
    bool IsSepaEinzelbuchungErlaubt(const EigenkontoZugang& zugang, std::string_view segment) override {
        return HBCIIsSepaEinzelbuchungErlaubt(zugang.hbciVersion, zugang.country, zugang.bankCode.c_str(),
                                              PascalOf(segment)) == 1;
    }
    bool UPDIsJobAllowed(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto, std::string_view segment,
                         bool& flag, EigenkontoJobLimit& limit) override {
        HBCIKontoLimitRecord record;
        const int32_t answer = HBCIUPDIsJobAllowed(
            zugang.hbciVersion, zugang.country, PascalOf(zugang.bankCode), PascalOf(zugang.userID), konto.country,
            PascalOf(konto.bankCode), PascalOf(konto.kontonummer), PascalOf(konto.unterkontomerkmal),
            PascalOf(konto.currency), PascalOf(segment), &flag, &record);
        limit.kind = record.limitart;
        limit.amount = record.betrag;
        limit.currency = std::string(reinterpret_cast<const char*>(record.waehrung.Pascal() + 1),
                                     record.waehrung.Pascal()[0]);
        limit.days = record.tage;
        return answer == 1;
    }
    int32_t UPDFindAccount(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto, int16_t& index) override {
        // Cleared first, so that a search that fails without writing an index leaves 0, the value
        // for no account.
        index = 0;
        return HBCIKernelMapError(HBCIUPDFindAccount(
            zugang.hbciVersion, zugang.country, PascalOf(zugang.bankCode), PascalOf(zugang.userID), konto.country,
            PascalOf(konto.bankCode), PascalOf(konto.kontonummer), PascalOf(konto.unterkontomerkmal),
            PascalOf(konto.currency), 0, &index));
    }
    int32_t UPDGetAccount(const EigenkontoZugang& zugang, int16_t index, EigenkontoUPDEintrag& eintrag) override {
        HBCIUPDKontoRecord record{};
        const int32_t result = HBCIKernelMapError(HBCIUPDGetAccount(
            zugang.hbciVersion, zugang.country, PascalOf(zugang.bankCode), PascalOf(zugang.userID), index, &record));
        // On failure `eintrag` keeps what the caller had in it; its fields are filled only from a
        // record that was read.
        if (result != 0)
            return result;
        eintrag.bankCode = TextOfPascal(record.bankleitzahl.Pascal());
        eintrag.kontonummer = TextOfPascal(record.kontonummer.Pascal());
        eintrag.kundenID = TextOfPascal(record.kundenID.Pascal());
        eintrag.unterkontomerkmal = TextOfPascal(record.unterkontomerkmal.Pascal());
        eintrag.currency = TextOfPascal(record.waehrung.Pascal());
        return 0;
    }
    int32_t GetSepaKontoverbindung(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto,
                                   EigenkontoSepaVerbindung& verbindung) override {
        HBCISepaKontoverbindungRecord record{};
        const int32_t result = HBCIKernelMapError(HBCIGetSepaKontoverbindung(
            zugang.hbciVersion, zugang.country, PascalOf(zugang.bankCode), PascalOf(zugang.userID), konto.country,
            PascalOf(konto.bankCode), PascalOf(konto.kontonummer), PascalOf(konto.unterkontomerkmal), &record));
        if (result != 0)
            return result;
        // These two fields are handed over as they are, without the Pascal() call that the fields
        // of the account record need.
        verbindung.iban = TextOfPascal(record.iban);
        verbindung.bic = TextOfPascal(record.bic);
        return 0;
    }
    bool IsValidSepaCreditorId(std::string_view text) override {
        // The leading :: picks the kernel's global function. Without it the name would find this
        // method itself.
        return ::IsValidSepaCreditorId(PascalOf(text)) == 1;
    }
    bool BPDExists(const EigenkontoZugang& zugang) override {
        return HBCIBPDExists(zugang.hbciVersion, zugang.country, PascalOf(zugang.bankCode)) == 1;
    }
    int32_t UPDGetAccountCount(const EigenkontoZugang& zugang, int16_t& count) override {
        count = 0;
        return HBCIKernelMapError(HBCIUPDGetAccountCount(zugang.hbciVersion, zugang.country,
                                                         PascalOf(zugang.bankCode), PascalOf(zugang.userID), &count));
    }
    int32_t UPDGetAccountJobByCode(const EigenkontoZugang& zugang, int16_t index, std::string_view segment) override {
        // The entry wants a record to fill, but only its result code is of interest here, so the
        // record is dropped.
        HBCIErlaubterVorfallRecord record{};
        return HBCIKernelMapError(HBCIUPDGetAccountJobByCode(zugang.hbciVersion, zugang.country,
                                                             PascalOf(zugang.bankCode), PascalOf(zugang.userID),
                                                             index, PascalOf(segment), &record));
    }
    int32_t UPDGetAccountJob(const EigenkontoZugang& zugang, int16_t index, int16_t jobIndex) override {
        HBCIErlaubterVorfallRecord record{};
        return HBCIKernelMapError(HBCIUPDGetAccountJob(zugang.hbciVersion, zugang.country, PascalOf(zugang.bankCode),
                                                       PascalOf(zugang.userID), index, jobIndex, &record));
    }
};

KernelEntries gKernelEntries;
// Not owned: nothing here deletes it, so whoever installs a kernel keeps it alive until another
// one or nil is installed.
EigenkontoKernel* gEigenkontoKernel = nullptr;

} // namespace

// The choice is made at each call. A reference that a caller keeps does not follow a later
// SetEigenkontoKernel.
EigenkontoKernel& GetEigenkontoKernel() { return gEigenkontoKernel ? *gEigenkontoKernel : gKernelEntries; }

void SetEigenkontoKernel(EigenkontoKernel* kernel) { gEigenkontoKernel = kernel; }
