/*
 * Signs, deciphers and reads keys and certificates by card commands, guided by the card's template
 * file and key records. GetTemplateTree and GetKeyRecordTree parse these into TLV trees on first
 * use and keep them until destruction; the free Template functions search such a tree without
 * touching the card. Decrypt needs both: the templates choose the key kind and supply the
 * commands, the key record gives the length to pad to. File reads call MakeActive before they
 * select, because files are selected by identifier below the current application. Failures are
 * thrown.
 */
#include "UHBCISmartCardAppSign.h"

#include <algorithm>
#include <cstdio>

#include "CException_AC.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCIProtokollHandler.h"
#include "CTLVObject.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"

namespace {
constexpr const char* kUnitAppSign = "VODARUR/UHBCISmartCardAppSign";
constexpr int32_t kBadCardDataAppSign = -32563;
constexpr int32_t kNotAllowed = 101;
constexpr uint16_t kTemplateFile = 0x1F00;
constexpr uint16_t kKeyRecordFile = 0x0013;

// The execution result is tested first, because ok and sw mean something only for a command that
// was carried out. The line is the caller's, so an error points to the command that failed.
void CheckAppSign(int32_t code, bool ok, uint16_t sw, int line)
{
    CheckCardExecutionError(code, kUnitAppSign, line);
    CheckCardStatusWord(ok, sw, false, kUnitAppSign, line);
}

void Log(const char* line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line, 1, false);
}

// Trees are raw pointers given back with Release. The pointer is nulled through the reference, so
// a second call does nothing.
void ReleaseTreeAppSign(CTLVObject*& tree)
{
    if (tree != nullptr)
        tree->Release();
    tree = nullptr;
}

