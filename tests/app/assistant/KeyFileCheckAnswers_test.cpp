// The existing key file chosen on the key-file page ('OLD '): where the
// kernel's answer of the bank-key check leads. The kernel's own key files
// answer -32507 and -32506 (tested with real files at the test bank), but
// the code of a medium that is not found, -32504, comes from no file state
// the kernel knows; a key-file medium made through the registry's factory
// seam answers each code here, so every branch of the page meets it.
#include <gtest/gtest.h>

#include <string>

#include "AssistentWindowTest.h"
#include "CException_AC.h"
#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"

namespace key_file_check_answers_test {

// A key file whose bank-key check fails with the code the test sets.
int32_t gCheckAnswer = 0;

class AnsweringKeyFile : public CHBCIInternRDHFile {
public:
    using CHBCIInternRDHFile::CHBCIInternRDHFile;
    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure)
    {
        return new AnsweringKeyFile(countryCode, bankCode, userID, procedure);
    }
    CHBCISchluesselName& GetBankChiffrierSchluesselName() override { ThrowACError(gCheckAnswer); }
};

class KeyFileCheckAnswers : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        fPrevious = SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kRDHFile, &AnsweringKeyFile::Create);
    }
    void TearDown() override
    {
        SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kRDHFile, fPrevious);
        AssistentWindowTest::TearDown();
    }

    HBCISicherheitsMediumFactory fPrevious = nullptr;
};

TEST_F(KeyFileCheckAnswers, EachAnswerOfTheBankKeyCheckLeadsToItsPage)
{
    struct Case {
        const char* user;
        int32_t answer;
        int32_t stagePage; // the page of this stage; 0: the failure page 3305
    };
    for (const Case& c : {Case{"check-gone", -32504, 0}, Case{"check-bank", -32507, 30},
                          Case{"check-own", -32506, 50}, Case{"check-other", -32508, 0}}) {
        SCOPED_TRACE(c.answer);
        gCheckAnswer = c.answer;
        ASSERT_NO_FATAL_FAILURE(Start(3361, 150, c.user));
        Choose(ui::FourCC("OLD "));
        Click(kAssistentNext);
        const int16_t expected = c.stagePage == 0 ? kKontoAssistentFailure : fKonto->GetStagePanelID(c.stagePage);
        EXPECT_EQ(Current(), expected);
        EXPECT_EQ(StoredStage(), -1) << "a failed check stores no stage";
        fKonto->Close(false);
        fKonto = nullptr;
        EXPECT_EQ(assistkernel::CloseMedium("10020030", c.user, 150), 0);
    }
}

} // namespace key_file_check_answers_test
