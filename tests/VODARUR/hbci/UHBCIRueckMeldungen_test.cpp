#include "UHBCIRueckMeldungen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CHBCICallback.h"
#include "HBCIFakeHost.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "HBCIKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"

namespace UHBCIRueckMeldungen_test {

namespace {

// An element written on its own keeps its end separator, which is why the expected texts of single
// groups end in a plus sign, as in "DLG4711:12+".
std::string Written(const CHBCIElement& element)
{
    TempHBCISecByteBlockStream stream(256, 256);
    int32_t last = 0;
    element.Write(stream, last);
    // Dropped trailing separators stay behind the position; only a segment
    // end cuts the stream.
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()),
                       static_cast<std::size_t>(stream.GetPosition()));
}

// An order segment with the layout head + a + b + x:y, so that 4,2 names y.
class TestOrderSegment : public CHBCISegment {
public:
    // Each field is filled with its own letter, so a resolved reference can be recognised by its
    // text. The parent is optional: with a job as parent, reported errors have a place to go.
    explicit TestOrderSegment(const char* code, CHBCIElement* parent = nullptr)
        : CHBCISegment(parent, HBCISyntax::kSegmentEnd, 0, code, 1, 3),
          fA(this, HBCISyntax::kElementEnd, 1, 0, 35, "a"),
          fB(this, HBCISyntax::kElementEnd, 1, 0, 35, "b"),
          fGroup(this, HBCISyntax::kTypeGroupAsElement, 1, 2),
          fX(&fGroup, HBCISyntax::kGroupElementEnd, 1, 0, 35, "x"),
          fY(&fGroup, HBCISyntax::kGroupElementEnd, 1, 0, 35, "y")
    {
        // The order of these calls fixes the positions the tests rely on. The head is element 1,
        // so fA is 2, fB is 3 and the group is 4, with fX at 4,1 and fY at 4,2.
        AddElement(&fA);
        AddElement(&fB);
        fGroup.AddElement(&fX);
        fGroup.AddElement(&fY);
        AddElement(&fGroup);
    }
    CHBCISegment* Clone() const override { return nullptr; }

    CHBCIString fA;
    CHBCIString fB;
    // Declared ahead of fX and fY, which take it as parent: it is constructed before them and
    // destroyed after them.
    CHBCIMVEElement fGroup;
    CHBCIString fX;
    CHBCIString fY;
};

// Stands in for the message layer: referenced segments by number, the
// dialog-initialisation answer flag, and filing with a message.
class FakeNachrichtLink : public CHBCIRueckmeldungNachrichtLink {
public:
    // The referring segment is ignored, so one map serves each return message of a test. An
    // unknown number gives null, as for an order that is not in the message.
    CHBCISegment* FindSegmentForReference(const CHBCISegment&, int32_t segmentNumber) const override
    {
        const auto found = segments.find(segmentNumber);
        return found == segments.end() ? nullptr : found->second;
    }
    bool IsInDialogInitAntwort(const CHBCIElement&) const override { return dialogInit; }
    // True means the link has taken ownership of rm. On false it has kept nothing, and the return
    // message remains the caller's to file elsewhere or delete.
    bool AddToNachricht(CHBCIElement&, CHBCIRueckmeldung* rm, int32_t segmentNumber) override
    {
        if (!hasMessage)
            return false;
        filed.emplace_back(rm);
        filedNumbers.push_back(segmentNumber);
        return true;
    }

    // Borrowed pointers: the test owns the segments and must keep them alive while a reference may
    // still be resolved.
    std::map<int32_t, CHBCISegment*> segments;
    bool dialogInit = false;
    // Off by default, so reported errors go to the job unless a test turns this on.
    bool hasMessage = false;
    std::vector<std::unique_ptr<CHBCIRueckmeldung>> filed;
    std::vector<int32_t> filedNumbers;
};

// Key requests: every HKISA is one, asking for gKeyType, unless switched off.
unsigned char gKeyType = 'S';
bool gHKISAIsKeyRequest = true;
// The hook is a plain function pointer without a context argument, so its settings are globals.
// keyType is written only when the answer is true.
bool ProbeKeyRequest(const CHBCISegment& segment, unsigned char& keyType)
{
    if (!gHKISAIsKeyRequest || segment.GetSegmentCode().View() != "HKISA")
        return false;
    keyType = gKeyType;
    return true;
}

