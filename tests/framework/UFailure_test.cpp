// Failures, checks, error texts, alert templates and the alert key filter.
#include <map>

#include "UFailure.h"
#include "USystemGlue.h"
#include "resources/ResourceManager.h"

namespace UFailure_test {

namespace {

// Checks how failures are raised, numbered, worded and shown in alerts, mostly from tables of
// cases. This helper runs a call and hands back the TMAException it threw, or nullopt if it
// returned normally, so that a test can compare both outcomes as values; an exception of another
// type passes through. Some checks read an error left behind by the previous resource or memory
// call, so their cases make that call immediately before. The alert tests go from reading
// templates through replacing text to choosing a button by key, the last with a fake dialog that
// needs no window.
std::optional<TMAException> FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const TMAException& failure) {
        return failure;
    }
    return std::nullopt;
}

struct CheckCase {
    const char* name;
    std::function<void()> call;
    std::optional<int32_t> error; // nullopt: returns normally
};

class Checks : public testing::TestWithParam<CheckCase> {};

TEST_P(Checks, RaiseTheirCodeOrReturn) {
    const auto failure = FailureOf(GetParam().call);
    // Whether there was a failure is compared first; the code is compared only when both sides
    // have one, so an empty optional is never read.
    EXPECT_EQ(failure.has_value(), GetParam().error.has_value());
    if (failure && GetParam().error) {
        EXPECT_EQ(failure->error, *GetParam().error);
        // These checks raise a bare code. A message of 0 leaves room for a caller to supply its
        // own.
        EXPECT_EQ(failure->message, 0);
    }
}

// Returns nil and leaves the resource error at -192, the state that several cases below start
// from.
mm::Handle MissingResource() { return res::GetResource(res::MakeResType("none"), 1); }

