/*
 * Runs the operations of the retrieval document and answers the Apple events that let a client
 * read retrieval results. The four forwarding functions share one helper, which first has the
 * application make a retrieval document if none exists and turns exceptions into codes. The
 * document is made by the same command the menu uses: EnsureRetrievalDocument performs what
 * DoMenuCommand returns, and DoMakeDocument gets the object from the command neighbours. The
 * result events 2661 to 2663 read fResultDocuments, whose indices start at 1.
 */
#include "UAbruf.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "HBCICryptEntries.h"
#include "UAEZentavoImportCommand.h"
#include "UDocument.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/AppleEvents.h"

namespace {

// Zero until InitUAbruf has run.
int32_t gAbrufToday = 0;

constexpr int32_t kForeignRetrievalFailure = 11;
// Answers a bad document index and a bad entry index alike.
constexpr int32_t kIllegalResultIndex = -1719;
constexpr ae::AEKeyword keyResultDocument = ae::Code("BALD");
constexpr ae::AEKeyword keyResultEntry = ae::Code("TRNS");
constexpr ae::DescType kRetrievalBooleanType = ae::Code("bool");
constexpr ae::DescType kRetrievalTextType = ae::Code("TEXT");

// No exception leaves this function, since making the document lies inside the try as well. With
// an application object of another class the cast gives null and the operation runs without that
// step.
int32_t ForwardToRetrieval(int16_t which, intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    try {
        if (auto* application = dynamic_cast<TAbrufApplication*>(TheApplication()))
            application->EnsureRetrievalDocument();
        return CommandNeighbours().RetrievalOperation(which, a, b, c, d);
    } catch (...) {
        // Rethrown to sort it by type: a TMAException carrying -108 is answered as -108, a
        // std::bad_alloc as 11.
        const std::exception_ptr caught = std::current_exception();
        try {
            std::rethrow_exception(caught);
        } catch (const TMAException& failure) {
            return failure.error;
        } catch (...) {
            return kForeignRetrievalFailure;
        }
    }
}

// Checks the size but not the range; the callers compare the index with the list or the entry
// count.
int32_t ReadResultIndex(const ae::AppleEvent& event, ae::AEKeyword keyword)
{
    int32_t value = 0;
    size_t actual = 0;
    FailOSErr(event.GetParamPtr(keyword, ae::typeSInt32, &value, sizeof value, &actual));
    if (actual != sizeof value)
        Failure(ae::errAEWrongDataType, 0);
    // Sent big-endian by the channel's clients, as every number there.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    // The bytes 00 00 01 02 give 258 on a host of either byte order. Each byte is widened to
    // unsigned before the shift, so a set top bit never lands in a signed int.
    return static_cast<int32_t>(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
                                bytes[3]);
}

// The counterpart of ReadResultIndex: 258 leaves as 00 00 01 02.
void PutReplyInteger(ae::AppleEvent& reply, int32_t value)
{
    const uint8_t bytes[4] = {uint8_t(uint32_t(value) >> 24), uint8_t(uint32_t(value) >> 16),
                              uint8_t(uint32_t(value) >> 8), uint8_t(value)};
    reply.PutParam(ae::keyDirectObject, ae::Descriptor::Of(ae::typeSInt32, bytes, sizeof bytes));
}

// A listed object that is no TDocument comes back as null, so callers must test for it: event 2662
// then answers 0 and event 2663 fails.
TDocument* ResultDocument(TList* documents, int32_t index)
{
    if (documents == nullptr || index < 1 || index > documents->GetSize())
        Failure(kIllegalResultIndex, 0);
    return dynamic_cast<TDocument*>(documents->At(index));
}

} // namespace

void InitUAbruf(int32_t today)
{
    gAbrufToday = today;
}

int32_t AbrufToday()
{
    return gAbrufToday;
}

// std::round takes halves away from zero, so 2.5 gives "3" and -2.5 gives "-3"; "%.0f" alone would
// normally round 2.5 to the even "2".
std::string FormatWholeNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", std::round(value));
    return text;
}