// Keeps a copy of each request in order of arrival and reports success, so tests can check what
// the host was told and also that it was told nothing.
class RecordingHost : public FakeHBCIHost {
public:
    int32_t Rueckmeldung(const HBCIRueckmeldungRequest& request) override
    {
        requests.push_back(request);
        return 0;
    }

    std::vector<HBCIRueckmeldungRequest> requests;
};

class RueckMeldungenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The read buffer is allocated before a test parses its first segment, and TearDown frees
        // it last.
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        // The return messages against a stand-in message layer.
        HBCIKernelHooks hooks;
        hooks.segmentNachrichtLink = nullptr;
        hooks.rueckmeldungNachrichtLink = &link;
        hooks.publicKeyRequestProbe = &ProbeKeyRequest;
        // The host object is installed before the wiring starts, so that Procedure has a target
        // from the first call on.
        FakeHBCIHost::Install(&host);
        hooks.hostProcedure = &FakeHBCIHost::Procedure;
        ASSERT_TRUE(StartHBCIKernelWiring(hooks));
        // Globals survive from one test to the next, so a row of the predicate table that changed
        // them must not leak into a later test.
        gKeyType = 'S';
        gHKISAIsKeyRequest = true;
    }
    void TearDown() override
    {
        // Taken down in reverse: the wiring stops first, while the host and the buffer it may use
        // are still there.
        StopHBCIKernelWiring();
        FakeHBCIHost::Install(nullptr);
        FreeElementReadBuffer();
    }

    // Reads one segment from wire bytes; the caller owns it.
    static std::unique_ptr<CHBCISegment> Read(const std::string& wire)
    {
        TempHBCISecByteBlockStream stream(wire.data(), static_cast<int32_t>(wire.size()), 64);
        int32_t start = 0;
        int32_t end = 0;
        return std::unique_ptr<CHBCISegment>(ReadSegment(stream, start, end, nullptr));
    }

    FakeNachrichtLink link;
    RecordingHost host;
};

TEST_F(RueckMeldungenTest, BankSegmentsReadAndWriteTheirWireForm)
{
    // Each return message is code, reference, text, then parameters. In the first, 4,2 is the
    // reference and 5 and 6 are two parameters, shown joined as "5, 6". The second has an empty
    // reference, hence the double colon, and its 0020 is read as the number 20 but written back
    // with four digits.
    const std::string hirms = "HIRMS:4:2:3+9210:4,2:Wert nicht zulaessig:5:6+0020::Auftrag ausgefuehrt'";
    std::unique_ptr<CHBCISegment> segment = Read(hirms);
    auto* returns = dynamic_cast<CHBCIRueckmeldungSegment*>(segment.get());
    ASSERT_NE(returns, nullptr);
    EXPECT_EQ(returns->GetBezugsSegmentNumber(), 3);
    ASSERT_EQ(returns->GetRueckmeldungCount(), 2);
    const CHBCIRueckmeldung* first = returns->GetRueckmeldungAt(1);
    EXPECT_EQ(first->GetCode(), 9210);
    EXPECT_EQ(first->GetBezugsElement().View(), "4,2");
    EXPECT_EQ(first->GetText().View(), "Wert nicht zulaessig");
    EXPECT_EQ(first->GetParameterText().View(), "5, 6");
    EXPECT_EQ(returns->GetRueckmeldungAt(2)->GetCode(), 20);
    // Positions count from 1, and one past the end gives null instead of failing.
    EXPECT_EQ(returns->GetRueckmeldungAt(3), nullptr);
    EXPECT_TRUE(returns->IsValid(true));
    EXPECT_EQ(Written(*returns), hirms);

    std::unique_ptr<CHBCISegment> hirmg = Read("HIRMG:2:2+3060::Teilweise Warnungen'");
    ASSERT_NE(dynamic_cast<CHBCIRueckmeldungNachricht*>(hirmg.get()), nullptr);
    EXPECT_FALSE(hirmg->GetHeader().HasBezugsSegmentNumber());

    // Colon, quote mark and plus inside the text are escaped with a question mark. Reading has to
    // remove the escapes and must not end the segment at the escaped quote mark.
    std::unique_ptr<CHBCISegment> hikim = Read("HIKIM:5:2+Wartung+Am Sonntag?: kein Zugang?'?+'");
    auto* message = dynamic_cast<CHBCIKreditInstitutsMeldung*>(hikim.get());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetBetreff().View(), "Wartung");
    EXPECT_EQ(message->GetTextElement().GetValue().View(), "Am Sonntag: kein Zugang'+");
}

