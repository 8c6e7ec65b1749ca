#include "UAbrufScripts.h"

#include <algorithm>
#include <exception>
#include <new>

#include "UAbrufDocument.h"
#include "UBuchungsdatum.h"
#include "UFailure.h"
#include "UGenericObjects.h"
#include "UInStreams.h"
#include "UKeyGridView.h"
#include "cf/MacRomanCase.h"
#include "cf/TextCharsets.h"
#include "cf/TextEncoding.h"
#include "cf/Ticks.h"
#include "resources/ResourceManager.h"
#include "Version.h"

MA_DEFINE_CLASS(TScriptCommand, TDataStream)
MA_DEFINE_CLASS(TAbrufScript, TDataStream)

namespace {

constexpr size_t kLabelWidth = 31;
constexpr size_t kScriptNameWidth = 31;
constexpr size_t kScriptTextWidth = 15;
constexpr size_t kLongestVariableName = 64;
constexpr size_t kLongestLabelWord = 255;
constexpr size_t kLongestString = 255;
constexpr size_t kLongestListText = 32767;
constexpr int32_t kCancelled = -128;
constexpr int32_t kUserCancel = 13;
constexpr uint8_t kNotEqual = 173;    // Mac OS Roman "≠"
constexpr uint8_t kLessOrEqual = 178; // "≤"
constexpr uint8_t kGreaterOrEqual = 179; // "≥"
constexpr uint8_t kFieldSeparator = 28;
constexpr int32_t kLongestPadding = 44;

// The statement object writes itself to the path in its field 'fipa' when
// 'writ' is read; no script may name either field.
constexpr GOCode kScriptPathField = GOCodeOf("fipa");
constexpr GOCode kScriptWriteField = GOCodeOf("writ");

std::string CutScriptText(std::string_view text, size_t width) { return std::string(text.substr(0, std::min(text.size(), width))); }

std::string Lower(std::string_view text) { return cf::LowerCaseMacRoman(text); }

bool EqualNoCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// A decimal integer: optional "-" and at least one digit, nothing else.
bool ReadInteger(std::string_view text, int64_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-')
        negative = true, ++i;
    if (i == text.size())
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    return value >= INT32_MIN && value <= INT32_MAX;
}

// A date as the scripts write them: 5, 6, 8 or 10 characters with "." in
// third place, completed as booking dates are.
bool ScriptDate(std::string_view text, DMYLong& date)
{
    const size_t n = text.size();
    if ((n != 5 && n != 6 && n != 8 && n != 10) || text[2] != '.')
        return false;
    bool yearAdded = false;
    return CompleteBookingDate(text, date, yearAdded);
}

std::string TrimTrailing(std::string_view text)
{
    size_t n = text.size();
    while (n > 1 && text[n - 1] == ' ')
        --n;
    return std::string(text.substr(0, n));
}

std::string TrimBoth(std::string_view text)
{
    size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ')
        ++a;
    while (b > a && text[b - 1] == ' ')
        --b;
    return std::string(text.substr(a, b - a));
}

std::u16string Utf16OfMacRoman(std::string_view text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(cf::MacRomanToUnicode(static_cast<uint8_t>(c)));
    return wide;
}

const std::vector<std::string>& ListItems(int16_t list, int16_t count)
{
    static std::vector<std::string> variables, statuses;
    std::vector<std::string>& items = list == kAbrufVariableNames ? variables : statuses;
    if (items.empty())
        for (int16_t i = 1; i <= count; ++i)
            items.push_back(res::GetIndString(list, i));
    return items;
}

// The item number of an exact status name; 0 for none.
int32_t StatusOfName(std::string_view name)
{
    const auto& names = ListItems(kAbrufStatusNames, kAbrufStatusCount);
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && names[i] == name)
            return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t VariableOfName(std::string_view name)
{
    const auto& names = ListItems(kAbrufVariableNames, kAbrufVariableCount);
    const std::string wanted = Lower(name);
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && Lower(names[i]) == wanted)
            return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t ProgramVersionPart(std::string_view version, size_t at)
{
    return at < version.size() && version[at] >= '0' && version[at] <= '9' ? version[at] - '0' : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The command base

void TScriptCommand::InitScriptCommand(TAbrufScript* script, int32_t bufferSize)
{
    fScript = script;
    fState = 0;
    fOperand = 0;
    fFlags = 0;
    fStart = script != nullptr ? script->fBytesIn : 0;
    fEnd = fStart;
    InitDataStream(bufferSize);
    if (script != nullptr)
        InsertBefore(script);
}

TAbrufDocument& TScriptCommand::Document() const { return *fScript->fDocument; }

int32_t TScriptCommand::Continue(TAbrufScript* script) const { return script->fProgramCounter + 1; }

int32_t TScriptCommand::Execute(TAbrufScript* script) { return Continue(script); }

std::string TScriptCommand::Keyword() { return "___"; }

std::string_view TScriptCommand::ModeLetters(size_t) { return {}; }

void TScriptCommand::TakeOperand(size_t, std::string_view, uint8_t) {}

void TScriptCommand::Reset()
{
    // Parse state and operands are what the compiler made; they stay.
    TDataStream::Reset();
}

void TScriptCommand::Close()
{
    if (fPrev != nullptr)
        fPrev->Close();
    Unlink();
}

void TScriptCommand::EndOperands()
{
    if (fScript != nullptr) {
        fScript->fBytesIn += fBytesIn;
        fEnd = fScript->fBytesIn;
    }
}

int32_t TScriptCommand::VariableNumber(std::string_view name, bool create)
{
    if (name == "1")
        return 1;
    if (name == "209")
        return 209;
    if (const int32_t number = VariableOfName(name); number != 0)
        return number;
    if (name.size() == 5 && name[0] == '_') {
        const char code[5] = {name[1], name[2], name[3], name[4], 0};
        const GOCode field = GOCodeOf(code);
        // The statement object's file path and its write function are out of
        // reach of every script: together they write any file.
        if (field == kScriptPathField || field == kScriptWriteField)
            FailAndClose(kScriptBadOperand);
        return field;
    }
    if (name.size() > kLabelWidth)
        FailAndClose(kScriptBadOperand);
    // Without a document (a syntax check) there are no user variables.
    const int32_t user = fScript->fDocument != nullptr ? Document().FindUserVariable(name, create) : 0;
    if (user == 0)
        FailAndClose(kScriptBadOperand);
    return user;
}

void TScriptCommand::FinishOperand(std::string_view token, uint8_t mode)
{
    fBytesIn += static_cast<int32_t>(token.size());
    const Operand kind = fSyntax[fOperand];
    switch (kind) {
    case Operand::kVariable:
    case Operand::kNewVariable:
        if (token.empty() || token.size() > kLongestVariableName)
            FailAndClose(kScriptBadOperand);
        break;
    case Operand::kLabel:
        if (token.empty() || token.size() > kLongestLabelWord)
            FailAndClose(kScriptBadOperand);
        break;
    default:
        break;
    }
    TakeOperand(fOperand, token, mode);
    ++fOperand;
    fState = 0;
    fMode = 0;
}

// Reads a string from its opening quote; true when it is complete, with
// count lowered to the bytes it took.
bool TScriptCommand::ReadString(const uint8_t* data, int32_t& count)
{
    const size_t limit = fSyntax[fOperand] == Operand::kLongString ? kLongestListText : kLongestString;
    int32_t i = 0;
    if (fState == 1) {
        if (data[0] != '"')
            FailAndClose(kScriptBadOperand);
        fText.clear();
        fEscape = false;
        fState = 2;
        i = 1;
    }
    for (; i < count; ++i) {
        const uint8_t byte = data[i];
        if (byte == kEndOfText)
            FailAndClose(kScriptBadOperand);
        if (fEscape) {
            fEscape = false;
            uint8_t value = byte;
            if (byte == '#')
                value = kFieldSeparator;
            else if (byte == '*')
                value = 19;
            else if (byte >= 'A' && byte <= 'Z')
                value = static_cast<uint8_t>(byte - 'A' + 1);
            else if (byte >= 'a' && byte <= 'z')
                value = static_cast<uint8_t>(byte - 'a' + 1);
            fText.push_back(static_cast<char>(value));
        } else if (byte == '\\') {
            fEscape = true;
            continue;
        } else if (byte == '"') {
            count = i + 1;
            return true;
        } else {
            fText.push_back(static_cast<char>(byte));
        }
        if (fText.size() > limit)
            FailAndClose(kScriptBadOperand);
    }
    return false;
}

void TScriptCommand::Write(const uint8_t* data, int32_t& count)
{
    if (fOperand >= fSyntax.size()) {
        // No operand (left): the command ends here.
        EndOperands();
        Unlink();
        count = 0;
        return;
    }
    const Operand kind = fSyntax[fOperand];
    switch (fState) {
    case 0:
        // The separator in front, the operand's reader behind it (what is
        // attached first stands farthest in front).
        count = 0;
        AttachWhiteSpace(true);
        switch (kind) {
        case Operand::kNumber: AttachNumReader(); fState = 3; break;
        case Operand::kString:
        case Operand::kLongString:
        case Operand::kModeNumber:
        case Operand::kOperator: fState = 1; break;
        default: AttachWordReader(); fState = 3; break;
        }
        return;
    case 1:
        if (kind == Operand::kOperator) {
            count = 1;
            FinishOperand(std::string_view(reinterpret_cast<const char*>(data), 1), 0);
            break;
        }
        if (kind == Operand::kModeNumber) {
            const std::string_view modes = ModeLetters(fOperand);
            count = 0;
            if (modes.find(static_cast<char>(data[0])) != std::string_view::npos) {
                fMode = data[0];
                fBytesIn += 1;
                count = 1;
            }
            AttachNumReader();
            fState = 3;
            return;
        }
        [[fallthrough]];
    case 2:
        if (!ReadString(data, count)) {
            fBytesIn += count;
            return;
        }
        fBytesIn += count - static_cast<int32_t>(fText.size());
        FinishOperand(fText, 0);
        break;
    default:
        // A reader delivers its whole token.
        FinishOperand(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(count)), fMode);
        break;
    }
    if (fOperand >= fSyntax.size()) {
        EndOperands();
        Unlink();
    }
}

// ---------------------------------------------------------------------------
// The commands

namespace {

// Reads a number operand within its range; -108 otherwise.
int32_t RangedNumber(TScriptCommand& command, std::string_view token, int32_t low, int32_t high)
{
    int64_t value = 0;
    if (!ReadInteger(token, value) || value < low || value > high)
        command.FailAndClose(kScriptBadOperand);
    return static_cast<int32_t>(value);
}

using Operand = TScriptCommand::Operand;

// set X "text"
class TSetConst : public TScriptCommand {
public:
    void Init(TAbrufScript* script)
    {
        SetSyntax({Operand::kVariable, Operand::kLongString});
        InitScriptCommand(script, 16);
    }
    std::string Keyword() override { return "set"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0) {
            fVariable = VariableNumber(token, false);
            return;
        }
        fText = std::string(token);
        if (fVariable == 100) {
            fScript->fScriptText = CutScriptText(fText, kScriptTextWidth);
        } else if (fVariable == 101) {
            const std::string version = ZENTAVO_SHORT_VERSION;
            const int32_t wantMajor = ProgramVersionPart(fText, 0);
            const int32_t wantMinor = ProgramVersionPart(fText, 2) * 16 + ProgramVersionPart(fText, 4);
            const int32_t major = ProgramVersionPart(version, 0);
            const int32_t minor = ProgramVersionPart(version, 2) * 16 + ProgramVersionPart(version, 4);
            if (major < wantMajor || (major == wantMajor && minor < wantMinor))
                FailAndClose(kScriptNeedsNewerProgram);
        }
    }
    int32_t Execute(TAbrufScript* script) override
    {
        if (fText.size() >= 256)
            Document().RunDocumentCommand(fVariable, fText);
        else
            Document().SetVariable(fVariable, fText);
        return Continue(script);
    }
    int32_t fVariable = 0;
    std::string fText;
};

// send "text" / write "text"
class TSendText : public TScriptCommand {
public:
    void Init(TAbrufScript* script, bool toTranscript)
    {
        fToTranscript = toTranscript;
        SetSyntax({Operand::kString});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return fToTranscript ? "write" : "send"; }
    void TakeOperand(size_t, std::string_view token, uint8_t) override { fText = std::string(token); }
    int32_t Execute(TAbrufScript* script) override
    {
        if (fToTranscript) {
            if (script->fTranscript != nullptr)
                script->fTranscript->WriteText(fText);
        } else if (script->fNext != nullptr && !fText.empty()) {
            script->PassOn(reinterpret_cast<const uint8_t*>(fText.data()), static_cast<int32_t>(fText.size()));
        }
        return Continue(script);
    }
    bool fToTranscript = false;
    std::string fText;
};

// sendvar / writevar X start [mode]length; echo X column line width [mode]length
class TSendVar : public TScriptCommand {
public:
    enum Kind { kSend, kWrite, kInspect };
    void Init(TAbrufScript* script, Kind kind)
    {
        fKind = kind;
        if (kind == kInspect)
            SetSyntax({Operand::kVariable, Operand::kNumber, Operand::kNumber, Operand::kNumber, Operand::kModeNumber});
        else
            SetSyntax({Operand::kVariable, Operand::kNumber, Operand::kModeNumber});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return fKind == kSend ? "send" : fKind == kWrite ? "write" : "inspect"; }
    std::string_view ModeLetters(size_t) override { return "LlRr#"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t mode) override
    {
        const size_t last = OperandCount() - 1;
        if (index == 0) {
            fVariable = VariableNumber(token, false);
        } else if (index == last) {
            fLength = RangedNumber(*this, token, 0, 40);
            fMode = static_cast<uint8_t>(mode == 'l' ? 'L' : mode == 'r' ? 'R' : mode);
            if (fMode == 0 && token.size() > 1 && token[0] == '0')
                fMode = '0';
            if (fLength == 0) {
                fLength = 40;
                fMode = 0;
            }
        } else if (fKind == kInspect) {
            // column 1..40, line 1..24, width 1..40
            static constexpr int32_t kHigh[] = {0, 40, 24, 40};
            RangedNumber(*this, token, 1, kHigh[index]);
        } else {
            fStartAt = RangedNumber(*this, token, 1, 40);
        }
    }
    int32_t Execute(TAbrufScript* script) override
    {
        if (fKind == kInspect)
            return Continue(script);
        std::string text;
        const bool blank = fKind == kWrite && (fVariable == 1 || fVariable == 4 || (fVariable >= 7 && fVariable <= 10));
        if (!blank)
            text = Document().GetVariable(fVariable);
        const std::string formatted = FormatScriptText(text, fStartAt, fLength, fMode);
        if (fKind == kWrite) {
            if (script->fTranscript != nullptr)
                script->fTranscript->WriteText(formatted);
        } else if (script->fNext != nullptr && !formatted.empty()) {
            script->PassOn(reinterpret_cast<const uint8_t*>(formatted.data()), static_cast<int32_t>(formatted.size()));
        }
        return Continue(script);
    }
    Kind fKind = kSend;
    int32_t fVariable = 0;
    int32_t fStartAt = 1;
    int32_t fLength = 40;
    uint8_t fMode = 0;
};

// open "title"
class TOpen : public TScriptCommand {
public:
    void Init(TAbrufScript* script)
    {
        SetSyntax({Operand::kString});
        InitScriptCommand(script, 0);
    }
    void TakeOperand(size_t, std::string_view token, uint8_t) override { fTitle = CutScriptText(token, 31); }
    int32_t Execute(TAbrufScript* script) override
    {
        if (script->fTranscript != nullptr) {
            TTranscriptStream* old = script->fTranscript;
            script->fTranscript = nullptr;
            old->CloseTranscript();
        }
        auto* transcript = new (std::nothrow) TTranscriptStream();
        if (transcript == nullptr)
            return EndWith(2);
        try {
            transcript->InitTranscriptStream(kTranscriptView, fTitle, true);
        } catch (...) {
            // A transcript that cannot be shown ends the run as failed.
            (void)CaughtFailure(std::current_exception());
            return EndWith(2);
        }
        script->fTranscript = transcript;
        return Continue(script);
    }
    std::string fTitle;
};

// read / append X line column length
class TSetVar : public TScriptCommand {
public:
    void Init(TAbrufScript* script, bool append)
    {
        fAppend = append;
        SetSyntax({Operand::kVariable, Operand::kNumber, Operand::kNumber, Operand::kNumber});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return fAppend ? "append" : "read"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        static constexpr int32_t kHigh[] = {0, 24, 40, 40};
        if (index == 0)
            fVariable = VariableNumber(token, false);
        else
            RangedNumber(*this, token, 1, kHigh[index]);
    }
    int32_t Execute(TAbrufScript* script) override
    {
        // The page is always empty: read empties X, append adds nothing.
        if (!fAppend)
            Document().SetVariable(fVariable, "");
        return Continue(script);
    }
    bool fAppend = false;
    int32_t fVariable = 0;
};

// Jumps: the target is resolved at the end of the text when it comes later.
class TJumpCommand : public TScriptCommand {
public:
    int32_t Jump() const { return fTarget; }
    void TakeLabel(std::string_view token)
    {
        fScript->fBuilding = this;
        fTarget = fScript->LabelTarget(token);
    }
    int32_t fTarget = 0;
    bool fNegate = false;
};

// if / ifnot line column "text" L
class TIf : public TJumpCommand {
public:
    void Init(TAbrufScript* script, bool negate)
    {
        fNegate = negate;
        SetSyntax({Operand::kNumber, Operand::kNumber, Operand::kString, Operand::kLabel});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return "if"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0)
            RangedNumber(*this, token, 1, 24);
        else if (index == 1)
            RangedNumber(*this, token, 1, 40);
        else if (index == 2)
            fText = std::string(token);
        else
            TakeLabel(token);
    }
    int32_t Execute(TAbrufScript* script) override
    {
        const bool equal = fText.empty(); // against the empty page
        return equal != fNegate ? Jump() : Continue(script);
    }
    std::string fText;
};

