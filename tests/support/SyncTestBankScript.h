// The scripted test bank's side of synchronising a one-step PIN/TAN access
// the kernel knows nothing of: the synchronisation dialog and the
// SEPA-connection dialog that follows it, and the answer to the password
// dialog the kernel asks for on the way.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "HBCITestBank.h"
#include "TestBankPINAnswer.h"

namespace synctestbank {

// Answers the password dialog with a PIN whenever it comes to the front.
using testbankanswers::PINAnswer;

// The SEPA connections of a recorded bank's answer (`recording` in the
// recorded data's folder), its head's reference pointed at the request's
// HKSPA; empty when the recording has none.
inline std::string RecordedHISPA(const std::string& recording)
{
    const std::string all = loopback::ReadWholeFile(testbank::HBCITestBank::RecordedDataFolder() + "/" + recording);
    std::smatch found;
    if (!std::regex_search(all, found, std::regex(R"(HISPA:\d+:1:\d+\+([^']*))")))
        return {};
    return "HISPA:0:1:HKSPA+" + found[1].str();
}

// Bank parameters for one-step PIN/TAN with the SEPA-connection order, the
// user's two accounts, the system id.
inline std::vector<std::string> SynchronisationAnswer(const std::string& bankCode, const std::string& user)
{
    return {
        "HIBPA:0:3:HKVVB+7+280:" + bankCode + "+Testbank+1+1+300+0",
        "HISHV:0:3:HKVVB+J+PIN:1",
        "HIPINS:0:1:HKVVB+1+1+0+5:20:6:USERID:CUSTID:HKSAL:N:HKSPA:N",
        "HISALS:0:7:HKVVB+1+1+0",
        "HISPAS:0:1:HKVVB+1+1+0+J:J:N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03",
        "HIUPA:0:4:HKVVB+" + user + "+3+0",
        "HIUPD:0:6:HKVVB+1234567890::280:" + bankCode + "++" + user +
            "+1+EUR+Erika Mustermann++Girokonto++HKSAL:1+HKSPA:1",
        "HIUPD:0:6:HKVVB+1234567842::280:" + bankCode + "++" + user +
            "+1+EUR+Erika Mustermann++Tagesgeld++HKSAL:1+HKSPA:1",
        "HISYN:0:4:HKSYN+SYSTEMID4711",
    };
}

// The synchronisation of `user` in a dialog of its own, then the SEPA
// connections in another; `label` tells the steps of several users apart
// in the bank's report.
inline void AddSynchronisationAndSepa(testbank::Script& script, const std::string& hispa,
                                      const std::string& bankCode, const std::string& user,
                                      const std::string& label = "")
{
    const std::string suffix = label.empty() ? "" : " (" + label + ")";
    testbank::Step& sync =
        script.AddSynchronisation("synchronisation" + suffix, 0).GiveDialogId("SYNC").Value("HKIDN:2", user);
    for (const std::string& segment : SynchronisationAnswer(bankCode, user))
        sync.AnswerSegment(segment);
    script.Add("synchronisation, end" + suffix).Segments({"HKEND"}).NewDialog(false);
    script.Add("SEPA connections, opening" + suffix).NewDialog().GiveDialogId("SEPA").Value("HKIDN:2", user);
    script.Add("SEPA connections" + suffix).Segments({"HKSPA"}).NewDialog(false).AnswerSegment(hispa);
    script.Add("SEPA connections, end" + suffix).Segments({"HKEND"}).NewDialog(false);
}

} // namespace synctestbank
