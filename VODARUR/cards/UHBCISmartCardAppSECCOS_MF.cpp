/*
 * Reads fixed elementary files below the card's master file: key records found by search, numbered
 * records of 0012 and 0037, and the contents of 2F02. Each reader makes the application active,
 * selects the child file and only then sends its command, because the command relies on the
 * selection. Results go to the caller as owning pointers, and failed checks are left to the shared
 * error helpers.
 */
#include "UHBCISmartCardAppSECCOS_MF.h"

#include "CException_AC.h"
#include "CTLVObject.h"

namespace {
constexpr const char* kUnitAppSECCOSMF = "VODARUR/UHBCISmartCardAppSECCOS_MF";

// Deleter for the TLV trees handed out below: they are given up through Release, not delete.
void ReleaseTreeAppSECCOSMF(CTLVObject* tree)
{
    if (tree != nullptr)
        tree->Release();
}
} // namespace

CHBCISmartCardAppSECCOS_MF::CHBCISmartCardAppSECCOS_MF(CHBCISmartCard& card, CHBCISmartCardPIN* pin)
    : CHBCISmartCardAppDK(card, CStr255_AC(), pin)
{
}

uint8_t CHBCISmartCardAppSECCOS_MF::GetCardVersion()
{
    // A byte value of 1 is reported as version 5; other values pass unchanged, so 2 stays 2.
    const uint8_t version = GetCard().GetCID().GetByte(23);
    return version == 1 ? 5 : version;
}

void CHBCISmartCardAppSECCOS_MF::SelectChildFile(uint16_t fid)
{
    // 02 selects an elementary file under the current directory and 0C asks for no answer data, so
    // MakeActive must run first.
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(GetCard().SelectFileByID(0x02, 0x0C, fid, nullptr, sw, ok, false), kUnitAppSECCOSMF, __LINE__);
    CheckCardStatusWord(ok, sw, false, kUnitAppSECCOSMF, __LINE__);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSECCOS_MF::SearchKeyRecord(uint8_t keyNumber)
{
    MakeActive();
    SelectChildFile(0x0015);
    // The wanted key number is the last byte of the search pattern.
    const uint8_t search[] = {0x04, 0x02, 0x0E, keyNumber};
    HBCISecByteBlock answer;
    uint16_t sw = 0;
    bool ok = false;
    CHBCISmartCard& card = GetCard();
    CheckCardExecutionError(card.SendCommand(card.GetCLA(), 0xA2, 0x01, 0x07, search, sizeof search, &answer, sw, ok,
                                             true),
                            kUnitAppSECCOSMF, __LINE__);
    CheckCardStatusWord(ok, sw, false, kUnitAppSECCOSMF, __LINE__);
    // The result is one byte shorter than the answer, so 10 bytes give 9; an empty answer would
    // make the count wrap.
    if (answer.size() < 2)
        THROW_AC_ERROR(-32563);
    return std::unique_ptr<HBCISecByteBlock>(answer.NewRange(1, static_cast<uint32_t>(answer.size() - 1)));
}

std::unique_ptr<CTLVObject, void (*)(CTLVObject*)> CHBCISmartCardAppSECCOS_MF::GetKeyRecordTLV(uint8_t keyNumber)
{
    std::unique_ptr<HBCISecByteBlock> record = SearchKeyRecord(keyNumber);
    std::unique_ptr<CTLVObject, void (*)(CTLVObject*)> tree(record->NewTLVObject(true), ReleaseTreeAppSECCOSMF);
    // A missing tree is reported as out of memory, so callers never receive null.
    if (!tree)
        THROW_AC_ERROR(ACErr::kMemFull);
    return tree;
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSECCOS_MF::ReadRecordOf(uint16_t fid, uint8_t record)
{
    MakeActive();
    SelectChildFile(fid);
    auto answer = std::make_unique<HBCISecByteBlock>();
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(GetCard().ReadRecord(record, 0, *answer, sw, ok), kUnitAppSECCOSMF, __LINE__);
    CheckCardStatusWord(ok, sw, false, kUnitAppSECCOSMF, __LINE__);
    return answer;
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSECCOS_MF::ReadRecordOfEF0012(uint8_t record)
{
    return ReadRecordOf(0x0012, record);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSECCOS_MF::ReadRecordOfEF0037(uint8_t record)
{
    return ReadRecordOf(0x0037, record);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardAppSECCOS_MF::ReadEF2F02()
{
    MakeActive();
    SelectChildFile(0x2F02);
    auto answer = std::make_unique<HBCISecByteBlock>();
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(GetCard().ReadBinary(0x00, 0x00, *answer, sw, ok), kUnitAppSECCOSMF, __LINE__);
    CheckCardStatusWord(ok, sw, false, kUnitAppSECCOSMF, __LINE__);
    return answer;
}
