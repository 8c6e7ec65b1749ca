/*
 * Exercises the common behaviour of segments through three small concrete ones, a list query, an
 * order and an answer: writing and reading, copying, element positions and field names, status
 * reports, date ranges and account comparison. Questions that need a message travel from the
 * segment through its parent, a FakeMessage, to the installed link, where FakeLink gives fixed
 * answers. Status reports end in RecordingHost, which keeps the latest one for inspection. Link
 * and host are global, so the fixture saves them before a test and puts them back afterwards.
 */
#include "CHBCISegment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CHBCICallback.h"
#include "HBCIFakeHost.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIUser.h"
#include "HBCIGroupTestTools.h"
#include "UHBCIText.h"

using vodarur::DMYLong;

namespace CHBCISegment_test {

using namespace hbcitest;

namespace {

// Converts a UTF-8 literal to the kernel's string type, so that expected names with umlauts, such
// as "Rückmeldungsparameter", are compared in the encoding the kernel returns.
CStr255_AC Roman(const char* utf8)
{
    return CStr255_AC::FromUTF8CString(utf8);
}

// A list query as HKPRO has it: from-date, to-date, maximum number of
// entries, continuation point.
class TestQuery : public CHBCIBestandsAbfrageWithDateRangeSegment {
public:
    // The order of the two calls fixes the positions on the wire: the dates become data elements 2
    // and 3, the maximum 4 and the continuation point 5.
    TestQuery(int32_t version, CHBCIElement* parent)
        : CHBCIBestandsAbfrageWithDateRangeSegment(parent, HBCISyntax::kSegmentEnd, 0, "HKPRO", version, 0)
    {
        AddDateRangeElements();
        AddAufsetzElements();
    }
    // Registers the elements again, in the same order as the other constructor, so that the copy's
    // element list leads to its own members and not to those of the source.
    TestQuery(const TestQuery& other) : CHBCIBestandsAbfrageWithDateRangeSegment(other)
    {
        AddDateRangeElements();
        AddAufsetzElements();
    }
    CHBCISegment* Clone() const override { return new TestQuery(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    // Compares the type alone. Two TestQuery objects count as the same query even when their dates
    // or maximum differ.
    bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const override
    {
        return dynamic_cast<const TestQuery*>(&other) != nullptr;
    }
};

// An order with an ordering account (DE 2, with sub-account) and three
// texts (DE 3 to 5).
class TestOrder : public CHBCIAuftragsSegment, public CHBCIAuftragsSegmentEigenkontoNational {
public:
    // The account base receives this segment as its parent. The calls of AddElement set the
    // positions: the account becomes data element 2, after the head, and the texts follow as 3 to
    // 5.
    TestOrder(const char* code, int32_t version, CHBCIElement* parent)
        : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, 0, code, version, 4),
          CHBCIAuftragsSegmentEigenkontoNational(this, HBCISyntax::kTypeGroupAsElement, 0, true),
          fA(this, '+', 1, 0, 35), fB(this, '+', 1, 0, 35), fC(this, '+', 1, 0, 35)
    {
        AddElement(&fEigenkonto);
        AddElement(&fA);
        AddElement(&fB);
        AddElement(&fC);
    }
    // Hands this to the account base, so that the copied account group hangs below the copy. The
    // list of elements is built anew in the same order.
    TestOrder(const TestOrder& other)
        : CHBCIAuftragsSegment(other), CHBCIAuftragsSegmentEigenkontoNational(other, this), fA(other.fA),
          fB(other.fB), fC(other.fC)
    {
        AddElement(&fEigenkonto);
        AddElement(&fA);
        AddElement(&fB);
        AddElement(&fC);
    }
    CHBCISegment* Clone() const override { return new TestOrder(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}

    // Stores the texts as given, separators included. The tests rely on this to compare "12-34"
    // with "1234".
    void SetKonto(const char* number, const char* sub, int32_t country, const char* bank)
    {
        fEigenkonto.fKontonummer.SetValue(CStr255_AC(number).Pascal());
        fEigenkonto.fUnterkontomerkmal.SetValue(CStr255_AC(sub).Pascal());
        fEigenkonto.fKreditInstitut.fCountryCode.SetValue(country);
        fEigenkonto.fKreditInstitut.fBankCode.SetValue(CStr255_AC(bank).Pascal());
    }

    CHBCIString fA;
    CHBCIString fB;
    CHBCIString fC;
};

class TestAnswer : public CHBCIAntwortSegment {
public:
    TestAnswer(int32_t version, CHBCIElement* parent)
        : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, 0, "HIRMS", version, 1), fText(this, '+', 1, 0, 35)
    {
        AddElement(&fText);
    }
    TestAnswer(const TestAnswer& other) : CHBCIAntwortSegment(other), fText(other.fText) { AddElement(&fText); }
    CHBCISegment* Clone() const override { return new TestAnswer(*this); }
    CHBCIString fText;
};

// Stands for a message: segments below it find it as their message. The
// address is only handed to the link, never used as a message.
class FakeMessage : public CHBCIMVEElement {
public:
    FakeMessage() : CHBCIMVEElement(nullptr, HBCISyntax::kTypeNone, 0, 4) {}
    CHBCINachricht* GetNachricht() override { return AsMessage(); }
    const CHBCINachricht* GetNachricht() const override { return AsMessage(); }
    // Serves the const and the non-const getter, hence the const_cast. The pointer must not be
    // dereferenced, since no CHBCINachricht lies behind it; a link used with it has to ignore its
    // message argument, as FakeLink does.
    CHBCINachricht* AsMessage() const
    {
        return reinterpret_cast<CHBCINachricht*>(const_cast<FakeMessage*>(this));
    }
};

// Gives constant answers except for the status, the TAN flag and the order lookup, which a test
// sets through the public fields.
class FakeLink : public CHBCISegmentNachrichtLink {
public:
    CStr255_AC GetErrorText(const CHBCINachricht&, const CHBCISegment&) const override { return CStr255_AC("E"); }
    // Differs from the default of status below, so a test can tell the internal status from the
    // plain one.
    int32_t GetInternExecutionStatus(const CHBCINachricht&, const CHBCISegment&) const override { return 2; }
    int32_t GetExecutionStatus(const CHBCINachricht&, const CHBCISegment&) const override { return status; }
    bool FirstSignatureHasTAN(const CHBCINachricht&) const override { return hasTAN; }
    CHBCISegment* FindAntwortSegment(const CHBCINachricht&, const CHBCIAuftragsSegment&) const override
    {
        return nullptr;
    }
    CHBCISegment* FindAntwortSegmentByIndex(const CHBCINachricht&, const CHBCIAuftragsSegment&,
                                            int32_t) const override
    {
        return nullptr;
    }
    CHBCISegment* FindAntwortSegmentByCode(const CHBCINachricht&, const CStr255_AC&, int32_t) const override
    {
        return nullptr;
    }
    // Returns the first order whose own segment number equals the answer's reference, or null when
    // none matches. An answer to segment 3 finds the order numbered 3; one to segment 9 finds
    // nothing.
    CHBCISegment* FindAuftragsSegment(const CHBCINachricht&, const CHBCIAntwortSegment& answer) const override
    {
        for (CHBCISegment* order : orders) {
            if (order->GetSegmentNumber() == answer.GetBezugsSegmentNumber())
                return order;
        }
        return nullptr;
    }
    bool IsToBeSigned(const CHBCINachricht&) const override { return true; }
    bool IsToBeEncrypted(const CHBCINachricht&) const override { return false; }