TEST_F(RueckMeldungenTest, BadReturnMessagesAreElementErrors)
{
    // A five-digit code, a text of 81 characters, eleven parameters.
    const std::string wire = "HIRMG:2:2+90100::x+9010::" + std::string(81, 't') + "+9010::x:1:2:3:4:5:6:7:8:9:10:11'";
    // The job is needed as parent: errors of a segment with neither job nor message are discarded
    // and would not reach the host.
    CHBCIJob job(300);
    TempHBCISecByteBlockStream stream(wire.data(), static_cast<int32_t>(wire.size()), 64);
    int32_t start = 0;
    int32_t end = 0;
    std::unique_ptr<CHBCISegment> segment(ReadSegment(stream, start, end, &job));
    ASSERT_NE(segment, nullptr);
    // Called for the errors it reports, not for its result. The codes are gathered afterwards, so
    // it does not matter whether reading or checking found them.
    segment->IsValid(true);
    std::vector<int32_t> codes;
    for (const HBCIRueckmeldungRequest& request : host.requests)
        codes.push_back(request.code);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 9212), codes.end()); // code too long
    EXPECT_NE(std::find(codes.begin(), codes.end(), 9140), codes.end()); // text too long
    // The list stops at ten parameters; the eleventh is a surplus element.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 9110), codes.end());
}

TEST_F(RueckMeldungenTest, RegisteredForEveryHBCIVersion)
{
    // The segment version stays 2 throughout, so a new HBCI version alone is no reason to expect
    // another layout.
    for (int32_t version : {201, 210, 220, 300}) {
        for (const char* code : {"HIRMG", "HIRMS", "HIKIM"}) {
            std::unique_ptr<CHBCISegment> segment(CreateSegmentForHBCIVersion(code, version, nullptr));
            ASSERT_NE(segment, nullptr) << code;
            EXPECT_EQ(segment->GetSegmentVersion(), 2);
            EXPECT_EQ(segment->GetSegmentCode().View(), code);
        }
    }
}

