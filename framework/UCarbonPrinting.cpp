/*
 * Runs print jobs through one platform print session, shared by the jobs and counted by nesting
 * depth. Methods that need it pass their work to WithSession: the outermost call opens the
 * session, rebuilds live settings and page format from the flattened data, validates them, runs
 * the work, then flattens and releases; nested calls join in. ValidateSettings and the document
 * and page steps use the shared session directly, so their caller must have opened it. While
 * gPrintingAvailable is false WithSession skips the work, and getters return their preset values.
 */
#include "UCarbonPrinting.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "UApplication.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TCarbonPrintJob, TPrintInfo)

ui::PMPrintSession gPrintSession = nullptr;
// Counts the successful BeginSession calls not yet matched by EndSession. Above zero means a
// session is in use, and Flatten works only then.
int16_t gPrintSessionDepth = 0;
// Goes up by one when CheckPrinterChanged sees a different printer name. A job notes the value in
// fPrinterGeneration when it is initialised or validated.
int32_t gPrinterChangeCount = 0;

namespace {

// InitCarbonPrintJob reports both this code and kGeneralPrintError as this one, and
// InitUCarbonPrinting takes either as "no printing" instead of raising it.
constexpr int32_t kNoDefaultPrinter = -30872;
constexpr int32_t kGeneralPrintError = -30870;
constexpr int32_t kDiskFull = -34;
constexpr int16_t kPrinterNameResource = -8192;

std::string gLastPrinterName;
std::string gDefaultPdfOutputFile;

// The caller owns the new handle. A failed allocation raises instead of returning null.
mm::Handle HandleOf(const std::vector<uint8_t>& bytes) {
    mm::Handle h = mm::NewHandleFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    FailNil(h);
    return h;
}

// The span looks straight into the handle's block and owns nothing, so it must not be kept past a
// change to the handle. A null handle gives an empty span.
std::span<const uint8_t> BytesOf(mm::Handle h) {
    if (!h)
        return {};
    return {reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(mm::GetHandleSize(h))};
}

// Null in gives null out, so a job without stored data can be copied. The caller owns the copy.
mm::Handle CopyOf(mm::Handle h) {
    if (!h)
        return nullptr;
    mm::Handle copy = mm::NewHandleFromBytes(*h, mm::GetHandleSize(h));
    FailNil(copy);
    return copy;
}

// The field takes ownership of the new handle. Callers build it as the argument, so if that
// allocation raises, the old data is still in place.
void Replace(mm::Handle& field, mm::Handle with) {
    if (field)
        mm::DisposeHandle(field);
    field = with;
}

// Job names are texts of the application: Mac Roman.
std::u16string JobNameOf(const std::string& name) {
    std::optional<std::u16string> text = cf::DecodeText(name, cf::Encoding::MacRoman);
    if (!text)
        Failure(-108, 0);
    return *text;
}

// Halves round away from zero: 612.5 becomes 613 and -18.5 becomes -19.
int32_t Rounded(double v) { return static_cast<int32_t>(std::lround(v)); }

// Edges are rounded separately, so a height is the difference of two rounded edges: top 0.4 and
// bottom 10.6 give 0 and 11, a height of 11 rather than 10.
VRect RoundedRect(const ui::PMRect& r) { return VRect{Rounded(r.top), Rounded(r.left), Rounded(r.bottom), Rounded(r.right)}; }

// Page numbers of the settings as the framework counts them.
int32_t FrameworkPage(uint32_t page) { return page == ui::kPMPrintAllPages ? 0 : static_cast<int32_t>(page); }
// The reverse of FrameworkPage: 3 stays 3, while 0 or a negative page becomes the platform's "all
// pages" value.
uint32_t SettingsPage(int32_t page) { return page <= 0 ? ui::kPMPrintAllPages : static_cast<uint32_t>(page); }

// Runs a session procedure through a lambda.
template <class F>
void InSessionDo(TCarbonPrintJob* job, F&& f) {
    // The lambda travels as the link pointer, which is sound because WithSession calls the
    // procedure before it returns. With printing unavailable the lambda is not run, so callers set
    // their results to a default first.
    job->WithSession([](TCarbonPrintJob*, void* link) { (*static_cast<F*>(link))(); }, &f);
}

} // namespace

