// The two-step TAN exchange recorded from a bank (../shared/data/fints,
// phpfints-dkb-*), as the scripted test bank replays it: the bank's
// parameters for the procedure, the synchronisation answered with 3920, a
// statement order answered with HKTAN process 4 and 0030, and the TAN step.
// Shared by the kernel's PIN/TAN tests and the bridge's TAN dialog tests.
#pragma once

#include <regex>
#include <string>

#include "CHBCIBPDListElementList.h"
#include "CHBCITAN2SchrittSegment.h"
#include "HBCISecByteBlockStream.h"
#include "HBCITestBank.h"
#include "PINTANTestHost.h"

namespace recordedtwostep {

inline const CKreditinstitutsCode kRecordedBank("12030000");
inline const CStr255_AC kRecordedUser("test@user");
constexpr int16_t kZweiSchritt = 40;
constexpr int32_t kPushTAN = 921;
constexpr const char* kTANMediumName = "SomePhone1";
constexpr const char* kReference = "4567-11-30-17.17.09.654321";
constexpr const char* kChallenge = "Bitte geben Sie die pushTAN ein.";

// The recorded segment with code `code` (the k-th, counting from 1) of a
// recorded message, its reference in the head pointed at request segment
// `requestCode` for the test bank to map; empty when missing.
inline std::string RecordedAnswerSegment(const std::string& file, const std::string& code,
                                         const std::string& requestCode, int occurrence = 1)
{
    const std::string all =
        loopback::ReadWholeFile(testbank::HBCITestBank::RecordedDataFolder() + "/" + file);
    size_t start = std::string::npos;
    for (size_t from = 0; occurrence > 0; --occurrence, from = start + 1) {
        start = all.find(code + ":", from);
        if (start == std::string::npos)
            return {};
    }
    const size_t end = all.find('\'', start);
    if (end == std::string::npos)
        return {};
    const std::string segment = all.substr(start, end - start);
    return std::regex_replace(segment, std::regex(R"(^([A-Z]+):\d+:(\d+):\d+\+)"), "$1:0:$2:" + requestCode + "+",
                              std::regex_constants::format_first_only);
}

// The bank's HITANS version 6 as recorded, and PIN/TAN parameters that put
// statements under TAN; false when the recording lacks them.
inline bool StoreRecordedParameters()
{
    const std::string hitans = RecordedAnswerSegment("phpfints-dkb-01-response.txt", "HITANS", "0", 3) + "'";
    if (hitans.rfind("HITANS:0:6:", 0) != 0)
        return false;
    CRefCountingPtr_AC<CHBCIBPDTAN2SchrittSegment> parameters(new CHBCIBPDTAN2SchrittSegment(6, nullptr));
    TempHBCISecByteBlockStream in(hitans.data(), static_cast<int32_t>(hitans.size()), 256);
    parameters->Read(in);
    auto* entry = new CHBCIBPDListElement(pintantest::kCountry, kRecordedBank, 300, 300);
    CHBCIBPDListElementList::GetInstance().Add(entry);
    entry->AddGeschaeftsVorfall(parameters.Get());
    entry->AddGeschaeftsVorfall(pintantest::ReadPINTANParameters("HIPINS:4:1:3+1+1+0+5:6:6:::HKKAZ:J:HKTAN:N'").Get());
    return true;
}

// The synchronisation answered with 3920 and the system id, the TAN media
// asked after it, and the opening of the order's dialog; false when the
// recording lacks them.
inline bool AddSynchronisationAndOpening(testbank::Script& script)
{
    const std::string hisyn = RecordedAnswerSegment("phpfints-dkb-03-response.txt", "HISYN", "HKSYN");
    const std::string allowed = RecordedAnswerSegment("phpfints-dkb-03-response.txt", "HIRMS", "HKVVB", 2);
    if (hisyn.empty() || allowed.find("3920") == std::string::npos)
        return false;
    script.AddSynchronisation("synchronisation", 0)
        .Value("HNSHK:2", "921")
        .AnswerSegment(allowed)
        .AnswerSegment(hisyn)
        .GiveDialogId("SYNCDIALOG");
    script.AddDialogEnd("synchronisation, end", 2);
    // A synchronised two-step access asks for its TAN media in a dialog of
    // its own.
    script.Add("TAN media, opening").NewDialog().GiveDialogId("MEDIADIALOG");
    script.Add("TAN media").Segments({"HKTAB"}).NewDialog(false);
    script.Add("TAN media, end").Segments({"HKEND"}).NewDialog(false);
    script.Add("dialog init").NewDialog().GiveDialogId("ORDERDIALOG");
    return true;
}

// The statement order as HKKAZ with HKTAN process 4, as HITANS fixes it for
// the chosen procedure (version 6, the medium's name required).
inline testbank::Step& AddStatementOrder(testbank::Script& script)
{
    return script.Add("statement order")
        .Segments({"HKKAZ", "HKTAN"})
        .NewDialog(false)
        .Value("HKTAN:0:3", "6")
        .Value("HKTAN:1", "4")
        .Value("HKTAN:2", "HKKAZ")
        .Value("HKTAN:11", kTANMediumName)
        .Value("HNSHK:2", "921");
}

// The whole exchange with the TAN step that carries `pin` and `tan`; false
// when the recordings lack a part of it.
inline bool AddStatementOrderWithTANStep(testbank::Script& script, const char* pin, const char* tan)
{
    const std::string orderCodes = RecordedAnswerSegment("phpfints-dkb-09-response.txt", "HIRMS", "HKTAN");
    const std::string orderHITAN = RecordedAnswerSegment("phpfints-dkb-09-response.txt", "HITAN", "HKTAN");
    const std::string tanCodes = RecordedAnswerSegment("phpfints-dkb-10-response.txt", "HIRMS", "HKTAN");
    const std::string tanHITAN = RecordedAnswerSegment("phpfints-dkb-10-response.txt", "HITAN", "HKTAN");
    for (const std::string* seed : {&orderHITAN, &tanCodes, &tanHITAN})
        if (seed->empty())
            return false;
    if (orderCodes.find("0030") == std::string::npos || !AddSynchronisationAndOpening(script))
        return false;
    AddStatementOrder(script).AnswerSegment(orderCodes).AnswerSegment(orderHITAN);
    script.Add("TAN step")
        .Segments({"HKTAN"})
        .NewDialog(false)
        .Value("HKTAN:0:3", "6")
        .Value("HKTAN:1", "2")
        .Value("HKTAN:2", "")
        .Value("HKTAN:5", kReference)
        .Value("HKTAN:6", "N")
        .Value("HNSHK:2", "921")
        .Value("HNSHA:3:1", pin)
        .Value("HNSHA:3:2", tan)
        .AnswerSegment(tanCodes)
        .AnswerSegment(tanHITAN);
    script.Add("order dialog, end").Segments({"HKEND"}).NewDialog(false).MessageNumber(4);
    return true;
}

} // namespace recordedtwostep