// The return-message codes with their descriptions and predicates. Each
// row puts one return message into an HIRMS that refers to segment 3 (an
// order with the row's code and the layout head+a+b+x:y) or, without an
// order code, into an HIRMG.
TEST_F(RueckMeldungenTest, DescriptionsAndPredicatesByCode)
{
    struct Row {
        int32_t code;
        const char* reference;
        std::vector<const char*> parameters;
        const char* orderCode; // null: HIRMG
        // Matters for HKISA rows. With code 9010, key type S is tolerated and not counted, while V
        // is counted and not tolerated; with keyRequest off, S is treated like V.
        unsigned char keyType;
        bool keyRequest;
        bool dialogInit;
        const char* description; // kernel form
        // Not the opposite of tolerated, and not tied to the 9000 codes: code 20 on HKISA with key
        // type V is both counted and tolerated. The false rows are 9010 on an S key request and
        // 9932 in a dialog initialisation answer.
        bool countsAsError;
        bool tolerated;
        // Follows the code alone. Here the 9000 codes give true and the lower ones false, even
        // where the message is tolerated, as with 9800 on HKEND.
        bool errorAnywhere; // IsErrorAt(0, 0)
        // Needs both an error code and the exact reference. 9210 at 4,2 matches; 9210 at 4 names
        // the whole group and does not, and 3010 at 4,2 is no error.
        bool errorAt42;     // IsErrorAt(4, 2)
    };
    // The description adds parts as they are known: parameters in brackets, then the reference.
    // With an order at hand 4,2 becomes HKTST-4:2 = y, and 4 shows the whole group as x:y:+.
    // Without one the raw 4,2 stays.
    const Row rows[] = {
        {9010, "", {}, nullptr, 'S', true, false, "-9010 X", true, false, true, false},
        {9010, "", {"a", "b"}, nullptr, 'S', true, false, "-9010 X (a, b)", true, false, true, false},
        {9210, "4,2", {}, nullptr, 'S', true, false, "-9210 X; 4,2", true, false, true, true},
        {9210, "4,2", {"5", "6"}, "HKTST", 'S', true, false, "-9210 X (5, 6); HKTST-4:2 = y", true, false, true, true},
        {9210, "3", {}, "HKTST", 'S', true, false, "-9210 X; HKTST-3 = b", true, false, true, false},
        {9210, "4", {}, "HKTST", 'S', true, false, "-9210 X; HKTST-4 = x:y:+", true, false, true, false},
        {3010, "4,2", {}, "HKTST", 'S', true, false, "-3010 X; HKTST-4:2 = y", true, false, false, false},
        {9010, "", {}, "HKISA", 'S', true, false, nullptr, false, true, true, false},
        {9010, "", {}, "HKISA", 'V', true, false, nullptr, true, false, true, false},
        {20, "", {}, "HKISA", 'V', true, false, nullptr, true, true, false, false},
        {3010, "", {}, "HKISA", 'V', true, false, nullptr, true, false, false, false},
        {9010, "", {}, "HKISA", 'S', false, false, nullptr, true, false, true, false},
        {9800, "", {}, "HKEND", 'S', true, false, nullptr, true, true, true, false},
        {3050, "", {}, "HKEND", 'S', true, false, nullptr, true, false, false, false},
        {3920, "", {}, "HKVVB", 'S', true, false, nullptr, true, true, false, false},
        {20, "", {}, "HIBPA", 'S', true, false, nullptr, true, true, false, false},
        {3060, "", {}, "HIUPA", 'S', true, false, nullptr, true, true, false, false},
        {9010, "", {}, "HKIDN", 'S', true, false, nullptr, true, false, true, false},
        {1000, "", {}, "HKIDN", 'S', true, false, nullptr, true, false, false, false},
        {3060, "", {}, "HKTST", 'S', true, false, nullptr, true, false, false, false},
        {9932, "", {}, "HKTST", 'S', true, true, nullptr, false, false, true, false},
        {9932, "", {}, "HKTST", 'S', true, false, nullptr, true, false, true, false},
        {9931, "", {}, "HKTST", 'S', true, true, nullptr, true, false, true, false},
        {9932, "", {}, nullptr, 'S', true, true, nullptr, false, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.code << " at " << row.reference << " of "
                                        << (row.orderCode ? row.orderCode : "HIRMG"));
        gKeyType = row.keyType;
        gHKISAIsKeyRequest = row.keyRequest;
        link.dialogInit = row.dialogInit;
        std::unique_ptr<TestOrderSegment> order;
        std::unique_ptr<CHBCIRueckmeldungBaseSegment> returns;
        // The map still holds the address of the previous row's order, which no longer exists.
        // Clearing it also makes sure that a row without an order resolves to nothing.
        link.segments.clear();
        if (row.orderCode != nullptr) {
            order = std::make_unique<TestOrderSegment>(row.orderCode);
            order->SetSegmentNumber(3);
            link.segments[3] = order.get();
            returns = std::make_unique<CHBCIRueckmeldungSegment>(2, nullptr);
            // Ties the HIRMS to the order registered under 3; without this number
            // FindBezugsSegment would answer null.
            returns->SetBezugsSegmentNumber(3);
        } else {
            returns = std::make_unique<CHBCIRueckmeldungNachricht>(2, nullptr);
        }
        CHBCIRueckmeldung* rm = returns->AddRueckmeldung(row.code, CStr255_AC("X"));
        rm->SetBezugsElement(CStr255_AC(row.reference));
        for (const char* parameter : row.parameters)
            rm->AddParameter(CStr255_AC(parameter));

        // For HIRMG rows order is empty, so this expects null.
        EXPECT_EQ(rm->FindBezugsSegment(), order.get());
        if (row.description != nullptr) {
            EXPECT_EQ(rm->GetDescriptionText(false).View(), row.description);
            // Skipping one character drops the leading minus, the sole difference between the two
            // forms: "-9010 X" becomes "9010 X".
            EXPECT_EQ(rm->GetDescriptionText(true).View(), row.description + 1);
        }
        EXPECT_EQ(rm->CountsAsError(), row.countsAsError);
        EXPECT_EQ(rm->IsTolerated(), row.tolerated);
        EXPECT_EQ(rm->IsErrorAt(0, 0), row.errorAnywhere);
        EXPECT_EQ(rm->IsErrorAt(4, 2), row.errorAt42);
        // HasError looks at the code and ignores tolerance and counting, so it is compared with
        // errorAnywhere.
        EXPECT_EQ(returns->HasError(), row.errorAnywhere);
        EXPECT_TRUE(returns->HasRueckmeldungsCode(row.code));
    }
}

