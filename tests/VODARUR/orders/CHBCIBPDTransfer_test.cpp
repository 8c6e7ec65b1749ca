// The parameter building blocks of payment orders: text keys by index, the
// limits of the text-key list, the item limit of collective orders and
// what a copy keeps.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "CHBCIBPDTransfer.h"

namespace CHBCIBPDTransfer_test {

namespace {

using namespace HBCIElementArgs;

// The blocks are abstract (each parameter segment clones itself).
template <class Base>
class Concrete : public Base {
public:
    using Base::Base;
    // Copies through the implicit copy constructor, which runs Base's, so a clone here shows what
    // the block's own copying keeps. The caller owns the result.
    CHBCISegment* Clone() const override { return new Concrete(*this); }
};
using Einzel = Concrete<CHBCIBPDEinzelTransfer>;
using Sammel = Concrete<CHBCIBPDSammelTransfer>;

// Keys run upwards from first and wrap at 100 to stay within two digits: 100 keys from 1 end with
// 98, 99 and 0.
void AddKeys(CHBCIBPDTransfer& parameters, int count, int first = 1)
{
    for (int i = 0; i < count; ++i)
        parameters.fTextschluessel.AddMember(
            new CHBCINumber(nullptr, kGE, kMandatory, 2, 2, (first + i) % 100));
}

std::unique_ptr<Einzel> MakeEinzel(int32_t maxKeys)
{
    auto parameters = std::make_unique<Einzel>(nullptr, HBCISyntax::kSegmentEnd, kMandatory, "HIUEBS", 5, true, maxKeys);
    // The single values are filled so that the number of text keys alone decides validity; no key
    // has been added yet.
    parameters->fMaxAuftraege.SetValue(1);
    parameters->fMinSignaturen.SetValue(1);
    parameters->fSicherheitsklasse.SetValue(1);
    parameters->fMaxVerwendungszweckzeilen.SetValue(14);
    return parameters;
}

TEST(BPDTransfer, TextKeysByIndex)
{
    std::unique_ptr<Einzel> made = MakeEinzel(99);
    Einzel& parameters = *made;
    AddKeys(parameters, 3, 51);
    EXPECT_EQ(parameters.GetTextschluesselCount(), 3);
    EXPECT_EQ(parameters.GetTextschluessel(1), 51);
    EXPECT_EQ(parameters.GetTextschluessel(3), 53);
    // Indexes count from 1, so 0 and count + 1 both lie outside and give INT32_MIN instead of a
    // key.
    EXPECT_EQ(parameters.GetTextschluessel(0), INT32_MIN);
    EXPECT_EQ(parameters.GetTextschluessel(4), INT32_MIN);
    EXPECT_TRUE(parameters.IsTextschluesselListed(52));
    // 5 is a digit of all three keys (51, 52, 53) but no key itself, so whole numbers must be
    // compared.
    EXPECT_FALSE(parameters.IsTextschluesselListed(5));
    EXPECT_EQ(parameters.GetMaxVerwendungszweckzeilen(), 14);
    EXPECT_EQ(parameters.GetMaxCharsPerVerwendungszweckzeile(), 27);
}

TEST(BPDTransfer, TextKeyListNeedsOneAndKeepsItsMaximum)
{
    struct Row {
        int32_t maxKeys;
        int keys;
        bool valid;
    };
    // The 100th key has the value 0. Row 99/100 must fail for the count and not for that value,
    // which 32767/100 proves by passing with the same keys.
    for (const Row& row : {Row{99, 0, false}, Row{99, 1, true}, Row{99, 99, true}, Row{99, 100, false},
                           Row{32767, 100, true}}) {
        std::unique_ptr<Einzel> parameters = MakeEinzel(row.maxKeys);
        AddKeys(*parameters, row.keys);
        EXPECT_EQ(parameters->IsValid(true), row.valid) << row.maxKeys << " / " << row.keys;
    }
}

TEST(BPDTransfer, CopyKeepsMembersAndLimits)
{
    std::unique_ptr<Einzel> parameters = MakeEinzel(32767);
    AddKeys(*parameters, 2, 4);
    std::unique_ptr<CHBCISegment> cloned(parameters->Clone());
    auto* copy = dynamic_cast<Einzel*>(cloned.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMaxTextschluessel(), 32767);
    EXPECT_EQ(copy->GetTextschluessel(2), 5);
    EXPECT_EQ(copy->GetMaxVerwendungszweckzeilen(), 14);
    EXPECT_EQ(copy->GetParameter().GetElementCount(), 2);
    // The copied list must hang in the copy's own group: a parent pointer taken over from the
    // source would dangle once the source is gone.
    EXPECT_EQ(copy->fTextschluessel.GetParent(), &copy->GetParameter());
}

TEST(BPDTransfer, ItemLimitOfCollectiveOrders)
{
    struct Row {
        int32_t announced;
        int32_t limit;
    };
    // An announced 0 counts like no announcement and gives 995; 5000 comes back whole, so 995 is a
    // default and not a cap.
    for (const Row& row : {Row{CHBCINumber::kNotAvailable, 995}, Row{0, 995}, Row{250, 250}, Row{5000, 5000}}) {
        Sammel parameters(nullptr, HBCISyntax::kSegmentEnd, kMandatory, "HISUBS", 6, true, 99, 3);
        if (row.announced != CHBCINumber::kNotAvailable)
            parameters.SetMaxAnzahlCSaetze(row.announced);
        EXPECT_EQ(parameters.GetMaxAnzahlEinzelPosten(), row.limit) << row.announced;
    }
    // Parameter segments without items leave the job's default.
    EXPECT_EQ(MakeEinzel(99)->GetMaxAnzahlEinzelPosten(), 0);
}

TEST(BPDTransfer, LeadTimesAreTwoNumbers)
{
    CHBCIMVEElement group(nullptr, kDEG, kOptional, 2);
    CHBCIMinMaxVorlaufzeit lead(&group, kGE, kMandatory, 0, 4);
    lead.fMinVorlaufzeit.SetValue(1);
    lead.fMaxVorlaufzeit.SetValue(360);
    CHBCIMinMaxVorlaufzeit copy(lead, &group);
    EXPECT_EQ(copy.GetMinVorlaufzeit(), 1);
    EXPECT_EQ(copy.GetMaxVorlaufzeit(), 360);
    // The parent of the copied number is the outer group, not the lead-time block that holds it.
    EXPECT_EQ(copy.fMaxVorlaufzeit.GetParent(), &group);
}

} // namespace

}  // namespace CHBCIBPDTransfer_test
