// The reader base: class labels and names, events, the raw exchange's limit
// and card detection against our test card on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CException_AC.h"
#include "CTLVObject.h"
#include "CardTestSupport.h"
#include "TestCardReader.h"
#include "UHBCISmartCardAppGeldkarte.h"
#include "UHBCISmartCardAppSECCOS_MF.h"
#include "UHBCISmartCardHandler.h"
#include "UHBCIText.h"

namespace {

// Expected texts are taken from the same text table as the labels under test, so the tests hold
// whatever wording or language that table contains.
CStr255_AC Label(int16_t index)
{
    return GetHBCIText(9003, index);
}

// The flags are a bit mask, so 3 offers classes 1 and 2. The label of class 1 depends on them:
// with flags 1 it is empty, with flags 3 it is text 57. Classes 4 and 8 get their labels although
// this reader offers neither, and 16 is no class with a label.
TEST(SCReader, ClassLabelOneOnlyBesideClassTwo)
{
    ScriptedReader classOne(1);
    EXPECT_TRUE(classOne.GetClassLabel(1).IsEmpty());
    ScriptedReader both(3);
    EXPECT_EQ(both.GetClassLabel(1), Label(57));
    EXPECT_EQ(both.GetClassLabel(2), Label(58));
    EXPECT_EQ(both.GetClassLabel(4), Label(59));
    EXPECT_EQ(both.GetClassLabel(8), Label(60));
    EXPECT_TRUE(both.GetClassLabel(16).IsEmpty());
    EXPECT_EQ(both.GetClassName(2), CStr255_AC::Concat(both.GetKeyName(), Label(58)));
    EXPECT_EQ(both.GetNoClassName(), CStr255_AC::Concat(both.GetKeyName(), Label(61)));
    EXPECT_EQ(both.GetSecondaryName(), CStr255_AC::Concat(both.GetKeyName(), Label(62)));
    // A class is found again by its label within a reader name. If one label were part of another,
    // a name carrying the longer one would match both, so each pair is checked in both directions.
    for (int16_t a = 57; a <= 60; ++a)
        for (int16_t b = 57; b <= 60; ++b)
            if (a != b) {
                EXPECT_EQ(Label(a).View().find(Label(b).View()), std::string_view::npos) << "labels must be distinct";
            }
}

// One lookup of a class by reader name. The flags are given before and after because the lookup
// can change what the reader offers, not just return a class.
struct NameCase {
    const char* name;
    uint16_t flags;
    int16_t label; // 0: no label in the name
    uint16_t expectedClass;
    uint16_t flagsAfter;
};

class ClassFromName : public testing::TestWithParam<NameCase> {};

// The name is the key name alone or the key name with one label appended, the same form that
// GetClassName builds. The flags are compared after the lookup, since that call may have altered
// them.
TEST_P(ClassFromName, FindsTheLabel)
{
    const NameCase& c = GetParam();
    ScriptedReader reader(c.flags);
    CStr255_AC name = reader.GetKeyName();
    if (c.label != 0)
        name = CStr255_AC::Concat(name, Label(c.label));
    EXPECT_EQ(reader.GetClassFromName(name), c.expectedClass);
    EXPECT_EQ(reader.GetClassFlags(), c.flagsAfter);
}

// Without a label the best class offered wins: flags 3 give 2 and flags 12 give 8. A label for a
// class that is not offered gives 0. The exception is label 60 on flags 5 (4 and 1): the lookup
// returns 8 and replaces bit 4 by bit 8, leaving 9. With flags 3 there is no bit 4 to replace, so
// the result is 0 and the flags stay.
INSTANTIATE_TEST_SUITE_P(
    Labels, ClassFromName,
    testing::Values(NameCase{"NoLabelBestOfTwoAndOne", 3, 0, 2, 3}, NameCase{"NoLabelOnlyTan", 12, 0, 8, 12},
                    NameCase{"NoLabelNothing", 0, 0, 0, 0}, NameCase{"ClassTwo", 3, 58, 2, 3},
                    NameCase{"ClassTwoNotOffered", 1, 58, 0, 1}, NameCase{"ClassOne", 3, 57, 1, 3},
                    NameCase{"ClassFour", 12, 59, 4, 12}, NameCase{"ClassEight", 12, 60, 8, 12},
                    NameCase{"EightOverFour", 5, 60, 8, 9}, NameCase{"EightNotOffered", 3, 60, 0, 3}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// Each application has its own pair of classes: mask 12 (8 and 4) for TAN, mask 3 (2 and 1) for
// signatures. Flags 12 therefore give no signature class at all. With flags 5 the TAN mask is 5 &
// 12 = 4, and a request for signature class 2 falls back to 1, the one offered.
TEST(SCReader, BestClassAndHelperClasses)
{
    ScriptedReader tanOnly(12);
    EXPECT_EQ(tanOnly.GetBestClass(kTANApplication), 8);
    EXPECT_EQ(tanOnly.GetBestClass(kSignatureApplication), 0);
    EXPECT_FALSE(tanOnly.SupportsApplication(kSignatureApplication));
    ScriptedReader four(5);
    EXPECT_EQ(four.GetBestClass(kTANApplication), 4);
    EXPECT_EQ(four.GetBestClass(kSignatureApplication), 1);
    EXPECT_EQ(four.ChooseClass(kSignatureApplication, 2), 1);
    EXPECT_EQ(four.GetClassMask(kTANApplication), 4);
    EXPECT_EQ(GetHelperReaderClass(kTANApplication), 8);
    EXPECT_EQ(GetHelperReaderClass(kSignatureApplication), 2);
    EXPECT_EQ(GetHelperClassMask(kTANApplication), 12);
    EXPECT_EQ(GetHelperClassMask(kSignatureApplication), 3);
}

TEST(SCReader, ALongestCommandPassesAndOneByteMoreIsNotSent)
{
    ScriptedReader reader;
    HBCISecByteBlock response;
    // Starts with a value no check below expects, so the 0 found after the refused command proves
    // that Transmit resets the status word even when nothing is sent.
    uint16_t sw = 0xFFFF;
    HBCISecByteBlock command(CHBCISCReaderShLib::kMaxCommandLength + 1);
    EXPECT_EQ(reader.Transmit(command, response, sw, true), 100);
    EXPECT_EQ(reader.transmits, 0);
    EXPECT_EQ(sw, 0);
    EXPECT_FALSE(reader.IsConnected()) << "a failed exchange drops the connection";
    // The refused command above has dropped the connection, so it is set again before the next
    // exchange.
    reader.SetConnected(true);
    command.resize(CHBCISCReaderShLib::kMaxCommandLength);
    // The last two bytes of an answer are the status word and the rest is data: 01 02 03 90 00
    // gives the data 010203 and the status 0x9000.
    reader.answers = {"0102039000"};
    EXPECT_EQ(reader.Transmit(command, response, sw, true), 0);
    EXPECT_EQ(reader.transmits, 1);
    EXPECT_EQ(ToHex(response), "010203");
    EXPECT_EQ(sw, 0x9000);
    // One byte cannot hold the two-byte status word, so this counts as a failed exchange (301) and
    // not as an answer with empty data.
    reader.answers = {"90"};
    EXPECT_EQ(reader.Transmit(command, response, sw, true), 301) << "an answer without status word";
}

// Counts detections and removals instead of running them.
class EventReader : public ScriptedReader {
public:
    // Returns the result set by the test without touching a card, so a failing detection can be
    // played through the event handling.
    int32_t DetectCard() override
    {
        ++detections;
        return detectResult;
    }
    // Unlike DetectCard this still runs the base method, so the reader's own handling of a removal
    // takes place and is merely counted.
    void CardRemoved() override
    {
        ++removals;
        ScriptedReader::CardRemoved();
    }
    int detections = 0;
    int removals = 0;
    int32_t detectResult = 0;
};

// Both events are queued before either is handled. The later removal makes the insertion
// pointless, so no detection may start for a card that has already gone.
TEST(SCReaderEvents, InsertThenRemoveHandlesTheRemovalOnly)
{
    EventReader reader;
    reader.PostEvent(CHBCISCReader::kEventCardInserted, 0);
    reader.PostEvent(CHBCISCReader::kEventCardRemoved, 0);
    bool handled = false;
    reader.ProcessAsyncEvents(CHBCISCReader::kCardEventMask, handled);
    EXPECT_EQ(reader.detections, 0);
    EXPECT_EQ(reader.removals, 1);
    EXPECT_FALSE(reader.IsCardPresent());
}

TEST(SCReaderEvents, AFailedDetectionAfterAnInsertionIsPostedAsError)
{
    EventReader reader;
    reader.detectResult = -32563;
    reader.PostEvent(CHBCISCReader::kEventCardInserted, 0);
    bool handled = false;
    // The call itself succeeds although the detection failed: the error is put into the queue as
    // an event of its own and is reported when that event is processed.
    EXPECT_EQ(reader.ProcessAsyncEvents(CHBCISCReader::kCardEventMask, handled), 0);
    EXPECT_EQ(reader.detections, 1);
    EXPECT_EQ(reader.FrontEventKind(), CHBCISCReader::kEventError);
    // Without a registry that allows alerts the error comes back as a code.
    EXPECT_EQ(reader.ProcessAsyncEvents(CHBCISCReader::kEventError, handled), -32563);

    // Looking for a card differs from an insertion: nobody has just put a card in, so the same
    // failure from DetectCard leaves no error event behind. The count of 2 shows that the
    // detection did run.
    reader.PostEvent(CHBCISCReader::kEventLookForCard, 0);
    reader.ProcessAsyncEvents(0xFFFF, handled);
    EXPECT_EQ(reader.detections, 2);
    EXPECT_FALSE(reader.HasEvents()) << "a failed look for a card is dropped";
}

TEST(SCReaderEvents, ADisappearedReaderStopsItsEvents)
{
    EventReader reader;
    // The flag is set first, so finding it cleared afterwards shows that the disappearance event
    // reset it and that it was not simply unset from the start.
    reader.SetStateFlag();
    reader.PostEvent(CHBCISCReader::kEventReaderDisappeared, 0);
    bool handled = false;
    reader.ProcessAsyncEvents(0xFFFF, handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(reader.GetStateFlag());
}

// ---------------------------------------------------------------------------
// Detection with test cards

class CardDetection : public testing::Test {
protected:
    // The handler is one instance shared by all tests. A card left open here would be counted by
    // later tests and could be found again by its CID, so each test has to close its managed
    // cards.
    void TearDown() override
    {
        // Cards the handler still lists belong to readers of this test.
        EXPECT_EQ(CHBCISmartCardHandler::GetInstance().GetCount(), 0);
    }

    // Inserts the profile and runs the detection. The checks are EXPECT and not ASSERT because a
    // fatal assertion can only be used in a function returning void. The card returned has to be
    // released by the test, normally with Drop.
    static CHBCISmartCard& Detect(TestCardReader& reader, const char* profile)
    {
        EXPECT_TRUE(reader.InsertCard(profile));
        EXPECT_EQ(reader.DetectCard(), 0);
        return reader.GetCard();
    }

    // Closes and deletes the card the reader holds, in that order. The address is taken first,
    // while the reader still refers to the card. If the reader has already let go of its card this
    // does nothing, and the test must release the card itself.
    static void Drop(TestCardReader& reader)
    {
        if (reader.HasCard()) {
            CHBCISmartCard* card = &reader.GetCard();
            card->Close();
            delete card;
        }
    }
};

TEST_F(CardDetection, AGeldKarteIsIdentifiedByItsEFID)
{
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "geldkarte");
    CHBCISmartCardApp* app = card.GetFirstApplication();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetType(), Chipkarte::kGeldKarte);
    EXPECT_EQ(app->GetAID(), MakeAIDName(CardAID::kGeldKarte));
    EXPECT_EQ(card.GetCardNumber(), 12345678903u);
    EXPECT_EQ(card.GetCardNumberString(), CStr255_AC("12345678903"));
    EXPECT_EQ(card.GetCardType(0), Chipkarte::kGeldKarte);
    EXPECT_EQ(CHBCISmartCardHandler::GetInstance().GetCount(), 1);
    EXPECT_TRUE(CHBCISmartCardHandler::GetInstance().HasApplicationOfType(9, card.GetCID()));
    // Works on a copy of the card's CID with a single bit changed. The application must not be
    // found for it, which shows that the handler compares the CID and not just the type.
    HBCISecByteBlock other = card.GetCID();
    other[5] ^= 1;
    EXPECT_EQ(CodeOf([&] { CHBCISmartCardHandler::GetInstance().GetApplicationOfType(9, other); }), 100);
    Drop(reader);
}

TEST_F(CardDetection, BothGeldKarteAIDsGiveTheNewOneOnly)
{
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "geldkarte_both");
    EXPECT_NE(card.GetApplication(MakeAIDName(CardAID::kGeldKarteNeu)), nullptr);
    EXPECT_EQ(card.GetApplication(MakeAIDName(CardAID::kGeldKarte)), nullptr);
    Drop(reader);
}

// Flags 12 contain no signature class (mask 3), so the detection succeeds but asks the card for no
// application. The card is held by the reader as unmanaged and is not listed by the handler, which
// is why Drop is not used here.
TEST_F(CardDetection, ATANOnlyReaderLeavesTheCardUnmanaged)
{
    TestCardReader reader("Test TAN Reader", 12);
    ASSERT_TRUE(reader.InsertCard("geldkarte"));
    EXPECT_EQ(reader.DetectCard(), 0);
    ASSERT_TRUE(reader.HasCard());
    EXPECT_TRUE(reader.GetCard().IsUnmanaged());
    EXPECT_FALSE(reader.GetCard().HasApplication());
    EXPECT_TRUE(reader.CommandsSent().empty()) << "no application was selected";
    EXPECT_EQ(CHBCISmartCardHandler::GetInstance().GetCount(), 0);
    reader.CardRemoved(); // destroys the unmanaged card
    EXPECT_FALSE(reader.HasCard());
}

// Counts the runs of MakeDDV0. It is global because the maker is a plain function, and it keeps
// its value between tests, so a test must set it to 0 before detecting.
int gDDV0Made = 0;

// Stands in for the maker of the notepad row and adds two applications, the notepad and the master
// file. The pointers are not kept because the constructors enter the applications into the card,
// where the tests look them up again.
bool MakeSECCOS(CHBCISmartCard& card)
{
    new TypedTestApp(card, MakeAIDName(CardAID::kNotepad), Chipkarte::kNotepad);
    CHBCISmartCardApp* mf = new CHBCISmartCardAppSECCOS_MF(card, nullptr);
    mf->Init();
    return true;
}

// Records each run, so a test can tell a maker that was never called from an application that was
// not found.
bool MakeDDV0(CHBCISmartCard& card)
{
    ++gDDV0Made;
    new TypedTestApp(card, MakeAIDName(CardAID::kDDVTyp0), Chipkarte::kDDVTyp0);
    return true;
}

bool MakeDDV1(CHBCISmartCard& card)
{
    new TypedTestApp(card, MakeAIDName(CardAID::kDDVTyp1), Chipkarte::kDDVTyp1);
    return true;
}

// The card profile would also answer for DDV type 0, as the next test shows. Once the notepad row
// has produced its application, the DDV type 0 row must be skipped entirely.
TEST_F(CardDetection, ANotepadCardGetsNoDDVType0Application)
{
    MakerScope notepad(CardAppRow::kNotepad, MakeSECCOS);
    MakerScope ddv0(CardAppRow::kDDVTyp0, MakeDDV0);
    gDDV0Made = 0;
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "seccos");
    EXPECT_EQ(gDDV0Made, 0);
    EXPECT_EQ(card.GetApplication(MakeAIDName(CardAID::kDDVTyp0)), nullptr);
    // Looks through the commands for a selection by name with this nine-byte AID. A missing
    // application alone would not show whether the card had been asked.
    for (const std::string& command : reader.CommandsSent())
        EXPECT_NE(command, "00A4040C09" + ToHex(CardAID::kDDVTyp0, 9)) << "the DDV type 0 AID is not even asked for";
    Drop(reader);
}