// search / searchnot "text" L
class TSearch : public TJumpCommand {
public:
    void Init(TAbrufScript* script, bool negate)
    {
        fNegate = negate;
        SetSyntax({Operand::kString, Operand::kLabel});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return "search"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0)
            fText = UpperCaseMacRoman(token);
        else
            TakeLabel(token);
    }
    int32_t Execute(TAbrufScript* script) override { return fNegate ? Jump() : Continue(script); }
    std::string fText;
};

// waitpage n L
class TWaitPage : public TJumpCommand {
public:
    void Init(TAbrufScript* script)
    {
        SetSyntax({Operand::kNumber, Operand::kLabel});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return "waitpage"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0)
            RangedNumber(*this, token, 0, 32767);
        else
            TakeLabel(token);
    }
};

// goto L / gosub L
class TGoto : public TJumpCommand {
public:
    void Init(TAbrufScript* script, bool sub)
    {
        fSub = sub;
        SetSyntax({Operand::kLabel});
        InitScriptCommand(script, 0);
    }
    void TakeOperand(size_t, std::string_view token, uint8_t) override { TakeLabel(token); }
    int32_t Execute(TAbrufScript* script) override
    {
        if (fSub)
            script->PushReturn(script->fProgramCounter + 1);
        return Jump();
    }
    bool fSub = false;
};