void SetDefaultPdfOutputFile(const std::string& path) { gDefaultPdfOutputFile = path; }

TCarbonPrintJob::TCarbonPrintJob(const TCarbonPrintJob& other)
    : TPrintInfo(other), fNoProgressDialog(other.fNoProgressDialog), fRangeStart(other.fRangeStart),
      fRangeEnd(other.fRangeEnd), fPrinterGeneration(other.fPrinterGeneration) {
    fPrintSettingsData = CopyOf(other.fPrintSettingsData);
    fPageFormatData = CopyOf(other.fPageFormatData);
}

// ---- initialising and freeing

void TCarbonPrintJob::InitCarbonPrintJob() {
    // The fields are cleared before anything can fail, because NewCarbonPrintJob calls Free on a
    // job whose initialising raised, and Free releases whatever is not null.
    fPrintSettings = nullptr;
    fPrintSettingsData = nullptr;
    fPageFormat = nullptr;
    fPageFormatData = nullptr;
    fPageContext = nullptr;
    fNoProgressDialog = false;
    fRangeStart = fRangeEnd = 0;
    fSavedResFile = kNoSavedResFile;
    fPrinterGeneration = 0;
    InitPrintInfo();
    // A job made while a session is open joins that session and leaves it open. Otherwise the
    // session made here is released again on both the normal and the failing way out.
    const bool hadSession = gPrintSession != nullptr;
    if (!hadSession) {
        ui::PMPrintSession session = nullptr;
        const ui::OSStatus status = ui::PMCreateSession(session);
        // Other errors are not raised here; the FailNil below stops the work if no session came
        // back.
        if (status == kGeneralPrintError || status == kNoDefaultPrinter)
            Failure(kNoDefaultPrinter, 0);
        gPrintSession = session;
    }
    try {
        FailNil(gPrintSession);
        std::vector<uint8_t> bytes;
        FailOSErr(ui::PMCreatePageFormat(fPageFormat));
        FailOSErr(ui::PMSessionDefaultPageFormat(gPrintSession, fPageFormat));
        FailOSErr(ui::PMSessionValidatePageFormat(gPrintSession, fPageFormat, nullptr));
        FailOSErr(ui::PMCreatePrintSettings(fPrintSettings));
        FailOSErr(ui::PMSessionDefaultPrintSettings(gPrintSession, fPrintSettings));
        // Flattened directly and not through Flatten, which does nothing while the session depth
        // is zero, as it can be here.
        FailOSErr(ui::PMFlattenPageFormat(fPageFormat, bytes));
        fPageFormatData = HandleOf(bytes);
        FailOSErr(ui::PMFlattenPrintSettings(fPrintSettings, bytes));
        fPrintSettingsData = HandleOf(bytes);
        // The count is still zero during the start-up trial, so the printer name is not looked up
        // then.
        if (gPrinterChangeCount != 0)
            CheckPrinterChanged();
        fPrinterGeneration = gPrinterChangeCount;
    } catch (...) {
        if (!hadSession && gPrintSession) {
            ui::PMRelease(gPrintSession);
            gPrintSession = nullptr;
        }
        throw;
    }
    if (!hadSession) {
        // An idle job holds only its flattened data.
        ui::PMRelease(fPageFormat);
        ui::PMRelease(fPrintSettings);
        fPageFormat = nullptr;
        fPrintSettings = nullptr;
        ui::PMRelease(gPrintSession);
        gPrintSession = nullptr;
    }
}

void TCarbonPrintJob::Free() {
    if (fPageFormat)
        ui::PMRelease(fPageFormat);
    if (fPrintSettings)
        ui::PMRelease(fPrintSettings);
    fPageFormat = nullptr;
    fPrintSettings = nullptr;
    // Replacing with null disposes the stored handle and clears the field.
    Replace(fPrintSettingsData, nullptr);
    Replace(fPageFormatData, nullptr);
    TPrintInfo::Free();
}

// ---- the session