TEST_F(CardDetection, DDVType0IsFoundWithoutNotepadMaker)
{
    // With no maker the notepad row yields no application, so nothing holds back the DDV type 0
    // row. The card is the same as in the test above, and only the makers differ.
    MakerScope notepad(CardAppRow::kNotepad, nullptr);
    MakerScope ddv0(CardAppRow::kDDVTyp0, MakeDDV0);
    gDDV0Made = 0;
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "seccos");
    EXPECT_EQ(gDDV0Made, 1);
    EXPECT_EQ(card.GetFirstApplication()->GetType(), Chipkarte::kDDVTyp0);
    Drop(reader);
}

TEST_F(CardDetection, TheSECCOSMasterFileReadsItsKeyDirectoryAndFiles)
{
    MakerScope notepad(CardAppRow::kNotepad, MakeSECCOS);
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "seccos");
    auto* mf = dynamic_cast<CHBCISmartCardAppSECCOS_MF*>(card.GetApplication(CStr255_AC()));
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->GetCardVersion(), 5) << "version byte 1 is reported as 5";
    // The record consists of two TLV objects: 93 with the value 0E03 and 83 with the value 0007.
    // The key number read from the parsed tree below is the 7 of the second object.
    EXPECT_EQ(ToHex(*mf->SearchKeyRecord(3)), "93020E0383020007");
    auto tree = mf->GetKeyRecordTLV(3);
    EXPECT_EQ(KeyNumberFromTLV(*tree), 7);
    EXPECT_EQ(ToHex(*mf->ReadRecordOfEF0037(7)), "AAAA0102");
    EXPECT_EQ(ToHex(*mf->ReadRecordOfEF0012(1)), "0102030405");
    EXPECT_EQ(ToHex(*mf->ReadEF2F02()), "4F07D276000025455001");
    EXPECT_EQ(CodeOf([&] { mf->SearchKeyRecord(9); }), -32561);
    EXPECT_EQ(card.GetCardType(0), Chipkarte::kNotepad);

    // The master file is selected by its file identifier, never by name.
    const size_t before = reader.CommandsSent().size();
    // Makes the notepad active first. Selecting the master file then has a real change to make,
    // and exactly one command must be added for it.
    card.SetActiveApplication(card.GetApplication(MakeAIDName(CardAID::kNotepad)));
    mf->Select();
    const std::vector<std::string> commands = reader.CommandsSent();
    ASSERT_EQ(commands.size(), before + 1);
    // In this command 00 after A4 means selection by file identifier, 02 is the data length and
    // 3F00 is the identifier of the master file.
    EXPECT_EQ(commands.back(), "00A4000C023F00");
    EXPECT_TRUE(card.IsMFActive());
    Drop(reader);
}

