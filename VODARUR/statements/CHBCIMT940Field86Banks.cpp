/*
 * Adapts the reading of MT940 field 86 to banks that write TANs, references or account data into
 * the purpose in a layout of their own. Most overrides run the inherited step first, then match
 * the bank's wording exactly and put a TAN into "tan_". A skipping step that answers true has used
 * the text up; false leaves it, possibly shortened, to the purpose. Postbank instead reads whole
 * groups of lines and moves the first purpose line "86fv" past them. A factory for each bank puts
 * its class under "86__", the code by which field 86 is made, and InstallSWIFTObjectFactories
 * registers these factories.
 */
#include "CHBCIMT940Field86Banks.h"

#include <memory>
#include <string>

#include "CGOInterface.h"
#include "CHBCIInternLandsElementList.h"
#include "CHBCIMT535Parser.h"
#include "CHBCIMT571Parser.h"
#include "CHBCIMT940Field86DeutscheBank.h"
#include "CHBCIMT940Field86SpardaBank.h"
#include "CHBCIMT942Parser.h"
#include "HBCIIBANSyntax.h"

namespace {

constexpr tGOType k86__MT940Field86Banks = GOType("86__");
constexpr tGOType kTan_ = GOType("tan_");
constexpr tGOType kNameMT940Field86Banks = GOType("name");
constexpr tGOType kVzweMT940Field86Banks = GOType("vzwe");
constexpr tGOType kBute = GOType("bute");
constexpr tGOType kKontMT940Field86Banks = GOType("kont");
constexpr tGOType kKredMT940Field86Banks = GOType("kred");
constexpr tGOType kIbanMT940Field86Banks = GOType("iban");
constexpr tGOType kValuMT940Field86Banks = GOType("valu");
constexpr tGOType kSE86MT940Field86Banks = GOType("SE86");
constexpr tGOType kSVWZBanks = GOType("SVWZ");
// "86fv" and "86lv" hold the child indexes of the first and last purpose line; both are set to 0
// when no purpose line is left.
constexpr tGOType k86fvMT940Field86Banks = GOType("86fv");
constexpr tGOType k86lvMT940Field86Banks = GOType("86lv");
constexpr int32_t kTANLength = 6;
// A German creditor identifier has 18 characters; one longer than 13
// cannot stand on the label line with its label and runs on.
constexpr int32_t kCreditorIdOnOneLine = 13;

// Takes the text by value because Trim works in place; the caller's string stays as it was.
CStr255_AC TrimmedMT940Field86Banks(CStr255_AC text)
{
    CPascalStr_AC::Trim(text);
    return text;
}

// The text before `marker` when marker, six digits and nothing else follow
// it; the digits in `tan`. `maximumBefore` bounds how far in the marker may
// stand; beyond it the reading fails with -32545.
bool SplitTrailingTAN(std::string_view text, std::string_view marker, std::size_t maximumBefore, std::string& before,
                      CStr255_AC& tan)
{
    // Only the first marker counts. If it is not directly followed by the closing TAN, a later
    // marker is not tried.
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos)
        return false;
    // This test comes before the digits are looked at, so a marker too far in fails the reading
    // even when no TAN follows it.
    if (at > maximumBefore)
        ThrowACError(ReaderErr::kNoMatch);
    // The cut text begins with the marker, which therefore serves as the label. The std::string
    // supplies the terminating zero that a string_view does not promise.
    if (!ReadTANAfterLabel(CStr255_AC(text.substr(at)), std::string(marker).c_str(), false, tan))
        return false;
    // Copied only after the match, so a false answer leaves `before` unchanged. "Miete TAN1:
    // 123456" with marker " TAN1: " matches at 5 and gives "Miete" and 123456.
    before = std::string(text.substr(0, at));
    return true;
}

// The syntax and check-digit tests both let the empty text pass.
bool IsValidIBAN(const CStr255_AC& text)
{
    return !text.IsEmpty() && _CheckIBANSyntax(text, false) && CheckIBANChecksum(text);
}