TEST_F(RueckMeldungenTest, ReferencesResolveOnlyThroughAnAvailableSegmentNumberAndTheMessage)
{
    TestOrderSegment order("HKTST");
    link.segments[3] = &order;
    CHBCIRueckmeldungSegment returns(2, nullptr);
    CHBCIRueckmeldung* rm = returns.AddRueckmeldung(9210, CStr255_AC("X"));
    rm->SetBezugsElement(CStr255_AC("4,2"));
    EXPECT_EQ(rm->FindBezugsSegment(), nullptr); // HIRMS without reference number
    returns.SetBezugsSegmentNumber(7);
    EXPECT_EQ(rm->FindBezugsSegment(), nullptr); // no segment 7 in the message
    // With no order to look in, the name falls back to the raw reference and the element text is
    // empty.
    EXPECT_EQ(rm->GetBezugsFieldName().View(), "4,2");
    EXPECT_TRUE(rm->GetBezugsElementText().IsEmpty());
    returns.SetBezugsSegmentNumber(3);
    EXPECT_EQ(rm->FindBezugsSegment(), &order);
    // Without a link the reference to segment 3 stops resolving although nothing else changed, and
    // the message is then not tolerated. The link is put back for the checks that follow.
    SetRueckmeldungNachrichtLink(nullptr); // no message layer: no message
    EXPECT_EQ(rm->FindBezugsSegment(), nullptr);
    EXPECT_FALSE(rm->IsTolerated());
    SetRueckmeldungNachrichtLink(&link);

    // A reference to an element the order does not have keeps the raw text.
    rm->SetBezugsElement(CStr255_AC("9,1"));
    EXPECT_EQ(rm->GetBezugsFieldName().View(), "9,1");
    EXPECT_TRUE(rm->GetBezugsElementText().IsEmpty());
}

TEST_F(RueckMeldungenTest, PositionsAndParametersParseLikeTheCLibrary)
{
    struct PositionCase {
        const char* reference;
        int32_t de;
        int32_t gd;
    };
    // Leading blanks are skipped and a number ends at the first character that is not a digit. The
    // second number needs a comma directly after the first: "6;2" gives 6 and 0, and "a,2" gives 0
    // and 0 because the first one cannot be read.
    const PositionCase positions[] = {{"3", 3, 0},     {"4,2", 4, 2}, {"", 0, 0},   {"a,2", 0, 0},
                                      {"4,x", 4, 0},   {" 5,1", 5, 1}, {"6;2", 6, 0}, {"12,34", 12, 34}};
    // The fourth argument becomes parameter 1, so the parameters added below start at 2.
    CHBCIRueckmeldung rm(nullptr, 9010, CStr255_AC("X"), CStr255_AC("12x"));
    for (const PositionCase& c : positions) {
        rm.SetBezugsElement(CStr255_AC(c.reference));
        // Starting from -1 shows that both outputs are written even where the result is 0.
        int32_t de = -1;
        int32_t gd = -1;
        rm.GetBezugsPosition(de, gd);
        EXPECT_EQ(de, c.de) << c.reference;
        EXPECT_EQ(gd, c.gd) << c.reference;
    }

    rm.AddParameter(CStr255_AC(""));
    rm.AddParameter(CStr255_AC("-7"));
    rm.AddParameter(CStr255_AC("x1"));
    // Parsing stops at the x, so "12x" gives 12. An empty text, one that starts with a letter and
    // a position outside 1 to 4 give 0, so 0 alone does not tell whether a parameter exists.
    EXPECT_EQ(rm.GetParameterNumber(1), 12);
    EXPECT_EQ(rm.GetParameterNumber(2), 0);
    EXPECT_EQ(rm.GetParameterNumber(3), -7);
    EXPECT_EQ(rm.GetParameterNumber(4), 0);
    EXPECT_EQ(rm.GetParameterNumber(5), 0);
    EXPECT_EQ(rm.GetParameterNumber(0), 0);
    EXPECT_EQ(rm.GetParameter(1).View(), "12x");
    EXPECT_TRUE(rm.GetParameter(5).IsEmpty());
    EXPECT_TRUE(rm.GetParameter(-1).IsEmpty());
    EXPECT_EQ(rm.GetParameterText().View(), "12x, , -7, x1"); // missing ones as empty texts
}