// The caller owns the tree and must give it back with Release.
CTLVObject* ParseTree(const HBCISecByteBlock& block)
{
    CTLVObject* tree = block.NewTLVObject(true);
    if (tree == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    return tree;
}

// Turns a failed lookup into an exception, so that lookups can be chained without null tests.
const CPrimitiveTLVObject& Required(const CPrimitiveTLVObject* found)
{
    if (found == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    return *found;
}

// Templates are children of the tree's root; their data objects are their
// own children.
const CPrimitiveTLVObject& FindTemplate(const CTLVObject& tree, uint8_t tag)
{
    return Required(TLVLookup::FindFirstByTag(tree, tag, 1));
}

const CPrimitiveTLVObject& FindInTemplate(const CPrimitiveTLVObject& node, uint8_t tag)
{
    return Required(TLVLookup::FindFirstByTag(node, tag, 1));
}

bool IsBlankByte(uint8_t b)
{
    return b == 0x00 || b == 0xFF || b == 0x20;
}

// An empty range counts as blank, so an empty file passes, and so does an object that ends exactly
// at the end of the file.
bool AllBlank(const HBCISecByteBlock& block, size_t from)
{
    return std::all_of(block.begin() + static_cast<std::ptrdiff_t>(from), block.end(), IsBlankByte);
}

// Kinds 2, 3 and 4 become 0, 1 and 2, the index for both the kept trees and the record numbers.
// Without the range test, kind 1 would turn into a huge size_t.
size_t KeyIndex(int32_t kind)
{
    if (kind < 2 || kind > 4)
        THROW_AC_ERROR(ACErr::kBadLength);
    return static_cast<size_t>(kind - 2);
}


// Must stay in the order of the enum Template, whose values index this table and the kept
// certificates alike.
constexpr uint8_t kTemplateTags[3] = {0xA1, 0xAA, 0xA4};
} // namespace

// ---- lookups in the template tree --------------------------------------------

uint16_t TemplateCertFileID(const CTLVObject& templates, uint8_t tag)
{
    const CPrimitiveTLVObject& found = FindInTemplate(FindTemplate(templates, tag), 0x85);
    return found.GetValue().GetUShortBE(0);
}

// A template without tag 87 is an error here, not a "no".
bool TemplateUsesDecipherKeyVariant(const CTLVObject& templates)
{
    const CPrimitiveTLVObject& found = FindInTemplate(FindTemplate(templates, 0xAA), 0x87);
    return found.GetValue().GetUShortBE(0) == 0x1C20;
}

// The returned pointers lead into the tree and are valid only as long as it is; the kept template
// tree lives as long as its application.
DecipherCommands TemplateDecipherCommands(const CTLVObject& templates)
{
    const CPrimitiveTLVObject& setup = FindInTemplate(FindTemplate(templates, 0xAA), 0x80);
    const HBCISecByteBlock& command = setup.GetValue();
    // Byte 4 is the length of the data behind the four header bytes, so an 11-byte command must
    // have 6 there. Decrypt sends that many bytes from offset 5 and relies on this test to stay
    // inside the block.
    if (command.size() < 5 || command[4] != command.size() - 5)
        THROW_AC_ERROR(kBadCardDataAppSign);
    // The second tag 80 must be the very next sibling. With another object in between the lookup
    // fails, even if a tag 80 follows later.
    const CPrimitiveTLVObject& header = Required(TLVLookup::GetNextSibling(setup));
    if (header.GetTag() != 0x80 || header.GetValue().size() < 4)
        THROW_AC_ERROR(kBadCardDataAppSign);
    return {&command, &header.GetValue()};
}

bool TemplateHasAlgorithm(const CTLVObject& templates, std::string_view className, uint8_t algorithm)
{
    const auto hasClass = [className](const CPrimitiveTLVObject& node) {
        return TLVLookup::GetClassName(node).View() == className;
    };
    const CPrimitiveTLVObject* node = nullptr;
    // The search starts at the given node itself if it has the class, otherwise at its first child
    // that has it. Children are counted from 1.
    if (hasClass(templates)) {
        node = &templates;
    } else {
        for (uint32_t i = 1; i <= templates.CountChildren() && node == nullptr; ++i)
            if (hasClass(*templates.GetChild(i)))
                node = templates.GetChild(i);
    }
    // Only direct neighbours of the same class are visited: in the order A1, A1, AA, A1 the last
    // one is not looked at. An empty tag 81 matches nothing and the walk goes on.
    for (; node != nullptr && hasClass(*node); node = TLVLookup::GetNextSibling(*node)) {
        const HBCISecByteBlock& value = FindInTemplate(*node, 0x81).GetValue();
        if (value.size() > 0 && value[0] == algorithm)
            return true;
    }
    return false;
}

namespace {
uint16_t CertFileID(CHBCISmartCardAppSign& app, uint8_t tag)
{
    return TemplateCertFileID(app.GetTemplateTree(), tag);
}
} // namespace

CHBCISmartCardAppSign::CHBCISmartCardAppSign(CHBCISmartCard& card, CHBCISmartCardPIN* pin)
    : CHBCISmartCardAppDK(card, MakeAIDName(CardAID::kSignature), pin)
{
}

CHBCISmartCardAppSign::~CHBCISmartCardAppSign()
{
    ReleaseTrees();
}

void CHBCISmartCardAppSign::ReleaseTrees()
{
    ReleaseTreeAppSign(fTemplates);
    for (CTLVObject*& tree : fKeyRecords)
        ReleaseTreeAppSign(tree);
}

CStr255_AC CHBCISmartCardAppSign::GetAID() const
{
    return MakeAIDName(CardAID::kSignature);
}

// 02 selects an elementary file below the current application and 0C asks for no answer data, so
// callers must have called MakeActive before.
void CHBCISmartCardAppSign::SelectFile(uint16_t fileID, int line)
{
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().SelectFileByID(0x02, 0x0C, fileID, nullptr, sw, ok, false);
    CheckAppSign(code, ok, sw, line);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSign::SignData(const HBCISecByteBlock& data, int32_t mode,
                                                                  int32_t hash)
{
    // SignHash must get the translated code and not the argument, because its test for mode 19
    // accepts kSHA256 only.
    const int32_t algorithm = mode == 19 && hash == 6 ? HBCIHashCode::kSHA256 : hash;
    std::unique_ptr<HBCISecByteBlock> digest(HashBlock(data, algorithm));
    if (!digest)
        THROW_AC_ERROR(ACErr::kMemFull);
    return SignHash(*digest, mode, algorithm);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSign::SignHash(const HBCISecByteBlock& hash, int32_t mode,
                                                                  int32_t hashAlgorithm)
{
    MakeActive();
    // Key reference 82 with algorithm 46 (PSS over SHA-256) or 05 (PKCS #1
    // v1.5 over the DigestInfo).
    uint8_t environment[] = {0x84, 0x01, 0x82, 0x80, 0x01, 0x05};
    if (mode == 19) {
        if (hashAlgorithm != HBCIHashCode::kSHA256)
            THROW_AC_ERROR(kNotAllowed);
        environment[5] = 0x46;
    } else if (mode != 18) {
        THROW_AC_ERROR(kNotAllowed);
    }
    CHBCISmartCard& card = GetCard();
    uint16_t sw = 0;
    bool ok = false;
    // This command must come before INTERNAL AUTHENTICATE: it sets the key and the algorithm,
    // which the second command, with 00 00 as its parameters, does not name.
    const int32_t code = card.SendCommand(card.GetCLA(), 0x22, 0x41, 0xA4, environment, sizeof environment, nullptr,
                                          sw, ok, true);
    CheckAppSign(code, ok, sw, __LINE__);

    HBCISecByteBlock data;
    // Mode 18 sends the DigestInfo, a prefix that names the hash and then the hash itself: 19 + 32
    // = 51 bytes for SHA-256. Mode 19 sends the bare hash.
    if (mode == 18) {
        std::unique_ptr<HBCISecByteBlock> prefix(GetDigestInfoPrefix(hashAlgorithm));
        if (!prefix)
            THROW_AC_ERROR(ACErr::kMemFull);
        data.AppendBlock(*prefix);
    }
    data.AppendBlock(hash);
    auto signature = std::make_unique<HBCISecByteBlock>();
    CheckCardExecutionError(card.SendCommand(card.GetCLA(), 0x88, 0x00, 0x00, data.data(),
                                             static_cast<uint32_t>(data.size()), signature.get(), sw, ok, true),
                            kUnitAppSign, __LINE__);
    // This status has an error code of its own, so it must be tested before the general check
    // throws.
    if (!ok && sw == 0x6984)
        THROW_AC_ERROR(-32522);
    CheckCardStatusWord(ok, sw, false, kUnitAppSign, __LINE__);
    return signature;
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSign::Decrypt(const HBCISecByteBlock& cipher)
{
    uint32_t keyLength = 0;
    // The length serves only for padding. If it cannot be found, the failure is logged and 0 is
    // used, so the cipher goes out as it came.
    try {
        keyLength = GetKeyLength(UsesDecipherKeyVariant(*this) ? 3 : 2);
    } catch (const CException_AC& failure) {
        KernelLogFailure(failure.GetError(), failure.GetSubCode(), nullptr, kUnitAppSign, __LINE__);
        keyLength = 0;
    }
    HBCISecByteBlock padded;
    // The cipher is a big-endian number, so zeros in front do not change its value: 126 bytes for
    // a 128-byte key get two of them. A longer cipher is not cut.
    if (cipher.size() < keyLength) {
        char line[96];
        std::snprintf(line, sizeof line, "CHBCISmartCardSECCOS::Decrypt short cipherText %ld / %d",
                      static_cast<long>(cipher.size()), static_cast<int>(keyLength));
        Log(line);
        padded.AppendFill(0x00, static_cast<uint32_t>(keyLength - cipher.size()));
    }
    padded.AppendBlock(cipher);

    // The lookups above may have been answered from kept trees without touching the card, so the
    // application is activated here in any case.
    MakeActive();
    const DecipherCommands commands = TemplateDecipherCommands(GetTemplateTree());
    const HBCISecByteBlock& command = *commands.setup;
    CHBCISmartCard& card = GetCard();
    uint16_t sw = 0;
    bool ok = false;
    int32_t code = card.SendCommand(command[0], command[1], command[2], command[3], command.data() + 5, command[4],
                                    nullptr, sw, ok, true);
    CheckAppSign(code, ok, sw, __LINE__);
    const HBCISecByteBlock& head = *commands.decipher;
    HBCISecByteBlock data;
    // The command data are the byte 81 and then the padded cipher, 129 bytes for a 128-byte key.
    data.AppendByte(0x81);
    data.AppendBlock(padded);
    auto plain = std::make_unique<HBCISecByteBlock>();
    code = card.SendCommand(head[0], head[1], head[2], head[3], data.data(), static_cast<uint32_t>(data.size()),
                            plain.get(), sw, ok, true);
    CheckAppSign(code, ok, sw, __LINE__);
    return plain;
}

void CHBCISmartCardAppSign::ReadPublicKey(uint16_t fileID, CHBCIPublicKey& key)
{
    MakeActive();
    SelectFile(fileID, __LINE__);
    CHBCISmartCard& card = GetCard();
    uint16_t sw = 0;
    bool ok = false;
    // Four bytes are enough for the header of the modulus: 81 82 01 00 announces 256 bytes from
    // offset 4.
    HBCISecByteBlock file(4);
    uint32_t position = 0;
    const int32_t code = card.ReadBinaryAll(0, 0, position, file, sw, ok);
    CheckAppSign(code, ok, sw, __LINE__);
    const CTLVSpec modulus = file.GetTLVSpec(0, true);
    if (modulus.fTag != 0x81)
        THROW_AC_ERROR(kBadCardDataAppSign);
    const uint32_t modulusEnd = static_cast<uint32_t>(modulus.fValueOffset + modulus.fValueLength);
    // The read offset is passed to the card as 16 bits, so the end of the read must fit in them.
    if (modulusEnd + 4 > 0xFFFF)
        THROW_AC_ERROR(kBadCardDataAppSign);
    // Grows the buffer to end and fills it from offset from. Afterwards position is the end of the
    // bytes really read, which is below end when the file is short.
    const auto readUpTo = [&](uint32_t from, uint32_t end, int line) {
        if (end <= from)
            return;
        file.CleanGrow(end);
        position = from;
        const int32_t result = card.ReadBinaryAll(0, static_cast<uint16_t>(from), position, file, sw, ok);
        CheckAppSign(result, ok, sw, line);
    };
    // Four bytes past the modulus bring in the exponent's header. After 81 81 80 the modulus ends
    // at 3 + 128 = 131 and this read at 135; the exponent 82 03 01 00 01 ends at 136, so one more
    // byte is read below.
    readUpTo(4, modulusEnd + 4, __LINE__);
    uint32_t readEnd = position;
    const CTLVSpec exponent = file.GetTLVSpec(modulusEnd, true);
    if (exponent.fTag != 0x82)
        THROW_AC_ERROR(kBadCardDataAppSign);
    const uint32_t exponentEnd = static_cast<uint32_t>(exponent.fValueOffset + exponent.fValueLength);
    if (exponentEnd > 0xFFFF)
        THROW_AC_ERROR(kBadCardDataAppSign);
    if (exponentEnd > modulusEnd + 4) {
        readUpTo(modulusEnd + 4, exponentEnd, __LINE__);
        readEnd = position;
    }
    // A file that ends inside its objects would give a key with zero bytes.
    if (readEnd < exponentEnd)
        THROW_AC_ERROR(kBadCardDataAppSign);
    // The key is changed only after the checks above, so a file they reject leaves it as it was.
    key.fModulus.SetBlock(file.NewRange(static_cast<uint32_t>(modulus.fValueOffset),
                                        static_cast<uint32_t>(modulus.fValueLength)));
    key.fExponent.SetBlock(file.NewRange(static_cast<uint32_t>(exponent.fValueOffset),
                                         static_cast<uint32_t>(exponent.fValueLength)));
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSign::ReadZertifikat(uint16_t fileID)
{
    MakeActive();
    CHBCISmartCard& card = GetCard();
    uint16_t sw = 0;
    bool ok = false;
    // Selects without SelectFile, because 6A82 must lead to null here and not to an exception.
    CheckCardExecutionError(card.SelectFileByID(0x02, 0x0C, fileID, nullptr, sw, ok, false), kUnitAppSign, __LINE__);
    if (!ok && sw == 0x6A82)
        return nullptr;
    CheckCardStatusWord(ok, sw, false, kUnitAppSign, __LINE__);
    auto certificate = std::make_unique<HBCISecByteBlock>();
    uint32_t position = 0;
    const int32_t code = card.ReadBinaryAll(0, 0, position, *certificate, sw, ok);
    CheckAppSign(code, ok, sw, __LINE__);
    if (AllBlank(*certificate, 0))
        return nullptr;
    try {
        const CTLVSpec spec = certificate->GetTLVSpec(0, true);
        // The sum is formed in 64 bits, so a huge length cannot wrap around and pass the size
        // test.
        const uint64_t end = uint64_t(uint32_t(spec.fValueOffset)) + uint32_t(spec.fValueLength);
        // Content that is not one object followed by blanks is handed back whole.
        if (spec.fTag == 0x00 || end > certificate->size() || !AllBlank(*certificate, static_cast<size_t>(end)))
            return certificate;
        if (spec.fValueLength == 0)
            return nullptr;
        // An object 30 82 02 00 ends at 4 + 512 = 516; if a 1024-byte file has only FF after it,
        // 516 bytes remain.
        certificate->resize(static_cast<size_t>(end));
    } catch (const CException_AC& failure) {
        // A header that cannot be parsed is only logged; the caller gets the bytes as read.
        Log("CHBCISmartCardAppSign::ReadZertifikat ");
        KernelLogFailure(failure.GetError(), failure.GetSubCode(), nullptr, kUnitAppSign, __LINE__);
    }
    return certificate;
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSign::ReadKeyRecord(int32_t kind)
{
    static constexpr uint8_t kRecords[] = {2, 3, 1};
    const uint8_t record = kRecords[KeyIndex(kind)];
    MakeActive();
    SelectFile(kKeyRecordFile, __LINE__);
    auto block = std::make_unique<HBCISecByteBlock>();
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().ReadRecord(record, 0, *block, sw, ok);
    CheckAppSign(code, ok, sw, __LINE__);
    return block;
}

const CTLVObject& CHBCISmartCardAppSign::GetKeyRecordTree(int32_t kind)
{
    CTLVObject*& kept = fKeyRecords[KeyIndex(kind)];
    if (kept == nullptr) {
        std::unique_ptr<HBCISecByteBlock> record = ReadKeyRecord(kind);
        if (!record)
            THROW_AC_ERROR(ACErr::kMemFull);
        // The slot is filled only after reading and parsing have succeeded, so a failure leaves it
        // null and the next call tries again.
        CTLVObject* tree = ParseTree(*record);
        ReleaseTreeAppSign(kept);
        kept = tree;
    }
    return *kept;
}

uint32_t CHBCISmartCardAppSign::GetKeyRecordValue(int32_t kind, uint32_t& length)
{
    // Reads the record again on each call and walks its top-level objects; the kept tree is not
    // used.
    const std::unique_ptr<HBCISecByteBlock> record = ReadKeyRecord(kind);
    uint32_t position = 0;
    // The loop has no end test of its own: without a tag 91, GetTLVSpec fails behind the last
    // object and its exception ends the walk.
    for (;;) {
        const CTLVSpec spec = record->GetTLVSpec(position, true);
        if (spec.fTag == 0x91) {
            length = static_cast<uint32_t>(spec.fValueLength);
            if (length < 2 || length > 4)
                THROW_AC_ERROR(kBadCardDataAppSign);
            uint32_t value = 0;
            // Bytes 01 05 give 0x0105 = 261. With at most four bytes the value fits in 32 bits.
            for (uint32_t i = 0; i < length; ++i)
                value = (value << 8) | record->GetByte(static_cast<uint32_t>(spec.fValueOffset) + i);
            return value;
        }
        position = static_cast<uint32_t>(spec.fValueOffset + spec.fValueLength);
    }
}

uint16_t CHBCISmartCardAppSign::GetKeyLength(int32_t kind)
{
    // Only the length field is used, not the content it announces: a value that starts with 81 81
    // 80 gives 128.
    const CPrimitiveTLVObject& d0 = Required(TLVLookup::FindFirstByTag(GetKeyRecordTree(kind), 0xD0, 1));
    return static_cast<uint16_t>(d0.GetValue().GetTLVSpec(0, true).fValueLength);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSign::ReadTemplateFile()
{
    MakeActive();
    SelectFile(kTemplateFile, __LINE__);
    auto block = std::make_unique<HBCISecByteBlock>();
    uint32_t position = 0;
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code = GetCard().ReadBinaryAll(0, 0, position, *block, sw, ok);
    CheckAppSign(code, ok, sw, __LINE__);
    return block;
}

const CTLVObject& CHBCISmartCardAppSign::GetTemplateTree()
{
    if (fTemplates == nullptr) {
        std::unique_ptr<HBCISecByteBlock> block = ReadTemplateFile();
        fTemplates = ParseTree(*block);
    }
    return *fTemplates;
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSign::GetCardChallenge()
{
    CHBCISmartCard& card = GetCard();
    auto challenge = std::make_unique<HBCISecByteBlock>();
    uint16_t sw = 0;
    bool ok = false;
    const int32_t code =
        card.SendCommand(card.GetCLA(), 0x84, 0x00, 0x00, nullptr, 0, challenge.get(), sw, ok, true);
    CheckAppSign(code, ok, sw, __LINE__);
    if (challenge->size() != 8)
        THROW_AC_ERROR(kBadCardDataAppSign);
    return challenge;
}

bool UsesDecipherKeyVariant(CHBCISmartCardAppSign& app)
{
    // INT32_MIN means not asked yet. A failed lookup throws before the assignment, so the next
    // call asks again.
    if (app.fDecipherVariant == INT32_MIN) {
        app.fDecipherVariant = TemplateUsesDecipherKeyVariant(app.GetTemplateTree()) ? 1 : 0;
    }
    return app.fDecipherVariant != 0;
}

const HBCISecByteBlock* GetCertificate(CHBCISmartCardAppSign& app, CHBCISmartCardAppSign::Template which)
{
    const auto index = static_cast<size_t>(which);
    // The flag is kept apart from the pointer because null is a valid answer. It is set last, so
    // after an exception the file is read again.
    if (!app.fCertificateRead[index]) {
        const uint16_t fileID = CertFileID(app, kTemplateTags[index]);
        app.fCertificates[index] = app.ReadZertifikat(fileID);
        // A missing certificate is not looked for again either.
        app.fCertificateRead[index] = true;
    }
    return app.fCertificates[index].get();
}

namespace {
int32_t CertFileIDOut(CHBCISmartCardAppSign& app, uint8_t tag, uint16_t& fileID)
{
    // Cleared first, because a failed lookup throws and the caller then finds 0 instead of an old
    // value.
    fileID = 0;
    fileID = CertFileID(app, tag);
    return 0;
}
} // namespace

int32_t GetCertFileIDA1(CHBCISmartCardAppSign& app, uint16_t& fileID)
{
    return CertFileIDOut(app, 0xA1, fileID);
}

int32_t GetCertFileIDAA(CHBCISmartCardAppSign& app, uint16_t& fileID)
{
    return CertFileIDOut(app, 0xAA, fileID);
}

int32_t GetCertFileIDA4(CHBCISmartCardAppSign& app, uint16_t& fileID)
{
    return CertFileIDOut(app, 0xA4, fileID);
}

const HBCISecByteBlock* GetCertificateA1(CHBCISmartCardAppSign& app)
{
    return GetCertificate(app, CHBCISmartCardAppSign::kA1);
}

const HBCISecByteBlock* GetCertificateAA(CHBCISmartCardAppSign& app)
{
    return GetCertificate(app, CHBCISmartCardAppSign::kAA);
}

const HBCISecByteBlock* GetCertificateA4(CHBCISmartCardAppSign& app)
{
    return GetCertificate(app, CHBCISmartCardAppSign::kA4);
}

bool HasTemplateWithAlgorithm(CHBCISmartCardAppSign& app, std::string_view className, uint8_t algorithm)
{
    return TemplateHasAlgorithm(app.GetTemplateTree(), className, algorithm);
}