template <class Field>
CGObject* NewField86(CGObjectTree* parent)
{
    // The cast yields null for a parent that is not a CGObjectPublic; the field is then made
    // without a parent.
    return new Field(dynamic_cast<CGObjectPublic*>(parent));
}

} // namespace

bool ReadTANAfterLabel(const CStr255_AC& text, const char* label, bool alphaNumeric, CStr255_AC& tan)
{
    CConstStr255Stream stream(text);
    CGObjectCharsReader reader;
    CCharsReaderLengthAnd six(kTANLength, kTANLength, alphaNumeric ? &gCharsReaderAlphaNumeric : &gCharsReaderDigits);
    CStr255_AC read;
    // The three readers advance the same stream, so their order is the format. The end test
    // refuses a seventh character: "1.TAN 123456" matches, "1.TAN 1234567" does not. The
    // characters go into a local first, so `tan` changes only on a full match.
    if (!reader.TryReadString(stream, CStr255_AC(label)) || !six.TryRead(stream, &read) || !reader.IsAtEnd(stream))
        return false;
    tan = read;
    return true;
}

// --- the common part ---

bool CHBCIMT940Field86Variant::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(k86__MT940Field86Banks, callback, user, out) || CHBCIMT940Field86::IterateSuperClassesTill(callback, user, out);
}

void CHBCIMT940Field86Variant::SetTAN(const CStr255_AC& tan)
{
    SetString(kTan_, tan);
}

// --- Fiducia ---

bool CHBCIMT940Field86Fiducia::ResolveCounterAccount()
{
    const bool result = CHBCIMT940Field86::ResolveCounterAccount();
    // These banks append "/DA:" and more to the name at a fixed column.
    const CStr255_AC name = GetValAsString(kNameMT940Field86Banks);
    // Only a first "/DA:" at offset 18 counts, that is, behind exactly 18 characters of name.
    // Elsewhere it is taken as part of the name, which then stays whole.
    if (name.View().find("/DA:") == 18)
        SetString(kNameMT940Field86Banks, TrimmedMT940Field86Banks(CStr255_AC(name.View().substr(0, 18))));
    return result;
}

bool CHBCIMT940Field86Fiducia::SkipPurposeLine(CStr255_AC& text)
{
    CStr255_AC tan;
    if (!ReadTANAfterLabel(text, "Verwendete TAN: ", false, tan))
        return false;
    SetTAN(tan);
    return true;
}

void CHBCIMT940Field86Fiducia::DeriveBusinessCode()
{
    CHBCIMT940Field86::DeriveBusinessCode();
    // Read as std::string because the joined purpose may be longer than the 255 characters a
    // CStr255_AC is used for.
    const std::string purpose = GetValAsStdString(kVzweMT940Field86Banks);
    std::string before;
    CStr255_AC tan;
    if (!SplitTrailingTAN(purpose, " TAN1: ", 255, before, tan))
        return;
    // Both fields are written only after a full match, so a purpose without a closing TAN stays as
    // the inherited step left it.
    SetText(kVzweMT940Field86Banks, before.data(), static_cast<int32_t>(before.size()));
    SetTAN(tan);
}

bool CHBCIMT940Field86Fiducia::BreakPurposeText() const
{
    return false;
}

// --- Finanz Informatik ---

bool CHBCIMT940Field86FinanzInformatik::TakeTAN(const CStr255_AC& text)
{
    CStr255_AC tan;
    if (!ReadTANAfterLabel(text, "1.TAN ", false, tan))
        return false;
    SetTAN(tan);
    return true;
}

bool CHBCIMT940Field86FinanzInformatik::SkipPurposeLine(CStr255_AC& text)
{
    // The inherited test goes first; the TAN is looked for only in a line it did not claim.
    return CHBCIMT940Field86::SkipPurposeLine(text) || TakeTAN(text);
}

