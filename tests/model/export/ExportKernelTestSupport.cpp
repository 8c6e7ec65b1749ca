/*
 * Runs a real kernel for the export tests and turns exported bytes back into plain structs that
 * can be compared. KernelSession switches the configuration folder, starts the kernel and opens
 * it, and its destructor undoes this in reverse. ReadCamtReport and ReadMT940 copy the values out
 * of the reader's objects, so their results stay valid after those objects are gone.
 * SchemaComplaints instead hands the document to xmllint as a separate process.
 */
#include "ExportKernelTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "CHBCIBookingDaysCreator.h"
#include "CHBCIBookingItem.h"
#include "CHBCISepaCamtDocumentCreator.h"
#include "CHBCIMT940Parser.h"
#include "HBCISecByteBlockStream.h"
#include "HBCICryptSettings.h"
#include "KernelFolderTestSupport.h"
#include "TestFiles.h"
#include "UHBCIKernel.h"
#include "ZentavoKernelTestSupport.h"
#include "SharedTestData.h"

namespace exporttest {

// Lives until the session's destructor body has finished, so the temporary configuration folder
// outlasts the kernel that was started with it.
struct KernelSession::Impl {
    testfiles::TempFolder config;
    std::string oldConfig;
    std::optional<hbcitest::ZentavoKernelScope> kernel;
    bool opened = false;
};

KernelSession::KernelSession(const std::string& folder) : fImpl(std::make_unique<Impl>())
{
    // The previous folder is saved before it is replaced, and the new one is set before the kernel
    // starts. A failed opening does not throw; it is kept in opened for the test to check.
    fImpl->oldConfig = HBCICryptGetConfigurationFolder();
    HBCICryptSetConfigurationFolder(fImpl->config.File("kernel"));
    fImpl->kernel.emplace(hbcitest::AppWithErrorLog());
    fImpl->opened = hbcitest::OpenKernelInFolder(folder) == 0;
}

KernelSession::~KernelSession()
{
    // A kernel that failed to open is not closed, but its scope and the configuration folder are
    // still undone.
    if (fImpl->opened)
        HBCIKernelClose();
    fImpl->kernel.reset();
    HBCICryptSetConfigurationFolder(fImpl->oldConfig);
}

bool KernelSession::Opened() const
{
    return fImpl->opened;
}

bool KernelHoldsNoJob()
{
    KernelState* state = GetKernelState();
    // Both lists must be empty; without a kernel state the answer is false, so a missing kernel
    // does not pass as an idle one.
    return state != nullptr && state->createdJobs.GetCount() == 0 && state->queuedJobs.GetCount() == 0;
}

CamtReport ReadCamtReport(const std::string& bytes)
{
    CamtReport report;
    // Declared before the creator that receives its raw pointer, so it is destroyed after it.
    std::unique_ptr<CHBCIBookingDaysCreator> days(NewBookingDaysCreator(0));
    std::unique_ptr<CHBCISepaCamtDocumentCreator> creator(
        CHBCISepaCamtDocumentCreator::NewDocumentCreator("camt.052.001.02", days.get()));
    CHBCIBookingItemsList container;
    creator->ReadDocument(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), container);
    // These lists count from 1: this takes the first account and then its first list. If either is
    // missing, the report goes back with found still false.
    CHBCIBookingItems* items = container.fAccounts.At(1);
    CHBCIBookingItemList* list = items != nullptr ? items->fLists.At(1) : nullptr;
    if (list == nullptr)
        return report;
    report.found = true;
    report.account = std::string(list->fAccount.View());
    report.bank = std::string(list->fBank.View());
    for (int32_t i = 1; i <= list->fItems.GetCount(); ++i) {
        const CHBCIBookingItem& item = *list->fItems.At(i);
        CamtBooking booking;
        booking.cents = item.GetAmount();
        booking.bookingDate = item.fBookingDate.GetLong();
        booking.valueDate = item.fValueDate.GetLong();
        // Each slot is copied in order, so a position in the vector equals the reader's slot,
        // which the index constants in the header rely on.
        for (const CStr255_AC& reference : item.fReferences)
            booking.references.emplace_back(reference.View());
        for (const CStr255_AC& code : item.fCodes)
            booking.codes.emplace_back(code.View());
        for (const CStr255_AC& line : item.fPurposeLines)
            booking.purpose.emplace_back(line.View());
        report.bookings.push_back(std::move(booking));
    }
    for (int32_t i = 1; i <= list->fBalances.GetCount(); ++i) {
        const CHBCIBookingBalance& balance = *list->fBalances.At(i);
        report.balances.push_back({balance.fKind, balance.fAmount, balance.fDate.GetLong()});
    }
    return report;
}