// This and the next three differ only in the operation number, 0 to 3, which tells
// RetrievalOperation what to run.
int32_t ForwardDownloadEntries(intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    return ForwardToRetrieval(0, a, b, c, d);
}

int32_t ForwardReadJobEntries(intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    return ForwardToRetrieval(1, a, b, c, d);
}

int32_t ForwardImportEntriesWithCurrency(intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    return ForwardToRetrieval(2, a, b, c, d);
}

int32_t ForwardImportEntries(intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    return ForwardToRetrieval(3, a, b, c, d);
}

MA_DEFINE_CLASS(TProgressWindow, TWindow)

void TAbrufApplication::EnsureRetrievalDocument()
{
    if (CommandNeighbours().HasRetrievalDocument())
        return;
    // Made as the menu makes it, one event-loop level deeper so that what
    // runs meanwhile knows the application is busy.
    ++gEventLoopDepth;
    // Both ways out lower the depth again. If a failure left it raised, event 2660 would go on
    // answering busy.
    try {
        // No retrieval document exists at this point, so DoMenuCommand skips its closing step and
        // just builds the command.
        TCommand* command = DoMenuCommand(kRetrievalDocumentCommand);
        PerformCommand(command);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        --gEventLoopDepth;
        Failure(failure.error, failure.message);
    }
    --gEventLoopDepth;
}

// A retrieval document that is already open is closed first, so the new one replaces it.
TCommand* TAbrufApplication::DoMenuCommand(int16_t command)
{
    if (command != kRetrievalDocumentCommand)
        return TZentavoApplication::DoMenuCommand(command);
    if (CommandNeighbours().HasRetrievalDocument())
        CommandNeighbours().CloseRetrievalDocument();
    // A plain new would throw std::bad_alloc, which ForwardToRetrieval reports as the foreign code
    // 11; this way a lack of memory becomes a failure with its own code.
    auto* made = new (std::nothrow) TNewDocCommand();
    FailNil(made);
    made->InitNewDocCommand(command);
    return made;
}

TDocument* TAbrufApplication::DoMakeDocument(int16_t command)
{
    if (command != kRetrievalDocumentCommand)
        return TZentavoApplication::DoMakeDocument(command);
    TDocument* document = CommandNeighbours().MakeRetrievalDocument();
    // -108 is the classic Mac OS code for full memory.
    if (document == nullptr)
        Failure(-108, 0);
    return document;
}

// A failure to make the document gives an empty text, but one raised by RetrievalServiceText still
// reaches the caller. The prefix is put only before a text that is not empty.
std::string TAbrufApplication::GetServiceText(bool withPrefix)
{
    try {
        EnsureRetrievalDocument();
    } catch (...) {
        (void)CaughtFailure(std::current_exception());
        return {};
    }
    const std::string text = CommandNeighbours().RetrievalServiceText();
    if (text.empty())
        return {};
    return withPrefix ? res::GetString(kServiceTextPrefix) + text : text;
}

void TAbrufApplication::IdleAfterEvent(bool invalidateMenus)
{
    // Every event the user makes feeds the kernel's random pool.
    (void)HBCICryptAddEntropy();
    TZentavoApplication::IdleAfterEvent(invalidateMenus);
}

// Entries that are no TDocument are skipped, and a list not yet made counts as having no windows.
bool TAbrufApplication::HasResultWindow(int32_t id)
{
    if (fResultDocuments == nullptr)
        return false;
    for (int32_t index = 1; index <= fResultDocuments->GetSize(); ++index)
        if (auto* document = dynamic_cast<TDocument*>(fResultDocuments->At(index)))
            if (CommandNeighbours().ResultViewID(document) == id)
                return true;
    return false;
}