ui::PMPrintSession TCarbonPrintJob::GetSession() { return gPrintSession; }
bool TCarbonPrintJob::InSession() { return gPrintSessionDepth > 0; }
void TCarbonPrintJob::SetNoDialog(bool noDialog) { fNoProgressDialog = noDialog; }
mm::Handle TCarbonPrintJob::GetPrintSettingsData() { return fPrintSettingsData; }

// With copy the caller owns the result. Without it the result is the job's own handle, which the
// next Flatten inside a session disposes and replaces.
mm::Handle TCarbonPrintJob::GetPageFormatData(bool copy) {
    return copy && fPageFormatData ? CopyOf(fPageFormatData) : fPageFormatData;
}

// The session is stored only once it has been created, then the live objects are rebuilt from the
// flattened data.
void TCarbonPrintJob::OpenSession() {
    ui::PMPrintSession session = nullptr;
    FailOSErr(ui::PMCreateSession(session));
    gPrintSession = session;
    Unflatten();
}

// Flattening comes first so that changes made during the session survive it. It needs the depth
// still above zero, which is why EndSession lowers the depth afterwards.
void TCarbonPrintJob::CloseSession() {
    Flatten();
    if (gPrintSession)
        ui::PMRelease(gPrintSession);
    gPrintSession = nullptr;
}

// Returns true if this call opened the session. The caller must hand that value to EndSession, as
// only the opener closes.
bool TCarbonPrintJob::BeginSession() {
    bool opened = false;
    if (gPrintSessionDepth == 0) {
        fSavedResFile = res::CurResFile();
        ClearError();
        OpenSession();
        opened = true;
    }
    // The depth must rise before Validate, which goes through WithSession and so calls
    // BeginSession again. At depth 0 that call would open another session and validate once more,
    // without end; at depth 1 it just joins.
    ++gPrintSessionDepth;
    if (opened) {
        try {
            Validate(false);
        } catch (...) {
            // EndSession does not follow a BeginSession that raised, so the session and the depth
            // are put back here.
            if (gPrintSession)
                ui::PMRelease(gPrintSession);
            gPrintSession = nullptr;
            --gPrintSessionDepth;
            throw;
        }
    }
    return opened;
}

void TCarbonPrintJob::EndSession(bool opened) {
    if (opened) {
        try {
            // The session's error has to be read before CloseSession releases the session. A lost
            // session turns printing off and has the menus redone.
            if (gPrintSession && ui::PMSessionError(gPrintSession) == kPrintSessionLostError) {
                gPrintingAvailable = false;
                InvalidateMenus();
            }
            if (gPrintSessionDepth == 1)
                CloseSession();
            // Makes the resource file current again that BeginSession found when it opened the
            // session.
            if (fSavedResFile != kNoSavedResFile)
                res::UseResFile(fSavedResFile);
        } catch (...) {
            // Closing never fails a print that has ended.
        }
    }
    // Done for opener and nested caller alike, and last, after CloseSession has flattened. With
    // one nested call the depth goes 2, 1, 0, and the session closes on the second EndSession.
    --gPrintSessionDepth;
}

void TCarbonPrintJob::WithSession(SessionProc proc, void* link) {
    if (!gPrintingAvailable)
        return;
    // Stays outside the try: when BeginSession raises, the depth is already back to its old value,
    // and an EndSession would lower it once too often.
    const bool opened = BeginSession();
    try {
        proc(this, link);
    } catch (...) {
        EndSession(opened);
        const TMAException failure = CaughtFailure(std::current_exception());
        // Errors from -30881 to -30870 turn printing off, so later calls return without running
        // their procedure. Error -30872 does so; -34 leaves printing on.
        gPrintingAvailable = !(failure.error >= -30881 && failure.error <= -30870);
        throw;
    }
    EndSession(opened);
}

// Outside a session this does nothing and the stored data stands. Inside one, each live object
// that exists replaces its stored form.
void TCarbonPrintJob::Flatten() {
    if (!InSession())
        return;
    std::vector<uint8_t> bytes;
    if (fPrintSettings) {
        FailOSErr(ui::PMFlattenPrintSettings(fPrintSettings, bytes));
        Replace(fPrintSettingsData, HandleOf(bytes));
    }
    if (fPageFormat) {
        FailOSErr(ui::PMFlattenPageFormat(fPageFormat, bytes));
        Replace(fPageFormatData, HandleOf(bytes));
    }
}

