// The choice between CORE and COR1 forms of dated SEPA direct debits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIBPDTestSupport.h"

namespace CHBCISepaLastschriftWahl_test {

using namespace bpd_test;

namespace {

using Art = CHBCIBPDSepaTerminLastschriftQueries::Auftragsart;

// One parameter segment to place in the bank's entry before the lookup. When debit is false, a
// TestParameter is built from code and version alone, so art, core, cor1 and pain have no effect
// in that row.
struct Stored {
    const char* code;
    int32_t version;
    bool debit; // false: a parameter segment of another class
    Art art;
    bool core, cor1, pain;
};

// sendCode is compared in every row, also where chosenCode is null, because the lookup reports the
// code to send even if it finds no segment. chosenVersion counts only when chosenCode is set.
struct Case {
    const char* what;
    std::vector<Stored> stored;
    const char* order;
    const char* sendCode;
    const char* chosenCode; // null: no segment
    int32_t chosenVersion;
};

} // namespace

TEST(SepaLastschriftWahl, ChoiceTable)
{
    const Art E = Art::kEinzel;
    const Art M = Art::kSammel;
    // A CORE order starts at the highest stored version and steps down by one until a version
    // allows CORE. With versions 1 and 2, where 2 allows only COR1, it ends at 1; with versions 1
    // and 3 the missing 2 stops it, so version 1 is never reached. A COR1 order is sent under the
    // CORE code if that segment allows COR1, or CORE together with the pain format; otherwise it
    // keeps its own code and takes the highest segment stored for it.
    const Case cases[] = {
        {"HKDSE: walks down to the CORE version", {{"HIDSES", 1, true, E, true, false, false}, {"HIDSES", 2, true, E, false, true, false}},
         "HKDSE", "HKDSE", "HIDSES", 1},
        {"HKDSE: highest CORE version wins", {{"HIDSES", 1, true, E, true, false, false}, {"HIDSES", 2, true, E, true, false, false}},
         "HKDSE", "HKDSE", "HIDSES", 2},
        {"HKDSE: a gap ends the walk", {{"HIDSES", 1, true, E, true, false, false}, {"HIDSES", 3, true, E, false, false, false}},
         "HKDSE", "HKDSE", nullptr, 0},
        {"HKDSE: another class ends the walk", {{"HIDSES", 1, true, E, true, false, false}, {"HIDSES", 2, false, E, false, false, false}},
         "HKDSE", "HKDSE", nullptr, 0},
        {"HKDSE: a collective segment under the single code", {{"HIDSES", 1, true, M, true, false, false}},
         "HKDSE", "HKDSE", nullptr, 0},
        {"HKDSE: nothing stored", {}, "HKDSE", "HKDSE", nullptr, 0},
        {"HKDSC: COR1 allowed goes as HKDSE", {{"HIDSES", 2, true, E, false, true, false}, {"HIDSCS", 1, false, E, false, false, false}},
         "HKDSC", "HKDSE", "HIDSES", 2},
        {"HKDSC: pain.008.001.02 and CORE go as HKDSE", {{"HIDSES", 1, true, E, true, false, true}},
         "HKDSC", "HKDSE", "HIDSES", 1},
        {"HKDSC: CORE without the pain format stays COR1", {{"HIDSES", 1, true, E, true, false, false}, {"HIDSCS", 1, false, E, false, false, false}, {"HIDSCS", 2, false, E, false, false, false}},
         "HKDSC", "HKDSC", "HIDSCS", 2},
        {"HKDSC: neither, without HIDSCS", {{"HIDSES", 1, true, E, false, false, true}},
         "HKDSC", "HKDSC", nullptr, 0},
        {"HKDME: CORE", {{"HIDMES", 1, true, M, true, false, false}}, "HKDME", "HKDME", "HIDMES", 1},
        {"HKDMC: COR1 goes as HKDME", {{"HIDMES", 1, true, M, false, true, false}}, "HKDMC", "HKDME", "HIDMES", 1},
        {"HKDMC: a single-debit segment under HIDMES does not count", {{"HIDMES", 1, true, E, false, true, false}, {"HIDMCS", 1, false, M, false, false, false}},
         "HKDMC", "HKDMC", "HIDMCS", 1},
        {"other code: its highest segment", {{"HICCSS", 1, false, E, false, false, false}, {"HICCSS", 2, false, E, false, false, false}},
         "HKCCS", "HKCCS", "HICCSS", 2},
        {"unregistered code", {}, "HKXYZ", "HKXYZ", nullptr, 0},
    };
    const CKreditinstitutsCode bank("10020030");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each row keeps segments of earlier rows out of the lookup.
        CHBCIBPDListElementList store;
        // These calls link an order code to the code of its parameter segment. HKXYZ is left out
        // on purpose of the last row, which expects no segment and an unchanged code.
        store.RegisterGeschaeftsVorfallCode(S("HKDSE"), "HIDSES");
        store.RegisterGeschaeftsVorfallCode(S("HKDSC"), "HIDSCS");
        store.RegisterGeschaeftsVorfallCode(S("HKDME"), "HIDMES");
        store.RegisterGeschaeftsVorfallCode(S("HKDMC"), "HIDMCS");
        store.RegisterGeschaeftsVorfallCode(S("HKCCS"), "HICCSS");
        auto* entry = new CHBCIBPDListElement(280, bank, 300, 300);
        store.Add(entry);
        for (const Stored& s : c.stored) {
            // This pointer is gone after each pass, yet the chosen segment is still read further
            // down, so the entry has to keep the segment alive. The cast gives both branches of
            // the conditional a common base pointer type.
            CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall> segment(
                s.debit ? static_cast<CHBCIBPDGeschaeftsVorfall*>(new TestDebit(s.code, s.version, s.art, s.core, s.cor1, s.pain))
                        : new TestParameter(s.code, s.version));
            entry->AddGeschaeftsVorfall(segment.Get());
        }
        CStr255_AC sendCode;
        const CHBCIBPDGeschaeftsVorfall* chosen = store.FindGeschaeftsVorfallMapped(280, bank, 300, S(c.order), sendCode);
        EXPECT_EQ(sendCode.View(), c.sendCode);
        if (c.chosenCode == nullptr) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            // A null result ends the whole test here, including the rows still to come, because
            // the next lines dereference the pointer.
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->GetSegmentCode().View(), c.chosenCode);
            EXPECT_EQ(chosen->GetSegmentVersion(), c.chosenVersion);
        }
    }
}

}  // namespace CHBCISepaLastschriftWahl_test
