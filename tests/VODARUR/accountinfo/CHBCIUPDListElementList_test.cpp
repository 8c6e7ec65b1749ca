// The UPD store: keys and questions, the change level of received accounts,
// and the UPD file: round trip, the record versions read, a damaged record
// dropped with the old file kept, a failed write that leaves the store
// marked changed and a writer killed at random points.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CHBCIBPDTestSupport.h"
#include "CHBCIUPDListElementList.h"
#include "ParamNames.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "SharedTestData.h"
#include "UHBCITANMedien.h"
#include "UmsatzAbfrageTestTools.h"
#include "files/SafeFile.h"

namespace CHBCIUPDListElementList_test {

using namespace umsatztest;

namespace {

const CKreditinstitutsCode kBankCode(kBank);

// The result is made from the raw pointer while `segment` still holds the same object, which needs
// a reference count kept in the object itself. A text that is not an HIUPD throws, with the text
// in the message.
CRefCountingPtr_AC<CHBCIUPDKonto> Konto(const std::string& wire)
{
    CRefCountingPtr_AC<CHBCISegment> segment = ReadSegmentText(wire);
    auto* konto = dynamic_cast<CHBCIUPDKonto*>(segment.Get());
    if (konto == nullptr)
        throw std::runtime_error("not an HIUPD: " + wire);
    return CRefCountingPtr_AC<CHBCIUPDKonto>(konto);
}

// `version` is the UPD version the bank gives its data, not the segment version, which is fixed at
// 4. The default 7 is the number the tests later expect from GetUPDVersion, and the closing 0 is
// the usage they expect in updUsage.
CRefCountingPtr_AC<CHBCIUPDAllgemein> Allgemein(const std::string& user, int32_t version = 7)
{
    CRefCountingPtr_AC<CHBCISegment> segment =
        ReadSegmentText("HIUPA:4:4:4+" + user + "+" + std::to_string(version) + "+0'");
    return CRefCountingPtr_AC<CHBCIUPDAllgemein>(dynamic_cast<CHBCIUPDAllgemein*>(segment.Get()));
}

// Accounts by letter: A and B stored; B2 is B with another product name; B3
// is B with another IBAN; C is new; X is A with a long account extension,
// many bytes for few elements. All version 6; B allows HKSPA.
std::string KontoWire(char which)
{
    switch (which) {
    case 'A':
        return "HIUPD:5:6:4+1111::280:12030000+DE11120300000000001111+kunde+1+EUR+Inhaber++Giro++HKUEB:1'";
    case 'B':
        return "HIUPD:6:6:4+2222::280:12030000+DE22120300000000002222+kunde+1+EUR+Inhaber++Spar++HKSPA:1'";
    case 'b': // B changed
        return "HIUPD:6:6:4+2222::280:12030000+DE22120300000000002222+kunde+1+EUR+Inhaber++Tagesgeld++HKSPA:1'";
    case 'i': // B with another IBAN
        return "HIUPD:6:6:4+2222::280:12030000+DE99120300000000002222+kunde+1+EUR+Inhaber++Spar++HKSPA:1'";
    case 'C':
        return "HIUPD:7:6:4+3333::280:12030000+DE33120300000000003333+kunde+1+EUR+Inhaber++Depot++HKUEB:1'";
    case 'X':
        return "HIUPD:5:6:4+1111::280:12030000+DE11120300000000001111+kunde+1+EUR+Inhaber++Giro++HKUEB:1+" +
               std::string(2000, 'x') + "'";
    // Differs from C in the transaction it allows. That difference decides in the level table
    // whether an added account calls for a new request of the SEPA connections.
    case 'S': // new, allows HKSPA
        return "HIUPD:7:6:4+4444::280:12030000+DE44120300000000004444+kunde+1+EUR+Inhaber++Depot++HKSPA:1'";
    // A mistyped letter in a case table ends the test here instead of quietly testing with fewer
    // accounts.
    default:
        throw std::runtime_error("unknown account");
    }
}

// Gives each test an empty store with its own file path. The alert host is optional so that it can
// be created after the base class is set up and destroyed before the base class is taken down.
class UPDStore : public UmsatzAbfrageTest {
protected:
    void SetUp() override
    {
        UmsatzAbfrageTest::SetUp();
        RegisterSepaKontoverbindungSegments();
        fAlerts.emplace();
        fPath = fData.File("UPD");
        fStore.SetFilePath(fPath);
    }
    void TearDown() override
    {
        // A test left through a failed ASSERT does not reach its own reset, and its hook would
        // then still act on the file writes of the next test.
        files::SetWriteStepHook({});
        fAlerts.reset();
        UmsatzAbfrageTest::TearDown();
    }