void TCarbonPrintJob::Unflatten() {
    std::string output;
    // Read from the old settings before they are released, so that the chosen output file carries
    // over to the settings rebuilt from data.
    if (fPrintSettings)
        ui::PMGetOutputFile(fPrintSettings, output);
    ui::PMPrintSettings settings = nullptr;
    FailOSErr(ui::PMUnflattenPrintSettings(BytesOf(fPrintSettingsData), settings));
    // The old object is released only after the new one was made, so a failing unflatten leaves
    // the job with valid settings. The page format below is handled the same way.
    if (fPrintSettings)
        ui::PMRelease(fPrintSettings);
    fPrintSettings = settings;
    // The output file is the session's, never the stored data's.
    ui::PMSetOutputFile(fPrintSettings, output.empty() ? gDefaultPdfOutputFile : output);
    ui::PMPageFormat format = nullptr;
    FailOSErr(ui::PMUnflattenPageFormat(BytesOf(fPageFormatData), format));
    if (fPageFormat)
        ui::PMRelease(fPageFormat);
    fPageFormat = format;
}

// ---- printers

std::string TCarbonPrintJob::GetPrinterName() {
    mm::Handle name = res::GetResource(ui::FourCC("STR "), kPrinterNameResource);
    if (!name || mm::GetHandleSize(name) < 1)
        return {};
    // The resource holds a length byte followed by the text. The length is cut to what the handle
    // really has: a length byte of 5 in a 4-byte handle yields 3 characters.
    const auto length = static_cast<uint8_t>((*name)[0]);
    const int32_t available = std::min<int32_t>(length, mm::GetHandleSize(name) - 1);
    return std::string(*name + 1, static_cast<size_t>(available));
}

int32_t TCarbonPrintJob::CheckPrinterChanged() {
    const std::string name = GetPrinterName();
    // The remembered name starts empty, so the first printer name found counts as a change. A
    // change also turns printing on again, giving a new printer a chance after an earlier one
    // failed.
    if (name != gLastPrinterName) {
        gLastPrinterName = name;
        ++gPrinterChangeCount;
        gPrintingAvailable = true;
        InvalidateMenus();
    }
    return gPrinterChangeCount;
}

int32_t TCarbonPrintJob::GetPrinterMaxResolution() {
    // Stays 0 when printing is unavailable. Only the horizontal resolution is used, and
    // UseMaxResolution applies it to both directions.
    int32_t best = 0;
    InSessionDo(this, [&] {
        std::string printer;
        FailOSErr(ui::PMSessionGetCurrentPrinter(gPrintSession, printer));
        ui::PMResolution resolution;
        FailOSErr(ui::PMPrinterGetPrinterResolution(printer, resolution));
        best = Rounded(resolution.hRes);
    });
    return best;
}

void TCarbonPrintJob::SetResolution(VPoint resolution) {
    InSessionDo(this, [&] {
        FailOSErr(ui::PMSetResolution(fPageFormat, ui::PMResolution{static_cast<double>(resolution.h),
                                                                     static_cast<double>(resolution.v)}));
    });
    Changed();
}

void TCarbonPrintJob::UseMaxResolution() {
    const int32_t best = GetPrinterMaxResolution();
    SetResolution(VPoint{best, best});
}

// ---- validation

void TCarbonPrintJob::Validate(bool useDefaults) {
    // Noted before the session work, so the job counts as checked against the current printer even
    // when printing is unavailable and the lambda is skipped.
    fPrinterGeneration = gPrinterChangeCount;
    InSessionDo(this, [&] { ValidateInherited(useDefaults); });
}

void TCarbonPrintJob::ValidateInherited(bool useDefaults) { TPrintInfo::Validate(useDefaults); }