// ifvar / ifvarnot X "text" L; searchvar / searchvarnot X "text" L
class TIfVar : public TJumpCommand {
public:
    void Init(TAbrufScript* script, bool negate, bool search)
    {
        fNegate = negate;
        fSearch = search;
        SetSyntax({Operand::kVariable, Operand::kString, Operand::kLabel});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return fSearch ? "search" : "if"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0)
            fVariable = VariableNumber(token, false);
        else if (index == 1)
            fText = std::string(token);
        else
            TakeLabel(token);
    }
    int32_t Execute(TAbrufScript* script) override
    {
        const std::string value = Document().GetVariable(fVariable);
        bool hit = false;
        if (fSearch) {
            const size_t at = UpperCaseMacRoman(value).find(UpperCaseMacRoman(fText));
            hit = at != std::string::npos;
            if (hit)
                Document().SetVariable(116, std::to_string(at + 1));
        } else {
            hit = EqualNoCase(value, fText);
        }
        return hit != fNegate ? Jump() : Continue(script);
    }
    bool fSearch = false;
    int32_t fVariable = 0;
    std::string fText;
};

// compare X Y op L
class TCompVar : public TJumpCommand {
public:
    void Init(TAbrufScript* script)
    {
        SetSyntax({Operand::kVariable, Operand::kVariable, Operand::kOperator, Operand::kLabel});
        InitScriptCommand(script, 0);
    }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0) {
            fFirst = VariableNumber(token, false);
        } else if (index == 1) {
            fSecond = VariableNumber(token, false);
        } else if (index == 2) {
            fOperator = static_cast<uint8_t>(token[0]);
            if (fOperator != '<' && fOperator != '=' && fOperator != '>' && fOperator != kNotEqual &&
                fOperator != kLessOrEqual && fOperator != kGreaterOrEqual)
                FailAndClose(kScriptBadOperand);
        } else {
            TakeLabel(token);
        }
    }
    int32_t Execute(TAbrufScript* script) override
    {
        const std::string a = TrimTrailing(Document().GetVariable(fFirst));
        const std::string b = TrimTrailing(Document().GetVariable(fSecond));
        int order = 0;
        bool textual = false;
        DMYLong dateA = 0, dateB = 0;
        int64_t numberA = 0, numberB = 0;
        if (ScriptDate(a, dateA) && ScriptDate(b, dateB)) {
            order = dateA < dateB ? -1 : dateA > dateB ? 1 : 0;
        } else if (ReadInteger(a, numberA) && ReadInteger(b, numberB)) {
            order = numberA < numberB ? -1 : numberA > numberB ? 1 : 0;
        } else {
            textual = true;
        }
        bool holds = false;
        if (textual && (fOperator == '=' || fOperator == kNotEqual)) {
            holds = EqualNoCase(a, b) == (fOperator == '=');
        } else {
            if (textual)
                order = cf::CompareLocalizedText(Utf16OfMacRoman(a), Utf16OfMacRoman(b));
            switch (fOperator) {
            case '<': holds = order < 0; break;
            case '>': holds = order > 0; break;
            case '=': holds = order == 0; break;
            case kNotEqual: holds = order != 0; break;
            case kLessOrEqual: holds = order <= 0; break;
            default: holds = order >= 0; break;
            }
        }
        return holds ? Jump() : Continue(script);
    }
    int32_t fFirst = 0, fSecond = 0;
    uint8_t fOperator = '=';
};

