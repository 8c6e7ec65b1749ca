/*
 * Choosing and importing are separate steps: DoIt has ChooseMT940File fill a file spec from the
 * application's open dialog, then hands that spec to the document answered by the installed hook.
 * The hook lives in one shared static, so SetEnsureRetrievalDocumentHook must have run before the
 * command is carried out. IsMT940File stands apart from this path and judges one dialog entry, by
 * file type first and by name second.
 */
#include "UMT940Import.h"

#include <cctype>
#include <string>
#include <utility>

#include "UApplication.h"
#include "UFailure.h"
#include "UFileServices.h"
#include "UList.h"
#include "UToolboxUtilities.h"
#include "files/FileSpecs.h"

MA_DEFINE_CLASS(TMT940ImportCommand, TCommand)

namespace {

constexpr uint32_t kTextFileType = 0x54455854; // 'TEXT'

EnsureRetrievalDocumentHook& RetrievalDocumentHook()
{
    static EnsureRetrievalDocumentHook hook;
    return hook;
}

void TakeSpec(const files::FSSpec& spec, void* userData)
{
    // Each call overwrites the spec before it; the flag stays false when the list is empty.
    auto* chosen = static_cast<std::pair<files::FSSpec*, bool>*>(userData);
    *chosen->first = spec;
    chosen->second = true;
}

} // namespace

void SetEnsureRetrievalDocumentHook(EnsureRetrievalDocumentHook hook)
{
    RetrievalDocumentHook() = std::move(hook);
}

void TMT940ImportCommand::InitMT940ImportCommand(int16_t command)
{
    InitCommand(command, nullptr, nullptr, nullptr);
    fCanUndo = false;
}

void TMT940ImportCommand::DoIt()
{
    files::FSSpec file{};
    if (!ChooseMT940File(file))
        return;
    const EnsureRetrievalDocumentHook& ensure = RetrievalDocumentHook();
    MT940RetrievalDocument* document = ensure ? ensure() : nullptr;
    FailNil(document);
    document->ImportMT940File(file);
}

bool TMT940ImportCommand::ChooseMT940File(files::FSSpec& file)
{
    auto* application = dynamic_cast<TApplication*>(gApplication);
    FailNil(application);
    TFSSpecList* chosen = nullptr;
    if (!application->ChooseDocumentToOpen(fCommandNumber, chosen) || chosen == nullptr)
        return false;
    std::pair<files::FSSpec*, bool> result{&file, false};
    chosen->EachSpec(TakeSpec, &result);
    // The specs have been copied out by now, so the list can go.
    chosen->Free();
    return result.second;
}

bool IsMT940File(const files::FSSpec& file, const NavFileInfo& info)
{
    if (info.isFolder)
        return true;
    if (GetFileType(file) == kTextFileType)
        return true;
    std::string name = files::FSSpecName(file);
    // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined.
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* mark : {".TXT", ".TEXT", ".STA", "940"})
        if (name.find(mark) != std::string::npos)
            return true;
    return false;
}