    int32_t status = 1;
    bool hasTAN = true;
    // Not owned. The orders must live as long as the link may be asked for them.
    std::vector<CHBCISegment*> orders;
};

class RecordingHost : public FakeHBCIHost {
public:
    // Replaces the previous record, so after several reports the latest one stands. The text is
    // copied into a std::string, which keeps it readable after the request is gone.
    int32_t ReportStatus(const HBCIReportStatusRequest& request) override
    {
        status.emplace();
        status->access = request.access;
        status->orderID = request.orderID;
        status->executionStatus = request.executionStatus;
        status->sammler = request.sammler;
        status->text = std::string(request.text.View());
        return 0;
    }

    struct Status {
        HBCICallbackBankAccess access;
        int32_t orderID;
        int32_t executionStatus;
        bool sammler;
        std::string text;
    };
    // Empty until a report arrives, which lets a test prove that nothing was reported.
    std::optional<Status> status;
};

class SegmentTest : public GroupTest {
protected:
    // Starts without a link set by a test and with the recording host in place. The previous
    // values are kept because both settings outlive the single test.
    void SetUp() override
    {
        GroupTest::SetUp();
        fPreviousLink = SetSegmentNachrichtLink(nullptr);
        fPreviousHost = FakeHBCIHost::Install(&fHost);
    }
    // Undoes SetUp in reverse order, and the base fixture goes last because it was set up first.
    void TearDown() override
    {
        FakeHBCIHost::Install(fPreviousHost);
        SetSegmentNachrichtLink(fPreviousLink);
        GroupTest::TearDown();
    }

