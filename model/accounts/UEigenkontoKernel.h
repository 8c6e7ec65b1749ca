// The banking kernel as the own account asks it: its procedures, its lead
// times, the bank parameter data and the user parameter data. Every
// question of an own account goes through the installed interface; the
// program's asks the kernel's entries, the tests install one that answers
// from a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The bank access of a question: version, country and bank code of the
// access, and the user id for the user parameter data.
struct EigenkontoZugang {
    int32_t hbciVersion = 0;
    int32_t country = 280;
    std::string bankCode;
    std::string userID;
};

// The account of a user parameter data question.
struct EigenkontoUPDKonto {
    int32_t country = 280;
    std::string bankCode;
    std::string kontonummer;
    std::string unterkontomerkmal;
    std::string currency;
};

// One account of the user parameter data as the kernel reads it.
struct EigenkontoUPDEintrag {
    std::string bankCode;
    std::string kontonummer;
    std::string kundenID;
    std::string unterkontomerkmal;
    std::string currency;
};

// The account's SEPA account connection as the kernel stores it.
struct EigenkontoSepaVerbindung {
    std::string iban;
    std::string bic;
};

// A limit the user parameter data set on a business transaction.
struct EigenkontoJobLimit {
    char kind = ' ';
    double amount = 0;
    std::string currency;
    int16_t days = 0;
};

// The kernel's mapped result code for data it does not hold.
inline constexpr int32_t kEigenkontoKernelNoEntry = -32511;

class EigenkontoKernel {
public:
    virtual ~EigenkontoKernel() = default;
    // Whether the kernel calls the procedure an HBCI procedure, or one of
    // the payment service; false when it cannot answer.
    virtual bool IsHBCIProcedure(int32_t procedure) = 0;
    virtual bool IsPayPalProcedure(int32_t procedure) = 0;
    // The bank's lead times of a business transaction; the kernel's result
    // code (0 on success).
    virtual int32_t GetVorlaufzeit(const EigenkontoZugang& zugang, std::string_view segment, int32_t& minDays,
                                   int32_t& maxDays) = 0;
    virtual int32_t GetSepaLastschriftVorlaufzeiten(const EigenkontoZugang& zugang, std::string_view segment,
                                                    int16_t sequenceType, int32_t& minDays, int32_t& maxDays) = 0;
    // Whether the bank parameter data hold parameters of the transaction.
    virtual bool BPDSupportsJob(const EigenkontoZugang& zugang, std::string_view segment) = 0;
    // Whether the collective order's parameters allow single booking.
    virtual bool IsSepaEinzelbuchungErlaubt(const EigenkontoZugang& zugang, std::string_view segment) = 0;
    // Whether the user parameter data allow the transaction for the account;
    // `flag` goes in and comes out as the kernel's flag, `limit` gets the
    // transaction's limit.
    virtual bool UPDIsJobAllowed(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto,
                                 std::string_view segment, bool& flag, EigenkontoJobLimit& limit) = 0;
    // The index (from 1; 0 for none) of the best matching account of the
    // access's user parameter data; the kernel's mapped result code.
    virtual int32_t UPDFindAccount(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto,
                                   int16_t& index) = 0;
    // The account with that index; the kernel's mapped result code.
    virtual int32_t UPDGetAccount(const EigenkontoZugang& zugang, int16_t index, EigenkontoUPDEintrag& eintrag) = 0;
    // The stored SEPA account connection of the account; the kernel's
    // mapped result code.
    virtual int32_t GetSepaKontoverbindung(const EigenkontoZugang& zugang, const EigenkontoUPDKonto& konto,
                                           EigenkontoSepaVerbindung& verbindung) = 0;
    // Whether the text has the pattern of a SEPA creditor identifier (an
    // empty one has).
    virtual bool IsValidSepaCreditorId(std::string_view text) = 0;
    // Whether bank parameter data of the access are stored.
    virtual bool BPDExists(const EigenkontoZugang& /*zugang*/) { return false; }
    // The number of accounts of the access's user parameter data; the
    // kernel's mapped result code.
    virtual int32_t UPDGetAccountCount(const EigenkontoZugang& /*zugang*/, int16_t& count)
    {
        count = 0;
        return kEigenkontoKernelNoEntry;
    }
    // Whether the account with that index has a job entry for the segment,
    // or a job entry at the job index (from 1): 0 when it has, the kernel's
    // mapped result code otherwise (kEigenkontoKernelNoEntry: none).
    virtual int32_t UPDGetAccountJobByCode(const EigenkontoZugang& /*zugang*/, int16_t /*index*/,
                                           std::string_view /*segment*/)
    {
        return kEigenkontoKernelNoEntry;
    }
    virtual int32_t UPDGetAccountJob(const EigenkontoZugang& /*zugang*/, int16_t /*index*/, int16_t /*jobIndex*/)
    {
        return kEigenkontoKernelNoEntry;
    }
};

// The installed kernel; the kernel's entries when none is installed.
EigenkontoKernel& GetEigenkontoKernel();
// Installs a kernel; nil goes back to the kernel's entries.
void SetEigenkontoKernel(EigenkontoKernel* kernel);
