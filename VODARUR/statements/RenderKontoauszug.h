// Draws a parsed MT940 message as the pages of a printed bank statement: a
// shaded three-line head (account, bank code, statement and sheet number),
// opening balance, bookings and closing balance in a grid of 75 monospaced
// columns, and a shaded foot line with IBAN, BIC and a text.
//
// The message is read only through the host object interface (handles and
// field codes), so any MT940 parser object the host holds will do. One
// rendering at a time, from one thread: the state is the module's own.
#pragma once

#include <cstdint>
#include <string>

#include "CGObject.h"
#include "CGObjectIntegral.h"
#include "cg/Context.h"

// The content rectangle of an A4 page: 25 mm from the left edge, 15 mm from
// the bottom, 165 mm wide and 267 mm high, in points (63 lines of 12).
inline constexpr cg::Point kStatementContentOrigin{70.86614f, 42.519684f};
inline constexpr cg::Size kStatementContentSize{467.7165f, 756.8504f};

// Starts a rendering of `statement` into `context` (which the caller keeps
// alive, page after page, until the rendering is over) within the content
// rectangle at `origin` with `size` (points, origin at the lower left, y
// upwards). The texts are length-prefixed (null reads as empty): the foot
// text, the foot IBAN and BIC, a text that is not shown, and the head text.
// Reads the head of the message; draws nothing. Answers 0.
int32_t BeginStatementRendering(tGOHandle statement, const unsigned char* footText, const unsigned char* footIBAN,
                                const unsigned char* footBIC, const unsigned char* unusedText,
                                const unsigned char* headText, cg::Context* context, cg::Point origin, cg::Size size);

// Draws the next page into the context; the caller begins and ends the page
// around it. `morePages` comes back false on the last page. Answers 0.
int32_t RenderStatementPage(bool& morePages);

// The text of `key` in the table "RenderKontoauszug" as a length-prefixed
// Mac OS Roman string of up to 255 characters in `text` (256 bytes); the key
// itself when the table has none or it cannot be expressed.
void LookupRenderText(unsigned char* text, const char* key);

// What the application's PDF export does with the two entries above: A4
// pages with the standard content rectangle, as many as the statement needs.
// Answers the document's bytes (empty when the rendering failed) and the
// number of pages.
std::string RenderStatementPDF(tGOHandle statement, const unsigned char* footText, const unsigned char* footIBAN,
                               const unsigned char* footBIC, const unsigned char* headText, int32_t* pageCount = nullptr);