    RecordingHost fHost;
    CHBCISegmentNachrichtLink* fPreviousLink = nullptr;
    FakeHBCIHost* fPreviousHost = nullptr;
};

// A head without a reference has three parts, one with a reference four. The query's unset
// elements leave no trailing plus signs, so its text ends right after the version.
TEST_F(SegmentTest, HeadsAreWrittenWithAndWithoutReference)
{
    TestQuery query(4, nullptr);
    query.SetSegmentNumber(3);
    EXPECT_EQ(WireOf(query), "HKPRO:3:4'");

    TestAnswer answer(2, nullptr);
    answer.SetSegmentNumber(4);
    answer.SetBezugsSegmentNumber(3);
    answer.fText.SetValue(CStr255_AC("ok").Pascal());
    EXPECT_EQ(WireOf(answer), "HIRMS:4:2:3+ok'");
}

TEST_F(SegmentTest, ReadingAHeadWithFourElementsFillsTheReference)
{
    TestAnswer answer(2, nullptr);
    // ReadWire returns what was not consumed. Reading has to stop after the first segment's end
    // sign and leave HNHBS untouched.
    EXPECT_EQ(ReadWire(answer, "HIRMS:4:2:3+ok'HNHBS:5:1+2'"), "HNHBS:5:1+2'");
    EXPECT_EQ(answer.GetSegmentCode().View(), "HIRMS");
    EXPECT_EQ(answer.GetSegmentNumber(), 4);
    EXPECT_EQ(answer.GetSegmentVersion(), 2);
    EXPECT_EQ(answer.GetBezugsSegmentNumber(), 3);
    EXPECT_EQ(answer.fText.GetValue().View(), "ok");

    TestQuery query(4, nullptr);
    EXPECT_EQ(ReadWire(query, "HKPRO:3:4+20200101'"), "");
    // A head of three parts leaves the reference unset, and the getter then reports the "not
    // available" constant.
    EXPECT_FALSE(query.GetHeader().HasBezugsSegmentNumber());
    EXPECT_EQ(query.GetBezugsSegmentNumber(), kHBCISegmentNumberNotAvailable);
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
}

TEST_F(SegmentTest, AssignmentKeepsTheTargetsVersion)
{
    TestQuery source(4, nullptr);
    source.SetSegmentNumber(7);
    source.SetBezugsSegmentNumber(2);
    source.IncrementAntwortCounter();
    source.PrepareOnce();
    TestQuery target(3, nullptr);
    // The cast picks the assignment of the base class. Number, reference, answer counter and the
    // prepared mark come from the source, while the target stays version 3 although the source has
    // version 4.
    static_cast<CHBCISegment&>(target) = source;
    EXPECT_EQ(target.GetSegmentVersion(), 3);
    EXPECT_EQ(target.GetSegmentNumber(), 7);
    EXPECT_EQ(target.GetBezugsSegmentNumber(), 2);
    EXPECT_EQ(target.GetAntwortCounter(), 1);
    EXPECT_TRUE(target.IsPrepared());
}

TEST_F(SegmentTest, ClonesCarryHeadCountersAndStartUnreferenced)
{
    TestQuery query(4, nullptr);
    query.SetSegmentNumber(5);
    query.fMaxEintraege.SetValue(10);
    query.SetBezugsIndex(3);
    CRefCountingPtr_AC<CHBCISegment> holder(query.CloneSegment());
    ASSERT_TRUE(holder);
    // The count is 1 with the holder as sole owner, so the clone arrived without a reference of
    // its own. Had it come with one, the holder could not free it.
    EXPECT_EQ(holder->GetRefCount(), 1);
    // The two unset dates keep their places before the maximum, hence three plus signs ahead of
    // 10.
    EXPECT_EQ(WireOf(*holder), "HKPRO:5:4+++10'");
    EXPECT_EQ(holder->GetBezugsIndex(), 3);
    // An element still pointing at the original as its parent would dangle once the original is
    // gone.
    EXPECT_EQ(holder->GetElementAt(1)->GetParent(), holder.Get());
}

// Counting starts with the head as data element 1. Nested groups are counted flat: in the account
// the number is 1, the sub-account 2, the country 3 and the bank code 4, although the last two sit
// in a group of their own. The segment itself and an element that does not belong to it give an
// empty text.
TEST_F(SegmentTest, PositionTextsAreDataElementCommaGroupElement)
{
    TestOrder order("HKPRO", 4, nullptr);
    EXPECT_EQ(order.GetElementPositionText(&order.fC).View(), "5");
    EXPECT_EQ(order.GetElementPositionText(&order.GetEigenkonto().fUnterkontomerkmal).View(), "2,2");
    EXPECT_EQ(order.GetElementPositionText(&order.GetEigenkonto().fKreditInstitut.fBankCode).View(), "2,4");
    EXPECT_EQ(order.GetElementPositionText(&order.GetHeader().fSegmentVersion).View(), "1,3");
    EXPECT_EQ(order.GetElementPositionText(&order).View(), "");
    CHBCIString foreign(nullptr, '+', 1, 0, 3);
    EXPECT_EQ(order.GetElementPositionText(&foreign).View(), "");
}

TEST_F(SegmentTest, ElementTextsByPosition)
{
    TestOrder order("HKPRO", 4, nullptr);
    order.SetKonto("1234", "01", 280, "10020030");
    order.fB.SetValue(CStr255_AC("bee").Pascal());
    // Group position 0 addresses the data element itself, as fB at data element 4 has no parts. A
    // position beyond the last element gives an empty text, not an error.
    EXPECT_EQ(order.GetElementText(4, 0).View(), "bee");
    EXPECT_EQ(order.GetElementText(2, 1).View(), "1234");
    EXPECT_EQ(order.GetElementText(2, 3).View(), "280");
    EXPECT_EQ(order.GetElementText(1, 1).View(), "HKPRO");
    EXPECT_EQ(order.GetElementText(9, 0).View(), "");
}

// Field names come from the "HBCISegment" entry of the segment's code and
// version ("HNSHK:4" has thirteen data elements); positions beyond the
// entry take its last part; without an entry the position itself stands.
TEST_F(SegmentTest, FieldNamesByPositionFromTheSegmentTable)
{
    struct Case {
        const char* code;
        int32_t version;
        int32_t de;
        int32_t gd;
        bool withName;
        const char* expected; // UTF-8
    };
    // With group position 0 the names of all parts are joined by colons, while 2,2 picks the
    // second one. The flag puts the segment's name and a hyphen in front. HKPRO shows the mixed
    // case: its name is known but its fields are not, so 2,1 becomes "Statusprotokoll
    // anfordern-2:1".
    const Case cases[] = {
        {"HNSHK", 4, 1, 1, false, "Segmentkennung"},
        {"HNSHK", 4, 2, 0, false, "Sicherheitsverfahren:Version des Sicherheitsverfahrens"},
        {"HNSHK", 4, 2, 2, false, "Version des Sicherheitsverfahrens"},
        {"HNSHK", 4, 7, 2, false, "CID"},
        {"HNSHK", 4, 13, 0, false, "Zertifikatstyp:Zertifikatsinhalt"},
        {"HNSHK", 4, 20, 0, false, "Zertifikatstyp:Zertifikatsinhalt"},
        {"HNSHK", 4, 13, 5, false, "Zertifikatsinhalt"},
        {"HNSHK", 4, 3, 0, true, "Signaturkopf-Sicherheitsfunktion"},
        {"HNSHK", 4, 0, 0, true, "Signaturkopf"},
        {"HNSHK", 4, 0, 0, false, ""},
        {"HKPRO", 4, 2, 1, false, "2:1"},
        {"HKPRO", 4, 2, 0, false, "2"},
        {"HKPRO", 4, 2, 1, true, "Statusprotokoll anfordern-2:1"},
        {"HKPRO", 4, 0, 0, true, "Statusprotokoll anfordern"},
        {"HIRMS", 2, 2, 4, false, "Rückmeldungsparameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.de) + "," + std::to_string(c.gd));
        // The order has just five data elements, yet positions 13 and 20 can be asked for, because
        // the name is looked up by code and version and not by the elements present.
        TestOrder order(c.code, c.version, nullptr);
        EXPECT_EQ(order.GetFieldNameForPosition(c.de, c.gd, c.withName).View(), Roman(c.expected).View());
    }
}

TEST_F(SegmentTest, FieldNamesOfMembersGoThroughTheirPosition)
{
    TestOrder order("HNSHK", 4, nullptr);
    // The sub-account stands at position 2,2 of the order, so under the code HNSHK it takes the
    // name listed there, whatever the member really holds.
    EXPECT_EQ(order.GetEigenkonto().fUnterkontomerkmal.GetFieldName(false).View(),
              Roman("Version des Sicherheitsverfahrens").View());
    EXPECT_EQ(order.fC.GetFieldName(true).View(), Roman("Signaturkopf-Bereich der Sicherheitsapplikation").View());
    // Asked for its own field name, the segment gives its name even without the flag, unlike
    // position 0,0 in the table above. A code without a name stands for itself.
    EXPECT_EQ(order.GetFieldName(false).View(), Roman("Signaturkopf").View());
    EXPECT_EQ(GetLocalizedSegmentName(CStr255_AC("HXYZ")).View(), "HXYZ");
}

TEST_F(SegmentTest, DescriptionNamesSegmentAndIndentsMembers)
{
    TestOrder order("HKPRO", 4, nullptr);
    order.fA.SetValue(CStr255_AC("x").Pascal());
    const std::string description = order.GetDescription("");
    // Searching backwards from position 0 can match at the start alone, so this checks the
    // beginning of the text. Lines end in a carriage return.
    EXPECT_EQ(description.rfind(std::string(Roman("Statusprotokoll anfordern").View()) + ":\r", 0), 0u);
    EXPECT_NE(description.find("   "), std::string::npos);
    EXPECT_NE(description.find("HKPRO-4\r"), std::string::npos);
}

// The order has no parent and so no message, and the link cannot be asked. Both states fall back
// to failed, the error text to a general one, and the searches for answers to null.
TEST_F(SegmentTest, WithoutMessageTheDefaultsApply)
{
    TestOrder order("HKPRO", 4, nullptr);
    EXPECT_EQ(order.GetExecutionStatus(), HBCIExecutionStatus::kFailed);
    EXPECT_EQ(order.GetInternExecutionStatus(), HBCIExecutionStatus::kFailed);
    EXPECT_EQ(order.GetErrorText().View(), GetHBCIText(9003, 22).View());
    EXPECT_EQ(order.GetErrorTextForCode(0).View(), GetHBCIText(9003, 22).View());
    EXPECT_EQ(order.GetErrorTextForCode(ACErr::kAssertion).View(), GetHBCIText(9003, 22).View());
    // A real error code gets a different sentence, in which the code's own text replaces ^0. Code
    // 0 and the assertion code keep the general text.
    CStr255_AC expected = GetHBCIText(9003, 21);
    ReplacePlaceholder(expected.Pascal(), GetHBCIErrorText(-32515).Pascal(), "^0");
    EXPECT_EQ(order.GetErrorTextForCode(-32515).View(), expected.View());
    EXPECT_EQ(order.FindAntwortSegment(), nullptr);
    EXPECT_EQ(order.FindAntwortSegmentByIndex(1), nullptr);

    TestAnswer answer(2, nullptr);
    // Without an order to count on, an answer stands at index 1 and stays there when the next
    // index is asked for.
    EXPECT_EQ(answer.GetBezugsIndex(), 1);
    answer.NextBezugsIndex();
    EXPECT_EQ(answer.GetAntwortIndex(), 1);
}

TEST_F(SegmentTest, AnswersCountOnTheirOrderThroughTheMessage)
{
    // Declared first so that it is destroyed last: the message and the segments below are gone
    // before the link they ask.
    FakeLink link;
    SetSegmentNachrichtLink(&link);
    FakeMessage message;
    TestQuery order(4, &message);
    order.SetSegmentNumber(3);
    link.orders.push_back(&order);

    TestAnswer first(2, &message);
    TestAnswer second(2, &message);
    TestAnswer stray(2, &message);
    first.SetBezugsSegmentNumber(3);
    second.SetBezugsSegmentNumber(3);
    stray.SetBezugsSegmentNumber(9);
    // The first two calls raise the counter of order 3 to 1 and then 2, and each answer keeps the
    // value it got as its index. The third refers to segment 9, finds no order and leaves the
    // counter alone.
    first.NextBezugsIndex();
    second.NextBezugsIndex();
    stray.NextBezugsIndex();
    EXPECT_EQ(first.GetAntwortIndex(), 1);
    EXPECT_EQ(second.GetAntwortIndex(), 2);
    EXPECT_EQ(order.GetAntwortCounter(), 2);

    // The index is stored on the order, not on the answer. Setting it through the second answer
    // therefore changes what the first one reads, while the stray answer keeps its 1.
    second.SetBezugsIndex(4);
    EXPECT_EQ(order.GetBezugsIndex(), 4);
    EXPECT_EQ(first.GetBezugsIndex(), 4);
    EXPECT_EQ(stray.GetBezugsIndex(), 1);
    EXPECT_EQ(stray.GetAuftragsSegment(), nullptr);
    EXPECT_EQ(order.GetInternExecutionStatus(), 2);
}

// The status text of an executed PIN/TAN order says that a TAN was used but
// never carries the TAN itself.
TEST_F(SegmentTest, ExecutionStatusReportMasksTheTAN)
{
    FakeLink link;
    SetSegmentNachrichtLink(&link);
    FakeMessage message;
    CHBCIJob job(300);
    CRefCountingPtr_AC<CHBCIUser> user(
        new CHBCIUser(280, CKreditinstitutsCode("10020030"), CStr255_AC("user"), CStr255_AC(), 32));
    job.SetUser(user.Get());
    TestOrder order("HKPRO", 4, &message);
    // The application's order references are 32-bit ids.
    order.SetRefCon(reinterpret_cast<void*>(intptr_t{4711}), true);

    struct Case {
        int32_t status;
        bool hasTAN;
        uint16_t procedure;
        std::string text;
    };
    // The masked text needs three things at once: status 1, a TAN in the first signature and
    // procedure 32. Without the TAN, or with procedure 1, the text is empty. Status 3 reports the
    // link's error text "E" even though a TAN was used.
    const Case cases[] = {
        {1, true, 32, CHBCIProtokollHandler::kMaskedTAN},
        {1, false, 32, ""},
        {1, true, 1, ""},
        {3, true, 32, "E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status * 100 + c.procedure);
        link.status = c.status;
        link.hasTAN = c.hasTAN;
        // The procedure is given to the user's constructor, so each row needs a new user, while
        // the job is reused.
        CRefCountingPtr_AC<CHBCIUser> access(
            new CHBCIUser(280, CKreditinstitutsCode("10020030"), CStr255_AC("user"), CStr255_AC(), c.procedure));
        job.SetUser(access.Get());
        // Drops the record of the row before; otherwise a missing report would pass unnoticed with
        // old values.
        fHost.status.reset();
        order.ReportExecutionStatus(&job, 0);
        ASSERT_TRUE(fHost.status);
        EXPECT_EQ(fHost.status->executionStatus, c.status);
        EXPECT_EQ(fHost.status->text, c.text);
        EXPECT_EQ(fHost.status->orderID, 4711);
        EXPECT_FALSE(fHost.status->sammler);
        EXPECT_EQ(fHost.status->access.countryCode, 280);
        EXPECT_EQ(fHost.status->access.userID.View(), "user");
    }
}

TEST_F(SegmentTest, NotExecutedReportWithoutBankAccessUsesZeros)
{
    TestOrder order("HKPRO", 4, nullptr);
    // An order the kernel made for itself is never reported.
    order.ReportNotExecuted(nullptr);
    // The order has no reference yet, and that alone keeps it from being reported. The same call
    // goes through once SetRefCon has been given 12.
    EXPECT_FALSE(fHost.status);
    order.SetRefCon(reinterpret_cast<void*>(intptr_t{12}), true);
    order.ReportNotExecuted(nullptr);
    ASSERT_TRUE(fHost.status);
    EXPECT_EQ(fHost.status->orderID, 12);
    EXPECT_EQ(fHost.status->executionStatus, 0);
    EXPECT_EQ(fHost.status->text, std::string(GetHBCIText(9002, 34).View()));
    // With no bank access passed, the country is the number 0, while bank code and user ID are the
    // text "0" and not empty.
    EXPECT_EQ(fHost.status->access.countryCode, 0);
    EXPECT_EQ(fHost.status->access.bankCode.View(), "0");
    EXPECT_EQ(fHost.status->access.userID.View(), "0");
}

TEST_F(SegmentTest, ContinuationQueryChecksItsMaximum)
{
    struct Case {
        std::optional<int32_t> maximum;
        bool valid;
    };
    // An unset maximum is valid, because the element is optional; a maximum that is set must be at
    // least 1. Error 9210 has to appear for 0 and for none of the other rows.
    for (const Case c : {Case{std::nullopt, true}, Case{0, false}, Case{1, true}, Case{9999, true}}) {
        // The error log is shared by all elements, so an entry from the row with 0 would otherwise
        // still be there for the next one.
        CHBCIElementErrorLog::Clear();
        TestQuery query(4, nullptr);
        if (c.maximum)
            query.fMaxEintraege.SetValue(*c.maximum);
        EXPECT_EQ(query.IsValid(true), c.valid);
        EXPECT_EQ(CHBCIElementErrorLog::Contains(9210), !c.valid);
    }
    TestQuery query(4, nullptr);
    query.SetAufsetzPunkt(CStr255_AC("abc?+"));
    EXPECT_EQ(WireOf(query), "HKPRO:0:4++++abc???+'");
}

TEST_F(SegmentTest, MergeDateRangeTakesTheWiderRange)
{
    const auto date = [](int day) { return DMYLong(int16_t{2024}, uint8_t{3}, static_cast<uint8_t>(day)); };
    struct Case {
        int thisFrom, thisTo, otherFrom, otherTo; // 0: not set
        int from, to;
    };
    // Each end is merged by itself: the earlier start and the later end win. An end that is not
    // set gives way to the other query's and does not mean an open range, so start 5 and end 10
    // come out of {0, 10} and {5, 0}. An end missing on both sides stays missing.
    const Case cases[] = {
        {3, 10, 1, 12, 1, 12}, {0, 10, 5, 0, 5, 10}, {3, 10, 5, 8, 3, 10}, {3, 0, 0, 0, 3, 0}, {0, 0, 2, 4, 2, 4},
    };
    for (const Case& c : cases) {
        TestQuery self(4, nullptr);
        TestQuery other(4, nullptr);
        const auto set = [&](CHBCIDate& element, int day) {
            if (day != 0)
                element.SetDate(date(day));
        };
        set(self.fVonDatum, c.thisFrom);
        set(self.fBisDatum, c.thisTo);
        set(other.fVonDatum, c.otherFrom);
        set(other.fBisDatum, c.otherTo);
        // The result is written into self; other is just the source.
        self.MergeDateRange(other);
        EXPECT_EQ(self.fVonDatum.IsAvailable(), c.from != 0);
        EXPECT_EQ(self.fBisDatum.IsAvailable(), c.to != 0);
        if (c.from != 0) {
            EXPECT_EQ(self.fVonDatum.GetDate(), date(c.from));
        }
        if (c.to != 0) {
            EXPECT_EQ(self.fBisDatum.GetDate(), date(c.to));
        }
    }
}

TEST_F(SegmentTest, OwnAccountRecordsAndTheirComparison)
{
    TestOrder a("HKPRO", 4, nullptr);
    TestOrder b("HKPRO", 4, nullptr);
    a.SetKonto("12-34", "01", 280, "100 200 30");
    b.SetKonto("1234", "01", 280, "10020030");
    // The record holds the number and bank code without their separators: "12-34" becomes "1234"
    // and "100 200 30" becomes "10020030". The comparison below likewise treats both spellings as
    // one account, but a different sub-account makes it another.
    const TKontoverbindungRec record = a.GetEigenkontoData();
    EXPECT_EQ(record.kontonummer.View(), "1234");
    EXPECT_EQ(record.laenderkennzeichen, 280);
    EXPECT_EQ(record.bankleitzahl.View(), "10020030");
    EXPECT_EQ(record.unterkontomerkmal.View(), "01");
    EXPECT_TRUE(record.iban.IsEmpty());
    EXPECT_TRUE(a.IsSameEigenkonto(b));
    b.SetKonto("1234", "02", 280, "10020030");
    EXPECT_FALSE(a.IsSameEigenkonto(b));

    TestOrder empty("HKPRO", 4, nullptr);
    // An account that was never filled can still be turned into a record, with country 0.
    EXPECT_EQ(empty.GetEigenkontoData().laenderkennzeichen, 0);

    std::unique_ptr<CHBCISegment> copy(a.Clone());
    auto* copied = dynamic_cast<TestOrder*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // The account group must hang below the copy. With the original as its parent, positions and
    // field names would be looked up in the wrong segment.
    EXPECT_EQ(copied->GetEigenkonto().GetParent(), copied);
    EXPECT_TRUE(copied->IsSameEigenkonto(a));
}

} // namespace

}  // namespace CHBCISegment_test
