// The import script language: the compiler that turns a script text into a
// table of command objects while the bytes arrive through the data stream
// chain, its labels and jumps, and the runner that executes the commands on
// the variables of the retrieval document.
//
// Scripts are outside input (shipped scripts, bank profiles, profile
// archives, the scripting channel). Compilation failures are raised as
// TMAException: -108 for a malformed or overlong operand, an unknown
// variable or status name, a missing quote or a value out of range; 3 for a
// missing word or separator; 2 for a label that is never defined; 14 for a
// script that asks a newer program. No command runs a program or opens a
// file; the only window is the transcript that "open" makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UDataStreams.h"

class TAbrufDocument;
class TAbrufScript;
class TTranscriptStream;

// The lists of names the compiler resolves.
inline constexpr int16_t kAbrufVariableNames = 3204; // the 209 predefined variables, item n is variable n
inline constexpr int16_t kAbrufStatusNames = 3205;   // the 37 statuses "return" may give
inline constexpr int16_t kAbrufVariableCount = 209;
inline constexpr int16_t kAbrufStatusCount = 37;

// Compiler failures.
inline constexpr int32_t kScriptBadOperand = -108;
inline constexpr int32_t kScriptSyntax = 3;
inline constexpr int32_t kScriptMissingLabel = 2;
inline constexpr int32_t kScriptNeedsNewerProgram = 14;

// One statement of a script. While the script is compiled the command
// stands in front of the script stage and takes the bytes after its
// keyword, one operand after another, through the pooled token readers;
// after its last operand it reports its end and steps out of the chain.
class TScriptCommand : public TDataStream {
    MA_DECLARE_CLASS(TScriptCommand)
public:
    // The operand reader shared by every command.
    void Write(const uint8_t* data, int32_t& count) override;
    // A failing chain steps the command out; the script frees it.
    void Close() override;
    void Reset() override;

    virtual void InitScriptCommand(TAbrufScript* script, int32_t bufferSize);
    // The index of the next command; −s − 1 ends the run with status s.
    virtual int32_t Execute(TAbrufScript* script);
    virtual int32_t VariableNumber(std::string_view name, bool create);
    virtual void EndOperands();
    virtual std::string Keyword();

    // The kinds of operand the shared reader knows.
    enum class Operand : uint8_t {
        kVariable,       // a word of 1 to 64 characters naming a variable
        kNewVariable,    // the same, made as a user variable when unknown
        kLabel,          // a word of 1 to 255 characters, the first 31 count
        kString,         // "..." with backslash escapes, at most 255 bytes
        kLongString,     // the same without the limit ("set")
        kNumber,         // an integer
        kModeNumber,     // an integer with an optional mode letter before it
        kWord,           // any word
        kOperator,       // one character
    };

    int16_t fState = 0;
    int32_t fStart = 0;
    int32_t fEnd = 0;
    uint8_t fFlags = 0;
    TAbrufScript* fScript = nullptr;

protected:
    // The operands in order; set by each initialiser.
    void SetSyntax(std::vector<Operand> syntax) { fSyntax = std::move(syntax); }
    size_t OperandCount() const { return fSyntax.size(); }
    // Takes one operand (the word, number text or string); raises -108 for
    // a value it refuses.
    virtual void TakeOperand(size_t index, std::string_view token, uint8_t mode);
    // The mode letters the operand accepts before its number.
    virtual std::string_view ModeLetters(size_t index);
    // Index of the running command, and its continuation.
    int32_t Continue(TAbrufScript* script) const;
    static int32_t EndWith(int32_t status) { return -status - 1; }
    TAbrufDocument& Document() const;

private:
    void FinishOperand(std::string_view token, uint8_t mode);
    bool ReadString(const uint8_t* data, int32_t& count);

    std::vector<Operand> fSyntax;
    size_t fOperand = 0;
    uint8_t fMode = 0;
    bool fEscape = false;
    std::string fText;
};

// A compiled script: its commands, labels and jumps, and the state of a run.
class TAbrufScript : public TDataStream {
    MA_DECLARE_CLASS(TAbrufScript)
public:
    void Free() override;
    // The compiler: reads statements as the bytes arrive.
    void Write(const uint8_t* data, int32_t& count) override;
    // A failing chain steps the script out; its owner frees it.
    void Close() override;
    // Executes the command at the program counter (nothing while one runs).
    void Step() override;

    virtual void InitAbrufScript(std::string_view name, TAbrufDocument* document);
    // Runs from the label (when a name is given) or the command index and
    // answers the status: 1 done, 2 no such label, −128 cancelled, any other
    // the status that "return" gave. Failures other than a cancel pass on.
    virtual int16_t RunFromLabel(std::string_view label, int32_t index);
    virtual void AddCommand(TScriptCommand* command);
    virtual void AddLabel(std::string_view name);
    virtual void AddForwardReference(std::string_view name, int32_t command);
    virtual void ResolveJumps();
    // The index of a label defined already; otherwise remembers the jump
    // command being built and answers 0.
    virtual int32_t LabelTarget(std::string_view name);
    virtual int32_t FindLabel(std::string_view name);
    virtual std::string LabelNameOf(int32_t index);
    virtual void PushReturn(int32_t index);
    virtual bool PopReturn(int32_t& index);

    // Compiles the text through the chain (the end mark is added).
    void CompileText(std::string_view text);

    struct Label {
        std::string name; // at most 31
        int32_t index = 0;
    };

    TAbrufDocument* fDocument = nullptr;
    std::vector<TScriptCommand*> fCommands;
    std::vector<Label> fLabels;
    std::vector<Label> fForward;
    int32_t fProgramCounter = 0;
    int16_t fParseState = 0;
    int16_t fStatus = 1;
    bool fBusy = false;
    bool fCommentMark = false;
    std::vector<int32_t> fReturnStack;
    size_t fReturnBase = 0;
    std::string fName;        // at most 31
    std::string fScriptText;  // at most 15, variable 100
    TTranscriptStream* fTranscript = nullptr;
    // Where "send" and "sendvar" write; none by default.
    TDataStream* fOutput = nullptr;
    // The command being compiled, whose jumps are remembered.
    TScriptCommand* fBuilding = nullptr;

private:
    void ResetCommands();
};

// Reads and compiles the script file `name` of the folder; the caller owns
// the script. Compilation failures pass on; -43 when there is no such file.
TAbrufScript* CompileScriptFile(TAbrufDocument* document, std::string_view name, int16_t volume,
                                int32_t folderID);
// The same for a text at hand (the scripting channel, tests).
TAbrufScript* CompileScriptText(TAbrufDocument* document, std::string_view name, std::string_view text);

// The formatted text of sendvar and writevar: from position start, at most
// length characters, padded as the mode says ('L', 'R', '0', '#' or 0).
std::string FormatScriptText(std::string_view text, int32_t start, int32_t length, uint8_t mode);
