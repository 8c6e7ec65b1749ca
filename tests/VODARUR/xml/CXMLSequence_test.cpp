// Containers: strict and lenient sequences, choices, repetitions and skipped
// elements, as read, written and validated.
#include <gtest/gtest.h>

#include <string>

#include "CException_AC.h"
#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"
#include "XMLTestTools.h"

namespace CXMLSequence_test {

namespace {

using xmltest::StringStream;

// <S> with the value children A, B, C in schema order.
struct ABC {
    // Builds the three children in a loop over the addresses of the member pointers; comparing the
    // address with &a and &b picks the name. All are optional, so a test can leave any of them
    // out.
    explicit ABC(bool lenient)
    {
        seq.fLenient = lenient;
        for (CXMLTextElement** child : {&a, &b, &c}) {
            *child = new CXMLTextElement(child == &a ? "A" : child == &b ? "B" : "C");
            (*child)->SetOptional(true);
            seq.AddElement(*child);
        }
    }
    // Turns a reading into one string to compare: empty for success, the reason for a parser
    // failure, the error number for other failures. The position is reported in each of these
    // cases.
    std::string ReadFailure(const std::string& input, int32_t* position = nullptr)
    {
        StringStream stream(input);
        std::string failure;
        try {
            seq.Read(*stream);
        } catch (const CXMLReadException& e) {
            failure = e.GetReason();
        } catch (const CException_AC& e) {
            failure = std::to_string(e.GetError());
        }
        if (position != nullptr)
            *position = stream->GetPosition();
        return failure;
    }
    CXMLSequence seq{"S"};
    CXMLTextElement* a = nullptr;
    CXMLTextElement* b = nullptr;
    CXMLTextElement* c = nullptr;
};

// B is missing, and white space, a comment and an instruction stand between the others. None of
// this disturbs the strict order, and the end tag is consumed as well.
TEST(CXMLSequence, StrictReadsInSchemaOrderWithOptionalGaps)
{
    ABC abc(false);
    int32_t position = 0;
    const std::string input = "<S>\n <A>1</A><!-- c --><?pi x?>\n <C>3</C>\n</S>";
    EXPECT_EQ(abc.ReadFailure(input, &position), "");
    EXPECT_EQ(position, static_cast<int32_t>(input.size()));
    EXPECT_EQ(abc.a->GetValue(), "1");
    EXPECT_FALSE(abc.b->IsPresent());
    EXPECT_EQ(abc.c->GetValue(), "3");
}

TEST(CXMLSequence, StrictStopsAtTheFirstElementOutOfOrder)
{
    ABC abc(false);
    // A is passed over as absent and B is read. Then C is looked for where A stands, so the end
    // tag of S is expected next and is not found. B keeps its value although the reading failed.
    EXPECT_EQ(abc.ReadFailure("<S><B>2</B><A>1</A><C>3</C></S>"), "XMLParserErrorMissingClosingTag");
    EXPECT_FALSE(abc.a->IsPresent());
    EXPECT_EQ(abc.b->GetValue(), "2");
    EXPECT_FALSE(abc.c->IsPresent());
}

TEST(CXMLSequence, LenientFindsChildrenInAnyOrderAndSkipsUndeclaredOnes)
{
    ABC abc(true);
    int32_t position = 0;
    // X and Z are not declared and have to be skipped. The </S> inside CDATA and the </X> inside
    // the comment are mere text; taking either for an end tag would stop the skipping too early.
    const std::string input =
        "<S><C>3</C><X a=\"1\"><Y>deep<![CDATA[</S>]]></Y><!-- </X> --></X><B>2</B><A>1</A><Z/></S>";
    EXPECT_EQ(abc.ReadFailure(input, &position), "");
    EXPECT_EQ(position, static_cast<int32_t>(input.size()));
    EXPECT_EQ(abc.a->GetValue(), "1");
    EXPECT_EQ(abc.b->GetValue(), "2");
    EXPECT_EQ(abc.c->GetValue(), "3");
}

// A lenient sequence answers a child that fails to read by skipping it. Skipping parses tags and
// attributes too, so markup broken at that level still ends the reading with an error.
TEST(CXMLSequence, LenientSkipsAChildThatFailsToRead)
{
    ABC abc(true);
    EXPECT_EQ(abc.ReadFailure("<S><A>1</Q><B>2</B></S>"), "XMLParserErrorInvalidClosingTagName")
        << "the skipping itself fails on the same end tag";
    // A fresh tree, so that nothing left by the failed reading above plays a part.
    ABC other(true);
    EXPECT_EQ(other.ReadFailure("<S><A x>1</A><B>2</B></S>"), "XMLParserErrorAttributeNoEqualSign");
}

// The exception has to carry its own copy of the name, because the element that failed no longer
// exists when it is caught.
TEST(CXMLSequence, FailureOfASkippedElementNamesItAfterItIsGone)
{
    ABC abc(true);
    StringStream stream("<S><X>1</Y></S>");
    try {
        // Should Read return normally, FAIL reports it and leaves the test; without that line a
        // missing exception would pass unnoticed.
        abc.seq.Read(*stream);
        FAIL() << "no failure";
    } catch (const CXMLReadException& e) {
        // The skipping element lived on the reader's stack.
        EXPECT_EQ(e.GetElementName(), "X");
        EXPECT_EQ(e.GetErrorText(), ComposeXMLText("XMLParserErrorText",
                                                   {"X", GetXMLLocalizedText("XMLParserErrorInvalidClosingTagName")}));
    }
}

TEST(CXMLSequence, PresentButEmptyWritesItsTagsOnTwoLines)
{
    ABC abc(false);
    // No child has a value, so presence has to be set by hand. Neither form shortens the element
    // to a single empty tag.
    abc.seq.MarkPresent();
    xmltest::OutputStream pretty;
    abc.seq.WriteTopLevel(true, *pretty);
    EXPECT_EQ(pretty.Bytes(), "<S>\n</S>\n");
    xmltest::OutputStream compact;
    abc.seq.WriteTopLevel(false, *compact);
    EXPECT_EQ(compact.Bytes(), "<S></S>");
}

// A choice of IBAN and Othr inside a sequence.
struct AccountChoice {
    // The choice is a nameless child of Id: it contributes its alternative but no tag of its own.
    AccountChoice()
    {
        choice->AddAlternative(iban);
        choice->AddAlternative(othr);
        seq.AddElement(choice);
    }
    CXMLSequence seq{"Id"};
    CXMLChoice* choice = new CXMLChoice();
    CXMLTextElement* iban = new CXMLTextElement("IBAN");
    CXMLTextElement* othr = new CXMLTextElement("Othr");
};

// Goes through none, one and two alternatives with a value. In the messages the choice is named by
// its alternatives joined with a hyphen, as it has no name itself.
TEST(CXMLChoice, ExactlyOneAlternative)
{
    AccountChoice none;
    std::string errors;
    EXPECT_FALSE(none.choice->Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationBadChoiceNone", {"IBAN-Othr"}));
    // Being optional lifts the demand for one alternative. The errors are cleared before each
    // further check, so that each sees its own text alone.
    none.choice->SetOptional(true);
    errors.clear();
    EXPECT_TRUE(none.choice->Validate(errors));

    AccountChoice one;
    one.othr->SetValueCString("x");
    errors.clear();
    EXPECT_TRUE(one.choice->Validate(errors)) << errors;

    AccountChoice two;
    two.iban->SetValueCString("DE02120300000000202051");
    two.othr->SetValueCString("x");
    errors.clear();
    EXPECT_FALSE(two.choice->Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationBadChoiceMore", {"IBAN-Othr"}));

    // A choice without alternatives has no names to join and uses its parent's, so it has to be
    // added to the parent before it is asked.
    CXMLSequence parent("Parent");
    auto* empty = new CXMLChoice();
    parent.AddElement(empty);
    EXPECT_EQ(empty->GetName(), "Parent");
}

TEST(CXMLChoice, ReadsWhicheverAlternativeComes)
{
    AccountChoice account;
    // The first alternative does not match, and the choice goes on to the second instead of
    // failing.
    StringStream stream("<Id>\n  <Othr>x</Othr>\n</Id>");
    account.seq.Read(*stream);
    EXPECT_FALSE(account.iban->IsPresent());
    EXPECT_EQ(account.othr->GetValue(), "x");
    xmltest::OutputStream out;
    account.seq.WriteTopLevel(true, *out);
    // Othr is indented by one tab, directly below Id, so the choice adds no level to the pretty
    // form.
    EXPECT_EQ(out.Bytes(), "<Id>\n\t<Othr>x</Othr>\n</Id>\n");
}

CXMLBaseType* NewAdrLine()
{
    return new CXMLTextElement("AdrLine");
}

// One or two address lines followed by a required country: a repetition with another element
// behind it, at which reading has to stop.
struct Address {
    Address()
    {
        lines->fMinOccurs = 1;
        lines->fMaxOccurs = 2;
        seq.AddElement(lines);
        seq.AddElement(ctry);
    }
    CXMLSequence seq{"PstlAdr"};
    CXMLMultipleOccurence* lines = new CXMLMultipleOccurence(NewAdrLine);
    CXMLTextElement* ctry = new CXMLTextElement("Ctry");
};

// A choice of one OrgId or 1..2 PrvtId.
struct PartyChoice {
    // Makes an occurrence for the repetition, and also gives it a name while it has none.
    static CXMLBaseType* NewPrvtId() { return new CXMLTextElement("PrvtId"); }
    PartyChoice()
    {
        choice.AddAlternative(orgId);
        choice.AddAlternative(prvtIds);
        prvtIds->fMaxOccurs = 2;
    }
    // The element is added first and gets its value afterwards, so the repetition and the choice
    // have to notice a presence that arises later. A null value leaves the occurrence without one.
    void AddPrvtId(const char* value)
    {
        auto* id = new CXMLTextElement("PrvtId");
        prvtIds->AddElement(id);
        if (value != nullptr)
            id->SetValueCString(value);
    }
    CXMLChoice choice;
    CXMLTextElement* orgId = new CXMLTextElement("OrgId");
    CXMLMultipleOccurence* prvtIds = new CXMLMultipleOccurence(NewPrvtId);
};

TEST(CXMLChoice, ARepeatedAlternativeWithoutOccurrencesIsAbsent)
{
    PartyChoice org;
    // The repetition is empty here. It counts as absent, so it is neither a second alternative nor
    // held to its minimum.
    org.orgId->SetValueCString("x");
    std::string errors;
    EXPECT_TRUE(org.choice.Validate(errors)) << errors;

    PartyChoice none;
    errors.clear();
    EXPECT_FALSE(none.choice.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationBadChoiceNone", {"OrgId-PrvtId"}));

    // One alternative is in use, so the choice itself is satisfied. The repetition then applies
    // its own limit and reports 3 <= 2 as broken.
    PartyChoice three;
    for (const char* id : {"1", "2", "3"})
        three.AddPrvtId(id);
    EXPECT_TRUE(three.choice.IsPresent());
    errors.clear();
    EXPECT_FALSE(three.choice.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationMultipleOccurs", {"PrvtId", "3", "<=", "2"}));

    // An occurrence without value is held to being there.
    PartyChoice blank;
    blank.orgId->SetValueCString("x");
    blank.AddPrvtId(nullptr);
    errors.clear();
    EXPECT_FALSE(blank.choice.Validate(errors));
    // The blank occurrence does not count as a second alternative. The one message is that PrvtId
    // is missing, not that the choice has too many.
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationNotOptional", {"PrvtId"}));
}

TEST(CXMLMultipleOccurence, OccurrenceBounds)
{
    Address address;
    std::string errors;
    EXPECT_FALSE(address.lines->Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationMultipleOccurs", {"AdrLine", "0", ">=", "1"}));
    // There is no occurrence yet, so the name comes from an element the factory makes.
    EXPECT_EQ(address.lines->GetName(), "AdrLine");

    // Adding a third line is not refused although the limit is 2. The bounds are a matter for
    // Validate.
    for (const char* line : {"a", "b", "c"})
        address.lines->AddElement(new CXMLTextElement("AdrLine", line));
    errors.clear();
    EXPECT_FALSE(address.lines->Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationMultipleOccurs", {"AdrLine", "3", "<=", "2"}));
    EXPECT_TRUE(address.seq.IsPresent()) << "a present occurrence makes the repetition's parent present";
}

TEST(CXMLMultipleOccurence, ReadsOccurrencesWhileTheyFollow)
{
    Address address;
    // Three lines follow each other, the second empty, against a limit of 2. Reading takes them
    // all, because it stops at the first element that does not match and not at the limit.
    const std::string input = "<AdrLine>1</AdrLine>\n<AdrLine/><AdrLine>3</AdrLine> <Ctry>DE</Ctry>";
    StringStream stream(input);
    // Reads the repetition by itself, without an enclosing element, as it has no tags of its own.
    address.lines->Read(*stream);
    ASSERT_EQ(address.lines->GetElements().size(), 3u);
    EXPECT_EQ(static_cast<CXMLTextElement*>(address.lines->GetElements()[2])->GetValue(), "3");
    // The space before the country has been consumed, but its start tag has not, so the next child
    // can begin right there.
    EXPECT_EQ(stream->GetPosition(), static_cast<int32_t>(input.find("<Ctry>")));
}

// The repetition takes a line it cannot read as the end of the repetition. The sequence then finds
// an AdrLine where none is expected, and so the error names PstlAdr and not the broken line.
TEST(CXMLMultipleOccurence, MalformedOccurrenceSurfacesAtTheEnclosingElement)
{
    Address address;
    StringStream stream("<PstlAdr><AdrLine>1</AdrLine><AdrLine>2</Other><Ctry>DE</Ctry></PstlAdr>");
    try {
        address.seq.Read(*stream);
        FAIL() << "no failure";
    } catch (const CXMLReadException& e) {
        EXPECT_EQ(e.GetReason(), XMLParserError::kMissingClosingTag);
        EXPECT_EQ(e.GetElement(), &address.seq);
    }
    // The line that failed halfway is not kept; the good one before it is.
    EXPECT_EQ(address.lines->GetElements().size(), 1u);
}

// Without a factory no occurrence can be made, which is reported like a failed allocation. There
// is nothing to take a name from either, so the name is empty.
TEST(CXMLMultipleOccurence, WithoutFactoryReadingFailsWithMemFull)
{
    CXMLMultipleOccurence lines(nullptr);
    StringStream stream("<AdrLine>1</AdrLine>");
    try {
        lines.Read(*stream);
        FAIL() << "no failure";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), ACErr::kMemFull);
    }
    EXPECT_EQ(lines.GetName(), "");
}

TEST(CXMLSkipElement, ConsumesAWholeElement)
{
    // <Z> in the CDATA and <W> in the comment must not open a level, and <V/> opens and closes one
    // at once. Otherwise the count would be off at </X>.
    const std::string input = "<X a=\"1\"><Y>t<![CDATA[<Z>]]><!-- <W> --><?p?></Y><V/>text</X>rest";
    StringStream stream(input);
    CXMLSkipElement skip;
    skip.Read(*stream);
    EXPECT_EQ(stream->GetPosition(), static_cast<int32_t>(input.find("rest")));
    // A skipping element starts without a name and takes that of the element it meets.
    EXPECT_EQ(skip.GetName(), "X");
}

// 100000 open tags would take as many nested calls. The depth limit has to turn them into an
// ordinary read error well before the stack runs out.
TEST(CXMLSkipElement, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    std::string input;
    for (int i = 0; i < 100000; ++i)
        input += "<a>";
    StringStream stream(input);
    CXMLSkipElement skip;
    try {
        skip.Read(*stream);
        FAIL() << "no failure";
    } catch (const CXMLReadException& e) {
        EXPECT_EQ(e.GetReason(), XMLParserError::kNestingTooDeep);
    }

    // The counterpart: nesting one below the limit, with as many end tags as start tags, still has
    // to be read to its end.
    std::string allowed;
    for (int i = 0; i < kMaxXMLSkipDepth - 1; ++i)
        allowed += "<a>";
    for (int i = 0; i < kMaxXMLSkipDepth - 1; ++i)
        allowed += "</a>";
    StringStream fits(allowed);
    CXMLSkipElement outer;
    EXPECT_NO_THROW(outer.Read(*fits));
    EXPECT_EQ(fits->GetPosition(), static_cast<int32_t>(allowed.size()));
}

} // namespace

// <P> with a required name, an optional address (country and line) and an
// optional note; the address and the note are made on first use, and every
// making is counted.
struct OnDemand {
    // The factories are plain functions and cannot reach an object, so the counter is static.
    static inline int made = 0;
    // The factory itself makes the address and its two lines optional, so an address that is made
    // but left empty raises no error.
    static CXMLBaseType* MakeAddress()
    {
        ++made;
        auto* address = new CXMLSequence("Adr");
        address->SetOptional(true);
        for (const char* name : {"Ctry", "Line"}) {
            auto* line = new CXMLTextElement(name);
            line->SetOptional(true);
            address->AddElement(line);
        }
        return address;
    }
    static CXMLBaseType* MakeNote()
    {
        ++made;
        auto* note = new CXMLTextElement("Note");
        note->SetOptional(true);
        return note;
    }
    // The table is indexed by the child's place in the sequence. Place 0 is null because the name
    // is added ready made; places 1 and 2 belong to the address and the note. That is why both
    // calls of AddElementOnDemand get the same table.
    static constexpr XMLElementFactory kFactories[] = {nullptr, &MakeAddress, &MakeNote};
    explicit OnDemand(bool lenient = false)
    {
        // Starts the count afresh, so it refers to the object constructed last. A test with two
        // objects has to check the first one before making the second.
        made = 0;
        seq.fLenient = lenient;
        seq.AddElement(name);
        seq.AddElementOnDemand(kFactories);
        seq.AddElementOnDemand(kFactories);
    }
    // GetElementAt makes the child if it is not there yet, so merely calling this changes the
    // count. GetElements shows the bare slots and makes nothing.
    CXMLSequence* Address() { return static_cast<CXMLSequence*>(seq.GetElementAt(1)); }
    CXMLTextElement* Note() { return static_cast<CXMLTextElement*>(seq.GetElementAt(2)); }
    std::string Written()
    {
        xmltest::OutputStream out;
        seq.WriteTopLevel(false, *out);
        return out.Bytes();
    }
    CXMLSequence seq{"P"};
    CXMLTextElement* name = new CXMLTextElement("Nm");
};

// Writing, validating, measuring and asking for emptiness all meet slots that are still null. They
// have to pass over them without making the child.
TEST(CXMLSequenceOnDemand, ChildrenNotAskedForAreAbsentOptionalAndNeverMade)
{
    OnDemand p;
    p.name->SetValueCString("x");
    EXPECT_EQ(p.Written(), "<P><Nm>x</Nm></P>");
    std::string errors;
    EXPECT_TRUE(p.seq.Validate(errors)) << errors;
    EXPECT_FALSE(p.seq.IsEmpty());
    EXPECT_GT(p.seq.GetApproxDataSize(), 0);
    ASSERT_EQ(p.seq.GetElements().size(), 3u);
    EXPECT_EQ(p.seq.GetElements()[1], nullptr);
    EXPECT_EQ(OnDemand::made, 0);

    // A required child that is missing is still reported, and only it.
    OnDemand unnamed;
    // Nothing has a value in this object, so its presence is set by hand before the required name
    // is checked.
    unnamed.seq.MarkPresent();
    errors.clear();
    EXPECT_FALSE(unnamed.seq.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationNotOptional", {"Nm"}));
    EXPECT_EQ(OnDemand::made, 0);
}

TEST(CXMLSequenceOnDemand, AChildAskedForIsMadeOnceAndKeepsItsPlaceInSchemaOrder)
{
    OnDemand p;
    p.name->SetValueCString("x");
    CXMLSequence* address = p.Address();
    // The second call has to return the same object; a new one would lose what was already set in
    // the first.
    EXPECT_EQ(p.Address(), address);
    EXPECT_EQ(address->GetParent(), &p.seq);
    EXPECT_EQ(OnDemand::made, 1);
    // Made but left empty, it stays absent.
    EXPECT_EQ(p.Written(), "<P><Nm>x</Nm></P>");

    // Set first, the note is still written after the address.
    p.Note()->SetValueCString("n");
    static_cast<CXMLTextElement*>(address->GetElements()[0])->SetValueCString("DE");
    EXPECT_EQ(p.Written(), "<P><Nm>x</Nm><Adr><Ctry>DE</Ctry></Adr><Note>n</Note></P>");
    std::string errors;
    EXPECT_TRUE(p.seq.Validate(errors)) << errors;
    EXPECT_EQ(OnDemand::made, 2);
}

// Reading has to make a child before it can try to match it. Each row checks what ended up in the
// tree and what it writes back.
TEST(CXMLSequenceOnDemand, ReadingMakesTheChildrenItLooksFor)
{
    struct Case {
        bool lenient;
        const char* input;
        const char* written; // what the read tree writes back
        bool addressPresent;
        // Empty when the input has no note, which is also the value of a note made just for the
        // check.
        const char* note;
    };
    const Case cases[] = {
        {false, "<P><Nm>x</Nm><Adr><Ctry>DE</Ctry><Line>L</Line></Adr><Note>n</Note></P>",
         "<P><Nm>x</Nm><Adr><Ctry>DE</Ctry><Line>L</Line></Adr><Note>n</Note></P>", true, "n"},
        {false, "<P><Nm>x</Nm><Note>n</Note></P>", "<P><Nm>x</Nm><Note>n</Note></P>", false, "n"},
        {false, "<P><Nm>x</Nm><Adr/></P>", "<P><Nm>x</Nm><Adr></Adr></P>", true, ""},
        {true, "<P><Note>n</Note><X/><Adr><Line>L</Line></Adr><Nm>x</Nm></P>",
         "<P><Nm>x</Nm><Adr><Line>L</Line></Adr><Note>n</Note></P>", true, "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        OnDemand p(c.lenient);
        StringStream stream(c.input);
        p.seq.Read(*stream);
        EXPECT_EQ(stream->GetPosition(), static_cast<int32_t>(std::string(c.input).size()));
        // If reading has not made the address, this call does, and the new one is absent. Either
        // way the answer is about the input. The empty <Adr/> counts as present and is written
        // back as a pair of tags.
        EXPECT_EQ(p.Address()->IsPresent(), c.addressPresent);
        EXPECT_EQ(p.Note()->GetValue(), c.note);
        EXPECT_EQ(p.Written(), c.written);
    }
}

// A choice of IBAN and Othr, both made on first use.
struct OnDemandChoice {
    static CXMLBaseType* MakeIban() { return new CXMLTextElement("IBAN"); }
    static CXMLBaseType* MakeOthr() { return new CXMLTextElement("Othr"); }
    // Indexed by the alternative's place, as in OnDemand. Here both places have a factory, since
    // neither alternative is added ready made.
    static constexpr XMLElementFactory kFactories[] = {&MakeIban, &MakeOthr};
    OnDemandChoice()
    {
        choice->AddAlternativeOnDemand(kFactories);
        choice->AddAlternativeOnDemand(kFactories);
        seq.AddElement(choice);
    }
    CXMLTextElement* Alternative(std::size_t index)
    {
        return static_cast<CXMLTextElement*>(choice->GetAlternativeAt(index));
    }
    CXMLSequence seq{"Id"};
    CXMLChoice* choice = new CXMLChoice();
};

TEST(CXMLChoiceOnDemand, AlternativesCountAsAbsentUntilMadeAndAreMadeOptional)
{
    OnDemandChoice none;
    none.seq.MarkPresent();
    // Marking the sequence as present has not made any alternative.
    EXPECT_EQ(none.choice->GetAlternatives()[0], nullptr);
    xmltest::OutputStream out;
    none.seq.WriteTopLevel(false, *out);
    EXPECT_EQ(out.Bytes(), "<Id></Id>");
    std::string errors;
    EXPECT_FALSE(none.seq.Validate(errors));
    // The texts name the choice by its alternatives, which are made for it.
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationBadChoiceNone", {"IBAN-Othr"}));

    OnDemandChoice one;
    one.Alternative(1)->SetValueCString("X");
    // Asking for IBAN makes it here. MakeIban does not set it optional, so the choice has done
    // that; the unused alternative then does not spoil the validation below.
    EXPECT_TRUE(one.Alternative(0)->IsOptional());
    EXPECT_EQ(one.Alternative(1)->GetParent(), one.choice);
    errors.clear();
    EXPECT_TRUE(one.seq.Validate(errors)) << errors;
    xmltest::OutputStream written;
    one.seq.WriteTopLevel(false, *written);
    EXPECT_EQ(written.Bytes(), "<Id><Othr>X</Othr></Id>");

    OnDemandChoice read;
    // Reading sets the first alternative, and the second, wherever it gets made, stays absent.
    StringStream stream("<Id><IBAN>DE02</IBAN></Id>");
    read.seq.Read(*stream);
    EXPECT_EQ(read.Alternative(0)->GetValue(), "DE02");
    EXPECT_FALSE(read.Alternative(1)->IsPresent());
}

}  // namespace CXMLSequence_test