TEST_F(RueckMeldungenTest, TheFirstParameterIsCarriedButAnEmptyOneIsNotWritten)
{
    CHBCIRueckmeldung withEmpty(nullptr, 9160, CStr255_AC("Fehlt"), CStr255_AC());
    // The empty parameter counts as a member, so the count is 1, but writing drops it together
    // with its separator.
    EXPECT_EQ(withEmpty.GetParameterCount(), 1);
    EXPECT_EQ(Written(withEmpty), "9160::Fehlt+");
    // "5, 6" is one parameter here: the comma is plain text, and a second parameter would be
    // written after a colon.
    CHBCIRueckmeldung withValue(nullptr, 9210, CStr255_AC("Wert"), CStr255_AC("5, 6"));
    withValue.SetBezugsElement(CStr255_AC("3,2"));
    EXPECT_EQ(Written(withValue), "9210:3,2:Wert:5, 6+");
}

TEST_F(RueckMeldungenTest, DescriptionsStopAt255Characters)
{
    CHBCIRueckmeldungNachricht returns(2, nullptr);
    CHBCIRueckmeldung* rm = returns.AddRueckmeldung(9010, CStr255_AC(std::string_view(std::string(80, 't'))));
    // Ten parameters of 35 characters with nine separators of two come to 350 + 18 = 368
    // characters, well over the limit. The joined text must therefore be cut at 255 and not wrap
    // round.
    for (int i = 0; i < 10; ++i)
        rm->AddParameter(CStr255_AC(std::string_view(std::string(35, static_cast<char>('a' + i)))));
    EXPECT_EQ(rm->GetParameterText().Length(), 255);
    const CStr255_AC description = rm->GetDescriptionText(false);
    // The minus, the code and the text stand first, so cutting costs parameters at the end and
    // keeps the code readable.
    EXPECT_EQ(description.Length(), 255);
    EXPECT_EQ(description.View().substr(0, 7), "-9010 t");
}

TEST_F(RueckMeldungenTest, CopiesAreNotReportedAssignmentsKeepTheFlag)
{
    CHBCIRueckmeldung source(nullptr, 9010, CStr255_AC("X"), CStr255_AC("p1"));
    source.AddParameter(CStr255_AC("p2"));
    source.SetBezugsElement(CStr255_AC("3,2"));
    source.SetReported(true);

    // The copy takes over code, text, reference and parameters but starts out unreported, while
    // the assignment below carries the flag along.
    CHBCIRueckmeldung copy(source);
    EXPECT_FALSE(copy.IsReported());
    EXPECT_EQ(copy.GetDescriptionText(true).View(), "9010 X (p1, p2); 3,2");
    EXPECT_EQ(Written(copy), Written(source));

    CHBCIRueckmeldung assigned(nullptr, HBCISyntax::kTypeGroupAsElement, 1);
    // Three old parameters against two in the source: a count of 2 afterwards proves that the list
    // was replaced, not extended or partly overwritten.
    assigned.AddParameter(CStr255_AC("old1"));
    assigned.AddParameter(CStr255_AC("old2"));
    assigned.AddParameter(CStr255_AC("old3"));
    assigned = source;
    EXPECT_TRUE(assigned.IsReported());
    EXPECT_EQ(assigned.GetParameterCount(), 2);
    EXPECT_EQ(assigned.GetParameterText().View(), "p1, p2");
    // Copied parameters must point to their new list. If they kept the source's list as parent,
    // walking up from them would end in an object that may be gone.
    EXPECT_EQ(assigned.GetParameterList().At(1)->GetParent(), &assigned.GetParameterList());
    EXPECT_EQ(Written(assigned), Written(source));
}