// Needs an open session, since both calls take gPrintSession and the live objects.
bool TCarbonPrintJob::ValidateSettings() {
    FailOSErr(ui::PMSessionValidatePrintSettings(gPrintSession, fPrintSettings, nullptr));
    FailOSErr(ui::PMSessionValidatePageFormat(gPrintSession, fPageFormat, nullptr));
    return true;
}

void TCarbonPrintJob::UseDefaultSettings() {
    // Without a session the method calls itself again from inside one. The second call finds
    // gPrintSession set and does the work, so the recursion is one level deep.
    if (!gPrintSession) {
        InSessionDo(this, [&] { UseDefaultSettings(); });
        return;
    }
    FailOSErr(ui::PMSessionDefaultPrintSettings(gPrintSession, fPrintSettings));
    FailOSErr(ui::PMSessionDefaultPageFormat(gPrintSession, fPageFormat));
    // Stores the defaults at once, so the flattened data agrees with the live objects even while
    // the session stays open.
    Flatten();
}

void TCarbonPrintJob::ResetToDefaults() { Validate(true); }
void TCarbonPrintJob::TakeSettings(TPrintInfo*) {}

// ---- geometry

VPoint TCarbonPrintJob::GetResolution() {
    VPoint result;
    InSessionDo(this, [&] {
        ui::PMResolution resolution;
        FailOSErr(ui::PMGetResolution(fPageFormat, resolution));
        // VPoint takes the vertical value first, PMResolution the horizontal one.
        result = VPoint{Rounded(resolution.vRes), Rounded(resolution.hRes)};
    });
    return result;
}

VRect TCarbonPrintJob::GetPaperRect() {
    VRect result;
    InSessionDo(this, [&] {
        ui::PMRect rect;
        FailOSErr(ui::PMGetAdjustedPaperRect(fPageFormat, rect));
        result = RoundedRect(rect);
    });
    return result;
}

VRect TCarbonPrintJob::GetPageRect() {
    VRect result;
    InSessionDo(this, [&] {
        ui::PMRect rect;
        FailOSErr(ui::PMGetAdjustedPageRect(fPageFormat, rect));
        result = RoundedRect(rect);
    });
    return result;
}

int32_t TCarbonPrintJob::GetScale() {
    int32_t result = 100;
    InSessionDo(this, [&] {
        double scale = 0;
        FailOSErr(ui::PMGetScale(fPageFormat, scale));
        // A scale of zero or less is ignored and the result stays 100.
        if (scale > 0)
            result = Rounded(scale);
    });
    return result;
}

// ---- pages and copies

void TCarbonPrintJob::SetPages(int32_t first, int32_t last, int32_t rangeStart, int32_t rangeEnd) {
    InSessionDo(this, [&] {
        FailOSErr(ui::PMSetFirstPage(fPrintSettings, SettingsPage(first), false));
        FailOSErr(ui::PMSetLastPage(fPrintSettings, SettingsPage(last), false));
        // The range start and end live in the job and not in the print settings, so flattening
        // does not store them. GetPages returns them from these fields.
        fRangeStart = rangeStart;
        fRangeEnd = rangeEnd;
    });
}

void TCarbonPrintJob::GetPages(int32_t& first, int32_t& last, int32_t& rangeStart, int32_t& rangeEnd) {
    // Zero stands for all pages, and is also the answer when printing is unavailable.
    first = last = 0;
    InSessionDo(this, [&] {
        uint32_t f = 0, l = 0;
        FailOSErr(ui::PMGetFirstPage(fPrintSettings, f));
        FailOSErr(ui::PMGetLastPage(fPrintSettings, l));
        first = FrameworkPage(f);
        last = FrameworkPage(l);
    });
    rangeStart = fRangeStart;
    rangeEnd = fRangeEnd;
}

void TCarbonPrintJob::GetPageRange(int32_t& minimum, int32_t& maximum) {
    minimum = maximum = 0;
    InSessionDo(this, [&] {
        uint32_t low = 0, high = 0;
        FailOSErr(ui::PMGetPageRange(fPrintSettings, low, high));
        minimum = FrameworkPage(low);
        maximum = FrameworkPage(high);
    });
}

