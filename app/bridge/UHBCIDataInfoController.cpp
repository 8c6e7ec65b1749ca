/*
 * Asks the configured update server for the access data of one bank code and turns the property
 * list it answers into text for a modal dialog. FetchBankData downloads the body and hands it to
 * TakeAnswer, which keeps the parsed dictionary in fAnswer; the getters and BuildDescription read
 * from there. The bank code has to be set after InitHBCIDataInfoController, which clears it, and
 * before the query. Without an answer the getters give empty text, 0 or false, and the description
 * shrinks to a single line.
 */
#include "UHBCIDataInfoController.h"

#include <limits>

#include "UDialog.h"
#include "UFailure.h"
#include "UHTMLParser.h"
#include "USoftwareUpdate.h"
#include "UTEView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Controls.h"
#include "cf/PropertyList.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(THBCIDataInfoController, TMAObject)

struct HBCIDataInfoAnswer {
    cf::PropertyDictionary root;
};

namespace {

// Replaces the first occurrence only; a text without the placeholder stays as it is.
void Replace(std::string& text, std::string_view placeholder, std::string_view value)
{
    if (const size_t at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), value);
}

} // namespace

void InitUHBCIDataInfoController() {}

void THBCIDataInfoController::InitHBCIDataInfoController()
{
    delete fAnswer;
    fAnswer = nullptr;
    fBankCode.clear();
}

void THBCIDataInfoController::Free()
{
    delete fAnswer;
    fAnswer = nullptr;
    TMAObject::Free();
}

std::string THBCIDataInfoController::QueryPath() const { return "/cgi-bin/HBCIData.cgi?BLZ=" + fBankCode; }

void THBCIDataInfoController::FetchBankData()
{
    // With no server configured nothing is asked and an earlier answer stays in place. A failing
    // download keeps it too, because TakeAnswer is then not reached.
    const auto server = ConfiguredUpdateServer();
    if (!server)
        return;
    auto* download = static_cast<TURLDownloadHandler*>(NewObjectOfClass(&TURLDownloadHandler::ClassRef()));
    FailNil(download);
    mm::Handle body = nullptr;
    try {
        download->InitURLDownloadHandler();
        body = download->DownloadToHandle(UpdateServerBase(*server) + QueryPath());
    } catch (...) {
        download->Free();
        throw;
    }
    download->Free();
    // The bytes are copied out so that the handle can be disposed of before the parsing starts.
    const std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(*body),
                                     reinterpret_cast<const uint8_t*>(*body) + mm::GetHandleSize(body));
    mm::DisposeHandle(body);
    TakeAnswer(bytes);
}

void THBCIDataInfoController::TakeAnswer(std::span<const uint8_t> body)
{
    // The old answer goes first, so a body that cannot be read leaves none instead of the data of
    // an earlier query.
    delete fAnswer;
    fAnswer = nullptr;
    auto root = cf::ReadPropertyList(body);
    if (root && root->Dictionary() != nullptr)
        fAnswer = new HBCIDataInfoAnswer{std::move(std::get<cf::PropertyDictionary>(root->value))};
}

// Only the key's presence counts: a section that is no dictionary still answers true, and Value
// then finds nothing in it.
bool THBCIDataInfoController::HasRDHData() { return fAnswer != nullptr && fAnswer->root.contains("RDH"); }
bool THBCIDataInfoController::HasPINTANData() { return fAnswer != nullptr && fAnswer->root.contains("PIN"); }

// The result points into fAnswer, so it is valid only until the next TakeAnswer,
// InitHBCIDataInfoController or Free.
const cf::PropertyValue* THBCIDataInfoController::Value(std::string_view section, std::string_view key) const
{
    if (!fAnswer)
        return nullptr;
    const auto found = fAnswer->root.find(std::string(section));
    if (found == fAnswer->root.end() || found->second.Dictionary() == nullptr)
        return nullptr;
    const auto value = found->second.Dictionary()->find(std::string(key));
    return value == found->second.Dictionary()->end() ? nullptr : &value->second;
}