// A case that has answered returns; one that breaks hands the event to the inherited handler.
void TAbrufApplication::DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply)
{
    ZentavoCommandNeighbours& neighbours = CommandNeighbours();
    switch (message) {
    case 2029: {
        // During a running execution the import is not taken here and goes to the inherited
        // handler.
        if (neighbours.ExecutionRunning())
            break;
        // `zentavo --import FILE` with a statement file: the start's
        // database takes it, as it takes the program's other imports.
        OpenStartDatabaseForCommandLine();
        CheckDatabaseOpen(false);
        ae::Descriptor direct;
        FailOSErr(event.GetParamDesc(ae::keyDirectObject, ae::typeWildCard, direct));
        files::FSSpec file{};
        if (!DescriptorToFileSpec(direct, file))
            Failure(ae::errAEWrongDataType, 0);
        EnsureRetrievalDocument();
        const int32_t result = neighbours.ImportStatementFile(file);
        // The client learns just "ok" or "error": results 2, 14 and 21 count as errors, any other,
        // such as 0, as success.
        const std::string answer = result == 2 || result == 21 || result == 14 ? "error" : "ok";
        reply.PutParam(ae::keyDirectObject, ae::Descriptor::Of(kRetrievalTextType, answer.data(), answer.size()));
        return;
    }
    case 2660: {
        FailOSErr(CheckRequiredAEParams(event));
        // Depth 1 counts as idle. EnsureRetrievalDocument raises 1 to 2, so a query that arrives
        // meanwhile is answered with 1.
        const uint8_t busy = gEventLoopDepth > 1 ? 1 : 0;
        reply.PutParam(ae::keyDirectObject, ae::Descriptor::Of(kRetrievalBooleanType, &busy, 1));
        return;
    }
    case 2661:
        FailOSErr(CheckRequiredAEParams(event));
        PutReplyInteger(reply, fResultDocuments != nullptr ? fResultDocuments->GetSize() : 0);
        return;
    case 2662: {
        TDocument* document = ResultDocument(fResultDocuments, ReadResultIndex(event, keyResultDocument));
        // Comes after the reading of the index: by Apple event convention a required parameter
        // counts as missed until it has been fetched.
        FailOSErr(CheckRequiredAEParams(event));
        PutReplyInteger(reply, document != nullptr ? neighbours.ResultEntryCount(document) : 0);
        return;
    }
    case 2663: {
        const int32_t documentIndex = ReadResultIndex(event, keyResultDocument);
        const int32_t entryIndex = ReadResultIndex(event, keyResultEntry);
        // The separator is optional and a tab by default. Of a longer value the first byte counts,
        // so ";;" gives ';'.
        char separator = '\t';
        ae::Descriptor given;
        if (event.GetParamDesc(keyFieldSeparator, ae::typeWildCard, given) == ae::noErr && !given.data.empty())
            separator = static_cast<char>(given.data[0]);
        FailOSErr(CheckRequiredAEParams(event));
        TDocument* document = ResultDocument(fResultDocuments, documentIndex);
        if (document == nullptr || entryIndex < 1 || entryIndex > neighbours.ResultEntryCount(document))
            Failure(kIllegalResultIndex, 0);
        // The entry must be released after use, which is why the failure path below releases it
        // before raising the failure again.
        TEntity* entry = neighbours.ResultEntryAt(document, entryIndex);
        FailNil(entry);
        std::string text;
        try {
            const int16_t fields = entry->GetColumnCount();
            for (int16_t field = 1; field <= fields; ++field) {
                std::string column;
                entry->GetColumnText(field, 3, column);
                // Separators stand between columns, not after the last one. An empty middle column
                // gives "a", two separators and "c", so the positions of the others hold.
                text += column;
                if (field < fields)
                    text += separator;
            }
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            entry->Release();
            Failure(failure.error, failure.message);
        }
        entry->Release();
        reply.PutParam(ae::keyDirectObject, ae::Descriptor::Of(kRetrievalTextType, text.data(), text.size()));
        return;
    }
    default:
        break;
    }
    TZentavoApplication::DoAppleEvent(message, event, reply);
}