void TCarbonPrintJob::SetPageRange(int32_t minimum, int32_t maximum) {
    InSessionDo(this,
                [&] { FailOSErr(ui::PMSetPageRange(fPrintSettings, SettingsPage(minimum), SettingsPage(maximum))); });
}

int32_t TCarbonPrintJob::GetCopies() {
    int32_t copies = 1;
    InSessionDo(this, [&] {
        uint32_t count = 1;
        FailOSErr(ui::PMGetCopies(fPrintSettings, count));
        copies = static_cast<int32_t>(count);
    });
    return copies;
}

void TCarbonPrintJob::SetCopies(int32_t count) {
    InSessionDo(this, [&] { FailOSErr(ui::PMSetCopies(fPrintSettings, static_cast<uint32_t>(count), false)); });
}

// ---- dialogs

namespace {

// The dialogs run with the user's attention and a settled event queue.
template <class F>
bool RunPrintingDialog(TCarbonPrintJob* job, F&& run) {
    InteractWithUser(true);
    SettleEventQueue();
    ui::SetThemeCursor(ui::kThemeArrowCursor);
    // The application is told it is inactive while the dialog is up, and active again on both ways
    // out, so a failing dialog does not leave it looking deactivated.
    TApplication* app = TheApplication();
    if (app)
        app->AppDeactivated(true);
    bool accepted = false;
    try {
        InSessionDo(job, [&] { accepted = run(); });
    } catch (...) {
        if (app)
            app->AppActivated(true);
        throw;
    }
    if (app)
        app->AppActivated(true);
    return accepted;
}

} // namespace

bool TCarbonPrintJob::PrintDialog(const std::string& jobName) {
    return RunPrintingDialog(this, [&] {
        FailOSErr(ui::PMSetJobName(fPrintSettings, JobNameOf(jobName)));
        bool accepted = false;
        FailOSErr(ui::PMSessionPrintDialog(gPrintSession, fPrintSettings, fPageFormat, accepted));
        return accepted;
    });
}

bool TCarbonPrintJob::PageSetupDialog() {
    const bool accepted = RunPrintingDialog(this, [&] {
        bool ok = false;
        FailOSErr(ui::PMSessionPageSetupDialog(gPrintSession, fPageFormat, ok));
        return ok;
    });
    // If the caller already had a session open, the dialog's own session step did not close it,
    // and so did not flatten the format; the Flatten here does.
    if (accepted) {
        // The new format is the stored one from now on.
        InSessionDo(this, [&] { Flatten(); });
        Changed();
    }
    return accepted;
}

// ---- document and pages (inside a session)

void TCarbonPrintJob::BeginDocument(const std::string& jobTitle, int32_t) {
    // The job name must be in the settings before the document begins with them. The session's own
    // error is checked afterwards as well as the returned status.
    FailOSErr(ui::PMSetJobName(fPrintSettings, JobNameOf(jobTitle)));
    FailOSErr(ui::PMSessionBeginCGDocument(gPrintSession, fPrintSettings, fPageFormat));
    FailOSErr(ui::PMSessionError(gPrintSession));
}

void TCarbonPrintJob::EndDocument() { FailOSErr(ui::PMSessionEndDocument(gPrintSession)); }

void TCarbonPrintJob::BeginPage() {
    FailOSErr(ui::PMSessionValidatePageFormat(gPrintSession, fPageFormat, nullptr));
    FailOSErr(ui::PMSessionBeginPage(gPrintSession, fPageFormat));
    cg::Context* context = nullptr;
    FailOSErr(ui::PMSessionGetCGGraphicsContext(gPrintSession, context));
    // The context is kept only after the steps before it succeeded, and GetContext hands it out
    // until EndPage.
    fPageContext = context;
}

void TCarbonPrintJob::EndPage() {
    // Cleared before the page ends, so GetContext no longer returns the page's context even if
    // ending it fails.
    fPageContext = nullptr;
    FailOSErr(ui::PMSessionEndPage(gPrintSession));
}

cg::Context* TCarbonPrintJob::GetContext() { return fPageContext; }

// ---- errors