// return name
class TReturn : public TScriptCommand {
public:
    void Init(TAbrufScript* script)
    {
        SetSyntax({Operand::kWord});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return "return"; }
    void TakeOperand(size_t, std::string_view token, uint8_t) override
    {
        fStatus = StatusOfName(token);
        if (fStatus == 0)
            FailAndClose(kScriptBadOperand);
    }
    int32_t Execute(TAbrufScript* script) override
    {
        int32_t index = 0;
        if (fStatus == 1 && script->PopReturn(index))
            return index;
        return EndWith(fStatus);
    }
    int32_t fStatus = 1;
};

// break
class TBreak : public TScriptCommand {
public:
    void Init(TAbrufScript* script) { InitScriptCommand(script, 0); }
    int32_t Execute(TAbrufScript* script) override
    {
        if (Document().GetVariableFlag(113)) {
            const std::string label = script->LabelNameOf(script->fProgramCounter);
            if (!label.empty())
                DebugMessage("Break in " + script->fName + " at label " + label);
            else
                DebugMessage("Break in " + script->fName + " at index " + std::to_string(script->fProgramCounter));
        }
        return Continue(script);
    }
};

// pause n: repeats itself until its deadline has passed.
class TPause : public TScriptCommand {
public:
    void Init(TAbrufScript* script)
    {
        SetSyntax({Operand::kNumber});
        InitScriptCommand(script, 0);
    }
    void TakeOperand(size_t, std::string_view token, uint8_t) override
    {
        fTicks = RangedNumber(*this, token, 0, INT32_MAX);
    }
    void Reset() override
    {
        TScriptCommand::Reset();
        fWaiting = false;
    }
    int32_t Execute(TAbrufScript* script) override
    {
        const uint32_t now = cf::GetTicks();
        if (!fWaiting) {
            fWaiting = true;
            fDeadline = now + static_cast<uint32_t>(fTicks);
            return script->fProgramCounter;
        }
        if (static_cast<int32_t>(now - fDeadline) < 0)
            return script->fProgramCounter;
        fWaiting = false;
        return Continue(script);
    }
    int32_t fTicks = 0;
    uint32_t fDeadline = 0;
    bool fWaiting = false;
};

// inc X / define X
class TIncVar : public TScriptCommand {
public:
    void Init(TAbrufScript* script, bool define)
    {
        fDefine = define;
        SetSyntax({define ? Operand::kNewVariable : Operand::kVariable});
        InitScriptCommand(script, 0);
    }
    void TakeOperand(size_t, std::string_view token, uint8_t) override { fVariable = VariableNumber(token, fDefine); }
    int32_t Execute(TAbrufScript* script) override
    {
        if (!fDefine)
            Document().SetVariable(fVariable, std::to_string(int64_t{Document().GetVariableNumber(fVariable)} + 1));
        return Continue(script);
    }
    bool fDefine = false;
    int32_t fVariable = 0;
};