TEST_F(RueckMeldungenTest, ReturnSegmentsAddCopyAndDeleteTheirMembers)
{
    CHBCIRueckmeldungSegment returns(2, nullptr);
    returns.SetBezugsSegmentNumber(3);
    CHBCIRueckmeldung* success = returns.AddRueckmeldung(20, CStr255_AC("OK"));
    CHBCIRueckmeldung* warning = returns.AddRueckmeldungWithParameter(3040, CStr255_AC("Weiter"), CStr255_AC("A1"));
    // The direct parent is the list inside the segment; GetSegment has to climb past it to reach
    // the segment.
    EXPECT_EQ(success->GetParent(), &returns.GetRueckmeldungen());
    EXPECT_FALSE(returns.HasError());
    EXPECT_EQ(warning->GetParameter(1).View(), "A1");
    EXPECT_EQ(warning->GetSegment(), &returns);

    // The members are copied too, and the new ones belong to the copy. This is made before 9050 is
    // added, so the copy keeps two members to the end.
    CHBCIRueckmeldungSegment copy(returns);
    ASSERT_EQ(copy.GetRueckmeldungCount(), 2);
    EXPECT_NE(copy.GetRueckmeldungAt(1), success);
    EXPECT_EQ(copy.GetRueckmeldungAt(1)->GetSegment(), &copy);
    EXPECT_EQ(copy.GetBezugsSegmentNumber(), 3);

    CHBCIRueckmeldungNachricht other(2, nullptr);
    other.AddRueckmeldung(9050, CStr255_AC("Teilweise fehlerhaft"));
    // Copies are appended behind the existing members, so 9050 lands at position 3 and other keeps
    // its own.
    returns.CopyRueckmeldungen(other);
    ASSERT_EQ(returns.GetRueckmeldungCount(), 3);
    EXPECT_EQ(returns.GetRueckmeldungAt(3)->GetSegment(), &returns);
    EXPECT_TRUE(returns.HasError());
    EXPECT_TRUE(returns.HasRueckmeldungsCode(9050));

    returns.DeleteRueckmeldung(nullptr);
    // A return message of another segment is left alone even though an equal one is a member here:
    // members are matched by address, not by content.
    returns.DeleteRueckmeldung(other.GetRueckmeldungAt(1)); // not a member: nothing
    EXPECT_EQ(other.GetRueckmeldungCount(), 1);
    // Removing the one error clears HasError again, and the members before it keep their place.
    returns.DeleteRueckmeldung(returns.GetRueckmeldungAt(3));
    EXPECT_FALSE(returns.HasError());
    EXPECT_EQ(returns.GetRueckmeldungCount(), 2);
    // The segment number was not set, so the head shows 0; the 3 behind the version is the
    // reference.
    EXPECT_EQ(Written(returns), "HIRMS:0:2:3+0020::OK+3040::Weiter:A1'");

    std::unique_ptr<CHBCISegment> clone(copy.Clone());
    ASSERT_NE(dynamic_cast<CHBCIRueckmeldungSegment*>(clone.get()), nullptr);
    EXPECT_EQ(Written(*clone), "HIRMS:0:2:3+0020::OK+3040::Weiter:A1'");
}

