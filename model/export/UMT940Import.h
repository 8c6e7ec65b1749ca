// The menu command that imports an MT940 statement file: it only lets the
// user choose the file; reading the statement and filing its bookings is
// the statement-retrieval document's work.
#pragma once

#include <cstdint>
#include <functional>

#include "UCommand.h"
#include "files/FileSpec.h"

struct NavFileInfo;

inline constexpr int16_t kMT940ImportCommand = 3245;

// What the import needs of the statement-retrieval document.
class MT940RetrievalDocument {
public:
    virtual ~MT940RetrievalDocument() = default;
    // Imports the MT940 file into the database; failures pass on.
    virtual void ImportMT940File(const files::FSSpec& file) = 0;
};

// Makes sure the statement-retrieval document exists (creating it when there
// is none) and answers it. Installed by the application; the command fails
// with -108 while none is installed or it answers none.
using EnsureRetrievalDocumentHook = std::function<MT940RetrievalDocument*()>;
void SetEnsureRetrievalDocumentHook(EnsureRetrievalDocumentHook hook);

class TMT940ImportCommand : public TCommand {
    MA_DECLARE_CLASS(TMT940ImportCommand)
public:
    virtual void InitMT940ImportCommand(int16_t command);
    // Chooses a file; nothing happens when the dialog is cancelled.
    void DoIt() override;
    // The application's open dialog for the command; with several files
    // chosen the last one wins. True when a file was chosen.
    virtual bool ChooseMT940File(files::FSSpec& file);
};

// The open dialog's filter: folders always (so the user can move through
// them), files of type 'TEXT', and files whose upper-cased name holds
// ".TXT", ".TEXT", ".STA" or "940" anywhere.
bool IsMT940File(const files::FSSpec& file, const NavFileInfo& info);
