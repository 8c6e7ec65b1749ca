// The delimited-text import of a scripting event: its data are the event's
// direct object, either a file of type 'TEXT' or the text itself; the
// event's 'savo' decides what happens to records that exist already, and
// refused fields fail the event with a code from the error base.
#pragma once

#include <cstdint>
#include <string>

#include "UImportCommand.h"

namespace ae {
class AppleEvent;
struct Descriptor;
} // namespace ae
namespace files {
struct FSSpec;
}

// Event parameters of the imports.
inline constexpr uint32_t keySaveOption = 0x7361766F;     // 'savo'
inline constexpr uint32_t keyFieldSeparator = 0x5A545442; // 'ZTTB'
inline constexpr uint32_t kSaveYes = 0x79657320;          // 'yes '
inline constexpr uint32_t kSaveNo = 0x6E6F2020;           // 'no  '
inline constexpr uint32_t kSaveAsk = 0x61736B20;          // 'ask ' 
// A parameter that names a file by its path (UTF-8), as the scripting
// channel's clients send files.
inline constexpr uint32_t typeFilePath = 0x6675726C; // 'furl' 
// The separator of a text without the default separator.
inline constexpr uint8_t kEventTextSeparator = 0xB4;
// A given file that is not of type 'TEXT'.
inline constexpr int32_t kNotATextFile = kImportNotOfFileType;

// The file a descriptor names: a file record, or a path; false for any
// other kind of descriptor.
bool DescriptorToFileSpec(const ae::Descriptor& descriptor, files::FSSpec& file);
// The event's enumeration (four bytes) under the keyword; `fallback` when
// it is missing.
uint32_t ReadEnumParam(const ae::AppleEvent& event, uint32_t keyword, uint32_t fallback);
// The duplicate rule of the event's 'savo': replace for 'yes ', skip for
// 'no  ', ask for anything else.
int16_t DuplicateRuleOfSaveOption(uint32_t saveOption);

class TAEZentavoImportCommand : public TImportCommand {
    MA_DECLARE_CLASS(TAEZentavoImportCommand)
public:
    virtual void InitAEImportCommand(int16_t message, const ae::AppleEvent& event, int16_t importMapID,
                                     int16_t tagTableID, int16_t errorBase, uint8_t defaultSeparator,
                                     int16_t bufferSize, TEntityList* targetList, int32_t unused);
    bool ChooseFiles() override;

    bool fFileGiven = false;
    bool fSeparatorGiven = false;
    std::string fFilePath;
};