    // The defaults match those of AddEntry, so Zugang() finds the entry made by AddEntry("kunde",
    // ...). Country and bank are the same for both helpers.
    CHBCIUPDZugang Zugang(const std::string& user = "kunde", int32_t hbciVersion = 300) const
    {
        return {kCountry, kBankCode, S(user), hbciVersion};
    }

    // An entry for `user` holding the accounts named by letters.
    CHBCIUPDListElement& AddEntry(const std::string& user, const std::string& konten, int32_t hbciVersion = 300)
    {
        auto hiupa = Allgemein(user);
        fStore.AddElement(Zugang(user, hbciVersion), *hiupa);
        // The entry is looked up again because the accounts must go into the one the store holds.
        // They are added in the order of the letters, and the level cases depend on that order.
        // The returned reference points into the store and ends with the entry's removal.
        CHBCIUPDListElement* entry = fStore.FindElement(Zugang(user, hbciVersion));
        for (char k : konten)
            entry->AddUPDKonto(*Konto(KontoWire(k)));
        return *entry;
    }

    // Reads in binary mode so that two files can be compared byte by byte. A file that cannot be
    // opened gives an empty string and no error.
    std::string ReadFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string fPath;
    CHBCIUPDListElementList fStore;
    std::optional<bpd_test::HostScope> fAlerts;
};

TEST_F(UPDStore, EntriesAreKeyedByCountryBankUserAndHBCIVersion)
{
    // The same user appears under two HBCI versions with one and two accounts, so a lookup that
    // ignored the version would return the wrong number.
    AddEntry("kunde", "A", 220);
    AddEntry("kunde", "AB", 300);
    AddEntry("anderer", "B", 300);
    EXPECT_EQ(fStore.GetCount(), 3);
    EXPECT_EQ(fStore.FindElement(Zugang("kunde", 220))->GetUPDKonten().size(), 1u);
    EXPECT_EQ(fStore.FindElement(Zugang("kunde", 300))->GetUPDKonten().size(), 2u);
    EXPECT_EQ(fStore.FindElement(Zugang("kunde", 201)), nullptr);
    EXPECT_EQ(fStore.FindElement({kCountry, CKreditinstitutsCode("12030001"), S("kunde"), 300}), nullptr);
    EXPECT_EQ(fStore.GetUPDVersion(kCountry, kBankCode, S("kunde"), 300), 7);
    // An unknown user gives 0 rather than an error, unlike the 7 of the stored entry.
    EXPECT_EQ(fStore.GetUPDVersion(kCountry, kBankCode, S("niemand"), 300), 0);
    EXPECT_TRUE(fStore.GetUPDText(Zugang("niemand")).empty());
    // Leading zeros do not matter: 0002222 finds account 2222. The sub-account does matter: asking
    // for 01 finds nothing, because the stored account has none.
    EXPECT_NE(fStore.FindUPDKonto(CKontonummer("0002222"), CStr255_AC(), kCountry, kBankCode, Zugang()), nullptr);
    EXPECT_EQ(fStore.FindUPDKonto(CKontonummer("2222"), S("01"), kCountry, kBankCode, Zugang()), nullptr);
    fStore.RemoveElement(Zugang("kunde", 220));
    // Removing a key that is not there does nothing: three entries minus the one real removal
    // leave two.
    fStore.RemoveElement(Zugang("niemand", 220));
    EXPECT_EQ(fStore.GetCount(), 2);
    // The order is by key: country, bank, user, version.
    EXPECT_EQ(fStore.At(1).GetUserID().View(), "anderer");
}

TEST_F(UPDStore, AnswersTheKernelsQuestionsFromTheStoredSegments)
{
    AddEntry("kunde", "AB");
    CHBCIUPDDaten daten;
    ASSERT_TRUE(fStore.GetUPDDaten(Zugang(), daten));
    EXPECT_EQ(daten.updUsage, 0);
    ASSERT_EQ(daten.konten.size(), 2u);
    // The accounts come in the order in which they were added, so index 1 is B.
    EXPECT_EQ(daten.konten[1].kontonummer.View(), "2222");
    EXPECT_EQ(daten.konten[1].iban.View(), "DE22120300000000002222");
    EXPECT_NE(daten.konten[1].FindErlaubterVorfall("HKSPA"), nullptr);
    // An unknown user is told by the return value, so callers must test it before they read
    // `daten`.
    EXPECT_FALSE(fStore.GetUPDDaten(Zugang("niemand"), daten));
    const std::string text = fStore.GetUPDText(Zugang());
    // Two carriage returns in a row are an empty line within the text.
    EXPECT_NE(text.find("\r\r"), std::string::npos);
}

struct LevelCase {
    const char* name;
    const char* stored;
    const char* received;
    // As the rows show, 2 stands for a changed account, 3 for an added one and 4 for a removed
    // one, while 0 means nothing to report.
    int32_t level;
    // Expected when an account that allows HKSPA is new or has another IBAN. Another product name
    // on such an account, as in b, does not set it.
    bool mustRequest;
};

// The last unmatched account decides, stored ones first and added ones after them. AB against b: A
// is missing (4), then B has changed (2), so the result is 2. BA against b: B has changed (2),
// then A is missing (4), so it is 4. An empty received list gives 0 and not 4, and so do first
// accounts on an empty entry, although those can still set the request flag.
const LevelCase kLevels[] = {
    {"Unchanged", "AB", "AB", 0, false},
    {"UnchangedInOtherOrder", "AB", "BA", 0, false},
    {"NothingReceived", "AB", "", 0, false},
    {"AChangedBRemoved", "AB", "b", 2, false},
    {"ARemovedBChangedLastCounts", "AB", "b", 2, false},
    {"BRemovedAfterAChanged", "BA", "b", 4, false},
    {"ChangedAndAdded", "AB", "bC", 3, false},
    {"Added", "AB", "ABC", 3, false},
    {"AddedOneAllowsSepa", "AB", "ABS", 3, true},
    {"IBANChangedOnSepaAccount", "AB", "Ai", 2, true},
    {"FirstAccountsWithSepa", "", "AS", 0, true},
    {"FirstAccountsWithoutSepa", "", "AC", 0, false},
};

class UPDLevels : public UPDStore, public testing::WithParamInterface<LevelCase> {};

TEST_P(UPDLevels, GiveTheLevelOfTheLastUnmatchedAccount)
{
    const LevelCase& c = GetParam();
    CHBCIUPDListElement& entry = AddEntry("kunde", c.stored);
    // This vector keeps the accounts alive while `pointers` lends them to the comparison. When it
    // grows, just the counting pointers move and the accounts stay in place, so the raw pointers
    // taken earlier remain valid.
    std::vector<CRefCountingPtr_AC<CHBCIUPDKonto>> received;
    std::vector<const CHBCIUPDKonto*> pointers;
    for (const char* k = c.received; *k != 0; ++k) {
        received.push_back(Konto(KontoWire(*k)));
        pointers.push_back(received.back().Get());
    }
    // Starts as the opposite of the expected value, so a comparison that does not set the flag
    // fails the row.
    bool mustRequest = !c.mustRequest;
    EXPECT_EQ(entry.CompareUPDKonten(pointers, mustRequest), c.level);
    EXPECT_EQ(mustRequest, c.mustRequest);
}

INSTANTIATE_TEST_SUITE_P(Cases, UPDLevels, testing::ValuesIn(kLevels),
                         [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(UPDStore, TheDialogsTakeoverMarksTheSepaConnectionsForRequest)
{
    AddEntry("kunde", "AB");
    // These counting pointers must live to the end of the test, because the list below holds plain
    // pointers to the same segments.
    auto i = Konto(KontoWire('i'));
    auto a = Konto(KontoWire('A'));
    std::vector<CHBCISegment*> konten = {a.Get(), i.Get()};
    bool changed = false;
    // A is unchanged and i is B with another IBAN, so the level is that of a changed account. As B
    // allows HKSPA, its SEPA connection has to be requested again.
    EXPECT_EQ(fStore.CompareKonten(Zugang(), konten, changed), 2);
    EXPECT_TRUE(changed);
    fStore.MarkChanged(Zugang());
    EXPECT_TRUE(fStore.FindSepaKontoverbindungen(Zugang())->MustRequest());
    // Clearing takes the accounts away but keeps the entry, to which the received account is then
    // added. Without it the two old accounts would still be there and the count would not be 1.
    fStore.ClearKonten(Zugang());
    fStore.AddKonto(Zugang(), *i);
    EXPECT_EQ(fStore.FindElement(Zugang())->GetUPDKonten().size(), 1u);
    EXPECT_TRUE(fStore.IsChanged());
}

// ---- the file

// Writes records of chosen versions and payloads through the list file.
struct RawRecords {
    // Stands in for the store as the owner type of CHBCIInternFileList, which calls these methods
    // by name. This lets a test write a record version or a payload that the store itself would
    // not produce.
    CFile_AC file;
    std::vector<std::pair<int32_t, std::string>> items;
    const CFile_AC& GetFile() const { return file; }
    int32_t GetCount() const { return static_cast<int32_t>(items.size()); }
    void WriteItem(CHBCIInternFileListItem& item, int32_t index)
    {
        // The list counts its items from 1 and the vector from 0. An index outside the vector
        // throws through at().
        const auto& [version, payload] = items.at(static_cast<std::size_t>(index - 1));
        item.SetVersion(version);
        item.SetPayload(new HBCISecByteBlock(reinterpret_cast<const unsigned char*>(payload.data()),
                                             static_cast<uint32_t>(payload.size())));
    }
    // Left empty because the helper is used for writing; the tests read the file back through the
    // real store.
    void ReadItem(CHBCIInternFileListItem&) {}
};

// Returns the record content as plain segment text, before it goes into the file, so a test can
// search and alter it and then write it as a record.
std::string PayloadOf(const CHBCIUPDListElement& entry)
{
    TempHBCISecByteBlockStream stream(0, 1024);
    entry.WritePayload(stream);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetSize()));
}

// Recorded HITAB answers of two banks, in the group versions they use.
struct RecordedTANMedien {
    const char* file;
    // Chooses the segment class the recorded text is read with, so it must be the version of the
    // HITAB in that file.
    int32_t version;
    std::vector<std::string> names;
};

const RecordedTANMedien kRecordedTANMedien[] = {
    {"phpfints-dkb-16-response.txt", 4, {"pushtan", "SomePhone1"}},
    {"hbci4java-testbank-49999924-01-response.txt", 3, {"VR-NetworldCard", "mobileTAN"}},
};

// The HITAB of a recorded answer; empty when the file is absent.
std::string RecordedHITAB(const std::string& file)
{
    std::ifstream in(std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints/" + file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    // The segment runs from its name up to and including the next apostrophe. If the name is
    // missing, the second search starts at npos and finds nothing either, and the check below
    // turns both cases into an empty string.
    const std::size_t start = all.find("HITAB:");
    const std::size_t end = all.find('\'', start);
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                  : all.substr(start, end - start + 1);
}

// Every value of a TAN-medium group as its version puts it on the wire.
std::string WireOfMedium(const CHBCITANMediumInfo& medium)
{
    TempHBCISecByteBlockStream stream(0, 256);
    int32_t last = 0;
    medium.Write(stream, last);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetSize()));
}

// Installs the process-wide store for one test and puts back what was
// there before.
class InstalledUPDStore {
public:
    // The setter returns the finder it replaces, so one call both remembers and clears it. Both
    // old values are taken before Install puts in its own; taken afterwards, they would be the
    // values of this test.
    explicit InstalledUPDStore(const std::string& path)
        : fPreviousStore(GetHBCIUPDStore()), fPreviousFinder(SetUPD2SchrittTANFinder(nullptr))
    {
        // The instance is shared by the whole process and may still hold entries from earlier use,
        // which would be saved to this test's file.
        CHBCIUPDListElementList::GetInstance().RemoveAll();
        CHBCIUPDListElementList::GetInstance().SetFilePath(path);
        CHBCIUPDListElementList::Install();
    }
    ~InstalledUPDStore()
    {
        CHBCIUPDListElementList::GetInstance().RemoveAll();
        // The kernel slot is set to null, while the store pointer and the finder get back the
        // values remembered by the constructor.
        SetHBCIKernelStore(HBCIKernelStoreSlot::kUPD, nullptr);
        SetHBCIUPDStore(fPreviousStore);
        SetUPD2SchrittTANFinder(fPreviousFinder);
    }
    // A copy would run the destructor a second time and put the old values back while the original
    // is still in use.
    InstalledUPDStore(const InstalledUPDStore&) = delete;
    InstalledUPDStore& operator=(const InstalledUPDStore&) = delete;

private:
    CHBCIUPDStore* fPreviousStore;
    HBCIUPD2SchrittTANFinder fPreviousFinder;
};

TEST_F(UPDStore, RecordedTANMediaGoThroughTheInstalledStoreIntoTheFileAndBack)
{
    for (const RecordedTANMedien& row : kRecordedTANMedien) {
        SCOPED_TRACE(row.file);
        // A row whose recorded file is absent is passed over; a file that is there but has no
        // HITAB fails below.
        if (!shared_data::Have(std::string("fints/") + row.file))
            continue;
        const std::string wire = RecordedHITAB(row.file);
        ASSERT_FALSE(wire.empty()) << "no HITAB in " << row.file;
        CRefCountingPtr_AC<CHBCISegment> segment(CHBCITANMedienAntwort::Create(row.version, nullptr));
        auto& hitab = dynamic_cast<CHBCITANMedienAntwort&>(*segment);
        HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
        hitab.Read(stream);
        // Stops the row before the loops below index the media by this count.
        ASSERT_EQ(hitab.fMedien.GetCount(), static_cast<int32_t>(row.names.size()));

        // Created inside the loop, so its destructor empties the shared store before the next row
        // starts.
        InstalledUPDStore installed(fPath);
        CHBCIUPDListElementList& store = CHBCIUPDListElementList::GetInstance();
        EXPECT_FALSE(StoreTANMedien(Zugang(), hitab)) << "no entry, nowhere to keep them";
        store.AddElement(Zugang(), *Allgemein("kunde"));
        // A medium of an older answer in another version goes.
        store.FindUPD2SchrittTANVerfahren(Zugang())->medien.push_back({S("Alt"), 'A', 1});
        // Replaces the media kept so far. The count checked after reading back is that of the
        // answer plus one for Neu, which leaves no room for Alt.
        ASSERT_TRUE(StoreTANMedien(Zugang(), hitab));
        EXPECT_TRUE(store.IsChanged());
        // The dialog appends a medium named in 3940 by its plain view only.
        store.FindUPD2SchrittTANVerfahren(Zugang())->medien.push_back({S("Neu"), 'A', 1});
        ASSERT_EQ(store.Save(), 0);

        // A separate list that knows just the file, so what it holds must have gone through the
        // written record and not through the shared instance.
        CHBCIUPDListElementList read;
        read.SetFilePath(fPath);
        ASSERT_EQ(read.Load(), 0);
        CHBCIUPD2SchrittTANDaten* back = read.FindUPD2SchrittTANVerfahren(Zugang());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetTANMediaVersion(), row.version);
        ASSERT_EQ(back->GetTANMediumCount(), hitab.fMedien.GetCount() + 1);
        for (int32_t index = 1; index <= hitab.fMedien.GetCount(); ++index) {
            EXPECT_EQ(back->GetTANMediumAt(index)->GetVersion(), row.version);
            // Comparing the written text covers the fields of the group at once, including those
            // that the plain view with name, class and status does not show.
            EXPECT_EQ(WireOfMedium(*back->GetTANMediumAt(index)), WireOfMedium(*hitab.fMedien.At(index))) << index;
        }
        // Neu comes after the media of the answer. It was added with name, class and status alone,
        // and the store must have made a full group of it for the file.
        const CHBCITANMediumInfo* neu = back->GetTANMediumAt(hitab.fMedien.GetCount() + 1);
        EXPECT_EQ(neu->GetName().View(), "Neu");
        EXPECT_EQ(neu->GetTANMediumKlasse(), 'A');
        EXPECT_EQ(neu->GetStatus(), 1);
        // Positions run from 1 to the count; 0 and count + 1 give null instead of reading outside
        // the list.
        EXPECT_EQ(back->GetTANMediumAt(0), nullptr);
        EXPECT_EQ(back->GetTANMediumAt(back->GetTANMediumCount() + 1), nullptr);

        std::vector<CStr255_AC> expected;
        for (const std::string& name : row.names)
            expected.push_back(S(name));
        expected.push_back(S("Neu"));
        EXPECT_EQ(GetTANMediumNames(Zugang()), expected) << "from the stored groups of the installed store";

        // A new version empties the list; later media are of that version.
        back->SetTANMediaVersion(5);
        EXPECT_EQ(back->GetTANMediumCount(), 0);
        // The medium comes from a group of version 3 or 4, but the list now stands at 5, so the
        // appended entry must take the version of the list and keep its name.
        back->AppendTANMedium(*hitab.fMedien.At(1));
        EXPECT_EQ(back->GetTANMediumAt(1)->GetVersion(), 5);
        EXPECT_EQ(back->GetTANMediumAt(1)->GetName().View(), row.names.front());
    }
}

