// Web and e-mail links: URLs handed to the desktop's browser or mail
// program, the views in which a URL is clicked, and the error texts shown
// when nothing opened. Texts are Mac Roman bytes of at most 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UButtons.h"
#include "UDialog.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UEntityView.h"
#include "UStaticText.h"
#include "resources/MemoryManager.h"

// The launcher's results: no program opens URLs (or it refused the URL),
// and no URL stands at the selection.
inline constexpr int32_t kICPrefNotFoundErr = -666;
inline constexpr int32_t kICNoURLErr = -673;

// The error texts (results -675 to -666 take items 1 to 10, any other item
// 11 with "^0" for the number) and the hints (prefixes given to a URL
// written without its scheme).
inline constexpr int16_t kInternetErrorList = 1300;
inline constexpr int16_t kInternetHintList = 1301;
// The failure's message: the alert that shows the error text and the URL.
inline constexpr int32_t kInternetErrorMessage = -260844;

// Registers the link views by class name, then starts the launcher.
void InitUInternetConfig(uint32_t creator);
// The launcher runs only when the desktop has a program that opens URLs.
void StartInternetConfig(uint32_t creator);
void StopInternetConfig();
bool InternetConfigRunning();
// The text of the last URL handed over (at most 255 characters).
const std::string& LastURL();

// Hands the whole text over as a URL; raises through ReportICError.
void OpenURL(std::string_view url, int16_t hint);
// Finds the URL around the selection of the text and hands it over; the
// selection then spans the URL. Raises through ReportICError.
void LaunchURLInText(mm::Handle text, int32_t& selectionStart, int32_t& selectionEnd, int16_t hint);
// Nothing for 0; otherwise raises the result with the error text, the
// alert parameters (text, "", "", last URL) set.
void ReportICError(int32_t result);

// The URL written around the selection [start, end) of the text: a scheme
// URL ("https://...", "mailto:..."), a "www." name or a mail address, with
// trailing punctuation left out. 0 with the range and the URL to launch
// ("www." names get the hint or "http://", mail addresses "mailto:"), or
// -673 when no URL stands there.
int32_t FindURLInText(std::string_view text, int32_t& start, int32_t& end, std::string_view hint,
                      std::string& url);

class TURLButton : public TButton {
    MA_DECLARE_CLASS(TURLButton)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

class TStaticURLText : public TStaticText {
    MA_DECLARE_CLASS(TStaticURLText)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void TrackControlPart(int16_t phase, VPoint point) override;
    using TStaticText::TrackControlPart;

    virtual void OpenURL();
};

// The e-mail dialog: its text is read-only and a double click on a URL in
// it opens the URL.
class TEMailDialogView : public TEntityView {
    MA_DECLARE_CLASS(TEMailDialogView)
public:
    TDialogTEView* NewFieldEditor() override;
};

class TEMailTTEView : public TDialogTEView {
    MA_DECLARE_CLASS(TEMailTTEView)
public:
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;

    virtual void LaunchURLAtSelection();
};

class TEMailEditText : public TEditText {
    MA_DECLARE_CLASS(TEMailEditText)
};
