// Electronic statements: when the bank delivers one, it is written into a
// folder of its own below the product's documents folder (statement text,
// the bank's accompanying texts, the statement document as PDF, rendered
// from SWIFT turnovers when it comes as such), the documents are opened and
// the user confirms receipt. Every file is created for the user alone
// (0600) through the one safe write path.
//
// Also here: the output handler that an MT940 export installs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "UHBCIOutputHandler.h"
#include "UEvtHandler.h"

class TWindow;

// Resources: names of the folders and files (STR ), the receipt dialog.
inline constexpr int16_t kKontoauszugFolderString = 3103;     // below the product folder
inline constexpr int16_t kKontoauszugAccountString = 3104;    // ^0 bank code, ^1 account number
inline constexpr int16_t kKontoauszugDatePatternString = 3105; // the statement's folder
inline constexpr int16_t kWerbetextFileString = 3106;
inline constexpr int16_t kKundenbedingungenFileString = 3107;
inline constexpr int16_t kRechnungsabschlussFileString = 3108;
inline constexpr int16_t kKontoauszugPDFFileString = 3109;
inline constexpr int16_t kKontoauszugMT940FileString = 3110;
inline constexpr int16_t kKontoauszugReceiptView = 3127;

inline constexpr int32_t kKontoauszugNoOwnAccount = -32532;

// One statement as the kernel hands it over; the bytes belong to the
// kernel's answer and live only during the request.
struct KontoauszugData {
    int32_t format = 0; // 1: SWIFT turnovers; anything else: a PDF document
    int32_t periodStart = 0;
    int32_t periodEnd = 0;
    std::span<const uint8_t> statement;
    std::span<const uint8_t> closing;     // Rechnungsabschluss
    std::span<const uint8_t> terms;       // Kundenbedingungen
    std::span<const uint8_t> advertising; // Werbetext
    std::string iban, bic, holder1, holder2;
};

// What the statement needs of the own account.
struct KontoauszugKonto {
    std::string bankCode;      // eight digits
    std::string kontonummer;   // as shown (format 1001)
    std::string bankCodeText;  // as shown (format 1)
    std::string holder;        // the account's holder
    std::string ibanText;      // the account text in IBAN form
    std::string bicText;
    std::string bankName;      // empty when the bank is not known
    std::string shortName;
};

// What writing a statement did.
struct KontoauszugWritten {
    std::string folder;
    std::vector<std::string> files;
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
};

// A new folder for one statement (the date folder made unique by " 1",
// " 2", ...), every level created when missing and tested for writing
// (-46 when it cannot be written).
int32_t MakeKontoauszugFolder(const std::string& productDocuments, const KontoauszugKonto& konto, int32_t today,
                              std::string& folder);
// Writes and opens the statement's files; the first failure, the rest
// still written where they do not depend on it.
int32_t WriteKontoauszug(const std::string& productDocuments, const KontoauszugKonto& konto,
                         const KontoauszugData& data, int32_t today, KontoauszugWritten& written);
// The turnover file rendered into the PDF file, texts completed from the
// account where the statement leaves them empty.
int32_t ProcessKontoauszug(const std::string& turnoverPath, const std::string& pdfPath, const KontoauszugKonto& konto,
                           std::string bic, std::string iban, std::string holder);
// The statement's PDF document written to the path.
int32_t SaveAsPDF(const std::string& pdfBytes, const std::string& pdfPath);
// Poses the receipt dialog (view 3127) over the parent; true when the user
// pressed "OK  ".
bool AskKontoauszugReceipt(TWindow* parent, const KontoauszugKonto& konto, const KontoauszugData& data,
                           bool receiptWanted);
// Writes the statement and, when that went through, asks for the receipt.
int32_t StoreKontoauszug(TWindow* parent, const std::string& productDocuments, const KontoauszugKonto& konto,
                         const KontoauszugData& data, bool receiptWanted, int32_t today, bool& accepted);
// The whole request of kind 30.
int32_t AnswerKontoauszugRequest(THBCIOutputHandler& handler, HBCICallbackRecord& request);

// The generic-object requests of the statement-import scripts (kinds 31 to
// 33) are answered by the statement-retrieval document, which lives above
// this layer: it installs its answers here (opening itself first when it is
// not open). Without them the requests answer -1.
struct GenericObjectAnswers {
    // Runs the object's "_pre" procedure with the text; `value` gets the
    // document's result variable when the procedure answers 0.
    std::function<int32_t(void* object, const std::string& text, int16_t& value)> callback;
    // Runs the object's "_post" procedure.
    std::function<int32_t(void* object)> notify;
    // The field's value, mapped by the script's "_map" procedure when it has one.
    std::function<int32_t(void* object, int32_t field, std::string& value)> mappedValue;
};
void SetGenericObjectAnswers(GenericObjectAnswers answers);
int32_t AnswerGOObjectCallback(HBCICallbackRecord& request);
int32_t AnswerGOObjectNotify(HBCICallbackRecord& request);
int32_t AnswerGOGetMappedValue(HBCICallbackRecord& request);

// Opening, revealing and posing the receipt dialog, replaceable in tests;
// `pose` gets the dialog's window and answers the dismissing item.
struct KontoauszugEffects {
    std::function<int32_t(const std::string& path)> open;
    std::function<void(const std::string& path)> reveal;
    std::function<uint32_t(TWindow* window)> pose;
    std::function<std::string()> productDocuments;
};
void SetKontoauszugEffectsForTesting(KontoauszugEffects effects);

// Installed while entries are exported as an MT940 file: after every
// request the export's progress shows that it is alive.
class THBCIExportMT940OutputHandler : public THBCIOutputHandler {
    MA_DECLARE_CLASS(THBCIExportMT940OutputHandler)
public:
    virtual void InitExportMT940OutputHandler(TEvtHandler* progress);
    void AfterCallback() override;

    TEvtHandler* fProgress = nullptr;
};