TEST_F(UPDStore, RoundTripKeepsAccountsTwoStepDataAndSepaConnections)
{
    CHBCIUPDListElement& entry = AddEntry("kunde", "AB");
    AddEntry("anderer", "C", 220);
    // A reference into the stored entry: what is set here becomes part of the entry without a
    // further call.
    CHBCIUPD2SchrittTANDaten& tan = entry.GetZweiSchrittDaten();
    tan.rueckmeldung3920 = CHBCIUPDRueckmeldung{3920, S("Zugelassene Verfahren"), {S("912"), S("913")}};
    tan.medienVersion = 4;
    tan.medien.push_back({S("Handy"), 'M', 1});
    tan.medien.push_back({S("Karte 1"), 'G', 2});
    tan.texte[2] = S("dritter Text");
    CHBCIInternUPDSepaKontoverbindungen& sepa = entry.GetSepaKontoverbindungen();
    sepa.SetMustRequest(true);
    // The first connection has the SEPA flag J with IBAN and BIC, the second has N and leaves both
    // empty, so the round trip also covers empty fields.
    const auto hispa = ReadSegmentText("HISPA:4:1:3+J:DE22120300000000002222:BYLADEM1001:2222::280:12030000+"
                                       "N:::9999::280:12030000'");
    const auto* answer = dynamic_cast<const CHBCISepaKontoverbindungAntwort*>(hispa.Get());
    ASSERT_NE(answer, nullptr);
    for (int32_t n = 1; n <= answer->fKontoverbindungen.GetCount(); ++n) {
        // The new element comes from the list's prototype, gets its values as a copy and is then
        // added, so the stored entry does not share elements with the HISPA segment.
        CHBCISepaKontoVerbindung* copy = sepa.fKontoverbindungen.NewFromPrototype();
        CopySepaKontoVerbindungData(*copy, *answer->fKontoverbindungen.At(n));
        sepa.fKontoverbindungen.AddMember(copy);
    }
    // The values were set through references, past the store. Setting the flag by hand also gives
    // meaning to the check below that a successful Save clears it.
    fStore.SetChanged();
    ASSERT_EQ(fStore.Save(), 0);
    EXPECT_FALSE(fStore.IsChanged());
    // The file holds account data, so its permissions must be exactly read and write for the
    // owner. The mask leaves the file type out of the comparison.
    EXPECT_EQ(std::filesystem::status(fPath).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The records are encrypted: no account number stands in the file.
    EXPECT_EQ(ReadFile(fPath).find("DE22120300000000002222"), std::string::npos);

    CHBCIUPDListElementList read;
    read.SetFilePath(fPath);
    ASSERT_EQ(read.Load(), 0);
    EXPECT_TRUE(fAlerts->host.alerts.empty());
    EXPECT_FALSE(read.IsChanged());
    ASSERT_EQ(read.GetCount(), 2);
    // The two entries differ in user and HBCI version, and the text of each must match that of the
    // store that wrote it.
    for (const CHBCIUPDZugang& z : {Zugang("kunde", 300), Zugang("anderer", 220)}) {
        EXPECT_EQ(read.GetUPDText(z), fStore.GetUPDText(z));
        EXPECT_EQ(read.GetUPDVersion(z.countryCode, z.bankCode, z.userID, z.hbciVersion), 7);
    }
    const CHBCIUPD2SchrittTANDaten* back = read.FindUPD2SchrittTANVerfahren(Zugang());
    ASSERT_TRUE(back->rueckmeldung3920.has_value());
    EXPECT_EQ(back->rueckmeldung3920->code, 3920);
    // The size is asserted first because the next line reads index 1.
    ASSERT_EQ(back->rueckmeldung3920->parameter.size(), 2u);
    EXPECT_EQ(back->rueckmeldung3920->parameter[1].View(), "913");
    EXPECT_EQ(back->medienVersion, 4);
    ASSERT_EQ(back->medien.size(), 2u);
    EXPECT_EQ(back->medien[1].name.View(), "Karte 1");
    EXPECT_EQ(back->medien[1].mediumClass, 'G');
    EXPECT_EQ(back->medien[1].status, 2);
    EXPECT_EQ(back->texte[2].View(), "dritter Text");
    const CHBCIInternUPDSepaKontoverbindungen* sepaBack = read.FindSepaKontoverbindungen(Zugang());
    EXPECT_TRUE(sepaBack->MustRequest());
    ASSERT_EQ(sepaBack->fKontoverbindungen.GetCount(), 2);
    EXPECT_EQ(sepaBack->fKontoverbindungen.At(1)->fBIC.GetValue().View(), "BYLADEM1001");
    // The second entry was given no 3920, and it must come back as absent and not as an empty
    // message.
    EXPECT_FALSE(read.FindUPD2SchrittTANVerfahren(Zugang("anderer", 220))->rueckmeldung3920.has_value());
}

struct VersionCase {
    int32_t version;
    bool read;
    // The payload is the same in each row, so a 0 comes from the record version and not from the
    // data.
    int32_t updVersion; // of the entry read
};

// The rows lie at the borders of what is read: 12 is accepted and 11 is not; 65536 to 131071 (2 *
// 65536 - 1) is accepted and 131072 is not. Among the accepted rows 65537 alone keeps the UPD
// version 7; the others give 0, while their accounts are still read.
const VersionCase kVersions[] = {
    {12, true, 0}, {65536, true, 0}, {65537, true, 7}, {131071, true, 0}, {11, false, 0}, {131072, false, 0},
};

class UPDRecordVersions : public UPDStore, public testing::WithParamInterface<VersionCase> {};

TEST_P(UPDRecordVersions, AreReadOrIgnored)
{
    const VersionCase& c = GetParam();
    // Taken from the fixture's store, which is not saved here; the file is written by the raw list
    // below.
    const std::string payload = PayloadOf(AddEntry("kunde", "AB"));
    RawRecords raw;
    raw.file.SetPath(fPath);
    raw.items = {{c.version, payload}};
    CHBCIInternFileList<RawRecords> list(&raw, new CHBCIInternFileListItem(0, 0, nullptr), kHBCIInternFileRecordKind);
    list.WriteItemList();

    CHBCIUPDListElementList read;
    read.SetFilePath(fPath);
    // A record of a version that is not read is passed over without an error or an alert; the sole
    // sign of it is the missing entry.
    EXPECT_EQ(read.Load(), 0);
    EXPECT_TRUE(fAlerts->host.alerts.empty());
    ASSERT_EQ(read.GetCount(), c.read ? 1 : 0);
    if (c.read) {
        EXPECT_EQ(read.GetUPDVersion(kCountry, kBankCode, S("kunde"), 300), c.updVersion);
        EXPECT_EQ(read.FindElement(Zugang())->GetUPDKonten().size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, UPDRecordVersions, testing::ValuesIn(kVersions),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                             return "V" + std::to_string(info.param.version);
                         });

TEST_F(UPDStore, ARecordWithoutItsTwoStepSegmentIsDroppedAndTheOldFileKept)
{
    const std::string good = PayloadOf(AddEntry("kunde", "AB"));
    std::string bad = PayloadOf(AddEntry("anderer", "C"));
    // The second segment becomes a second HIUPA.
    const std::size_t start = bad.find("IIUP2TAN:");
    const std::size_t end = bad.find('\'', start);
    ASSERT_NE(start, std::string::npos);
    // The range ends before the apostrophe, which stays as the end of the new segment. The record
    // thus remains well-formed text and fails for the kind of its second segment, not for its
    // syntax.
    bad.replace(start, end - start, "HIUPA:3:4+anderer+7+0");
    RawRecords raw;
    raw.file.SetPath(fPath);
    raw.items = {{kHBCIUPDRecordVersion, good}, {kHBCIUPDRecordVersion, bad}};
    CHBCIInternFileList<RawRecords> list(&raw, new CHBCIInternFileListItem(0, 0, nullptr), kHBCIInternFileRecordKind);
    list.WriteItemList();
    // The bytes are kept for comparison with the copy that Save sets aside later.
    const std::string before = ReadFile(fPath);

    CHBCIUPDListElementList read;
    read.SetFilePath(fPath);
    // Load reports an error although one record was read: the good entry stays in the store and
    // the bad one is left out.
    EXPECT_EQ(read.Load(), ACErr::kMemFull);
    ASSERT_EQ(fAlerts->host.alerts.size(), 1u);
    EXPECT_EQ(fAlerts->host.alerts[0], bpd_test::StoreAlertText(HBCIUPDText::kReadFailed, ACErr::kMemFull));
    EXPECT_EQ(read.GetCount(), 1);
    EXPECT_NE(read.FindElement(Zugang("kunde")), nullptr);
    // The store now differs from its file, so it counts as changed and the next Save writes it
    // without the dropped record.
    EXPECT_TRUE(read.IsChanged());

    ASSERT_EQ(read.Save(), 0);
    ASSERT_FALSE(read.GetSetAsidePath().empty());
    // The copy set aside has the bytes of the old file, so the record that was dropped from the
    // store is not lost by the write.
    EXPECT_EQ(ReadFile(read.GetSetAsidePath()), before);
    CHBCIUPDListElementList again;
    again.SetFilePath(fPath);
    EXPECT_EQ(again.Load(), 0);
    EXPECT_EQ(again.GetCount(), 1);
}

TEST_F(UPDStore, AnUnreadableFileIsKeptAsideBeforeTheNextWrite)
{
    {
        std::ofstream out(fPath, std::ios::binary);
        // The length mark @5@ announces five bytes, but with the apostrophe just four follow. The
        // inner block closes the stream, so the text is on disk before it is read.
        out << "10001+65537+@5@abc'";
    }
    const std::string before = ReadFile(fPath);
    EXPECT_NE(fStore.Load(), 0);
    EXPECT_EQ(fAlerts->host.alerts.size(), 1u);
    // The flag is set even though nothing was read.
    EXPECT_TRUE(fStore.IsChanged());
    AddEntry("kunde", "A");
    ASSERT_EQ(fStore.Save(), 0);
    // The set-aside copy is made even though Load could take nothing from the file, so its bytes
    // outlast the new content.
    EXPECT_EQ(ReadFile(fStore.GetSetAsidePath()), before);
}

TEST_F(UPDStore, AFailedWriteKeepsTheOldFileAndTheChangedFlag)
{
    AddEntry("kunde", "A");
    fStore.SetChanged();
    ASSERT_EQ(fStore.Save(), 0);
    const std::string before = ReadFile(fPath);
    AddEntry("anderer", "B");
    fStore.SetChanged();

    // A value other than 0 makes the step fail with that error code. Here the data can still be
    // written, and the write fails just when the new file would take the place of the old one.
    files::SetWriteStepHook([](files::WriteStep step, const std::string&) {
        return step == files::WriteStep::kRename ? EIO : 0;
    });
    EXPECT_NE(fStore.Save(), 0);
    files::SetWriteStepHook({});
    // The flag stays set, so the unsaved entry is not taken for stored and a later Save can try
    // again.
    EXPECT_TRUE(fStore.IsChanged());
    EXPECT_EQ(ReadFile(fPath), before);
    ASSERT_EQ(fAlerts->host.alerts.size(), 1u);

    // An entry that cannot be written fails the whole write as well.
    fStore.Insert(std::make_unique<CHBCIUPDListElement>(kCountry, kBankCode, S("ohneHIUPA"), 300));
    // This entry was made without an HIUPA. Save refuses the whole list instead of leaving that
    // one entry out, so the old file keeps its content.
    EXPECT_EQ(fStore.Save(), ACErr::kMemFull);
    EXPECT_TRUE(fStore.IsChanged());
    EXPECT_EQ(ReadFile(fPath), before);

    // With the entry gone the same store can be saved again, and the file then holds both kunde
    // and anderer.
    fStore.RemoveElement(Zugang("ohneHIUPA"));
    EXPECT_EQ(fStore.Save(), 0);
    EXPECT_FALSE(fStore.IsChanged());
    CHBCIUPDListElementList read;
    read.SetFilePath(fPath);
    EXPECT_EQ(read.Load(), 0);
    EXPECT_EQ(read.GetCount(), 2);
}

// A writer killed anywhere in the write leaves the old file or the new one,
// whole and readable. The child writes and dies at a step chosen at random.
// The new file spans two pieces of the write path; its bytes lie mostly in
// account extensions, which cost the writer little to put together.
TEST_F(UPDStore, AWriterKilledAtRandomPointsNeverLeavesAShortenedFile)
{
    // Writes through a store of its own, so fStore with its eleven entries stays as it is. One
    // entry against eleven lets the count alone tell the old file from the new one.
    auto saveOneEntryFile = [this] {
        CHBCIUPDListElementList one;
        one.SetFilePath(fPath);
        one.AddElement(Zugang(), *Allgemein("kunde"));
        return one.Save();
    };
    AddEntry("kunde", "AB");
    for (int n = 0; n < 10; ++n)
        AddEntry("kunde" + std::to_string(n), "AX");
    ASSERT_EQ(fStore.Save(), 0);
    // With a file of a single piece there would be no step between two pieces at which the writer
    // could be killed.
    ASSERT_GT(std::filesystem::file_size(fPath), files::kWritePiece);
    ASSERT_EQ(saveOneEntryFile(), 0);
    // The fixed seed repeats the same kill points from run to run, so a failing round can be
    // repeated.
    std::mt19937 random(37);
    std::uniform_int_distribution<int> steps(1, 6); // a few pieces, sync, rename, folder sync
    int killed = 0;
    for (int round = 0; round < 40; ++round) {
        const int killAt = steps(random);
        // Output still buffered here would be copied into the child and could then appear twice.
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            int step = 0;
            files::SetWriteStepHook([&](files::WriteStep, const std::string&) {
                // The hook counts the steps of this one write. SIGKILL cannot be caught, so the
                // child ends without destructors or cleanup and leaves the files as they stand at
                // that moment.
                if (++step == killAt)
                    raise(SIGKILL);
                return 0;
            });
            // _exit leaves without running the destructors and exit handlers copied from the
            // parent, which share the parent's files. Code 2 marks a Save that failed.
            _exit(fStore.Save() == 0 ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        killed += WIFSIGNALED(status) ? 1 : 0;
        // If the chosen step lies beyond the last one, the child finishes normally, and then its
        // Save must have succeeded.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        CHBCIUPDListElementList read;
        read.SetFilePath(fPath);
        EXPECT_EQ(read.Load(), 0) << "round " << round << ", killed at step " << killAt;
        // The child worked on its own copy of the memory, so fStore here still gives the full
        // count. One entry means the old file and eleven the new one; another number would be a
        // mixture.
        EXPECT_TRUE(read.GetCount() == 1 || read.GetCount() == fStore.GetCount())
            << "round " << round << ": " << read.GetCount() << " entries";
        // A fresh start for the next round: the one-entry file.
        if (read.GetCount() != 1) {
            // Needed after a round that got as far as the new file; otherwise the next round would
            // start from the large file and could not tell old from new.
            ASSERT_EQ(saveOneEntryFile(), 0);
        }
    }
    // Rounds in which the child ran to its end say nothing about an interrupted write, so more
    // than half of the 40 must have been killed.
    EXPECT_GT(killed, 20);
}

} // namespace

}  // namespace CHBCIUPDListElementList_test