bool CHBCIMT940Field86FinanzInformatik::TakeAccountFromPurposeText(tGOType tagClass, CStr255_AC& text)
{
    if (CHBCIMT940Field86::TakeAccountFromPurposeText(tagClass, text))
        return true;
    // Only the text of SVWZ can be a TAN line; the same words under another tag are left to that
    // tag.
    return tagClass == kSVWZBanks && TakeTAN(text);
}

// --- GAD ---

bool CHBCIMT940Field86GAD::TakeTAN(CStr255_AC& text)
{
    std::string before;
    CStr255_AC tan;
    if (SplitTrailingTAN(text.View(), " TAN ", 255, before, tan)) {
        text = CStr255_AC(std::string_view(before));
        SetTAN(tan);
    }
    return false;
}

bool CHBCIMT940Field86GAD::SkipPurposeLine(CStr255_AC& text)
{
    return CHBCIMT940Field86::SkipPurposeLine(text) || TakeTAN(text);
}

bool CHBCIMT940Field86GAD::TakeAccountFromPurposeText(tGOType tagClass, CStr255_AC& text)
{
    if (CHBCIMT940Field86::TakeAccountFromPurposeText(tagClass, text))
        return true;
    if (tagClass != kSVWZBanks)
        return false;
    // A cash deposit at a machine carries a bare "0" as its purpose.
    if (text.View() == "0" && GetValAsString(kBute).View() == "SB-Einzahlung")
        return true;
    return TakeTAN(text);
}

// --- Haspa ---

bool CHBCIMT940Field86Haspa::BreakPurposeText() const
{
    return false;
}

// --- Postbank ---

CHBCIMT940Field86SEPATag* CHBCIMT940Field86Postbank::MakeReferenceTag(int32_t first, const CStr255_AC& rest,
                                                                      int32_t end, tGOType tagCode)
{
    if (first < 1 || first > end)
        ThrowACError(ReaderErr::kNoMatch);
    const CStr255_AC text = TrimmedMT940Field86Banks(CStr255_AC::Concat(rest, ConcatSubFieldTexts(first + 1, end - 1)));
    if (text.IsEmpty())
        ThrowACError(ReaderErr::kNoMatch);
    const CHBCISWIFTParser& parser = *GetParserOrFail();
    // The tag is made through the parser's own factory, so it has the class that factory registers
    // for the code. The unique_ptr frees it if a check below throws.
    std::unique_ptr<CGObject> made(CreateGObject(parser.GetObjectFactoryID(), tagCode, nullptr));
    auto* tag = dynamic_cast<CHBCIMT940Field86SEPATag*>(made.get());
    if (tag == nullptr)
        ThrowACBadClassError();
    // A limit of 0 means none; for EREF, MREF and CRED it is 35.
    const int32_t limit = tag->MaxLength();
    if (limit != 0 && limit < text.Length())
        ThrowACError(ReaderErr::kNoMatch);
    tag->SetString(kValuMT940Field86Banks, text);
    tag->SetObject(kSE86MT940Field86Banks, this);
    // From here the caller owns the tag and must hand it on, as SetAutoObject does below.
    made.release();
    return tag;
}

