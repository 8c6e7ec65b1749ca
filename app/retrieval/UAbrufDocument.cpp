/*
 * Holds the state of a statement retrieval and runs scripts against it. Scripts see that state as
 * numbered variables: 1 to 209 lead to the record, flags, numbers and texts, negative numbers to
 * user variables, and the rest to fields of the current generic object. A run goes through
 * RunGuarded to the installed script engine and comes back as a status, which RunProcedure and
 * RunScriptFile can turn into a protocol line. A document becomes the current one at the end of
 * its initialization and gives that up in Free.
 */
#include "UAbrufDocument.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "UAbrufScripts.h"
#include "UDataStreams.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UGenericObjects.h"
#include "UKontoeintrag.h"
#include "UKeyGridView.h"
#include "UList.h"
#include "UProtokollHandler.h"
#include "UToolboxUtilities.h"
#include "Version.h"
#include "cf/Ticks.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TAbrufDocument, TDocument)

namespace {

TAbrufDocument* gCurrentAbrufDocument = nullptr;
// Set from outside through SetAbrufScriptEngine. While it is null, runs end with kScriptNotFound
// instead of failing.
AbrufScriptEngine* gAbrufScriptEngine = nullptr;

constexpr uint32_t kAbrufDocumentType = 0x5A54566F; // 'ZTVo'
constexpr int32_t kNoAccount = -32532;
// RunGuarded turns this one error into kScriptNotFound, so that callers can pass over an absent
// script.
constexpr int32_t kScriptFileMissing = -43;
// Index into both kAbrufProcedureNames and kAbrufScriptNames, which therefore have to keep the
// same order.
constexpr int16_t kStartupProcedure = 8;
constexpr int16_t kAnnounceItem = 10;
constexpr int16_t kQuietAnnounceItem = 11;
constexpr std::size_t kUserNameWidth = 31;
constexpr std::size_t kTextListWidth = 31;

// The statement object writes itself to the path in 'fipa' when its
// function field 'writ' is read. Scripts reach the current kernel object
// through the variables; left open, a profile script or the scripting
// channel could create or truncate any file the user can write. The
// statement export sets both fields directly, never through variables.
constexpr GOCode kFilePathField = GOCodeOf("fipa");
constexpr GOCode kWriteField = GOCodeOf("writ");

// The width counts bytes; a shorter text comes back whole.
std::string Cut(std::string_view text, std::size_t width)
{
    return std::string(text.substr(0, std::min(text.size(), width)));
}

// Filters first and cuts afterwards, so the width counts digits: "1.234 EUR" gives "1234". A sign
// is lost as well.
std::string DigitsOnly(std::string_view text, std::size_t width)
{
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return Cut(digits, width);
}

// Accepts the four letters in either case and nothing else: "True" is true, while "1" or "TRUE "
// with a blank is false.
bool IsTrueText(std::string_view text)
{
    static constexpr std::string_view kTrue = "TRUE";
    if (text.size() != kTrue.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (UpperCaseChar(static_cast<uint8_t>(text[i])) != static_cast<uint8_t>(kTrue[i]))
            return false;
    return true;
}

const char* FlagText(bool flag) { return flag ? "true" : "false"; }

// Digits with an optional "-" and blanks anywhere; 0 for any other text
// and for a number beyond 32 bits.
int32_t ParseIntegerText(std::string_view text)
{
    bool negative = false, digits = false;
    int64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ')
            continue;
        // A minus counts once and before the first digit: "- 12" gives -12, but in "1-2" it falls
        // through to the digit check and the result is 0.
        if (c == '-' && !digits && !negative) {
            negative = true;
            continue;
        }
        if (c < '0' || c > '9')
            return 0;
        digits = true;
        value = value * 10 + (c - '0');
        // Checked at each digit, so value cannot overflow 64 bits on a long text. 2147483648
        // itself may pass, because with a minus it is the smallest 32-bit number; without one the
        // range check below makes it 0.
        if (value > 2147483648LL)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int32_t>(value);
}

// Limits a number before it is narrowed to 16 bits, where it would otherwise wrap: 40000 becomes
// 32767.
int32_t ClampShort(int32_t value) { return std::clamp<int32_t>(value, INT16_MIN, INT16_MAX); }

// Variables that read as "true" or "false". GetVariable and SetVariable ask this before their
// switch, so a number listed here does not reach a case there.
bool IsFlagVariable(int32_t n)
{
    switch (n) {
    case 24: case 25: case 26: case 27: case 43: case 44: case 45: case 49: case 56: case 57: case 58: case 59:
    case 78: case 86: case 87: case 89: case 90: case 91: case 92: case 93: case 94: case 95: case 113: case 127:
    case 129: case 131: case 132: case 133: case 135: case 136: case 191: case 137: case 138: case 139: case 140:
    case 153: case 154: case 155: case 165: case 175: case 177: case 184: case 185: case 189: case 190: case 196:
    case 197:
        return true;
    default:
        return false;
    }
}

// Numbers kept in 16-bit range in fNumbers and handled by the default branch of both switches. A
// case of its own takes precedence, as for 199 and 209, whose values live in the record.
bool IsShortNumberVariable(int32_t n)
{
    switch (n) {
    case 55: case 104: case 111: case 112: case 115: case 116: case 121: case 122: case 123: case 124: case 125:
    case 164: case 187: case 199: case 200: case 209:
        return true;
    default:
        return false;
    }
}

// Maps the scattered variable numbers to the rows 0 to 5 of the record; -1 means that n is no
// purpose row.
int PurposeRowIndex(int32_t n)
{
    switch (n) {
    case 16: return 0;
    case 17: return 1;
    case 98: return 2;
    case 99: return 3;
    case 118: return 4;
    case 119: return 5;
    default: return -1;
    }
}

// Two decimals with a comma and no grouping: 1234.5 gives "1234,50".
std::string Totals(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string ReplaceAll(std::string text, std::string_view pattern, std::string_view replacement)
{
    // The search goes on behind the inserted text, so a script name that itself contains "^0" is
    // not expanded again. The pattern must not be empty, or it would match at every position and
    // the loop would not end.
    for (std::size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
    return text;
}

} // namespace

void SetAbrufScriptEngine(AbrufScriptEngine* engine) { gAbrufScriptEngine = engine; }

TAbrufDocument* GetCurrentAbrufDocument() { return gCurrentAbrufDocument; }

TAbrufDocument* EnsureAbrufDocument()
{
    if (gCurrentAbrufDocument == nullptr) {
        auto* document = new TAbrufDocument();
        FailNil(document);
        // The initialization sets gCurrentAbrufDocument as its last step, which is why the global
        // is returned below and not the local pointer.
        document->InitAbrufDocument();
    }
    return gCurrentAbrufDocument;
}

// ---------------------------------------------------------------------------
// Life cycle

void TAbrufDocument::InitAbrufDocument()
{
    InitDocument(kAbrufDocumentType, kAbrufDocumentType, kAbrufDocumentType, false, false, false, false);
    // A failure in here frees the half-built document and is passed on. Free copes with that state
    // because it tests each owned pointer before use.
    try {
        fRecord = AbrufUmsatzRecord{};
        fFlags.fill(0);
        fNumbers.fill(0);
        // These flags read "true" until a script changes them; the others start as "false".
        for (int32_t n : {129, 133, 137, 138, 139, 140, 153, 184, 185, 196})
            fFlags[static_cast<std::size_t>(n)] = 1;
        fMask.assign(36, '1');
        fNumbers[124] = 1000;
        fNumbers[164] = 7;
        fNumbers[200] = 2;
        fNumbers[104] = 1;
        fPinText = "2. PIN";
        fRunMode = 1;
        fEarliestDate = 0;
        fLatestDate = Today();
        fRingBuffer = new TRingBuffer();
        FailNil(fRingBuffer);
        fRingBuffer->InitRingBuffer(nullptr, 0);
        fWorkingList = NewList();
        ResetLabelCaches();
    } catch (...) {
        Free();
        throw;
    }
    // Comes last, so a document whose initialization failed does not become the current one.
    gCurrentAbrufDocument = this;
}

void TAbrufDocument::Free()
{
    if (fProfileScript != nullptr) {
        // The member is cleared first, so that nothing called while the script is being freed can
        // reach it through the document.
        TAbrufScript* script = fProfileScript;
        fProfileScript = nullptr;
        script->Free();
    }
    ReleaseAccount();
    SetImportSource(nullptr);
    if (fRingBuffer != nullptr) {
        fRingBuffer->Free();
        fRingBuffer = nullptr;
    }
    if (fWorkingList != nullptr) {
        ClearDayList();
        fWorkingList->Free();
        fWorkingList = nullptr;
    }
    fUserVariables.clear();
    fTextList.clear();
    // Freeing a document that is not the current one, such as one that failed during
    // initialization, leaves the global alone.
    if (gCurrentAbrufDocument == this)
        gCurrentAbrufDocument = nullptr;
    // The inherited Free comes last, because the steps above still use the object's fields.
    TDocument::Free();
}

// A failure of the startup script is passed on from here and so ends the opening of the document.
void TAbrufDocument::DoInitialState() { RunStartupScript(); }

void TAbrufDocument::DoMakeViews(bool) {}

// ---------------------------------------------------------------------------
// Variables

std::string TAbrufDocument::GetVariable(int32_t n)
{
    // User variables count downwards from -1: -1 is the first element and -3 the third. Widening
    // to 64 bits before the negation keeps the smallest 32-bit number from overflowing. An index
    // past the end reads as empty.
    if (n < 0) {
        const std::size_t index = static_cast<std::size_t>(-static_cast<int64_t>(n)) - 1;
        return index < fUserVariables.size() ? fUserVariables[index].value : std::string();
    }
    // Numbers outside 1 to 209 are taken as field codes of the generic object. Below this point n
    // can index fFlags and fNumbers directly.
    if (n == 0 || n > 209)
        return ReadGenericField(n);
    // Number 78 is a flag like the others to a script but lives in the record as debit.
    if (IsFlagVariable(n))
        return FlagText(n == 78 ? fRecord.debit : fFlags[static_cast<std::size_t>(n)] != 0);
    if (const int row = PurposeRowIndex(n); row >= 0)
        return fRecord.purposeRows[static_cast<std::size_t>(row)];
    if (n >= 30 && n <= 39)
        return fGeneralTexts[static_cast<std::size_t>(n - 30)];
    if (n >= 68 && n <= 74)
        return fShortTexts[static_cast<std::size_t>(n - 68)];
    switch (n) {
    case 11: return fRecord.bankCode;
    case 12: return fRecord.account;
    case 13: return fRecord.name;
    // The same two dates are offered twice, in short form as 18 and 41 and in the other form as
    // 158 and 159.
    case 18: return DateToShortString(fEarliestDate);
    case 41: return DateToShortString(fLatestDate);
    case 158: return DateToString(fEarliestDate);
    case 159: return DateToString(fLatestDate);
    case 28: return fShortText28;
    // Without an account, questions about it answer "false" or an empty text instead of failing.
    case 46: return FlagText(fAccount != nullptr && fAccount->HasKernelHBCIZugang());
    case 53: return fMask;
    case 199: return std::to_string(fRecord.businessCode);
    case 209: return std::to_string(fRecord.parserVersion);
    case 179: return std::to_string(fRecord.entryNumber);
    case 193: return std::to_string(fGenericObject);
    case 65: case 195: case 176: return std::to_string(fNumbers[static_cast<std::size_t>(n)]);
    case 61: return std::to_string(fRunCount);
    // 62, 63 and 64 are the sums 0, 1 and 2.
    case 62: case 63: case 64: return Totals(fRunSums[static_cast<std::size_t>(n - 62)]);
    case 75: return fText75;
    case 103: return fText103;
    case 108: return fPinText;
    case 182: return fText182;
    case 79: return fRecord.bookingDateText;
    case 80: return fRecord.valueDateText;
    case 97: return fRecord.medium;
    case 77: return fRecord.purpose;
    case 88: return FlagText(fAccount != nullptr && fAccount->IsHBCIVerfahren());
    case 96: return fRecord.bookingText;
    case 117: return fRecord.note;
    case 188: return fRecord.additionalPurpose;
    case 198: return fRecord.formatLabel;
    case 201: return fRecord.currentLine;
    case 166: return fText166;
    case 194: return fText194;
    case 102: return fRecord.checkNumber;
    case 105: return fProfileName;
    case 106: return std::to_string(cf::GetTicks());
    // The own accounts keep no account kind yet: no account is of kind 3.
    case 120: return "false";
    case 130: return fRecord.primanota;
    case 141: return fAccount != nullptr ? WaehrungCodeToText(fAccount->GetKontowaehrung()) : std::string();
    case 142: return DateToShortString(fAccountDate);
    case 163: return DateToString(fAccountDate);
    case 156: return fRecord.bookingKey;
    case 178: return fText178;
    case 180: return "false";
    case 183: return FlagText(fRunMode == 1);
    case 186: return ZENTAVO_SHORT_VERSION;
    case 202: return fRecord.eref;
    case 203: return fRecord.mref;
    case 204: return fRecord.kref;
    case 205: return fRecord.cred;
    case 206: return fRecord.bref;
    case 207: return fRecord.rref;
    case 208: return fRecord.purp;
    case 52: return "false";
    case 100: return fRunningScript != nullptr ? fRunningScript->fScriptText : std::string();
    // A number with no meaning reads as empty text, so a script can ask for it without a failure.
    default:
        if (IsShortNumberVariable(n))
            return std::to_string(fNumbers[static_cast<std::size_t>(n)]);
        return std::string();
    }
}

void TAbrufDocument::SetVariable(int32_t n, std::string_view text)
{
    if (n < 0) {
        const std::size_t index = static_cast<std::size_t>(-static_cast<int64_t>(n)) - 1;
        // Writing creates no user variable: a number that FindUserVariable has not handed out is
        // ignored.
        if (index < fUserVariables.size())
            fUserVariables[index].value = Cut(text, 255);
        return;
    }
    if (n == 0 || n > 209) {
        WriteGenericField(n, text);
        return;
    }
    if (IsFlagVariable(n)) {
        if (n == 78)
            fRecord.debit = IsTrueText(text);
        else
            fFlags[static_cast<std::size_t>(n)] = IsTrueText(text) ? 1 : 0;
        // Any text other than TRUE has cleared the flag by now, an empty one included.
        return;
    }
    if (const int row = PurposeRowIndex(n); row >= 0) {
        fRecord.purposeRows[static_cast<std::size_t>(row)] = Cut(text, 255);
        return;
    }
    if (n >= 30 && n <= 39) {
        fGeneralTexts[static_cast<std::size_t>(n - 30)] = Cut(text, 255);
        return;
    }
    if (n >= 68 && n <= 74) {
        fShortTexts[static_cast<std::size_t>(n - 68)] = Cut(text, 15);
        return;
    }
    // Each text is cut to a fixed width before it is stored, so a script's input stays bounded.
    switch (n) {
    case 9: case 10: fRecord.transactionTexts[static_cast<std::size_t>(n - 9)] = Cut(text, 15); return;
    case 11: fRecord.bankCode = Cut(text, 11); return;
    case 12: fRecord.account = Cut(text, 43); return;
    case 13: {
        std::string name = Cut(text, 54);
        // Line breaks become blanks one for one, so the name keeps its length after the cut.
        std::replace(name.begin(), name.end(), '\n', ' ');
        fRecord.name = name;
        return;
    }
    // Both numbers write the same field; digits before and after the decimal separator are kept
    // apart as texts without a sign.
    case 14: case 144: fRecord.amountDigits = DigitsOnly(text, 15); return;
    case 15: case 145: fRecord.amountDecimals = DigitsOnly(text, 15); return;
    case 146: fRecord.euroDigits = DigitsOnly(text, 15); return;
    case 147: fRecord.euroDecimals = DigitsOnly(text, 15); return;
    case 28: fShortText28 = Cut(text, 31); return;
    case 53: fMask = Cut(text, 63); return;
    // Kept within 1 to 8: an unreadable text parses as 0 and becomes 1, while 12 becomes 8.
    case 104: fNumbers[104] = std::clamp(ParseIntegerText(text), 1, 8); return;
    case 199: fRecord.businessCode = static_cast<int16_t>(ClampShort(ParseIntegerText(text))); return;
    case 209: fRecord.parserVersion = static_cast<int16_t>(ClampShort(ParseIntegerText(text))); return;
    case 179: fRecord.entryNumber = ParseIntegerText(text); return;
    case 193: {
        // Every digit counts: a handle is pointer-sized. The kernel ignores a
        // handle that names no live object.
        uintptr_t handle = 0;
        const std::string digits = DigitsOnly(text, 20);
        for (char c : digits)
            handle = handle * 10 + static_cast<uintptr_t>(c - '0');
        fGenericObject = handle;
        return;
    }
    case 65: case 195: case 176: fNumbers[static_cast<std::size_t>(n)] = ParseIntegerText(text); return;
    // The digits are taken out first, so "-5" gives 5. 99999 ends at 32767, but a number beyond 32
    // bits parses as 0.
    case 67: fRecord.textKeyExtension = static_cast<int16_t>(ClampShort(ParseIntegerText(DigitsOnly(text, 15)))); return;
    case 75: fText75 = Cut(text, 15); return;
    case 103: fText103 = Cut(text, 15); return;
    case 108: fPinText = Cut(text, 15); return;
    case 182: fText182 = Cut(text, 15); return;
    case 79: fRecord.bookingDateText = Cut(text, 15); return;
    case 80: fRecord.valueDateText = Cut(text, 15); return;
    case 97: fRecord.medium = Cut(text, 15); return;
    case 77: fRecord.purpose = Cut(text, 255); return;
    case 96:
        fRecord.bookingText = Cut(text, 31);
        // Set for an empty text too, so a booking text that was assigned can be told from one that
        // was not.
        fRecord.bookingTextGiven = true;
        return;
    case 117: fRecord.note = Cut(text, 255); return;
    case 188: fRecord.additionalPurpose = Cut(text, 255); return;
    case 198: fRecord.formatLabel = Cut(text, 255); return;
    case 201: fRecord.currentLine = Cut(text, 255); return;
    case 166: fText166 = Cut(text, 255); return;
    case 194: fText194 = Cut(text, 255); return;
    case 102: fRecord.checkNumber = Cut(text, 35); return;
    case 105: fProfileName = Cut(text, 255); return;
    case 109: {
        const std::string bytes = Cut(text, 255);
        // The new bytes replace the old content; an empty text just empties the buffer.
        fRingBuffer->Clear();
        if (!bytes.empty())
            fRingBuffer->PutGrowing(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<int32_t>(bytes.size()));
        return;
    }
    case 130: fRecord.primanota = Cut(text, 10); return;
    case 134:
        // Each assignment appends one entry in upper case, and an empty text clears the list. With
        // 32767 entries reached, further texts are dropped without a failure.
        if (text.empty())
            fTextList.clear();
        else if (fTextList.size() < static_cast<std::size_t>(INT16_MAX))
            fTextList.push_back(UpperCaseMacRoman(Cut(text, kTextListWidth)));
        return;
    case 142: {
        // A text that is no date leaves the former date in place.
        DMYLong date = 0;
        if (StringToDate(text, date))
            fAccountDate = date;
        return;
    }
    case 178: fText178 = Cut(text, 63); return;
    case 202: fRecord.eref = Cut(text, 35); return;
    case 203: fRecord.mref = Cut(text, 35); return;
    case 204: fRecord.kref = Cut(text, 35); return;
    case 205: fRecord.cred = Cut(text, 35); return;
    case 206: fRecord.bref = Cut(text, 35); return;
    case 207: fRecord.rref = Cut(text, 35); return;
    case 208: fRecord.purp = Cut(text, 35); return;
    default:
        // Writing to a number without a case here, such as the run counters 61 to 64 or the
        // version 186, has no effect.
        if (IsShortNumberVariable(n))
            fNumbers[static_cast<std::size_t>(n)] = ClampShort(ParseIntegerText(text));
        return;
    }
}

// Takes the detour over the text, so a flag gives 0 even when it is "true", because letters do not
// parse.
int32_t TAbrufDocument::GetVariableNumber(int32_t number) { return ParseIntegerText(GetVariable(number)); }

// Compares with the exact lower-case form that FlagText yields; a text variable holding "TRUE"
// counts as false.
bool TAbrufDocument::GetVariableFlag(int32_t number) { return GetVariable(number) == "true"; }

std::string TAbrufDocument::ReadGenericField(int32_t code)
{
    if (fGenericObject == 0 || code == kFilePathField || code == kWriteField)
        return std::string();
    const GOHandle object = fGenericObject;
    // A field the object lacks reads as empty text, like an absent object.
    if (!GOHasField(object, code))
        return std::string();
    return Cut(GOGetString(object, code), 255);
}

void TAbrufDocument::WriteGenericField(int32_t code, std::string_view text)
{
    if (fGenericObject == 0 || code == kFilePathField || code == kWriteField)
        return;
    const GOHandle object = fGenericObject;
    GOSetString(object, code, text);
}

int32_t TAbrufDocument::FindUserVariable(std::string_view name, bool create)
{
    // The result is the number that GetVariable and SetVariable take: the element at index 0 gives
    // -1, the one at index 4 gives -5. 0 stands for not found, as no user variable has that
    // number.
    for (std::size_t i = 0; i < fUserVariables.size(); ++i)
        if (fUserVariables[i].name == name)
            return -static_cast<int32_t>(i + 1);
    if (!create)
        return 0;
    // The limit keeps the numbers from going below -32767, within 16 bits.
    if (fUserVariables.size() >= static_cast<std::size_t>(INT16_MAX))
        Failure(-108, 0);
    fUserVariables.push_back({Cut(name, kUserNameWidth), std::string()});
    return -static_cast<int32_t>(fUserVariables.size());
}

// ---------------------------------------------------------------------------
// Account and import source

void TAbrufDocument::SetAccount(TEigenkonto* account)
{
    if (account == nullptr)
        Failure(kNoAccount, 0);
    // Setting the same account again changes nothing, so a date that a script put into variable
    // 142 survives.
    if (account == fAccount)
        return;
    // The new account is retained before the old one is let go, so the document does not drop to
    // no account if retaining fails.
    account->Retain();
    ReleaseAccount();
    fAccount = account;
    // Cleared first, so the previous account's date cannot remain if the new one supplies none.
    fAccountDate = 0;
    account->GetLetzterAbruf(fAccountDate);
}

void TAbrufDocument::SetAccountOfEntry(TKontoeintrag* entry)
{
    // A missing entry ends in the same failure as an entry without an own account.
    SetAccount(entry != nullptr ? entry->GetEigenkonto() : nullptr);
}

void TAbrufDocument::ReleaseAccount()
{
    if (fAccount != nullptr) {
        TEigenkonto* account = fAccount;
        // Cleared before the release, so the document no longer points to an account that may
        // vanish in it.
        fAccount = nullptr;
        ReleaseEntity(account);
    }
}

void TAbrufDocument::SetImportSource(TEntity* source)
{
    // The document holds one use of its source. Setting the same source again must not add a
    // second, since Free gives back just one by setting null.
    if (source == fImportSource)
        return;
    if (source != nullptr)
        source->Retain();
    if (fImportSource != nullptr)
        ReleaseEntity(fImportSource);
    fImportSource = source;
}

WaehrungCode TAbrufDocument::CurrencyForEntry(TKontoeintrag* entry)
{
    const WaehrungCode currency = entry->GetWaehrung();
    if (fAccount == nullptr)
        Failure(kNoAccount, 0);
    if (fAccount->IsWaehrungErlaubt(currency, entry->GetKind(), entry->GetStatus(), 0))
        return currency;
    // Switches between the two currencies: DEM becomes EUR, and any other refused currency becomes
    // DEM. The replacement is not tested against the account again.
    return currency == kWaehrungDEM ? kWaehrungEUR : kWaehrungDEM;
}

// ---------------------------------------------------------------------------
// Protocol

void TAbrufDocument::AddProtocolItem(std::string_view text, int16_t level, int32_t)
{
    // Level 0 announces an action. It is remembered even without a protocol list, because
    // ReportScriptResult names it when it is given no text of its own.
    if (level == 0)
        fLastAction = Cut(text, 255);
    if (fProtocolList == nullptr)
        return;
    auto* item = new THBCIProtokollItem();
    FailNil(item);
    item->InitProtokollItem(level, false, Cut(text, 255), false);
    fProtocolList->InsertLast(item);
}

std::string TAbrufDocument::GetErrorText(int32_t status)
{
    // A cancelled script shares the text of status 13. Texts exist for 1 to 37; another status
    // shows its number, so -50 gives "Fehler -50".
    if (status == kScriptCancelled)
        status = 13;
    if (status >= 1 && status <= 37)
        return res::GetIndString(kAbrufStatusTexts, static_cast<int16_t>(status));
    return "Fehler " + std::to_string(status);
}

void TAbrufDocument::ReportScriptResult(std::string_view text, int32_t status, int32_t code)
{
    std::string subject(text);
    // The subject is the given text, else the last announced action, else the error text itself.
    // With status 5 and the last action "Import" the line is text 5 followed by " bei Import"; a
    // finished script logs its subject alone.
    if (subject.empty())
        subject = fLastAction;
    const std::string errorText = GetErrorText(status);
    if (subject.empty())
        subject = errorText;
    std::string message = status == kScriptDone ? subject : errorText + " bei " + subject;
    // Statuses not listed below are logged at level 3.
    int16_t level = 3;
    switch (status) {
    case 1: case 12: case 28: level = 1; break;
    case 23: case 24: case 29: case 37: level = 2; break;
    default: break;
    }
    AddProtocolItem(message, level, code);
}

void TAbrufDocument::LogMessageByNumber(int16_t item, int16_t level)
{
    AddProtocolItem(res::GetIndString(kAbrufMessages, item), level, 0);
}

// ---------------------------------------------------------------------------
// Script runs

int16_t TAbrufDocument::RunGuarded(const std::function<int16_t()>& run)
{
    // Nothing thrown during a run gets past this point; callers see a status instead. The error is
    // clamped rather than cut to 16 bits, so -70000 becomes -32768 and not some unrelated status.
    try {
        return run();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error == kScriptFileMissing)
            return kScriptNotFound;
        return static_cast<int16_t>(ClampShort(failure.error));
    }
}

int16_t TAbrufDocument::RunScriptFile(std::string_view name, int16_t folder, bool quiet, bool keep,
                                      bool ignoreMissing)
{
    // A quiet run leaves no announcement in the protocol but still records the action, so that a
    // later error line can name it.
    if (quiet)
        fLastAction = Cut(ReplaceAll(res::GetIndString(kAbrufMessages, kQuietAnnounceItem), "^0", name), 255);
    else
        AddProtocolItem(ReplaceAll(res::GetIndString(kAbrufMessages, kAnnounceItem), "^0", name), 0, 0);
    const int16_t status = RunGuarded([&]() -> int16_t {
        if (gAbrufScriptEngine == nullptr)
            return kScriptNotFound;
        return gAbrufScriptEngine->RunFile(*this, name, folder, keep);
    });
    // Quiet hides success, not errors: a failing quiet run is still logged. A missing script is
    // passed over just when ignoreMissing asks for it, and the caller gets the status in either
    // case.
    const bool quietSuccess = quiet && status == kScriptDone;
    const bool ignoredMissing = ignoreMissing && status == kScriptNotFound;
    if (!quietSuccess && !ignoredMissing)
        ReportScriptResult({}, status, 0);
    return status;
}

int16_t TAbrufDocument::RunProcedure(int16_t index)
{
    AddProtocolItem(ReplaceAll(res::GetIndString(kAbrufMessages, kAnnounceItem), "^0",
                               res::GetIndString(kAbrufProcedureNames, index)),
                    0, 0);
    // The index that chose the announced name also chooses the script. An empty name counts as a
    // missing script and does not reach the engine.
    const std::string name = res::GetIndString(kAbrufScriptNames, index);
    const int16_t status = RunGuarded([&]() -> int16_t {
        if (gAbrufScriptEngine == nullptr || name.empty())
            return kScriptNotFound;
        return gAbrufScriptEngine->RunFile(*this, name, 0, false);
    });
    ReportScriptResult({}, status, 0);
    return status;
}

int16_t TAbrufDocument::RunProfileLabel(int16_t index)
{
    const std::string label = res::GetIndString(kAbrufScriptNames, index);
    // Unlike the two runs above, this one neither announces nor logs; the caller has to act on the
    // status.
    int16_t status = RunGuarded([&]() -> int16_t {
        if (gAbrufScriptEngine == nullptr || label.empty())
            return kScriptNotFound;
        return gAbrufScriptEngine->RunLabel(*this, label);
    });
    // For these two labels status 12 is handed on as kScriptStop; for other labels it stays 12.
    if ((index == 25 || index == 28) && status == 12)
        status = kScriptStop;
    return status;
}

void TAbrufDocument::RunStartupScript()
{
    const int16_t status = RunProcedure(kStartupProcedure);
    // A missing startup script or a stop by the user still lets the document open, though
    // RunProcedure has logged it. Any other status fails with -108.
    if (status != kScriptDone && status != kScriptStoppedByUser && status != kScriptNotFound)
        Failure(-108, 0);
}
