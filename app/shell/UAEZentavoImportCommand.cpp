/*
 * Prepares a delimited-text import from a scripting event, so the import can run without the user
 * picking a file. InitAEImportCommand reads separator and duplicate rule, sets up the inherited
 * command, then takes the direct object as a file or as text. A file is only remembered by its
 * path, which ChooseFiles later opens; text goes straight to SetEventData. Initialisation must
 * therefore come before ChooseFiles, which relies on fFileGiven and fFilePath.
 */
#include "UAEZentavoImportCommand.h"

#include <algorithm>
#include <cstring>

#include "UApplication.h"
#include "UFailure.h"
#include "UToolboxUtilities.h"
#include "UZentavoXMLReader.h"
#include "files/FileSpecs.h"
#include "ui/AppleEvents.h"

bool DescriptorToFileSpec(const ae::Descriptor& descriptor, files::FSSpec& file)
{
    return EventDescriptorFile(descriptor, file);
}

// The fallback also covers a value that is not exactly four bytes long.
uint32_t ReadEnumParam(const ae::AppleEvent& event, uint32_t keyword, uint32_t fallback)
{
    ae::Descriptor value;
    if (event.GetParamDesc(keyword, ae::typeWildCard, value) != ae::noErr || value.data.size() != 4)
        return fallback;
    // The first byte is the most significant: 79 65 73 20 (hex) gives 0x79657320, kSaveYes.
    // Widening before the shift keeps a high first byte out of a signed int's sign bit.
    return uint32_t(value.data[0]) << 24 | uint32_t(value.data[1]) << 16 | uint32_t(value.data[2]) << 8 |
           uint32_t(value.data[3]);
}

int16_t DuplicateRuleOfSaveOption(uint32_t saveOption)
{
    if (saveOption == kSaveYes)
        return kDuplicateReplaceAll;
    if (saveOption == kSaveNo)
        return kDuplicateSkipAll;
    return kDuplicateAsk;
}

MA_DEFINE_CLASS(TAEZentavoImportCommand, TImportCommand)

void TAEZentavoImportCommand::InitAEImportCommand(int16_t message, const ae::AppleEvent& event, int16_t importMapID,
                                                  int16_t tagTableID, int16_t errorBase, uint8_t defaultSeparator,
                                                  int16_t bufferSize, TEntityList* targetList, int32_t)
{
    fFileGiven = false;
    fSeparatorGiven = false;
    uint8_t separator = defaultSeparator;
    ae::Descriptor given;
    if (event.GetParamDesc(keyFieldSeparator, ae::typeWildCard, given) == ae::noErr) {
        // An empty separator parameter still counts as given: the default stays, and the switch to
        // kEventTextSeparator below is ruled out.
        fSeparatorGiven = true;
        if (!given.data.empty())
            separator = given.data[0];
    }
    InitImportCommand(message, nullptr, nullptr, targetList, kImportRecordSeparator, separator, kImportFileType,
                      bufferSize, tagTableID, importMapID);
    const int16_t duplicateRule = DuplicateRuleOfSaveOption(ReadEnumParam(event, keySaveOption, kSaveAsk));

    ae::Descriptor direct;
    FailOSErr(event.GetParamDesc(ae::keyDirectObject, ae::typeWildCard, direct));
    FailOSErr(CheckRequiredAEParams(event));
    files::FSSpec file{};
    if (DescriptorToFileSpec(direct, file)) {
        // This branch sets error base and duplicate rule itself, since it returns before
        // SetEventData.
        fFileGiven = true;
        fFilePath = files::FSSpecPath(file);
        fErrorBase = errorBase;
        fDuplicateRule = duplicateRule;
        return;
    }
    const std::string text(direct.data.begin(), direct.data.end());
    // A text with neither a separator given nor a tab in it is one the
    // scripting side joined with its own separator.
    if (!fSeparatorGiven && text.find(static_cast<char>(defaultSeparator)) == std::string::npos)
        fFieldSeparator = kEventTextSeparator;
    SetEventData(text, errorBase, duplicateRule);
}

bool TAEZentavoImportCommand::ChooseFiles()
{
    if (!fFileGiven)
        return TImportCommand::ChooseFiles();
    files::FSSpec file{};
    // The path is resolved anew here, so a failure surfaces at this point, not during
    // initialisation.
    FailOSErr(files::MakeFSSpec(fFilePath, file));
    return OpenGivenFile(file);
}