// The card refuses the selection with data, so a second command without length and data follows.
// The full form comes first even though the detection is already over, hence two more commands for
// one call.
TEST_F(CardDetection, ACardRefusingTheFileIdentifierIsSelectedWithoutData)
{
    MakerScope notepad(CardAppRow::kNotepad, MakeSECCOS);
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "seccos_select_6700");
    auto* mf = dynamic_cast<CHBCISmartCardAppSECCOS_MF*>(card.GetApplication(CStr255_AC()));
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->GetCardVersion(), 3);
    const size_t before = reader.CommandsSent().size();
    SelectMasterFile(card);
    const std::vector<std::string> commands = reader.CommandsSent();
    ASSERT_EQ(commands.size(), before + 2);
    EXPECT_EQ(commands[before], "00A4000C023F00");
    EXPECT_EQ(commands[before + 1], "00A4000C");
    Drop(reader);
}

TEST_F(CardDetection, CardIdentificationsThatAreNotAcceptedEndTheDetection)
{
    MakerScope notepad(CardAppRow::kNotepad, MakeSECCOS);
    // Each profile gets a reader of its own, so nothing of the first failed detection can
    // influence the second. No Drop is needed: a failed detection leaves no card in the reader,
    // and TearDown checks that the handler lists none either.
    for (const char* profile : {"seccos_dem", "seccos_short_cid"}) {
        TestCardReader reader("Test Reader 1", 3);
        ASSERT_TRUE(reader.InsertCard(profile));
        EXPECT_EQ(reader.DetectCard(), -32563) << profile;
        EXPECT_FALSE(reader.HasCard()) << profile;
    }
}