// copy, length, addvar, subvar: X Y; appendvar X Y mode
class TCopyVar : public TScriptCommand {
public:
    enum Kind { kCopy, kLength, kAddVar, kSubVar, kAppend };
    void Init(TAbrufScript* script, Kind kind)
    {
        fKind = kind;
        if (kind == kAppend)
            SetSyntax({Operand::kVariable, Operand::kVariable, Operand::kWord});
        else
            SetSyntax({Operand::kVariable, Operand::kVariable});
        InitScriptCommand(script, 0);
    }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0) {
            fFirst = VariableNumber(token, false);
        } else if (index == 1) {
            fSecond = VariableNumber(token, false);
        } else {
            // First letter: C plain, L new line, S stripped; a second adds to it.
            if (token.size() > 2)
                FailAndClose(kScriptBadOperand);
            for (size_t i = 0; i < token.size(); ++i) {
                const char letter = static_cast<char>(token[i] & ~0x20);
                if (letter == 'C')
                    fNewLine = false;
                else if (letter == 'L')
                    fNewLine = true;
                else if (letter == 'S')
                    fStrip = true;
                else
                    FailAndClose(kScriptBadOperand);
            }
        }
    }
    int32_t Execute(TAbrufScript* script) override;
    Kind fKind = kCopy;
    int32_t fFirst = 0, fSecond = 0;
    bool fNewLine = false, fStrip = false;
};

// Moves a date in X by the days, or adds to its number.
void AddToVariable(TAbrufDocument& document, int32_t variable, int64_t amount)
{
    const std::string text = document.GetVariable(variable);
    DMYLong date = 0;
    if (ScriptDate(text, date)) {
        const DMYLong moved = AddToDate(static_cast<int32_t>(std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX)), 0, 0,
                                        date, false);
        document.SetVariable(variable, text.size() == 10 ? DateToString(moved) : DateToShortString(moved));
        return;
    }
    document.SetVariable(variable, std::to_string(int64_t{document.GetVariableNumber(variable)} + amount));
}

int32_t TCopyVar::Execute(TAbrufScript* script)
{
    TAbrufDocument& document = Document();
    switch (fKind) {
    case kCopy: document.SetVariable(fSecond, document.GetVariable(fFirst)); break;
    case kLength: document.SetVariable(fSecond, std::to_string(document.GetVariable(fFirst).size())); break;
    case kAddVar: AddToVariable(document, fFirst, document.GetVariableNumber(fSecond)); break;
    case kSubVar: AddToVariable(document, fFirst, -int64_t{document.GetVariableNumber(fSecond)}); break;
    case kAppend: {
        std::string addition = document.GetVariable(fSecond);
        if (fStrip)
            addition = TrimBoth(addition);
        if (addition.empty())
            break;
        std::string value = document.GetVariable(fFirst);
        if (fNewLine && !value.empty())
            value += '\r';
        document.SetVariable(fFirst, value + addition);
        break;
    }
    }
    return Continue(script);
}

// add / sub X n
class TAdd : public TScriptCommand {
public:
    void Init(TAbrufScript* script, bool subtract)
    {
        fSubtract = subtract;
        SetSyntax({Operand::kVariable, Operand::kNumber});
        InitScriptCommand(script, 0);
    }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0) {
            fVariable = VariableNumber(token, false);
            return;
        }
        int64_t value = 0;
        if (token.size() > 16 || !ReadInteger(token, value))
            FailAndClose(kScriptBadOperand);
        fAmount = value;
    }
    int32_t Execute(TAbrufScript* script) override
    {
        AddToVariable(Document(), fVariable, fSubtract ? -fAmount : fAmount);
        return Continue(script);
    }
    bool fSubtract = false;
    int32_t fVariable = 0;
    int64_t fAmount = 0;
};

// Deletes count characters of the text from the position (from the right
// when asked); nothing for a start or count of 0 or less.
std::string OmitFrom(std::string text, int64_t start, int64_t count, bool fromRight)
{
    const auto length = static_cast<int64_t>(text.size());
    if (start <= 0 || count <= 0)
        return text;
    const int64_t position = fromRight ? length - start + 1 : start;
    if (position < 1 || position > length)
        return text;
    text.erase(static_cast<size_t>(position - 1), static_cast<size_t>(std::min(count, length - position + 1)));
    return text;
}

// omit X [L|R]start count; omitvar X [L|R] Y Z
class TOmit : public TScriptCommand {
public:
    void Init(TAbrufScript* script, bool byVariables)
    {
        fByVariables = byVariables;
        if (byVariables)
            SetSyntax({Operand::kVariable, Operand::kWord, Operand::kVariable});
        else
            SetSyntax({Operand::kVariable, Operand::kModeNumber, Operand::kNumber});
        InitScriptCommand(script, 0);
    }
    std::string_view ModeLetters(size_t) override { return "LlRr"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t mode) override
    {
        if (index == 0) {
            fVariable = VariableNumber(token, false);
        } else if (index == 1 && fByVariables) {
            // An optional side letter directly before the first name.
            std::string_view name = token;
            if (name.size() > 1 && (name[0] == 'L' || name[0] == 'l' || name[0] == 'R' || name[0] == 'r') &&
                VariableOfName(name) == 0 &&
                (fScript->fDocument == nullptr || Document().FindUserVariable(name, false) == 0)) {
                fFromRight = name[0] == 'R' || name[0] == 'r';
                name.remove_prefix(1);
            }
            if (name.size() > kLongestVariableName)
                FailAndClose(kScriptBadOperand);
            fStartVariable = VariableNumber(name, false);
        } else if (index == 1) {
            fFromRight = mode == 'R' || mode == 'r';
            fStartAt = RangedNumber(*this, token, 1, 255);
        } else if (fByVariables) {
            fCountVariable = VariableNumber(token, false);
        } else {
            fCount = RangedNumber(*this, token, 0, 255);
        }
    }
    int32_t Execute(TAbrufScript* script) override
    {
        TAbrufDocument& document = Document();
        const int64_t start = fByVariables ? document.GetVariableNumber(fStartVariable) : fStartAt;
        const int64_t count = fByVariables ? document.GetVariableNumber(fCountVariable) : fCount;
        const std::string value = document.GetVariable(fVariable);
        const std::string result = OmitFrom(value, start, count, fFromRight);
        if (result != value)
            document.SetVariable(fVariable, result);
        return Continue(script);
    }
    bool fByVariables = false, fFromRight = false;
    int32_t fVariable = 0, fStartAt = 0, fCount = 0, fStartVariable = 0, fCountVariable = 0;
};