bool CHBCIMT940Field86Postbank::ResolveCounterAccount()
{
    const bool result = CHBCIMT940Field86::ResolveCounterAccount();
    if (!result)
        return false;
    CGObjectTree* line = nullptr;
    CStr255_AC restR;
    CStr255_AC restM;
    CStr255_AC restE;
    const int32_t r = FindPurposeLineWithPrefix(CStr255_AC("Referenz "), restR, line);
    const int32_t m = FindPurposeLineWithPrefix(CStr255_AC("Mandat "), restM, line);
    const int32_t e = FindPurposeLineWithPrefix(CStr255_AC("Einreicher-ID "), restE, line);
    // All three labels must stand in this order, each with text on its own line; otherwise the
    // block is not read as references.
    if (r >= 1 && r < m && m < e && !restR.IsEmpty() && !restM.IsEmpty() && !restE.IsEmpty()) {
        int32_t end = e + 1;
        if (restE.Length() >= 2) {
            const CStr255_AC country(restE.View().substr(0, 2));
            const CHBCIInternLand* land = CHBCIInternLandsElementList::GetInstance().FindLand(country);
            // The first two characters of the identifier name its country. A German one, with 18
            // characters, takes a second line, so `end` becomes e + 2; for an unknown country one
            // line is assumed.
            if (land != nullptr && land->GetGlaeubigerIdLaenge() > kCreditorIdOnOneLine)
                end = e + 2;
        }
        const struct {
            int32_t first;
            const CStr255_AC& rest;
            int32_t end;
            tGOType code;
        } blocks[] = {{r, restR, m, GOType("EREF")}, {m, restM, e, GOType("MREF")}, {e, restE, end, GOType("CRED")}};
        // After one block fails, the later ones are not tried and their fields are removed; tags
        // set before the failure stay.
        bool failed = false;
        for (const auto& block : blocks) {
            CHBCIMT940Field86SEPATag* tag = nullptr;
            if (!failed) {
                try {
                    tag = MakeReferenceTag(block.first, block.rest, block.end, block.code);
                } catch (const CException_AC&) {
                    failed = true;
                }
            }
            if (tag != nullptr)
                SetAutoObject(block.code, tag);
            else
                RemoveField(block.code);
        }
        SetLong(k86fvMT940Field86Banks, end);
        return result;
    }
    CStr255_AC restV;
    const int32_t v = FindPurposeLineWithPrefix(CStr255_AC("Verwendungszweck"), restV, line);
    // The label must stand alone on its line, either without any reference label or after
    // "Referenz " only. Text behind it rules out both cases.
    const bool noLabels = r == 0 && m == 0 && e == 0 && v >= 1;
    const bool referenceOnly = r >= 1 && r < v && m == 0 && e == 0 && !restR.IsEmpty();
    if (restV.IsEmpty() && (noLabels || referenceOnly)) {
        if (r >= 1)
            SetAutoObject(GOType("EREF"), MakeReferenceTag(r, restR, v, GOType("EREF")));
        // The label line itself is passed over: at 5 with the last line at 7, the purpose starts
        // at 6. If the label is the last line, nothing follows and both bounds are cleared.
        if (v >= GetLong(k86lvMT940Field86Banks)) {
            SetLong(k86lvMT940Field86Banks, 0);
            SetLong(k86fvMT940Field86Banks, 0);
        } else {
            SetLong(k86fvMT940Field86Banks, v + 1);
        }
        return result;
    }
    if (r == 0 && m == 0 && e == 0 && v == 0 && GetLong(k86fvMT940Field86Banks) >= 1)
        TakeTANAndIBANLine();
    return result;
}

// A first purpose line "TAN123/DE" + twenty digits: the TAN of the order
// and the counter party's IBAN, which is taken only with valid check digits.
void CHBCIMT940Field86Postbank::TakeTANAndIBANLine()
{
    const int32_t first = GetLong(k86fvMT940Field86Banks);
    // Checked before GetChild, because the cast below relies on the index naming a purpose line.
    if (!IsPurposeLineAt(first))
        return;
    const CStr255_AC text = static_cast<const CGObjectTree*>(GetChild(first))->GetValAsString(kValuMT940Field86Banks);
    CConstStr255Stream stream(text);
    CGObjectCharsReader reader;
    CCharsReaderLengthAnd six(kTANLength, kTANLength, &gCharsReaderAlphaNumeric);
    CCharsReaderLengthAnd twenty(20, 20, &gCharsReaderDigits);
    CStr255_AC tan;
    CStr255_AC digits;
    // The whole line must be 29 characters: six for the TAN, "/DE" and twenty digits. "DE" and the
    // digits then form the 22 characters of a German IBAN.
    if (!six.TryRead(stream, &tan) || !reader.TryReadString(stream, CStr255_AC("/DE")) ||
        !twenty.TryRead(stream, &digits) || !reader.IsAtEnd(stream))
        return;
    const CStr255_AC iban = CStr255_AC::Concat(CStr255_AC("DE"), digits);
    // Tested before anything is stored, so a line that merely looks alike leaves the TAN unset
    // too.
    if (!IsValidIBAN(iban))
        return;
    SetTAN(tan);
    const CStr255_AC held = GetValAsString(kKontMT940Field86Banks);
    const bool holdsIBAN = IsValidIBAN(held);
    // A different valid IBAN already held wins. The TAN is kept, but the line stays in the
    // purpose, so the IBAN in it is not lost.
    if (holdsIBAN && held != iban)
        return;
    // An empty or older account number gives way to the IBAN. The bank code is emptied with it, as
    // it belonged to the replaced account.
    if (!holdsIBAN) {
        SetString(kKontMT940Field86Banks, iban);
        SetBool(kIbanMT940Field86Banks, true);
        SetString(kKredMT940Field86Banks, CStr255_AC());
    }
    if (first >= GetLong(k86lvMT940Field86Banks)) {
        SetLong(k86lvMT940Field86Banks, 0);
        SetLong(k86fvMT940Field86Banks, 0);
    } else {
        SetLong(k86fvMT940Field86Banks, first + 1);
    }
}