std::string THBCIDataInfoController::GetText(std::string_view section, std::string_view key)
{
    const cf::PropertyValue* value = Value(section, key);
    if (value == nullptr || value->String() == nullptr)
        return {};
    const auto text = cf::ConvertText(*value->String(), cf::Encoding::UTF8, cf::Encoding::MacRoman);
    // The limit counts the converted Mac Roman bytes: 200 umlauts take 400 bytes in UTF-8 but 200
    // here, and pass.
    if (!text || text->size() > 255)
        return {};
    return *text;
}

// A missing value or one of another type gives 0, the same as a stored 0. A stored 4294967295
// reads as -1.
int32_t THBCIDataInfoController::GetNumber(std::string_view section, std::string_view key)
{
    const cf::PropertyValue* value = Value(section, key);
    if (value == nullptr || value->Integer() == nullptr)
        return 0;
    // A signed 32-bit reading: larger numbers keep their low 32 bits.
    return static_cast<int32_t>(static_cast<uint32_t>(*value->Integer()));
}

bool THBCIDataInfoController::GetFlag(std::string_view section, std::string_view key)
{
    const cf::PropertyValue* value = Value(section, key);
    return value != nullptr && value->Boolean() != nullptr && *value->Boolean();
}

std::string THBCIDataInfoController::GetNumberText(std::string_view section, std::string_view key)
{
    return std::to_string(GetNumber(section, key));
}

mm::Handle THBCIDataInfoController::BuildDescription()
{
    std::string text;
    // Each line brings its return in front, so the whole text begins with one. An entry without ^0
    // simply drops the value.
    auto line = [&](int16_t item, std::string_view value = {}) {
        std::string entry = res::GetIndString(kHBCIDataInfoTexts, item);
        Replace(entry, "^0", value);
        text += '\r';
        text += entry;
    };
    auto section = [&](std::string_view name) {
        line(5, GetText(name, "URL"));
        line(6, GetNumberText(name, "Version"));
        line(7, GetText(name, "Benutzerkennung"));
        line(8, GetText(name, "Kunden-ID"));
        const std::string bankCode = GetText(name, "BLZ");
        if (bankCode != fBankCode)
            line(9, bankCode);
        const std::string note = GetText(name, "Hinweis");
        if (!note.empty())
            line(10, note);
    };
    if (!fAnswer) {
        line(13);
    } else {
        if (HasRDHData()) {
            line(1);
            section("RDH");
        } else {
            line(2);
        }
        // Together with the return that line puts in front, this one leaves a blank line between
        // the two sections.
        text += '\r';
        if (HasPINTANData()) {
            line(3);
            section("PIN");
            line(GetFlag("PIN", "mitSignatur") ? 11 : 12);
        } else {
            line(4);
        }
    }
    mm::Handle handle = mm::NewHandleFromBytes(text.data(), static_cast<int32_t>(text.size()));
    FailNilHandle(handle);
    return handle;
}

void THBCIDataInfoController::ShowDescription(TWindow* parent)
{
    // The handle belongs to this method and is disposed of on both ways out, after the dialog and
    // before a failure is passed on.
    mm::Handle description = BuildDescription();
    TWindow* window = nullptr;
    THTMLParser* parser = nullptr;
    try {
        window = NewWindowFromViewResource(kHBCIDataInfoView, nullptr);
        FailNil(window);
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
        FailNil(dialog);
        if (parent != nullptr)
            window->SetParentWindow(parent, 2);
        dialog->SetParameter("^0", fBankCode);
        auto* textView = dynamic_cast<TTEView*>(window->FindSubView(ui::FourCC("TEXT")));
        FailNil(textView);
        parser = static_cast<THTMLParser*>(NewObjectOfClass(&THTMLParser::ClassRef()));
        FailNil(parser);
        parser->InitHTMLParser(description, textView);
        parser->Convert();
        parser->Free();
        // Cleared so that a failure in Open or PoseModally does not free the parser a second time
        // in the catch block.
        parser = nullptr;
        window->Open();
        dialog->PoseModally();
    } catch (...) {
        if (parser != nullptr)
            parser->Free();
        mm::DisposeHandle(description);
        if (window != nullptr)
            window->Free();
        throw;
    }
    window->Free();
    mm::DisposeHandle(description);
}