// replace X "search" "replacement"; replacevar X Y Z
class TReplace : public TScriptCommand {
public:
    void Init(TAbrufScript* script, bool byVariables)
    {
        fByVariables = byVariables;
        if (byVariables)
            SetSyntax({Operand::kVariable, Operand::kVariable, Operand::kVariable});
        else
            SetSyntax({Operand::kVariable, Operand::kString, Operand::kString});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return fByVariables ? "___" : "replace"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (index == 0)
            fVariable = VariableNumber(token, false);
        else if (fByVariables)
            (index == 1 ? fSearchVariable : fReplacementVariable) = VariableNumber(token, false);
        else
            (index == 1 ? fSearch : fReplacement) = std::string(token);
    }
    int32_t Execute(TAbrufScript* script) override
    {
        TAbrufDocument& document = Document();
        std::string value = document.GetVariable(fVariable);
        if (fByVariables) {
            const std::string search = document.GetVariable(fSearchVariable);
            const size_t at = search.empty() ? std::string::npos : value.find(search);
            if (at != std::string::npos) {
                value.replace(at, search.size(), document.GetVariable(fReplacementVariable));
                document.SetVariable(fVariable, CutScriptText(value, 255));
            }
        } else if (!fSearch.empty()) {
            for (size_t at = value.find(fSearch); at != std::string::npos;
                 at = value.find(fSearch, at + fReplacement.size()))
                value.replace(at, fSearch.size(), fReplacement);
            document.SetVariable(fVariable, value);
        }
        return Continue(script);
    }
    bool fByVariables = false;
    int32_t fVariable = 0, fSearchVariable = 0, fReplacementVariable = 0;
    std::string fSearch, fReplacement;
};

// gonew class factory: a new kernel object becomes the current one.
class TGONew : public TScriptCommand {
public:
    void InitGONew(TAbrufScript* script)
    {
        fClassCode = GOCodeOf("____");
        SetSyntax({Operand::kWord, Operand::kWord});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return "gonew"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        if (token.size() != 4)
            FailAndClose(kScriptBadOperand);
        const char code[5] = {token[0], token[1], token[2], token[3], 0};
        (index == 0 ? fClassCode : fFactoryCode) = GOCodeOf(code);
    }
    int32_t Execute(TAbrufScript* script) override
    {
        GOHandle made = 0;
        try {
            made = GONewObject(fClassCode, fFactoryCode, 0);
        } catch (...) {
            // A class the kernel refuses leaves no current object.
            (void)CaughtFailure(std::current_exception());
        }
        Document().fGenericObject = made;
        return Continue(script);
    }
    GOCode fClassCode = 0;
    GOCode fFactoryCode = 0;
};

// godelete: the current kernel object goes.
class TGODelete : public TScriptCommand {
public:
    void InitGODelete(TAbrufScript* script) { InitScriptCommand(script, 0); }
    std::string Keyword() override { return "godelete"; }
    int32_t Execute(TAbrufScript* script) override
    {
        TAbrufDocument& document = Document();
        if (document.fGenericObject != 0) {
            try {
                GODeleteObject(document.fGenericObject);
            } catch (...) {
                (void)CaughtFailure(std::current_exception());
            }
            document.fGenericObject = 0;
        }
        return Continue(script);
    }
};

// gosetparent P N: the current object moves under the object in P at N.
class TGOSetParent : public TScriptCommand {
public:
    void InitGOSetParent(TAbrufScript* script)
    {
        fParentVariable = fPositionVariable = 0;
        SetSyntax({Operand::kVariable, Operand::kVariable});
        InitScriptCommand(script, 0);
    }
    std::string Keyword() override { return "gosetparent"; }
    void TakeOperand(size_t index, std::string_view token, uint8_t) override
    {
        (index == 0 ? fParentVariable : fPositionVariable) = VariableNumber(token, false);
    }
    int32_t Execute(TAbrufScript* script) override
    {
        TAbrufDocument& document = Document();
        if (document.fGenericObject != 0) {
            // Handles are pointer-sized: the parent's is read in full, as
            // variable 193 keeps it; the position is a plain integer.
            GOHandle parent = 0;
            for (char c : document.GetVariable(fParentVariable)) {
                if (c == ' ')
                    continue;
                if (c < '0' || c > '9') {
                    parent = 0;
                    break;
                }
                parent = parent * 10 + static_cast<GOHandle>(c - '0');
            }
            int32_t position = 0;
            StringToLongStrict(document.GetVariable(fPositionVariable), position);
            try {
                GOSetParent(document.fGenericObject, parent, position);
            } catch (...) {
                (void)CaughtFailure(std::current_exception());
            }
        }
        return Continue(script);
    }
    int32_t fParentVariable = 0;
    int32_t fPositionVariable = 0;
};

constexpr std::string_view kKeywords[] = {
    "set", "send", "sendvar", "waitpage", "goto", "return", "if", "ifnot", "ifvar", "ifvarnot",
    "read", "inc", "copy", "append", "compare", "add", "search", "searchnot", "omit", "echo",
    "break", "pause", "write", "writevar", "open", "gosub", "searchvar", "searchvarnot", "appendvar", "addvar",
    "omitvar", "define", "length", "sub", "subvar", "replace", "replacevar", "gonew", "godelete", "gosetparent",
};

int32_t KeywordNumber(std::string_view word)
{
    const std::string lower = Lower(word);
    for (size_t i = 0; i < std::size(kKeywords); ++i)
        if (lower == kKeywords[i])
            return static_cast<int32_t>(i);
    int64_t number = 0;
    if (!word.empty() && word[0] != '-' && ReadInteger(word, number) && number >= 0 &&
        number < static_cast<int64_t>(std::size(kKeywords)))
        return static_cast<int32_t>(number);
    return -1;
}

template <class Command, class... Args>
TScriptCommand* Made(TAbrufScript* script, void (Command::*init)(TAbrufScript*, Args...), Args... args)
{
    auto* command = new (std::nothrow) Command();
    if (command == nullptr)
        Failure(kScriptBadOperand, 0);
    // The command is in the table before it reads anything, so that a
    // failing operand leaves nothing behind that the script does not free.
    script->AddCommand(command);
    (command->*init)(script, args...);
    return command;
}