// --- the factories ---

CHBCIMT940BankObjectFactory::CHBCIMT940BankObjectFactory(tGOType factoryID, Creator field86) : fFactoryID(factoryID)
{
    // The MT940 base constructor has already run, so this entry takes the place of its creator for
    // field 86 only.
    RegisterCreator(k86__MT940Field86Banks, field86);
}

// The function-local static is built on the first call and keeps its address until the program
// ends, which the registry needs because it is given a pointer.
#define ZENTAVO_MT940_BANK_FACTORY_BODY(Name, Id, Field)                                                              \
    Name::Name() : CHBCIMT940BankObjectFactory(GOType(Id), &NewField86<Field>) {}                                     \
    Name& Name::GetInstance()                                                                                         \
    {                                                                                                                 \
        static Name instance;                                                                                         \
        return instance;                                                                                              \
    }
ZENTAVO_MT940_BANK_FACTORY_BODY(CHBCIMT940DeutscheBankObjectFactory, "m9de", CHBCIMT940Field86DeutscheBank)
ZENTAVO_MT940_BANK_FACTORY_BODY(CHBCIMT940FiduciaObjectFactory, "m9fc", CHBCIMT940Field86Fiducia)
ZENTAVO_MT940_BANK_FACTORY_BODY(CHBCIMT940FinanzInformatikObjectFactory, "m9fi", CHBCIMT940Field86FinanzInformatik)
ZENTAVO_MT940_BANK_FACTORY_BODY(CHBCIMT940GADObjectFactory, "m9ga", CHBCIMT940Field86GAD)
ZENTAVO_MT940_BANK_FACTORY_BODY(CHBCIMT940HaspaObjectFactory, "m9ha", CHBCIMT940Field86Haspa)
ZENTAVO_MT940_BANK_FACTORY_BODY(CHBCIMT940PostbankObjectFactory, "m9po", CHBCIMT940Field86Postbank)
ZENTAVO_MT940_BANK_FACTORY_BODY(CHBCIMT940SpardaBankObjectFactory, "m9sp", CHBCIMT940Field86SpardaBank)
#undef ZENTAVO_MT940_BANK_FACTORY_BODY

void InstallSWIFTObjectFactories()
{
    // The order decides what remains after an exception: if MT571 fails, the SWIFT base and MT535
    // stay registered, while MT940, the banks and MT942 are not reached. The caller is not told.
    try {
        CGOInitialize();
        CGObjectFactoryHandler& registry = CGObjectFactoryHandler::GetInstance();
        registry.RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT535ObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT571ObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940ObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940DeutscheBankObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940FiduciaObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940FinanzInformatikObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940GADObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940HaspaObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940PostbankObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT940SpardaBankObjectFactory::GetInstance());
        registry.RegisterFactory(&CHBCIMT942ObjectFactory::GetInstance());
    } catch (...) {
        // Statements then parse with the factories registered so far.
    }
}
