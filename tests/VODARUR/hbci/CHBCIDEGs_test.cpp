/*
 * Checks the data element groups by reading them from wire text, comparing or changing them, and
 * writing them back. Most tests walk a table of cases and use ReadWire and WireOf as the way in
 * and out, so a group's state is mainly judged by its wire form. Where a position matters, the
 * group is first added to a FakeSegment, because positions and error reports are given relative to
 * a segment. The tests also fix which parts of a group a copy or an assignment takes along.
 */
#include "CHBCIDEGs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HBCIGroupTestTools.h"

namespace CHBCIDEGs_test {

using namespace hbcitest;

namespace {

using DEGTest = GroupTest;

// Each group read from its wire form and written back.
TEST_F(DEGTest, GroupsRoundTripTheirWireForms)
{
    using Factory = std::function<std::unique_ptr<CHBCIMVEElement>()>;
    // One group type with its wire text. The field written is set only where output differs from
    // input: trailing empty members are dropped, so "280:+" becomes "280+", and a whole amount
    // gains its decimal comma, so "100:EUR+" becomes "100,:EUR+". Empty members in the middle
    // stay, since they keep the later ones in place.
    struct Case {
        const char* name;
        Factory make;
        const char* wire;
        const char* written; // null: as read
    } cases[] = {
        {"bank", [] { return std::make_unique<CHBCIKreditInstitutElement>(nullptr, '(', 0); }, "280:10020030+", nullptr},
        {"bank without code", [] { return std::make_unique<CHBCIKreditInstitutElement>(nullptr, '(', 0); }, "280:+", "280+"},
        {"account", [] { return std::make_unique<CHBCIKontoVerbindungElement>(nullptr, '(', 0, false); },
         "1234567:280:10020030+", nullptr},
        {"account with sub-account", [] { return std::make_unique<CHBCIKontoVerbindungElement>(nullptr, '(', 0, true); },
         "1234567:01:280:10020030+", nullptr},
        {"SEPA account", [] { return std::make_unique<CHBCISepaKontoVerbindung>(nullptr, '(', 0); },
         "J:DE89370400440532013000:COBADEFFXXX:532013000::280:37040044+", nullptr},
        {"SEPA account without BIC", [] { return std::make_unique<CHBCISepaKontoVerbindung>(nullptr, '(', 0); },
         "J:DE89370400440532013000::532013000::280:+", "J:DE89370400440532013000::532013000::280+"},
        {"amount", [] { return std::make_unique<CHBCIBetragElement>(nullptr, '(', 0); }, "1234,5:EUR+", nullptr},
        {"whole amount", [] { return std::make_unique<CHBCIBetragElement>(nullptr, '(', 0); }, "100:EUR+", "100,:EUR+"},
        {"amount with sign", [] { return std::make_unique<CHBCIBetragMitVZElement>(nullptr, '(', 0); },
         "0,07:EUR:D+", nullptr},
        {"balance", [] { return std::make_unique<CHBCISaldoElement>(nullptr, '(', 0); }, "C:1234,5:EUR:20240131+", nullptr},
        {"balance with time", [] { return std::make_unique<CHBCISaldoElement>(nullptr, '(', 0); },
         "D:12,:EUR:20240229:235959+", nullptr},
        {"short address", [] { return std::make_unique<CHBCIAdresseElement>(nullptr, '(', 0, false); },
         "Erika Muster::Hauptstr. 1:12345 Berlin:030 123+", nullptr},
        {"extended address", [] { return std::make_unique<CHBCIAdresseElement>(nullptr, '(', 0, true); },
         "Erika Muster::Hauptstr. 1:12345:Berlin:DE:::erika?@example.org+", nullptr},
        {"time stamp", [] { return std::make_unique<CHBCITimeStamp>(nullptr, '(', 0, 0, 1); }, "20240101:120000+", nullptr},
        {"time stamp without time", [] { return std::make_unique<CHBCITimeStamp>(nullptr, '(', 0, 0, 1); }, "20240101+", nullptr},
        {"security profile", [] { return std::make_unique<CHBCISicherheitsprofil>(nullptr, '(', 0); }, "PIN:1+", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared between rows, so it is emptied first; otherwise an entry from an
        // earlier group would fail this one.
        CHBCIElementErrorLog::Clear();
        std::unique_ptr<CHBCIMVEElement> group = c.make();
        // The appended text shows that reading stops right behind the group's closing plus sign:
        // exactly NEXT must be left over.
        EXPECT_EQ(ReadWire(*group, std::string(c.wire) + "NEXT"), "NEXT");
        EXPECT_TRUE(group->IsValid(true));
        EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
        EXPECT_EQ(WireOf(*group), c.written ? c.written : c.wire);
    }
}

TEST_F(DEGTest, AmountsAreWrittenInTheCNumericFormRoundedToCents)
{
    // The user's locale must not put a different decimal mark on the wire.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A null result means the locale is not installed and the current one stays in force, so the
    // test still runs but proves less. The earlier name was copied into a string because this call
    // may overwrite the buffer setlocale returned.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // Values are rounded to two decimals, trailing zeros are dropped and the comma stays even
    // without decimals: 19.999 becomes "20," and 1234.5 becomes "1234,5". The value 12.345000001
    // lies just above the half cent, so its rounding up to 12,35 does not hinge on how a tie is
    // stored in binary.
    struct Case {
        double value;
        const char* wire;
    } cases[] = {{1234.5, "1234,5:EUR+"}, {1234.0, "1234,:EUR+"}, {0.07, "0,07:EUR+"},
                 {12.345000001, "12,35:EUR+"}, {0.0, "0,:EUR+"}, {19.999, "20,:EUR+"}};
    for (const Case& c : cases) {
        CHBCIBetragElement amount(nullptr, '(', 0);
        amount.fWert.SetValue(c.value);
        amount.fWaehrung.SetValue(CStr255_AC("EUR"));
        EXPECT_EQ(WireOf(amount), c.wire) << c.value;
    }
    CHBCIBetragElement read(nullptr, '(', 0);
    ReadWire(read, "1234,56:EUR+");
    EXPECT_DOUBLE_EQ(read.fWert.GetValue(), 1234.56);
    // The locale belongs to the whole process, so it is put back before other tests run.
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (!german)
        RecordProperty("note", "locale de_DE.UTF-8 not installed; checked in the C locale only");
}

// Leading zeros and hyphens in the account number and spaces in the bank code do not count, so
// "0001234567" equals "1234567". A difference in sub-account, country code, bank code or account
// number does count, and a sub-account on one side only is already a difference.
TEST_F(DEGTest, AccountConnectionsCompareByNormalisedValues)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"0001234567::280:123 456 78+", "1234567::280:12345678+", true},
        {"1234-567::280:12345678+", "1234567::280:12345678+", true},
        {"1234567:01:280:12345678+", "1234567::280:12345678+", false},
        {"1234567::280:12345678+", "1234567::276:12345678+", false},
        {"1234567::280:12345678+", "1234567::280:12345679+", false},
        {"1234568::280:12345678+", "1234567::280:12345678+", false},
    };
    for (const Case& c : cases) {
        CHBCIKontoVerbindungElement a(nullptr, '(', 0, true);
        CHBCIKontoVerbindungElement b(nullptr, '(', 0, true);
        ReadWire(a, c.a);
        ReadWire(b, c.b);
        // Starting from the opposite of the expected value proves that IsSameKonto sets the output
        // parameter as well as returning the answer.
        bool result = !c.same;
        EXPECT_EQ(a.IsSameKonto(b, result), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(result, c.same);
    }
    // Without the sub-account member both features are empty and equal.
    CHBCIKontoVerbindungElement plain(nullptr, '(', 0, false);
    CHBCIKontoVerbindungElement withSub(nullptr, '(', 0, true);
    ReadWire(plain, "42:280:10020030+");
    ReadWire(withSub, "42::280:100 200 30+");
    bool result = false;
    EXPECT_TRUE(plain.IsSameKonto(withSub, result));
}

// The copy must take over values and the hidden flag but leave the target's own structure alone.
// Its nested elements still have to point to the target's groups, not to those of the source.
TEST_F(DEGTest, SepaAccountConnectionDataAreCopiedMemberByMember)
{
    CHBCISepaKontoVerbindung source(nullptr, '(', 0);
    ReadWire(source, "J:DE89370400440532013000:COBADEFFXXX:532013000:7:280:37040044+");
    source.SetHidden(true);
    FakeSegment segment;
    CHBCISepaKontoVerbindung target(&segment, '(', 0);
    segment.AddElement(&target);
    CopySepaKontoVerbindungData(target, source);
    EXPECT_TRUE(target.IsHidden());
    // The flag was copied from the source; it is cleared so that the wire form is compared for a
    // visible group.
    target.SetHidden(false);
    EXPECT_EQ(WireOf(target), "J:DE89370400440532013000:COBADEFFXXX:532013000:7:280:37040044+");
    EXPECT_EQ(target.fKontoVerbindung.fKreditInstitut.fBankCode.GetParent(), &target.fKontoVerbindung.fKreditInstitut);
    // Position lookup works through the nested groups. The first element added counts as 2, and
    // the bank code is its seventh member, after the J, IBAN, BIC, account number, sub-account and
    // country code.
    EXPECT_EQ(PositionOf(segment, &target.fKontoVerbindung.fKreditInstitut.fBankCode), "2,7");
}

TEST_F(DEGTest, AmountsCompareAndCarryTheirSign)
{
    CHBCIBetragElement a(nullptr, '(', 0);
    CHBCIBetragElement b(nullptr, '(', 0);
    ReadWire(a, "10,5:EUR+");
    ReadWire(b, "10,50:EUR+");
    // The comparison uses the numeric value, so 10,5 and 10,50 are the same amount; the currency
    // alone is enough to make two amounts differ.
    EXPECT_FALSE(a.IsDifferent(b));
    ReadWire(b, "10,5:USD+");
    EXPECT_TRUE(a.IsDifferent(b));
    b = a;
    EXPECT_FALSE(a.IsDifferent(b));
    // NaN is unequal to itself, so two amounts that both hold it are reported as different.
    b.fWert.SetValue(std::numeric_limits<double>::quiet_NaN());
    a.fWert.SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(a.IsDifferent(b));

    // Only C leaves the value positive here. D and also the unknown mark X turn 12,5 into -12.5.
    struct Case {
        const char* wire;
        double signedValue;
    } withSign[] = {{"12,5:EUR:D+", -12.5}, {"12,5:EUR:C+", 12.5}, {"12,5:EUR:X+", -12.5}};
    for (const Case& c : withSign) {
        CHBCIBetragMitVZElement amount(nullptr, '(', 0);
        ReadWire(amount, c.wire);
        EXPECT_DOUBLE_EQ(amount.GetSignedValue(), c.signedValue) << c.wire;
    }
    // Nothing was read into this amount, so the marker for a missing value must come back
    // unchanged, without a sign applied to it.
    CHBCIBetragMitVZElement unavailable(nullptr, '(', 1);
    EXPECT_EQ(unavailable.GetSignedValue(), CHBCIFloatingNumber::kNotAvailable);

    // A balance carries its mark in front of the amount instead of behind the currency, yet the
    // sign rule is the same.
    struct Case balances[] = {{"D:99,:EUR:20240101+", -99.0}, {"C:99,:EUR:20240101+", 99.0}};
    for (const Case& c : balances) {
        CHBCISaldoElement saldo(nullptr, '(', 0);
        ReadWire(saldo, c.wire);
        EXPECT_DOUBLE_EQ(saldo.GetSignedValue(), c.signedValue) << c.wire;
    }
}

// The short form keeps postal code and city together in fOrt, and the getters split that text
// again. The extended form has a member for each, which is why it counts nine elements instead of
// five.
TEST_F(DEGTest, AddressKeepsPostalCodeAndCityInBothForms)
{
    CHBCIAdresseElement shortForm(nullptr, '(', 0, false);
    shortForm.SetPLZUndOrt(CStr255_AC("12345"), CStr255_AC("Berlin"));
    EXPECT_EQ(std::string(shortForm.fOrt.GetValue().View()), "12345 Berlin");
    EXPECT_EQ(std::string(shortForm.GetPLZ().View()), "12345");
    EXPECT_EQ(std::string(shortForm.GetOrt().View()), "Berlin");
    // Two empty parts must leave the member unset, not holding a lone separating space.
    shortForm.SetPLZUndOrt(CStr255_AC(""), CStr255_AC(""));
    EXPECT_FALSE(shortForm.fOrt.IsAvailable());
    // Text without a leading postal code counts as city in full, and the postal code is then
    // empty.
    shortForm.fOrt.SetValue(CStr255_AC("Berlin"));
    EXPECT_EQ(std::string(shortForm.GetPLZ().View()), "");
    EXPECT_EQ(std::string(shortForm.GetOrt().View()), "Berlin");
    EXPECT_EQ(shortForm.GetElementCount(), 5);

    CHBCIAdresseElement extended(nullptr, '(', 0, true);
    // A city with a space in it must come back whole, since nothing has to be split in this form.
    extended.SetPLZUndOrt(CStr255_AC("12345"), CStr255_AC("Bad Homburg"));
    EXPECT_EQ(std::string(extended.GetPLZ().View()), "12345");
    EXPECT_EQ(std::string(extended.GetOrt().View()), "Bad Homburg");
    EXPECT_EQ(extended.GetElementCount(), 9);

    // Mandatory members of the extended form only are checked there only.
    FakeSegment segment;
    CHBCIAdresseElement address(&segment, '(', 0, true);
    segment.AddElement(&address);
    // The fourth member, the postal code, is empty while the city in the fifth is present. Exactly
    // one report is expected, and its position "2,4" names that member.
    ReadWire(address, "Name::Street::City+");
    EXPECT_FALSE(address.IsValid(true));
    EXPECT_EQ(Reports(segment), (std::vector<Report>{{9160, "", "2,4"}}));
}

// IsEqual compares only parts that both sides have, so a date alone equals the same date with a
// time, and a lone date even equals a lone time. The second result tells these apart: it is true
// only when the values match and the same parts are present. A caller that needs full identity has
// to look at both.
TEST_F(DEGTest, TimeStampsCompareThePartsPresentOnBothSides)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
        bool sameParts;
    } cases[] = {
        {"20240101:120000+", "20240101:120000+", true, true},
        {"20240101:120000+", "20240101+", true, false},
        {"20240101+", "20240101+", true, true},
        {"20240101:120000+", "20240101:120001+", false, false},
        {"20240101:120000+", "20240102:120000+", false, false},
        {"20240101+", ":120000+", true, false},
        {"+", "+", true, true},
    };
    for (const Case& c : cases) {
        CHBCITimeStamp a(nullptr, '(', 1, 1, 1);
        CHBCITimeStamp b(nullptr, '(', 1, 1, 1);
        ReadWire(a, c.a);
        ReadWire(b, c.b);
        bool sameParts = !c.sameParts;
        EXPECT_EQ(a.IsEqual(b, sameParts), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(sameParts, c.sameParts) << c.a << " vs " << c.b;
    }

    // Assignment takes date and time, not the group's flags.
    CHBCITimeStamp source(nullptr, '(', 0, 0, 0);
    ReadWire(source, "20240101:120000+");
    // The source is hidden on purpose: the target must stay visible after the assignment, unlike
    // with CopySepaKontoVerbindungData, which takes the flag along.
    source.SetHidden(true);
    CHBCITimeStamp target(nullptr, '(', 0, 0, 0);
    target = source;
    EXPECT_FALSE(target.IsHidden());
    EXPECT_EQ(WireOf(target), "20240101:120000+");
}

TEST_F(DEGTest, BankCodeElementAndBankGroupExposeTheNormalisedCode)
{
    CHBCIKreditInstitutElement bank(nullptr, '(', 0, 280, CStr255_AC("123 456 78"));
    // Normalising affects only the code handed out. The element keeps the spaces as entered and
    // writes them to the wire.
    EXPECT_EQ(bank.GetKreditinstitutsCode(), CKreditinstitutsCode("12345678"));
    EXPECT_EQ(WireOf(bank), "280:123 456 78+");
    CHBCIKreditInstitutElement copy(bank);
    // Changing the copy must not reach back into the original, so the two may not share their
    // member values. The assignment below then carries the new code over.
    copy.fBankCode.SetValue(CStr255_AC("1"));
    EXPECT_EQ(std::string(bank.fBankCode.GetValue().View()), "123 456 78");
    bank = copy;
    EXPECT_EQ(WireOf(bank), "280:1+");
}

} // namespace

}  // namespace CHBCIDEGs_test