TEST_F(CardDetection, ADDVApplicationWinsOverTheGeldKarte)
{
    MakerScope ddv1(CardAppRow::kDDVTyp1, MakeDDV1);
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "ddv_geldkarte");
    EXPECT_NE(card.GetApplication(MakeAIDName(CardAID::kGeldKarte)), nullptr);
    // Both applications are on the card, but the card's type is that of the DDV application.
    // Finding the GeldKarte as well shows that it was ranked lower and not left out.
    EXPECT_EQ(card.GetCardType(0), Chipkarte::kDDVTyp1);
    Drop(reader);
}

TEST_F(CardDetection, ASwappedCardIsNoticed)
{
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "geldkarte");
    CHBCISmartCardApp* app = card.GetFirstApplication();
    EXPECT_EQ(CodeOf([&] { app->CheckSameCard(); }), 0);
    // The card is pulled without calling CardRemoved, so the exchange goes unannounced and only
    // CheckSameCard can discover it. The call before the swap makes sure that an unchanged card
    // passes.
    reader.PullCard();
    ASSERT_TRUE(reader.InsertCard("geldkarte_other"));
    EXPECT_EQ(CodeOf([&] { app->CheckSameCard(); }), -32593);
    EXPECT_FALSE(reader.HasCard());
    // The reader gave up the card when the swap was noticed, so Drop would find nothing. The old
    // card object still exists and has to be closed and deleted here.
    card.Close();
    delete &card;
}