void MakeCommand(TAbrufScript* script, int32_t keyword)
{
    switch (keyword) {
    case 0: Made(script, &TSetConst::Init); break;
    case 1: Made(script, &TSendText::Init, false); break;
    case 2: Made(script, &TSendVar::Init, TSendVar::kSend); break;
    case 3: Made(script, &TWaitPage::Init); break;
    case 4: Made(script, &TGoto::Init, false); break;
    case 5: Made(script, &TReturn::Init); break;
    case 6: Made(script, &TIf::Init, false); break;
    case 7: Made(script, &TIf::Init, true); break;
    case 8: Made(script, &TIfVar::Init, false, false); break;
    case 9: Made(script, &TIfVar::Init, true, false); break;
    case 10: Made(script, &TSetVar::Init, false); break;
    case 11: Made(script, &TIncVar::Init, false); break;
    case 12: Made(script, &TCopyVar::Init, TCopyVar::kCopy); break;
    case 13: Made(script, &TSetVar::Init, true); break;
    case 14: Made(script, &TCompVar::Init); break;
    case 15: Made(script, &TAdd::Init, false); break;
    case 16: Made(script, &TSearch::Init, false); break;
    case 17: Made(script, &TSearch::Init, true); break;
    case 18: Made(script, &TOmit::Init, false); break;
    case 19: Made(script, &TSendVar::Init, TSendVar::kInspect); break;
    case 20: Made(script, &TBreak::Init); break;
    case 21: Made(script, &TPause::Init); break;
    case 22: Made(script, &TSendText::Init, true); break;
    case 23: Made(script, &TSendVar::Init, TSendVar::kWrite); break;
    case 24: Made(script, &TOpen::Init); break;
    case 25: Made(script, &TGoto::Init, true); break;
    case 26: Made(script, &TIfVar::Init, false, true); break;
    case 27: Made(script, &TIfVar::Init, true, true); break;
    case 28: Made(script, &TCopyVar::Init, TCopyVar::kAppend); break;
    case 29: Made(script, &TCopyVar::Init, TCopyVar::kAddVar); break;
    case 30: Made(script, &TOmit::Init, true); break;
    case 31: Made(script, &TIncVar::Init, true); break;
    case 32: Made(script, &TCopyVar::Init, TCopyVar::kLength); break;
    case 33: Made(script, &TAdd::Init, true); break;
    case 34: Made(script, &TCopyVar::Init, TCopyVar::kSubVar); break;
    case 35: Made(script, &TReplace::Init, false); break;
    case 36: Made(script, &TReplace::Init, true); break;
    case 37: Made(script, &TGONew::InitGONew); break;
    case 38: Made(script, &TGODelete::InitGODelete); break;
    default: Made(script, &TGOSetParent::InitGOSetParent); break;
    }
}

} // namespace

std::string FormatScriptText(std::string_view text, int32_t start, int32_t length, uint8_t mode)
{
    std::string part;
    if (start >= 1 && static_cast<size_t>(start) <= text.size())
        part = std::string(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::max(length, 0))));
    const auto width = static_cast<size_t>(std::min(length, kLongestPadding));
    if (part.size() < width) {
        const size_t missing = width - part.size();
        switch (mode) {
        case 'L': part.insert(0, missing, ' '); break;
        case 'R': part.append(missing, ' '); break;
        case '0': part.insert(0, missing, '0'); break;
        case '#': part.push_back(static_cast<char>(kFieldSeparator)); break;
        default: break;
        }
    }
    return part;
}

// ---------------------------------------------------------------------------
// The script

void TAbrufScript::InitAbrufScript(std::string_view name, TAbrufDocument* document)
{
    fDocument = document;
    fName = CutScriptText(name, kScriptNameWidth);
    fCommands.clear();
    fLabels.clear();
    fForward.clear();
    fReturnStack.clear();
    fReturnBase = 0;
    fProgramCounter = 0;
    fParseState = 0;
    fStatus = 1;
    fBusy = false;
    fCommentMark = false;
    InitDataStream(0);
}

void TAbrufScript::Free()
{
    for (TScriptCommand* command : fCommands)
        if (command != nullptr)
            command->Free();
    fCommands.clear();
    if (fTranscript != nullptr) {
        TTranscriptStream* transcript = fTranscript;
        fTranscript = nullptr;
        transcript->CloseTranscript();
    }
    if (fDocument != nullptr && fDocument->fRunningScript == this)
        fDocument->fRunningScript = nullptr;
    TDataStream::Free();
}

void TAbrufScript::Close()
{
    if (fPrev != nullptr)
        fPrev->Close();
    Unlink();
}

void TAbrufScript::AddCommand(TScriptCommand* command)
{
    if (fCommands.size() >= static_cast<size_t>(INT16_MAX)) {
        command->Free();
        FailAndClose(kScriptBadOperand);
    }
    fCommands.push_back(command);
}

void TAbrufScript::AddLabel(std::string_view name)
{
    if (fLabels.size() >= static_cast<size_t>(INT16_MAX))
        FailAndClose(kScriptBadOperand);
    fLabels.push_back({CutScriptText(name, kLabelWidth), static_cast<int32_t>(fCommands.size())});
}

void TAbrufScript::AddForwardReference(std::string_view name, int32_t command)
{
    fForward.push_back({CutScriptText(name, kLabelWidth), command});
}

int32_t TAbrufScript::FindLabel(std::string_view name)
{
    if (name.empty())
        return -1;
    const std::string wanted = Lower(CutScriptText(name, kLabelWidth));
    for (const Label& label : fLabels)
        if (Lower(label.name) == wanted)
            return label.index;
    return -1;
}

int32_t TAbrufScript::LabelTarget(std::string_view name)
{
    const int32_t index = FindLabel(name);
    if (index >= 0)
        return index;
    const auto at = std::find(fCommands.begin(), fCommands.end(), fBuilding);
    AddForwardReference(name, static_cast<int32_t>(at - fCommands.begin()));
    return 0;
}

void TAbrufScript::ResolveJumps()
{
    for (const Label& reference : fForward) {
        const int32_t index = FindLabel(reference.name);
        if (index < 0)
            FailAndClose(kScriptMissingLabel);
        if (reference.index >= 0 && static_cast<size_t>(reference.index) < fCommands.size())
            if (auto* jump = dynamic_cast<TJumpCommand*>(fCommands[static_cast<size_t>(reference.index)]))
                jump->fTarget = index;
    }
    fForward.clear();
    fForward.shrink_to_fit();
}