TEST_F(RueckMeldungenTest, ReferenceToAnEarlierMessage)
{
    CHBCIBezugsnachricht reference(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    reference.GetDialogID().SetValue(CStr255_AC("DLG4711"));
    reference.GetNachrichtenNummer().SetValue(12);
    EXPECT_EQ(Written(reference), "DLG4711:12+");
    CHBCIBezugsnachricht copy(reference);
    EXPECT_EQ(Written(copy), "DLG4711:12+");
    // The copy's fields hang below the copy itself and not below the original.
    EXPECT_EQ(copy.GetDialogID().GetParent(), &copy);
    // Two empty fields do not form a valid reference, even with a minimum count of 0 for the
    // group.
    CHBCIBezugsnachricht empty(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    EXPECT_FALSE(empty.IsValid(true));
}

// Element errors become return messages filed with the job or message.
TEST_F(RueckMeldungenTest, ElementErrorWithoutMessageOrJobIsDiscarded)
{
    TestOrderSegment order("HKTST");
    // No job stands above the order and the link has no message, so the error is dropped before
    // the host hears of it. The loose string below has not even a segment.
    order.fY.ReportError(9210, CStr255_AC("5, 6"), CStr255_AC("Wert"));
    EXPECT_TRUE(host.requests.empty());
    CHBCIString loose(nullptr, ':', 0, 0, 5);
    loose.ReportError(9160, CStr255_AC(), CStr255_AC("Fehlt"));
    EXPECT_TRUE(host.requests.empty());
}

TEST_F(RueckMeldungenTest, ElementErrorInAJobSegmentGoesToTheJobsHIRMS)
{
    CHBCIJob job(300);
    // The host is told which bank access an error belongs to, and the job takes that from its
    // user.
    job.SetUser(new CHBCIUser(280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde1"), CStr255_AC(), 900));
    TestOrderSegment order("HKTST", &job);
    order.SetSegmentNumber(3);

    // The reference is derived from the element's place in the segment: fY is the second member of
    // element 4 and gives "4,2", while fB stands directly in the segment and gives "3".
    order.fY.ReportError(9210, CStr255_AC("5, 6"), CStr255_AC("Wert"));
    order.fB.ReportError(9140, CStr255_AC("35"), CStr255_AC("Zu lang"));

    // The job keeps one HIRMS for each order, found by the order's segment number. Both errors
    // belong to segment 3 and so share it.
    auto* hirms = dynamic_cast<CHBCIRueckmeldungSegment*>(job.GetJobHIRMS(3));
    ASSERT_NE(hirms, nullptr);
    ASSERT_EQ(hirms->GetRueckmeldungCount(), 2);
    const CHBCIRueckmeldung* local = hirms->GetRueckmeldungAt(1);
    EXPECT_EQ(local->GetCode(), 9210);
    EXPECT_EQ(local->GetBezugsElement().View(), "4,2");
    EXPECT_EQ(local->GetParameter(1).View(), "5, 6");
    EXPECT_EQ(hirms->GetRueckmeldungAt(2)->GetBezugsElement().View(), "3");

    // The local reference resolves to the element a bank reference 4,2 names.
    link.segments[3] = &order;
    int32_t de = 0;
    int32_t gd = 0;
    local->GetBezugsPosition(de, gd);
    EXPECT_EQ(order.FindElementForPosition(de, gd), &order.fY);

    ASSERT_EQ(host.requests.size(), 2u);
    const HBCIRueckmeldungRequest& request = host.requests[0];
    EXPECT_EQ(request.access.countryCode, 280);
    EXPECT_EQ(request.access.bankCode.View(), "10020030");
    EXPECT_EQ(request.access.userID.View(), "kunde1");
    // Found locally, not reported by the bank. The request still carries the element's name and
    // current text, here y.
    EXPECT_FALSE(request.fromBank);
    EXPECT_FALSE(request.tolerated);
    EXPECT_EQ(request.code, 9210);
    EXPECT_EQ(request.text.View(), "Wert");
    EXPECT_EQ(request.fieldName.View(), order.fY.GetFieldName(true).View());
    EXPECT_EQ(request.elementText.View(), "y");
    EXPECT_EQ(request.parameter.View(), "5, 6");
}

TEST_F(RueckMeldungenTest, ElementErrorOfAJobWithoutBankAccessOrSegment)
{
    CHBCIJob job(220);
    // Hangs directly below the job, so there is no segment number to refer to: the error goes to
    // the job's HIRMG with an empty reference, and no HIRMS is created.
    CHBCIString direct(&job, ':', 0, 0, 5);
    direct.ReportError(9160, CStr255_AC(), CStr255_AC("Fehlt"));
    auto* hirmg = dynamic_cast<CHBCIRueckmeldungNachricht*>(job.GetJobHIRMG());
    ASSERT_NE(hirmg, nullptr);
    ASSERT_EQ(hirmg->GetRueckmeldungCount(), 1);
    EXPECT_TRUE(hirmg->GetRueckmeldungAt(1)->GetBezugsElement().IsEmpty());
    EXPECT_EQ(job.GetJobHIRMSCount(), 0);
    ASSERT_EQ(host.requests.size(), 1u);
    // A job without a user still reports to the host, with country 0 and the text "0" for bank
    // code and user.
    EXPECT_EQ(host.requests[0].access.countryCode, 0);
    EXPECT_EQ(host.requests[0].access.bankCode.View(), "0");
    EXPECT_EQ(host.requests[0].access.userID.View(), "0");
}

TEST_F(RueckMeldungenTest, ElementErrorWithAMessageIsFiledThereUnderTheSegmentNumber)
{
    // The link now accepts return messages, and it is asked before the job.
    link.hasMessage = true;
    CHBCIJob job(300);
    job.SetUser(new CHBCIUser(280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde1"), CStr255_AC(), 900));
    TestOrderSegment order("HKTST", &job);
    order.SetSegmentNumber(5);
    order.fX.ReportError(9130, CStr255_AC(), CStr255_AC("Zeichen"));
    ASSERT_EQ(link.filed.size(), 1u);
    // The link gets the segment number beside the return message, whose own reference names just
    // the element: 5 for the order and "4,1" for fX.
    EXPECT_EQ(link.filedNumbers[0], 5);
    EXPECT_EQ(link.filed[0]->GetBezugsElement().View(), "4,1");
    EXPECT_EQ(job.GetJobHIRMS(5), nullptr); // not with the job as well
    // Where the error is filed makes no difference to the host: it is told once, with the access
    // taken from the job's user.
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].access.userID.View(), "kunde1");
}

} // namespace

}  // namespace UHBCIRueckMeldungen_test