TEST_F(CardDetection, TheKnownCardIsReused)
{
    TestCardReader first("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(first, "geldkarte");
    // This time the removal is reported to the reader. It releases the card, but the object stays
    // in the handler and waits to be recognised in another reader.
    first.PullCard();
    first.CardRemoved();
    EXPECT_FALSE(first.HasCard());
    EXPECT_EQ(CHBCISmartCardHandler::GetInstance().GetCount(), 1) << "a removed card stays open";

    TestCardReader second("Test Reader 2", 3);
    // Comparing addresses shows that the same object is used again, not an equal one. It now
    // belongs to the second reader, so that is where it is dropped.
    EXPECT_EQ(&Detect(second, "geldkarte"), &card);
    EXPECT_EQ(&card.GetReader(), &second);
    EXPECT_EQ(CHBCISmartCardHandler::GetInstance().GetCount(), 1);
    Drop(second);
}

TEST_F(CardDetection, BinaryFilesAreReadInChunksUpToTheirEnd)
{
    MakerScope notepad(CardAppRow::kNotepad, MakeSECCOS);
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "seccos");
    uint16_t sw = 0;
    bool ok = false;
    // A short file identifier refers to a file below the current directory, so the master file has
    // to be selected before the reads with identifier 1.
    SelectMasterFile(card);

    // The file holds 300 bytes and each byte is its own offset modulo 256, so byte 299 is 299 -
    // 256 = 43. This makes a chunk read from a wrong offset visible.
    HBCISecByteBlock whole(300);
    uint32_t position = 0;
    EXPECT_EQ(card.ReadBinaryAll(1, 0, position, whole, sw, ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(position, 300u);
    EXPECT_EQ(whole[255], 255);
    EXPECT_EQ(whole[299], 43);

    // The buffer is larger than the file. The card reports the early end with 0x6282, which counts
    // as success, and position tells how many of the 400 bytes are really filled.
    HBCISecByteBlock longer(400);
    position = 0;
    EXPECT_EQ(card.ReadBinaryAll(1, 0, position, longer, sw, ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sw, 0x6282);
    EXPECT_EQ(position, 300u);

    // 239 bytes from offset 61 end exactly at the file's end; the next
    // chunk (offset 300, beyond a short file identifier's reach, so the
    // current file is read at its full offset) is answered with 6B 00, which
    // ends the read with ok.
    HBCISecByteBlock tail(400);
    position = 0;
    EXPECT_EQ(card.ReadBinaryAll(1, 61, position, tail, sw, ok), 0);
    EXPECT_EQ(sw, 0x6B00);
    EXPECT_TRUE(ok);
    EXPECT_EQ(position, 239u);
    EXPECT_EQ(tail[0], 61);
    // Index 238 is file offset 61 + 238 = 299, the last byte of the file, which holds 43.
    EXPECT_EQ(tail[238], 43);

    HBCISecByteBlock open; // size 0: as much as the file holds
    position = 0;
    EXPECT_EQ(card.ReadBinaryAll(1, 0, position, open, sw, ok), 0);
    EXPECT_EQ(open.size(), 300u);

    // Identifier 0 in the next read means the current file, so file 0101 is selected explicitly.
    // Its offset may then exceed 255, and a start right at the end gives an empty result, not an
    // error.
    ASSERT_EQ(card.SelectFileByID(0x02, 0x0C, 0x0101, nullptr, sw, ok, false), 0);
    HBCISecByteBlock past(10);
    position = 0;
    EXPECT_EQ(card.ReadBinaryAll(0, 300, position, past, sw, ok), 0);
    EXPECT_EQ(sw, 0x6B00);
    EXPECT_TRUE(ok);
    EXPECT_EQ(position, 0u);
    // Together with a short file identifier the start offset has only one byte. 256 no longer fits
    // and is refused as a wrong argument.
    EXPECT_EQ(card.ReadBinaryAll(1, 256, position, past, sw, ok), -32001);

    // The write covers offsets 10 to 259. The bytes checked below are the last one before it,
    // which still holds its offset 9, and the first and last ones inside it.
    const std::vector<uint8_t> data(250, 0x5A);
    EXPECT_EQ(card.UpdateBinaryAll(1, 10, data.data(), 250, sw, ok), 0);
    EXPECT_TRUE(ok);
    HBCISecByteBlock back(260);
    position = 0;
    EXPECT_EQ(card.ReadBinaryAll(0, 0, position, back, sw, ok), 0);
    EXPECT_EQ(back[9], 9);
    EXPECT_EQ(back[10], 0x5A);
    EXPECT_EQ(back[259], 0x5A);

    // The second chunk starts at offset 289: written there, not at 289 - 256.
    const std::vector<uint8_t> across(250, 0xC3);
    // The first chunk takes 239 bytes, so the second starts at 50 + 239 = 289. Cut to one byte
    // that offset would be 33, which is why byte 33 must keep the 5A of the previous write. The
    // range ends at 299, the last byte of the file.
    EXPECT_EQ(card.UpdateBinaryAll(1, 50, across.data(), 250, sw, ok), 0);
    EXPECT_TRUE(ok);
    HBCISecByteBlock full(300);
    position = 0;
    EXPECT_EQ(card.ReadBinaryAll(1, 0, position, full, sw, ok), 0);
    EXPECT_EQ(position, 300u);
    EXPECT_EQ(full[33], 0x5A) << "bytes below the written range stay";
    EXPECT_EQ(full[49], 0x5A);
    EXPECT_EQ(full[50], 0xC3);
    EXPECT_EQ(full[299], 0xC3);

    HBCISecByteBlock challenge(8);
    EXPECT_EQ(card.GetChallenge(challenge, sw, ok), 0);
    EXPECT_EQ(challenge.size(), 8u);
    Drop(reader);
}

TEST_F(CardDetection, VerifyCountsDownTheTries)
{
    MakerScope notepad(CardAppRow::kNotepad, MakeSECCOS);
    TestCardReader reader("Test Reader 1", 3);
    CHBCISmartCard& card = Detect(reader, "seccos");
    uint16_t sw = 0;
    bool ok = true;
    // The return value 0 says only that the exchange worked, while ok carries the card's verdict.
    // The last digit of 63C2 is the number of tries left, here 2, and CheckCardStatusWord turns
    // this state into -32551.
    EXPECT_EQ(card.Verify(0x03, 4, CSecureStr255_AC("00000"), sw, ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(sw, 0x63C2);
    EXPECT_EQ(CodeOf([&] { CheckCardStatusWord(ok, sw, false, "VODARUR/UHBCISmartCardApp", 1); }), -32551);
    EXPECT_EQ(card.Verify(0x03, 6, CSecureStr255_AC(""), sw, ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sw, 0x63C2);
    EXPECT_EQ(card.Verify(0x03, 4, CSecureStr255_AC("12345"), sw, ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sw, 0x9000);
    Drop(reader);
}

} // namespace
