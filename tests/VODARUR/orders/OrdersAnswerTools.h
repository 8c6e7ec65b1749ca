// Bank answers for orders without a dialog: the orders of a job are put
// into a stand-in message, and the message link hands out the answers a
// test gave each order (read from wire text, as the bank sends them). Also
// a driver for deletions that need a stock query first, doing what the
// deletion command does with the three operations.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"
#include "CHBCIJob.h"
#include "CHBCISegment.h"
#include "HBCISecByteBlockStream.h"
#include "MRefCountable_AC.h"
#include "OrdersTestTools.h"
#include "UHBCISegmentRegistration.h"

namespace orderstest {

inline constexpr int32_t kNoSuchAnswer = -32511;
// The ordering account at kBank and the payee of the held-order tests.
inline constexpr const char* kOwn = "1234567";
inline constexpr const char* kPayee = "7654321";
inline constexpr const char* kPayeeBank = "30020010";

// A packed DMYLong as the entries take it.
inline int32_t Date(int year, int month, int day)
{
    return (year << 16) | (month << 8) | day;
}

// A segment read from its wire text through the registry; fails the test
// when nothing registered reads it.
inline CRefCountingPtr_AC<CHBCISegment> ReadAnswer(const std::string& wire)
{
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    int32_t start = 0;
    int32_t end = 0;
    CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
    EXPECT_NE(segment.Get(), nullptr) << wire;
    return segment;
}

// The first segment `code` in segment version `version` of a recorded bank
// message in ../shared/data/fints/, as its bytes; empty when the file or
// the segment is absent.
inline std::string RecordedSegmentText(const std::string& file, const std::string& code, int32_t version)
{
    std::ifstream in(std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints" / file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    std::smatch match;
    const std::regex head(code + ":[0-9]+:" + std::to_string(version) + "(:[0-9]+)?\\+");
    if (!std::regex_search(message, match, head))
        return "";
    const std::size_t start = static_cast<std::size_t>(match.position(0));
    const std::size_t end = message.find('\'', start);
    return end == std::string::npos ? "" : message.substr(start, end - start + 1);
}

// The message every order of a test sits in; its parent is the job, so the
// orders still find their job.
class StandInMessage : public CHBCIMVEElement {
public:
    explicit StandInMessage(CHBCIElement* job) : CHBCIMVEElement(job, HBCISyntax::kTypeNone, 0, 4) {}
    CHBCINachricht* GetNachricht() override { return AsMessage(); }
    const CHBCINachricht* GetNachricht() const override { return AsMessage(); }

private:
    // Only the link below sees it, and only as a key.
    CHBCINachricht* AsMessage() const { return reinterpret_cast<CHBCINachricht*>(const_cast<StandInMessage*>(this)); }
};

class AnswerLink : public CHBCISegmentNachrichtLink {
public:
    CStr255_AC GetErrorText(const CHBCINachricht&, const CHBCISegment&) const override { return CStr255_AC(); }
    int32_t GetInternExecutionStatus(const CHBCINachricht&, const CHBCISegment&) const override { return 1; }
    int32_t GetExecutionStatus(const CHBCINachricht&, const CHBCISegment&) const override { return 1; }
    bool FirstSignatureHasTAN(const CHBCINachricht&) const override { return false; }
    CHBCISegment* FindAntwortSegment(const CHBCINachricht& message, const CHBCIAuftragsSegment& order) const override
    {
        return FindAntwortSegmentByIndex(message, order, 1);
    }
    CHBCISegment* FindAntwortSegmentByIndex(const CHBCINachricht&, const CHBCIAuftragsSegment& order,
                                            int32_t index) const override
    {
        const auto found = answers.find(&order);
        if (found == answers.end() || index < 1 || index > static_cast<int32_t>(found->second.size()))
            return nullptr;
        return found->second[static_cast<std::size_t>(index - 1)].Get();
    }
    CHBCISegment* FindAntwortSegmentByCode(const CHBCINachricht&, const CStr255_AC&, int32_t) const override
    {
        return nullptr;
    }
    CHBCISegment* FindAuftragsSegment(const CHBCINachricht&, const CHBCIAntwortSegment&) const override
    {
        return nullptr;
    }
    bool IsToBeSigned(const CHBCINachricht&) const override { return false; }
    bool IsToBeEncrypted(const CHBCINachricht&) const override { return false; }

    std::map<const CHBCIAuftragsSegment*, std::vector<CRefCountingPtr_AC<CHBCISegment>>> answers;
};

// OrdersTest whose orders can be given bank answers.
class OrdersWithAnswersTest : public OrdersTest {
protected:
    void SetUp() override
    {
        OrdersTest::SetUp();
        fPreviousLink = SetSegmentNachrichtLink(&fLink);
    }
    void TearDown() override
    {
        SetSegmentNachrichtLink(fPreviousLink);
        fLink.answers.clear();
        fMessage.reset();
        OrdersTest::TearDown();
    }

    // The order now sits in the job's message; `wires` are its answers in
    // order.
    void Answer(CHBCIAuftragsSegment& order, const std::vector<std::string>& wires)
    {
        if (!fMessage)
            fMessage = std::make_unique<StandInMessage>(&Job());
        order.SetParent(fMessage.get());
        auto& list = fLink.answers[&order];
        for (const std::string& wire : wires) {
            list.push_back(ReadAnswer(wire));
            order.IncrementAntwortCounter();
        }
    }

    // The job's order with the host reference.
    CHBCIAuftragsSegment& OrderOf(void* refCon)
    {
        CHBCIAuftragsSegment* order = Job().FindAuftragsSegment(refCon, true, 1);
        EXPECT_NE(order, nullptr);
        return *order;
    }

    AnswerLink fLink;
    CHBCISegmentNachrichtLink* fPreviousLink = nullptr;
    std::unique_ptr<StandInMessage> fMessage;
};

// The deletions of a job that need a stock query, each with the query it
// shares: a query is reused for a later deletion when IsSameAbfrage holds
// (the later one's dates merged into it).
struct PlannedQueries {
    std::vector<CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment>> queries;
    std::vector<std::pair<CHBCIDeletionWithBestandAbfrageAuftrag*, std::size_t>> deletions;
};

inline PlannedQueries PlanQueries(CHBCIJob& job)
{
    PlannedQueries plan;
    for (int32_t i = 1; i <= job.GetAuftragsSegmentCount(); ++i) {
        auto* deletion = dynamic_cast<CHBCIDeletionWithBestandAbfrageAuftrag*>(job.GetAuftragsSegmentAt(i));
        if (deletion == nullptr || !deletion->NeedsBestandAbfrage())
            continue;
        CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment> query(deletion->CreateBestandAbfrage());
        std::size_t slot = plan.queries.size();
        for (std::size_t q = 0; q < plan.queries.size(); ++q) {
            if (plan.queries[q]->IsSameAbfrage(*query)) {
                plan.queries[q]->MergeDateRange(*query);
                slot = q;
                break;
            }
        }
        if (slot == plan.queries.size())
            plan.queries.push_back(query);
        plan.deletions.emplace_back(deletion, slot);
    }
    return plan;
}

} // namespace orderstest