int32_t TCarbonPrintJob::GetError() {
    // Outside a session there is no error to report. Inside one, a cancelled print is reported as
    // -128.
    if (!InSession() || !gPrintSession)
        return 0;
    const int32_t error = ui::PMSessionError(gPrintSession);
    return error == ui::kPMCancel ? -128 : error;
}

void TCarbonPrintJob::SetError(int32_t error) {
    if (gPrintSession)
        ui::PMSessionSetError(gPrintSession, error);
}

int32_t TCarbonPrintJob::CheckError(bool& diskFull, bool& ok) {
    // An error of -34 gives diskFull true and ok false; 0 gives ok true.
    const int32_t error = GetError();
    ok = error == 0;
    diskFull = error == kDiskFull;
    return error;
}

int32_t TCarbonPrintJob::GetExtraStatus(bool& flag) {
    flag = false;
    return ui::kPMNotImplemented;
}

// ---- copying and storing

void TCarbonPrintJob::CopyFrom(TPrintInfo* other) {
    TPrintInfo::CopyFrom(other);
    // Copying a job to itself has nothing more to do. A print info of another class hands over
    // only the inherited part.
    if (other == this)
        return;
    auto* job = dynamic_cast<TCarbonPrintJob*>(other);
    if (!job)
        return;
    // If a session is open the source's live objects may be newer than its stored data, so they
    // are flattened before the copy. In that case this job's live objects are then rebuilt from
    // the new data.
    job->Flatten();
    Replace(fPrintSettingsData, CopyOf(job->fPrintSettingsData));
    Replace(fPageFormatData, CopyOf(job->fPageFormatData));
    if (InSession())
        Unflatten();
}

void TCarbonPrintJob::SetPageFormatData(mm::Handle pageFormat) {
    TPrintInfo::SetPageFormatData(pageFormat);
    // A null handle or one of odd size is passed over without an error: a 121-byte block leaves
    // the stored format as it was, and the steps after this still run.
    if (pageFormat && mm::GetHandleSize(pageFormat) % 2 == 0) {
        // A block that is not one of ours is refused before it replaces the
        // format the job has.
        ui::PMPageFormat probe = nullptr;
        FailOSErr(ui::PMUnflattenPageFormat(BytesOf(pageFormat), probe));
        ui::PMRelease(probe);
        Replace(fPageFormatData, CopyOf(pageFormat));
    }
    if (InSession()) {
        Unflatten();
        // The cast is unchecked, so a dependent of the job has to be a TPrintHandler.
        EachDependent([](TMAObject* dependent, void*) { static_cast<TPrintHandler*>(dependent)->PrintInfoChanged(); },
                      nullptr);
    } else {
        Changed();
    }
}

int32_t TCarbonPrintJob::GetDataSize() {
    // Inside a session this brings the stored data up to date first, so the size matches the
    // present settings.
    Flatten();
    return (fPrintSettingsData ? mm::GetHandleSize(fPrintSettingsData) : 0) +
           (fPageFormatData ? mm::GetHandleSize(fPageFormatData) : 0);
}

void TCarbonPrintJob::ReadData() { Changed(); }

// ---- start-up

TCarbonPrintJob* NewCarbonPrintJob() {
    auto* job = static_cast<TCarbonPrintJob*>(NewObjectOfClass(&TCarbonPrintJob::ClassRef()));
    FailNil(job);
    try {
        job->InitCarbonPrintJob();
    } catch (...) {
        job->Free();
        throw;
    }
    return job;
}

void InitUCarbonPrinting() {
    gPrintSessionDepth = 0;
    gLastPrinterName.clear();
    gPrinterChangeCount = 0;
    gPrintSession = nullptr;
    try {
        // A trial job exercises session, page format and settings, and is then freed. Reaching the
        // next line means printing works.
        NewCarbonPrintJob()->Free();
        gPrintingAvailable = true;
    } catch (...) {
        gPrintingAvailable = false;
        const TMAException failure = CaughtFailure(std::current_exception());
        // These three codes mean that there is no printing and start-up goes on. Another error is
        // raised again, with printing already marked unavailable.
        if (failure.error != -192 && failure.error != kNoDefaultPrinter && failure.error != kGeneralPrintError)
            throw;
    }
}