std::vector<MT940Field> ReadMT940(const std::string& bytes, bool& parsed)
{
    std::vector<MT940Field> fields;
    parsed = false;
    // Comes before CreateGObject, which makes the parser from its type code instead of calling a
    // constructor.
    HBCIRegisterSWIFTFactories();
    std::unique_ptr<CGObject> made(CreateGObject(GOType("m940"), GOType("m940"), nullptr));
    auto* parser = dynamic_cast<CHBCIMT940Parser*>(made.get());
    if (parser == nullptr)
        return fields;
    // Ownership moves to the typed pointer only after the cast has succeeded; on the early return
    // above, made still frees the object.
    made.release();
    std::unique_ptr<CHBCIMT940Parser> owned(parser);
    // Empty input gets a one-byte buffer so the stream has a real byte to point at, while the
    // limit below still uses the original size of 0.
    const std::string data = bytes.empty() ? std::string(1, '\0') : bytes;
    HBCIReadStream input(data.data(), static_cast<int32_t>(data.size()));
    CLimitedStream limited(input, static_cast<int32_t>(bytes.size()));
    try {
        // A CException_AC leaves parsed false and gives an empty list, since no field has been
        // collected yet; exceptions of other types pass through to the test.
        parser->Parse(limited);
        parsed = true;
    } catch (const CException_AC&) {
        return fields;
    }
    static const char* const kTags[] = {"EREF", "KREF", "MREF", "CRED", "BREF", "RREF", "PURP", "SVWZ"};
    for (int32_t i = 1; i <= parser->CountChildren(); ++i) {
        const CGObjectTree* child = parser->GetChild(i);
        const auto* object = dynamic_cast<const CGObjectPublic*>(child);
        if (object == nullptr)
            continue;
        MT940Field field;
        field.kind = std::string(GOTypeToString(child->GetGOType(GOType("clas"))).View());
        // Balances are matched by their first two characters, so "60F_" counts whatever its
        // suffix; the booking kind must match in full.
        if (field.kind == "61__" || field.kind.substr(0, 2) == "60" || field.kind.substr(0, 2) == "62") {
            field.date = object->GetDMYLong(GOType("buch")).GetLong();
            field.amount = object->GetLongLong(GOType("betr"));
            field.currency = object->GetValAsStdString(GOType("waeh"));
        }
        if (field.kind == "61__") {
            field.valueDate = object->GetDMYLong(GOType("wert")).GetLong();
            field.key = object->GetValAsStdString(GOType("schl"));
            field.reference = object->GetValAsStdString(GOType("refe"));
        }
        if (field.kind == "86__") {
            field.code = object->GetShort(GOType("86gv"));
            field.purpose = object->GetValAsStdString(GOType("vzwe"));
            field.name = object->GetValAsStdString(GOType("name"));
            field.bank = object->GetValAsStdString(GOType("kred"));
            field.account = object->GetValAsStdString(GOType("kont"));
            // The tags come out in the order of kTags, not in the order of the file, and absent
            // ones are left out.
            for (const char* tag : kTags) {
                const CGObjectPublic* value = object->GetObject(GOTypeFromString(CStr255_AC(tag)));
                if (value != nullptr)
                    field.tags.emplace_back(tag, value->GetValAsStdString(GOType("valu")));
            }
        }
        fields.push_back(std::move(field));
    }
    // The bookings the parser adds itself where a statement's balances and
    // bookings disagree: they hang below a container of their own.
    if (const CGObjectPublic* made = parser->GetObject(GOType("synt")))
        for (int32_t i = 1; i <= made->CountChildren(); ++i) {
            const auto* object = dynamic_cast<const CGObjectPublic*>(made->GetChild(i));
            // Children that are not bookings are skipped; the rest get the kind "ausg" with just
            // date and amount, which keeps them apart from the "61__" bookings read from the file.
            if (object == nullptr ||
                std::string(GOTypeToString(object->GetGOType(GOType("clas"))).View()) != "61__")
                continue;
            MT940Field field;
            field.kind = "ausg";
            field.date = object->GetDMYLong(GOType("buch")).GetLong();
            field.amount = object->GetLongLong(GOType("betr"));
            fields.push_back(std::move(field));
        }
    return fields;
}

std::string SchemaComplaints(const std::string& bytes, bool& skipped)
{
    const std::string schema = std::string(ZENTAVO_SHARED_DATA_DIR) + "/xsd/camt.052.001.02.xsd";
    // Without the schema (shared test data) the running test is marked skipped.
    skipped = !shared_data::Have(schema) || ::access("/usr/bin/xmllint", X_OK) != 0;
    if (skipped)
        return {};
    testfiles::TempFolder folder;
    const std::string path = folder.File("report.xml");
    testfiles::WriteFile(path, testfiles::Bytes(bytes.begin(), bytes.end()));
    // xmllint writes its messages to the error stream, and popen reads standard output, so the two
    // are joined; --noout keeps the document itself out of the messages.
    FILE* pipe = ::popen(("/usr/bin/xmllint --noout --schema '" + schema + "' '" + path + "' 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return "xmllint did not start";
    std::string output;
    char buffer[4096];
    std::size_t n = 0;
    // Read to the end before pclose, so that xmllint cannot block on a full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // The exit status decides, not the output, because xmllint also prints a line when the
    // document is valid.
    return ::pclose(pipe) == 0 ? std::string() : output;
}

} // namespace exporttest
