// The SEPA-file job: a kernel job that stands for a folder or file of SEPA
// XML documents instead of a bank. This unit holds its writing half: the
// application hands over booking items and balances of one account and the
// job writes them as one camt.052.001.02 account report in UTF-8. Its
// reading half parses a pain file into stored SEPA orders or a camt.052
// file into booking items, with the findings of the schema check.
//
// Its sending half stands in for a bank: a bank access with procedure 6000
// gets this job, every order goes into a message of its own, and the run
// writes each message's pain document into a file of its own instead of
// sending it, then makes up the bank's answer (USepaFileNachricht). There
// is no dialog opening, synchronisation or end.
//
// The application reaches the job only through the plain entries of
// HBCISepaFileEntries.h; the job crosses as an opaque handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "CHBCIBookingItem.h"
#include "CHBCIDialog.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJob.h"
#include "DMYLong.h"
#include "HBCIKernelWiring.h"
#include "HBCIBookingItemRecord.h"
#include "HBCISepaFileEntries.h"
#include "UHBCIBookingItemKontoabfrage.h"

class CHBCIBookingDaysCreator;
class CHBCISepaDataWithList;
class CHBCIInternSepaTransfer;
class CSepaFileDialog;

// The security procedure of SEPA-file accesses.
inline constexpr int16_t kSepaFileProcedure = 6000;
// A suggested file name longer than the host takes (602).
inline constexpr int32_t kSepaFileNameTooLong = 602;
inline constexpr std::size_t kSepaFileMaxNameBytes = 1023;

// The name a message's file gets, before ".xml": the localized name of its
// first segment, for a collective order followed by a blank and its
// execution date (DD.MM.YYYY) unless that is 01.01.1999 or none. A '/'
// becomes '-', so that the name stays one path component. UTF-8.
std::string SepaFileBaseName(const CHBCINachricht& message);
// The file of a message in `folder`: base name, blank, the date as
// YYYY-MM-DD, blank, the time as HH:MM:SS, ".xml".
std::string SepaFileFolderPath(const std::string& folder, const std::string& baseName, const vodarur::DMYLong& date,
                               const vodarur::TimeLong& time);
// The name the host is offered: base name and ".xml"; 602 when that is
// longer than the host takes.
std::string SepaFileSuggestedName(const std::string& baseName);
// Puts `bytes` at `path` whole or not at all. With `replace` the file at
// `path` is replaced in one step; otherwise the path is first made unique
// and the file is only ever created, never put over a file that is there
// (one that appears meanwhile makes the name unique again). Answers the
// path written; raises the file layer's code, leaving no new file.
std::string WriteSepaFile(std::string path, const std::string& bytes, bool replace);

class CSepaFileAuftragsJob : public CHBCIAuftragsJob, public CHBCIBookingItemsFileJob {
public:
    // A job for HBCI version 300 without bank text; `path` is the file the
    // camt report goes to (empty for jobs made without one).
    explicit CSepaFileAuftragsJob(std::string path);
    ~CSepaFileAuftragsJob() override;

    const std::string& GetPath() const { return fPath; }
    CHBCIBookingItemsList* GetBookedBookingItems() override { return fBookingItems.get(); }

    // One booking item filled from the record; the first record handed over
    // (item or balance) fixes the report's account, bank and currency.
    // `separator` splits the purpose text into lines.
    void AddBookingItem(char separator, const HBCIBookingItemRecord& record);
    // One balance: opening when `opening`, else closing when `closing`,
    // else intermediate.
    void AddBalance(const HBCISepaFileBalanceRecord& record, bool opening, bool closing);
    // The report as the bytes of the file, checked against its schema
    // first: 716 when no booking was added, 717 when the check fails (its
    // findings become the check text).
    std::string BuildCamt();
    // Writes the checked report beside the target and puts it in place only
    // when whole, so that a failed write keeps the file that was there.
    // Nothing is written when the report is empty or invalid.
    void WriteCamt();

    // Reads the file at `path`: kind 1 credit transfers, 2 direct debits
    // (by the first order), 3 camt booking items; count of orders or of
    // account lists; valid when the schema check found nothing. Outputs
    // are set as soon as they are known. Raises 715 for a file that is no
    // readable pain or camt document, the file layer's code for a file
    // that cannot be read.
    void ReadFile(const std::string& path, int32_t& count, bool& valid, int16_t& kind);
    // The same over the bytes of a file.
    void ReadBytes(const std::string& bytes, int32_t& count, bool& valid, int16_t& kind);
    // The order at the 1-based index; null when there is none.
    CHBCIInternSepaTransfer* GetOrder(int32_t index) const;
    const std::string& GetCheckText() const { return fCheckText; }
    // The check text as the host takes it: Mac OS Roman, lines ending in
    // carriage returns.
    std::string GetHostCheckText() const;
    const std::string& GetFormatName() const { return fFormatName; }