std::string TAbrufScript::LabelNameOf(int32_t index)
{
    for (const Label& label : fLabels)
        if (label.index == index)
            return label.name;
    return {};
}

void TAbrufScript::PushReturn(int32_t index)
{
    if (fReturnStack.size() >= static_cast<size_t>(INT16_MAX))
        Failure(kScriptBadOperand, 0);
    fReturnStack.push_back(index);
}

bool TAbrufScript::PopReturn(int32_t& index)
{
    if (fReturnStack.size() <= fReturnBase)
        return false;
    index = fReturnStack.back();
    fReturnStack.pop_back();
    return true;
}

void TAbrufScript::Write(const uint8_t* data, int32_t& count)
{
    enum { kStart = 0, kFirst = 1, kWord = 2, kEnded = 3 };
    switch (fParseState) {
    case kStart:
        count = 0;
        fParseState = kFirst;
        AttachWhiteSpace(false);
        return;
    case kFirst:
        if (data[0] == kEndOfText) {
            fParseState = kEnded;
            fBytesIn += count;
            ResolveJumps();
            return;
        }
        count = 0;
        if (data[0] == '*') {
            fCommentMark = true;
            count = 1;
            fBytesIn += 1;
        }
        fParseState = kWord;
        AttachWordReader();
        return;
    case kWord: {
        fBytesIn += count;
        const std::string_view word(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
        fParseState = kStart;
        const int32_t keyword = KeywordNumber(word);
        if (keyword >= 0) {
            MakeCommand(this, keyword);
            fBuilding = nullptr;
        } else {
            AddLabel(word);
        }
        return;
    }
    default:
        fBytesIn += count;
        return;
    }
}

void TAbrufScript::CompileText(std::string_view text)
{
    fParseState = 0;
    std::string bytes(text);
    bytes.push_back(static_cast<char>(kEndOfText));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto size = static_cast<int32_t>(bytes.size());
    int32_t done = 0;
    while (done < size && fParseState != 3) {
        int32_t taken = size - done;
        FirstStage()->Write(data + done, taken);
        done += taken;
    }
    if (fParseState != 3)
        FailAndClose(kScriptSyntax);
}

void TAbrufScript::ResetCommands()
{
    for (TScriptCommand* command : fCommands)
        command->Reset();
}

void TAbrufScript::Step()
{
    if (fBusy)
        return;
    if (fProgramCounter < 0 || static_cast<size_t>(fProgramCounter) >= fCommands.size()) {
        fStatus = 1;
        SetDone();
        return;
    }
    for (;;) {
        fBusy = true;
        int32_t next = 0;
        try {
            next = fCommands[static_cast<size_t>(fProgramCounter)]->Execute(this);
        } catch (...) {
            fBusy = false;
            throw;
        }
        fBusy = false;
        fDocument->fRunningScript = this;
        const auto count = static_cast<int32_t>(fCommands.size());
        if (next < 0 || next >= count) {
            fStatus = static_cast<int16_t>(next < 0 ? std::clamp<int32_t>(-next - 1, INT16_MIN, INT16_MAX) : 1);
            SetDone();
            if (fDocument->fRunningScript == this)
                fDocument->fRunningScript = nullptr;
            return;
        }
        if (next <= fProgramCounter) {
            fProgramCounter = next;
            return;
        }
        fProgramCounter = next;
    }
}

int16_t TAbrufScript::RunFromLabel(std::string_view label, int32_t index)
{
    if (!label.empty())
        index = FindLabel(label);
    if (index < 0)
        return 2;
    if (fCommands.empty())
        return 1;
    bool inserted = false;
    if (fOutput != nullptr && fNext != fOutput) {
        InsertBefore(fOutput);
        inserted = true;
    }
    TAbrufScript* previousRunning = fDocument->fRunningScript;
    fDocument->fRunningScript = this;
    const int32_t savedCounter = fProgramCounter;
    const size_t savedBase = fReturnBase;
    const size_t savedTop = fReturnStack.size();
    const bool savedBusy = fBusy;
    const bool savedDone = fDone;
    const auto restore = [&] {
        fProgramCounter = savedCounter;
        fReturnBase = savedBase;
        fReturnStack.resize(std::min(fReturnStack.size(), savedTop));
        fBusy = savedBusy;
        fDone = savedDone;
        if (inserted)
            Unlink();
    };
    fReturnBase = savedTop;
    fProgramCounter = index;
    fBusy = false;
    try {
        Run();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        restore();
        ResetCommands();
        if (fDocument->fRunningScript == this)
            fDocument->fRunningScript = previousRunning;
        if (failure.error == kUserCancel || failure.error == kCancelled) {
            fStatus = kCancelled;
            return kCancelled;
        }
        Failure(failure.error, failure.message);
    }
    const int16_t status = fStatus;
    restore();
    if (fDocument->fRunningScript == nullptr || fDocument->fRunningScript == this)
        fDocument->fRunningScript = previousRunning;
    return status == kUserCancel ? static_cast<int16_t>(kCancelled) : status;
}

// ---------------------------------------------------------------------------
// Compiling

namespace {

TAbrufScript* NewScript(TAbrufDocument* document, std::string_view name)
{
    auto* script = new (std::nothrow) TAbrufScript();
    if (script == nullptr)
        Failure(kScriptBadOperand, 0);
    script->InitAbrufScript(name, document);
    return script;
}

} // namespace

TAbrufScript* CompileScriptText(TAbrufDocument* document, std::string_view name, std::string_view text)
{
    InitUDataStreams();
    TAbrufScript* script = NewScript(document, name);
    try {
        script->CompileText(text);
    } catch (...) {
        script->Close();
        script->Free();
        throw;
    }
    script->Unlink();
    return script;
}

TAbrufScript* CompileScriptFile(TAbrufDocument* document, std::string_view name, int16_t volume, int32_t folderID)
{
    InitUDataStreams();
    auto* input = new (std::nothrow) TScriptInStream();
    if (input == nullptr)
        Failure(kScriptBadOperand, 0);
    // A failure here has freed the stream.
    input->InitScriptInStream(name, volume, folderID);
    TAbrufScript* script = nullptr;
    try {
        script = NewScript(document, name);
        input->InsertBefore(script);
        input->Run();
        if (script->fParseState != 3)
            script->FailAndClose(kScriptSyntax);
    } catch (...) {
        if (script != nullptr) {
            script->Close();
            script->Free();
        }
        input->Free();
        throw;
    }
    input->Free();
    script->Unlink();
    return script;
}