INSTANTIATE_TEST_SUITE_P(
    Functions, Checks,
    testing::Values(CheckCase{"FailNilOnNil", [] { FailNil(nullptr); }, -108},
                    CheckCase{"FailNilOnObject", [] { FailNil(&gHandlerNesting); }, std::nullopt},
                    CheckCase{"FailNilHandle", [] { FailNilHandle(nullptr); }, -108},
                    CheckCase{"FailNilPtr", [] { FailNilPtr(nullptr); }, -108},
                    CheckCase{"FailNilResourceMissing", [] { FailNilResource(MissingResource()); }, -192},
                    CheckCase{"FailNilResourceWithoutError",
                              [] {
                                  // With no resource error recorded, a nil handle must still fail,
                                  // and -192 is the code used then.
                                  res::CurResFile(); // leaves ResError 0
                                  FailNilResource(nullptr);
                              },
                              -192},
                    CheckCase{"FailOSErrZero", [] { FailOSErr(0); }, std::nullopt},
                    CheckCase{"FailOSErr", [] { FailOSErr(-36); }, -36},
                    CheckCase{"ExceptFileNotFoundOn43", [] { FailOSErrExceptFileNotFound(-43); }, std::nullopt},
                    CheckCase{"ExceptFileNotFoundOn36", [] { FailOSErrExceptFileNotFound(-36); }, -36},
                    CheckCase{"FailResError",
                              [] {
                                  // The result is ignored on purpose: FailResError looks only at
                                  // the error this call leaves, so no other resource call may come
                                  // between them.
                                  MissingResource();
                                  FailResError();
                              },
                              -192},
                    CheckCase{"FailMemError",
                              [] {
                                  // Disposing of nil does not throw; it records -109, which
                                  // FailMemError then raises.
                                  mm::DisposeHandle(nullptr);
                                  FailMemError();
                              },
                              -109}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(Failures, CarryErrorAndMessage) {
    // Item 1 of list 130 is packed as 130 * 65536 + 1 = 8519681.
    auto failure = FailureOf([] { Failure(-43, MakeMessageNumber(1, 130)); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, 8519681);
    // The default 7 is used only when the message is 0; the 5 in the next call is kept.
    failure = FailureOf([] { FailureWithDefaultMessage(-43, 0, 7); });
    EXPECT_EQ(failure->message, 7);
    failure = FailureOf([] { FailureWithDefaultMessage(-43, 5, 7); });
    EXPECT_EQ(failure->message, 5);
    // An exception that is not a TMAException is turned into error 11 with message 0, so handlers
    // can treat it like other failures.
    const TMAException other = CaughtFailure(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(std::tuple(other.error, other.message), std::tuple(11, 0));
}

TEST(MessageNumbers, PackAndSplit) {
    EXPECT_EQ(MakeMessageNumber(1, 130), 8519681);
    // The list number may be negative: -4 * 65536 + 131 is -262013, and both halves come back with
    // their signs.
    EXPECT_EQ(MakeMessageNumber(131, -4), -4 * 65536 + 131);
    EXPECT_EQ(HighWord(MakeMessageNumber(131, -4)), -4);
    EXPECT_EQ(LowWord(MakeMessageNumber(131, -4)), 131);
    // 7 * 65536 - 2 is 458750, or 0x6FFFE: the high word reads 6, the low word -2. Only the item
    // survives the round trip.
    EXPECT_EQ(HighWord(MakeMessageNumber(-2, 7)), 6); // a negative item borrows from the list
    EXPECT_EQ(LowWord(MakeMessageNumber(-2, 7)), -2);
    // A code too large for 16 bits becomes -32768, not 32767, while values that fit, including
    // both ends, stay as they are.
    EXPECT_EQ(ClampToShortError(40000), -32768);
    EXPECT_EQ(ClampToShortError(-5), -5);
    EXPECT_EQ(ClampToShortError(-32768), -32768);
    EXPECT_EQ(ClampToShortError(32767), 32767);
}

struct ErrorTextCase {
    const char* name;
    int32_t error;
    int16_t table;
    bool withNumber;
    // The expected return value. Where it is false the text must come back empty.
    bool found;
    const char* text;
};

class ErrorTexts : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorTexts, FromTheErrsTables) {
    // Starts with some text, so that the rows without a match show that a failed lookup clears it.
    std::string text = "old";
    EXPECT_EQ(GetErrorText(GetParam().error, GetParam().table, text, GetParam().withNumber), GetParam().found);
    EXPECT_EQ(text, GetParam().text);
}

// In table 200 one entry covers a range: -43 and the edge -50 give "drei", while -39 lies outside.
// With the number wanted, " (-43)" follows the text. The literal in the Recovery row is split
// because a hex escape takes in every hex digit after it, and the f and e of the next letters
// would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTexts,
    testing::Values(ErrorTextCase{"RangeInSelectedList", -43, 200, false, true, "drei"},
                    ErrorTextCase{"RangeEdgeLow", -50, 200, false, true, "drei"},
                    ErrorTextCase{"OutsideRange", -39, 200, false, false, ""},
                    ErrorTextCase{"WithNumber", -43, 128, true, true, "die Datei nicht gefunden wurde (-43)"},
                    ErrorTextCase{"Recovery", -43, 129, false, true,
                                  "Pr\x9f" "fen Sie, ob die Datei umbenannt, bewegt oder gel\x9a" "scht wurde."},
                    ErrorTextCase{"MissingTable", -43, 400, true, false, ""},
                    ErrorTextCase{"UnknownCode", -12345, 128, true, false, ""}),
    [](const testing::TestParamInfo<ErrorTextCase>& info) { return info.param.name; });

TEST(AlertTemplates, ReadFromSAlr) {
    SAlrTemplate alert;
    ReadAlertTemplate(300, alert);
    EXPECT_EQ(alert.kind, ui::kAlertCautionAlert);
    EXPECT_TRUE(alert.movable);
    EXPECT_FALSE(alert.helpButton);
    EXPECT_EQ(std::tuple(alert.defaultButton, alert.cancelButton), std::tuple(int16_t{1}, int16_t{2}));
    EXPECT_EQ(alert.defaultTitle, "Sichern");
    EXPECT_EQ(alert.cancelTitle, "Abbrechen");
    EXPECT_EQ(alert.otherTitle, "Nicht sichern");
    // The text is in Mac Roman, where \x80 is a capital A with umlaut. The placeholders ^0 and ^1
    // come back unreplaced.
    EXPECT_EQ(alert.message, "\x80nderungen an \xe3^0\xd2 sichern?");
    EXPECT_EQ(alert.explanation, "^1");

    // The same object is used again, so the cancel button 2 left by template 300 has to be reset
    // to 0.
    ReadAlertTemplate(301, alert); // no cancel title: no cancel button
    EXPECT_EQ(alert.cancelButton, 0);
    EXPECT_EQ(alert.message, "Hinweis");

    // A missing template fails with -108, the same code as a nil handle.
    const auto failure = FailureOf([&] { ReadAlertTemplate(999, alert); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, -108);
}

TEST(AlertTemplates, MissingOneBeepsAndFails) {
    // Static because the observer is a lambda without captures.
    static int beeps;
    beeps = 0;
    ui::SetBeepObserverForTesting([](int16_t) { ++beeps; });
    const auto failure = FailureOf([] { ShowAlertWithStrings(999, nullptr, "", "", "", ""); });
    // The observer is removed before ASSERT_TRUE, which would leave the test at once on failure
    // and keep it installed for later tests.
    ui::SetBeepObserverForTesting(nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, -108);
    EXPECT_EQ(beeps, 1);
    // The failure leaves ShowAlertWithStrings as an exception, and the nesting count must be
    // balanced all the same.
    EXPECT_EQ(gHandlerNesting, 0);
}

struct ReplaceCase {
    const char* name;
    std::string text;
    const char* pattern;
    const char* replacement;
    std::string result;
};

class ReplaceSubstrings : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceSubstrings, ScansOnceFromTheLeft) {
    std::string text = GetParam().text;
    ReplaceSubstring(text, GetParam().pattern, GetParam().replacement);
    EXPECT_EQ(text, GetParam().result);
}

// In "a^0b" the replacement itself contains the pattern; scanning it again would never end.
// Results are limited to 255 characters: 250 letters and 10 digits would be 260, so only "01234"
// of the digits remains. The limit holds without a match too, as the 300 letters show.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceSubstrings,
    testing::Values(ReplaceCase{"BothOccurrences", "^0 und ^0", "^0", "X", "X und X"},
                    ReplaceCase{"ReplacementNotRescanned", "a^0b", "^0", "[^0]", "a[^0]b"},
                    ReplaceCase{"EmptyPattern", "abc", "", "X", "abc"},
                    ReplaceCase{"EmptyText", "", "^0", "X", ""},
                    ReplaceCase{"EmptyReplacement", "a^0b", "^0", "", "ab"},
                    ReplaceCase{"TailShorterThanPattern", "ab^", "^0", "X", "ab^"},
                    ReplaceCase{"PatternAtEnd", "ab^0", "^0", "X", "abX"},
                    ReplaceCase{"CutAt255", std::string(250, 'a') + "^0", "^0", "0123456789",
                                std::string(250, 'a') + "01234"},
                    ReplaceCase{"LongTextCutAt255", std::string(300, 'a'), "^0", "X", std::string(255, 'a')}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

// A dialog as the key filter sees it, without a window.
class FakeAlert : public ui::AlertDialog {
public:
    // The buttons the alert has, by item number. An item without an entry counts as missing.
    std::map<int16_t, std::string> titles;
    int16_t defaultItem = 1;
    std::vector<int16_t> flashed;
    int keptOnScreen = 0;
    // False means that there is no such button, and the title is then left untouched.
    bool ItemTitle(int16_t item, std::string& title) const override {
        auto it = titles.find(item);
        if (it == titles.end())
            return false;
        title = it->second;
        return true;
    }
    int16_t DefaultItem() const override { return defaultItem; }
    void FlashItem(int16_t item) override { flashed.push_back(item); }
    void KeepOnScreen() override { ++keptOnScreen; }
};

struct KeyCase {
    const char* name;
    std::map<int16_t, std::string> titles;
    uint8_t charCode;
    bool command;
    int16_t itemHit; // 0: not handled
};

class AlertKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(AlertKeys, PressTheItemTheyName) {
    FakeAlert alert;
    alert.titles = GetParam().titles;
    ui::AlertEvent event;
    event.charCode = GetParam().charCode;
    event.command = GetParam().command;
    int16_t itemHit = 0;
    EXPECT_EQ(AlertKeyFilter(alert, event, itemHit), GetParam().itemHit != 0);
    if (GetParam().itemHit != 0) {
        EXPECT_EQ(itemHit, GetParam().itemHit);
        // Exactly one flash, and of the item that was hit. A key that is not handled must not
        // flash a button.
        EXPECT_EQ(alert.flashed, std::vector<int16_t>{GetParam().itemHit});
    } else {
        EXPECT_TRUE(alert.flashed.empty());
    }
}

const std::map<int16_t, std::string> kSaveAlert{{1, "Sichern"}, {2, "Abbrechen"}, {3, "Nicht sichern"}};
// Puts the cancel button at item 1, which shows that Escape finds it by its title and not by a
// fixed number.
const std::map<int16_t, std::string> kCancelFirst{{1, "Abbrechen"}, {2, "Weiter"}};

// Return (13) and Enter (3) press the default item; Escape (27) and Command-period look for the
// cancel title. Other keys are matched with first letters regardless of case, trying item 2, then
// 1, then 3: 'J' fits both "Ja" and "Jein" and hits 2.
INSTANTIATE_TEST_SUITE_P(
    Keys, AlertKeys,
    testing::Values(KeyCase{"ReturnPressesDefault", kSaveAlert, 13, false, 1},
                    KeyCase{"EnterPressesDefault", kSaveAlert, 3, false, 1},
                    KeyCase{"EscapeOnButtonTitledAbbrechen", kSaveAlert, 27, false, 2},
                    KeyCase{"EscapeFindsItemOne", kCancelFirst, 27, false, 1},
                    KeyCase{"CommandPeriod", kSaveAlert, '.', true, 2},
                    KeyCase{"EscapeWithoutCancelTitle", {{1, "OK"}}, 27, false, 0},
                    KeyCase{"FirstLetterAnyCase", kSaveAlert, 'n', false, 3},
                    KeyCase{"FirstLetterOrderTwoOneThree", {{1, "Ja"}, {2, "Jein"}}, 'J', false, 2},
                    KeyCase{"NoButtonStartsWithIt", kSaveAlert, 'x', false, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(AlertKeyFilters, ActivateKeepsTheAlertOnScreen) {
    FakeAlert alert;
    ui::AlertEvent activate;
    // The key tests leave the kind at its default; here it has to be set. The filter returns false
    // for an activation although it has acted on it.
    activate.kind = ui::AlertEvent::Kind::Activate;
    int16_t itemHit = 0;
    EXPECT_FALSE(AlertKeyFilter(alert, activate, itemHit));
    EXPECT_EQ(alert.keptOnScreen, 1);
}

} // namespace

}  // namespace UFailure_test