    // The sending side. Nothing is signed or encrypted, every order gets a
    // message of its own and neither size nor collective items are limited.
    bool IsBankJob() const override { return false; }
    // The orders take no options from a bank's parameters; the format comes
    // when the message is prepared (SepaFileFormatDescriptor).
    bool UsesBankParameters() const override { return false; }
    bool MustSign(const CHBCINachricht& message) const override;
    bool MustEncrypt(const CHBCINachricht& message) const override;
    bool NeedsSignatures() override { return false; }
    bool NeedsEncryption() override { return false; }
    // No dialog opening: none.
    CHBCINachricht* NewDialogInitNachricht() override { return nullptr; }
    CHBCINachricht* NewAuftragsNachricht() override;
    CHBCIDialog* NewDialog() override;
    int32_t GetMaxNachrichtenGroesse() const override;
    int32_t GetMaxAuftraege(const CHBCIAuftragsSegment& segment) const override;
    int32_t GetMaxSammlerPosten(const CHBCISammlerAuftrag& sammler) const override;
    // On the dialog thread: the messages one after the other, then every
    // bank access is told that the run is over.
    void Run(CHBCIDialog& dialog) override;
    // Each message in turn while `ok`; after the first failure the others
    // are recorded as not sent. Every order reports its status.
    virtual void SendNachrichten(CSepaFileDialog& dialog, const CStr255_AC& dialogID, int32_t& nummer, bool& ok);
    // Numbers and checks one message (-32003 when it is not valid), shows
    // the status line, writes it and makes its answer.
    virtual void SendNachricht(CSepaFileDialog& dialog, const CStr255_AC& dialogID, CHBCINachricht& message,
                               int32_t& nummer);
    virtual void SendAndReceive(CSepaFileDialog& dialog, CHBCINachricht& message);

private:
    void ReadPain(const std::string& bytes, int32_t& count, int16_t& kind);
    void ReadCamt(const std::string& bytes, int32_t& count, int16_t& kind);
    void EnsureItemList(const CStr255_AC& account, const CStr255_AC& bank, const CStr255_AC& currency);

    std::string fPath;
    std::string fFormatName;
    std::unique_ptr<CHBCISepaDataWithList> fSepaData;
    std::unique_ptr<CHBCIBookingItemsList> fBookingItems;
    bool fValid = true;
    std::string fCheckText;
    std::unique_ptr<CHBCIBookingDaysCreator> fDaysCreator;
    std::unique_ptr<CHBCIBookingItemList> fCamtItems;
};

// The dialog of a SEPA-file job: its send writes the message's file, its
// receive makes up the answer.
class CSepaFileDialog : public CHBCIDialog {
public:
    // `job` is not owned and must outlive the dialog.
    explicit CSepaFileDialog(CSepaFileAuftragsJob* job);
    ~CSepaFileDialog() override;

    // With a job path the file goes into that folder; without one the host
    // is asked where (PutFile, kind 3). The message is written into memory
    // first and reaches the disk whole or not at all; a failed write leaves
    // the message new, so that the order counts as not executed.
    void SendNachricht(CHBCINachricht& message) override;
    void ReceiveNachricht(CHBCIAntwortNachricht& answer) override;

    int32_t GetAntwortCount() const { return fAntworten; }
    int32_t GetNachrichtenCount() const { return fNachrichten; }
    // The path of the last file written; empty before.
    const std::string& GetLastPath() const { return fLastPath; }

private:
    CSepaFileAuftragsJob* fSepaJob;
    int32_t fAntworten = 0;
    int32_t fNachrichten = 0;
    std::string fLastPath;
};

// The medium of procedure 6000: signs and encrypts nothing, and every one
// counts as the same physical medium ("SAME"), so that the jobs of several
// SEPA-file accesses run in one controller run.
class CSepaFileJobMedium : public CHBCIInternSicherheitsMedium {
public:
    using CHBCIInternSicherheitsMedium::CHBCIInternSicherheitsMedium;
    ~CSepaFileJobMedium() override;

    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    HBCISecByteBlock* CreatePhysicalOfflineIdent() override;
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override;
    void FillVerschluesselungsKopf(CHBCISegment& header) override;
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override;
};

// The kernel start's step of this layer: the medium of procedure 6000.
std::span<const HBCIKernelRegistration> SepaFileJobKernelRegistrations();
