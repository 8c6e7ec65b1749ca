/*
 * Wraps a Qt text editor in a system view and makes its input pass through the view's event
 * target. Keys, committed input-method text and drops are first sent as events; when they reach
 * TextViewHandler, it hands them back to the Editor. There InsertFiltered and EraseFiltered ask
 * the target through AskFilter, and Replace then changes the document. The TextState record holds
 * the modes these paths consult, the hidden text of password mode and the newStep flag that
 * divides undo steps. The functions at the end work on the same record and report an unknown view
 * as an error or an empty value.
 */
#include "ui/TextView.h"

#include "cf/SecureMemory.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QDropEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <map>

namespace ui {
namespace {

constexpr char16_t kBullet = 0x2022;

// Both sides hold UTF-16, so these conversions keep the length and an offset means the same in a
// std::u16string, in the document and in the secret.
QString ToQTextView(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
std::u16string FromQTextView(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

class Editor;

struct TextState {
    // The pointer does not own the editor, which is a Qt child of the view's native widget.
    Editor* editor = nullptr;
    bool readOnly = false;
    bool password = false;
    bool singleLine = false;
    // In password mode the document holds bullets; this is the text, in
    // storage that is wiped whenever it is given back.
    SecretUTF16 secret;
    // The next insertion starts a new undo step (after a move, a click or
    // any other edit).
    bool newStep = true;
};

std::map<HIViewRef, TextState>& StatesTextView() {
    static std::map<HIViewRef, TextState> states;
    return states;
}

// Null means that the view is not a text view or is already destroyed; the editor's methods test
// for it because events can still arrive then.
TextState* StateOfTextView(HIViewRef view) {
    auto it = StatesTextView().find(view);
    return it == StatesTextView().end() ? nullptr : &it->second;
}

// Asks the view's target whether the text may replace the range; answers
// the text to insert, or nothing when refused.
std::optional<std::u16string> AskFilter(HIViewRef view, const std::u16string& text, TextRange range) {
    auto event = NewEvent(kEventClassTextField, kEventTextShouldChangeInRange);
    SetEventStringParameter(*event, kEventParamCandidateText, typeCFStringRef, text);
    event->Set(kEventParamTextRange, typeCFRange, range);
    const OSStatus status = SendEventToEventTargetWithoutPropagation(event, HIViewGetEventTarget(view));
    // Only this status refuses the change. Any other result, including that no handler took the
    // event, lets it go ahead.
    if (status == userCanceledErr)
        return std::nullopt;
    size_t size = 0;
    // The presence of a replacement is tested apart from its content, because
    // CopyEventStringParameter gives nothing for an empty string as well. A handler that sets an
    // empty replacement thus gets empty text, not the original.
    if (event->GetParameter(kEventParamReplacementText, typeCFStringRef, nullptr, 0, &size) == noErr)
        return CopyEventStringParameter(*event, kEventParamReplacementText, typeCFStringRef).value_or(u"");
    return text;
}

class Editor final : public QTextEdit {
public:
    Editor(HIViewRef view, QWidget* parent) : QTextEdit(parent), view_(view) {
        setAcceptRichText(false);
        setFrameStyle(QFrame::NoFrame);
        setAttribute(Qt::WA_InputMethodEnabled, true);
        // Without Qt's default margin the text starts at the viewport's edge, so the distance is
        // set by SetMargins alone.
        document()->setDocumentMargin(0);
    }

    // What the text view does with a key no handler took.
    void DefaultKey(QKeyEvent* key) {
        TextState* s = StateOfTextView(view_);
        if (!s)
            return;
        const QString text = key->text();
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        // Text counts as typed when it starts with a printable character or is a return, tab or
        // newline. Backspace (8), Escape (27) and Delete (127) fail this test and go on to the
        // branches below, as do keys held with Control or Meta.
        const bool inserts = !command && !text.isEmpty() &&
                             (text.at(0).unicode() >= 32 || text == "\r" || text == "\t" || text == "\n") &&
                             text.at(0).unicode() != 127;
        if (inserts) {
            // A newline is offered to the filter as a carriage return, so handlers see one form
            // for both keys; InsertFiltered turns it back into a newline afterwards. In a
            // read-only view the key is dropped.
            if (!s->readOnly)
                InsertFiltered(text == "\n" ? u"\r" : FromQTextView(text), true);
            return;
        }
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
            if (s->readOnly)
                return;
            s->newStep = true;
            // With nothing selected, the neighbouring character is selected first, so that the
            // filter gets a real range. At the start or end of the text the cursor cannot move,
            // the selection stays empty and EraseFiltered does nothing.
            QTextCursor cursor = textCursor();
            if (!cursor.hasSelection())
                cursor.movePosition(key->key() == Qt::Key_Backspace ? QTextCursor::PreviousCharacter
                                                                    : QTextCursor::NextCharacter,
                                    QTextCursor::KeepAnchor);
            EraseFiltered(cursor);
            return;
        }
        // The clipboard never gets what password mode hides.
        if (s->password && (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)))
            return;
        // Moves and everything else: the editor's own handling; a move ends
        // the undo step of typing.
        s->newStep = true;
        // Qt's paste shortcut comes back through insertFromMimeData and so still meets the filter.
        QTextEdit::keyPressEvent(key);
    }

    // Filters the text and puts it in place of the selection.
    void InsertFiltered(const std::u16string& text, bool typing) {
        // Neither this method nor EraseFiltered looks at readOnly, so a caller has to test it
        // first.
        TextState* s = StateOfTextView(view_);
        if (!s || text.empty())
            return;
        QTextCursor cursor = textCursor();
        const TextRange range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
        std::optional<std::u16string> accepted = AskFilter(view_, text, range);
        // Handlers have run while the target was asked, so the state is fetched again instead of
        // using the pointer from before. An empty answer inserts nothing and leaves the selection
        // in place.
        s = StateOfTextView(view_);
        if (!s || !accepted || accepted->empty())
            return;
        std::u16string insert = *accepted;
        // This runs after the filter, so line breaks in a handler's replacement are removed as
        // well: "a\rb" becomes "ab" in a single-line view and "a", newline, "b" in others.
        if (s->singleLine)
            std::erase_if(insert, [](char16_t c) { return c == u'\r' || c == u'\n'; });
        for (char16_t& c : insert)
            if (c == u'\r')
                c = u'\n';
        Replace(cursor, insert, typing);
    }

    // A removal is asked as the empty text in place of the range, so that
    // a target that keeps ranges of its own sees every change.
    void EraseFiltered(QTextCursor cursor) {
        if (!cursor.hasSelection())
            return;
        const TextRange range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
        // Only refusal matters here; replacement text from the handler is not used. An accepted
        // removal comes back as an optional holding an empty string, which still tests as true.
        if (!AskFilter(view_, std::u16string(), range) || !StateOfTextView(view_))
            return;
        Replace(cursor, u"", false);
    }

    // The one place the text changes by the user: typing continues the
    // current undo step, anything else makes a step of its own.
    void Replace(QTextCursor cursor, const std::u16string& text, bool typing) {
        TextState* s = StateOfTextView(view_);
        if (!s)
            return;
        // The secret changes over the same range as the document and gets one bullet per UTF-16
        // unit, so offsets stay equal in both. With "abcd" and the selection 1 to 3, inserting "X"
        // makes the secret "aXd" and the document three bullets.
        if (s->password) {
            const auto start = static_cast<size_t>(cursor.selectionStart());
            const auto end = static_cast<size_t>(cursor.selectionEnd());
            // Both ends are limited to the secret's length, since an iterator past its end would
            // be undefined behaviour.
            const auto from = s->secret.begin() + static_cast<std::ptrdiff_t>(std::min(start, s->secret.size()));
            const auto to = s->secret.begin() + static_cast<std::ptrdiff_t>(std::min(end, s->secret.size()));
            // Erasing returns the position after the removed part, and the new text goes in there;
            // the iterators from before the erase can no longer be used.
            s->secret.insert(s->secret.erase(from, to), text.begin(), text.end());
        }
        const QString shown = s->password ? QString(static_cast<qsizetype>(text.size()), QChar(kBullet)) : ToQTextView(text);
        // After a click newStep is true, so the first typed letter gets an edit block of its own
        // and clears the flag. The next letters are inserted without a block and join that step,
        // until a paste or deletion sets the flag again.
        const bool ownStep = !typing || s->newStep;
        if (ownStep)
            cursor.beginEditBlock();
        cursor.insertText(shown);
        if (ownStep)
            cursor.endEditBlock();
        s->newStep = !typing;
        // The cursor is a copy, so the editor has to be given it back for the caret to stand after
        // the new text.
        setTextCursor(cursor);
    }

    void Paste() {
        TextState* s = StateOfTextView(view_);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        if (!s || s->readOnly || !data || !data->hasText())
            return;
        // The flag is set before the filter is asked, so typing after a refused paste starts a new
        // step too.
        s->newStep = true;
        InsertFiltered(FromQTextView(data->text()), false);
    }

    void CopySelection(bool cut) {
        TextState* s = StateOfTextView(view_);
        QTextCursor cursor = textCursor();
        if (!s || s->password || !cursor.hasSelection())
            return;
        // Qt separates paragraphs in selected text with U+2029, which other programs may not show
        // as a line break, so it becomes a newline.
        QApplication::clipboard()->setText(cursor.selectedText().replace(QChar(0x2029), QChar('\n')));
        if (cut && !s->readOnly) {
            s->newStep = true;
            // The copy is already on the clipboard at this point, so it stays there when the
            // filter refuses the removal. In a read-only view a cut ends as a copy.
            EraseFiltered(cursor);
        }
    }

protected:
    void keyPressEvent(QKeyEvent* key) override {
        const std::u16string text = FromQTextView(key->text());
        EventRef event = MakeKeyEvent(key->key(), static_cast<uint32_t>(key->modifiers().toInt()), text,
                                      key->isAutoRepeat());
        // Without an event for the key there is nothing to offer to handlers, and the editor deals
        // with it directly.
        if (!event) {
            DefaultKey(key);
            return;
        }
        // The Qt event is kept in current_ while the target's handlers run, because
        // TextViewHandler needs it for DefaultKey. The earlier value is put back afterwards, so a
        // key event that arrives inside another does not lose the outer one.
        QKeyEvent* outer = current_;
        current_ = key;
        SendEventToEventTargetWithoutPropagation(event, HIViewGetEventTarget(view_));
        current_ = outer;
        // The key is accepted even when no handler took it, so Qt does not pass it on to the
        // parent widget.
        key->accept();
    }

    void inputMethodEvent(QInputMethodEvent* input) override {
        // Text still being composed is left to Qt to display; only committed text becomes an event
        // and meets the filter.
        if (input->commitString().isEmpty()) {
            QTextEdit::inputMethodEvent(input);
            return;
        }
        auto event = NewEvent(kEventClassTextInput, kEventTextInputUpdateActiveInputArea);
        const std::u16string text = FromQTextView(input->commitString());
        SetEventStringParameter(*event, kEventParamTextInputSendText, typeUnicodeText, text);
        const auto length = static_cast<int32_t>(text.size());
        // The length is counted in UTF-16 units, so a character outside the basic plane counts as
        // 2.
        event->Set(kEventParamTextInputSendFixLen, typeSInt32, length);
        SendEventToEventTargetWithoutPropagation(event, HIViewGetEventTarget(view_));
        input->accept();
    }

    // Drops and the editor's own paste shortcuts come here.
    void insertFromMimeData(const QMimeData* data) override {
        TextState* s = StateOfTextView(view_);
        if (!s || s->readOnly || !data || !data->hasText())
            return;
        s->newStep = true;
        InsertFiltered(FromQTextView(data->text()), false);
    }

    // A drop is the view's 'cntl' drag-receive event, so that the view can
    // make its drop command around it; the text comes in when the event
    // reaches the text view's own handler.
    void dropEvent(QDropEvent* drop) override {
        // All formats of the drop are copied as bytes, so handlers can look for their own;
        // ReceiveDrop later uses plain text only.
        DragData data;
        if (const QMimeData* mime = drop->mimeData())
            for (const QString& format : mime->formats())
                data.flavors.emplace_back(format.toStdString(), mime->data(format).toStdString());
        const QPointF at = drop->position();
        if (SynthesizeDrag(view_, kEventControlDragReceive, data,
                           cg::Point{static_cast<float>(at.x()), static_cast<float>(at.y())}))
            drop->acceptProposedAction();
        else
            drop->ignore();
    }

    QMimeData* createMimeDataFromSelection() const override {
        TextState* s = StateOfTextView(view_);
        // Qt calls this for its own copying and dragging out. An empty object in password mode
        // keeps even the number of bullets from leaving the view.
        if (s && s->password)
            return new QMimeData;
        return QTextEdit::createMimeDataFromSelection();
    }

    void mousePressEvent(QMouseEvent* mouse) override {
        if (TextState* s = StateOfTextView(view_))
            s->newStep = true;
        QTextEdit::mousePressEvent(mouse);
    }

public:
    // Qt wants left, top, right, bottom, while the callers give top, left, bottom, right.
    void SetMargins(int top, int left, int bottom, int right) { setViewportMargins(left, top, right, bottom); }

    // The dropped text goes where it was dropped, as an undo step of its own.
    bool ReceiveDrop(const DragData& drag) {
        TextState* s = StateOfTextView(view_);
        if (!s || s->readOnly)
            return false;
        const auto flavor = std::find_if(drag.flavors.begin(), drag.flavors.end(),
                                         [](const auto& f) { return f.first == "text/plain"; });
        if (flavor == drag.flavors.end())
            return false;
        const QPoint at(static_cast<int>(std::lround(drag.location.x)), static_cast<int>(std::lround(drag.location.y)));
        // The caret moves to the drop point first, which also clears any selection, so the text is
        // inserted there and replaces nothing.
        setTextCursor(cursorForPosition(at));
        s->newStep = true;
        InsertFiltered(FromQTextView(QString::fromUtf8(flavor->second.data(), static_cast<qsizetype>(flavor->second.size()))),
                       false);
        return true;
    }

    // Set only while keyPressEvent is sending its event, and null at other times.
    QKeyEvent* current_ = nullptr;

private:
    HIViewRef view_;
};

Editor* EditorOf(HIViewRef view) {
    TextState* s = StateOfTextView(view);
    return s ? s->editor : nullptr;
}

OSStatus TextViewHandler(EventHandlerCallRef, const EventRef& event, void* userData) {
    auto* view = static_cast<HIViewRef>(userData);
    // Once the record is erased, the lookups fail and the functions for this view return early.
    // The event is passed on for other handlers.
    if (event->Class() == kEventClassHIObject) {
        StatesTextView().erase(view);
        return eventNotHandledErr;
    }
    Editor* editor = EditorOf(view);
    if (!editor)
        return eventNotHandledErr;
    if (event->Class() == kEventClassControl && event->Kind() == kEventControlDragReceive) {
        DragRef drag = nullptr;
        if (event->Get(kEventParamDragRef, typeDragRef, drag) != noErr || !drag)
            return eventNotHandledErr;
        return TextViewReceiveDrop(view, *drag);
    }
    if (event->Class() == kEventClassControl && event->Kind() == kEventControlBoundsChanged) {
        const cg::Rect bounds = HIViewGetBounds(view);
        editor->setGeometry(0, 0, static_cast<int>(std::lround(bounds.size.width)),
                            static_cast<int>(std::lround(bounds.size.height)));
        return eventNotHandledErr;
    }
    if (event->Class() == kEventClassKeyboard) {
        // A keyboard event that did not start in keyPressEvent has no Qt event to act on and is
        // left to others.
        if (!editor->current_)
            return eventNotHandledErr;
        editor->DefaultKey(editor->current_);
        return noErr;
    }
    if (event->Class() == kEventClassTextInput) {
        const auto text = CopyEventStringParameter(*event, kEventParamTextInputSendText, typeUnicodeText);
        // The event counts as handled even when the view is read-only, so the text goes no
        // further.
        if (text && !TextViewIsReadOnly(view)) {
            if (TextState* s = StateOfTextView(view))
                s->newStep = true;
            editor->InsertFiltered(*text, false);
        }
        return noErr;
    }
    if (event->Class() == kEventClassCommand) {
        HICommand command;
        if (event->Get(kEventParamDirectObject, typeHICommand, command) != noErr)
            return eventNotHandledErr;
        // Commands the text view does not know come back as not handled and can travel on.
        return TextViewProcessCommand(view, command.commandID);
    }
    return eventNotHandledErr;
}

} // namespace

void SetEventStringParameter(Event& event, FourCharCode name, FourCharCode type, std::u16string_view text) {
    event.SetParameter(name, type, text.data(), text.size() * sizeof(char16_t));
}

std::optional<std::u16string> CopyEventStringParameter(const Event& event, FourCharCode name, FourCharCode type) {
    if (type != typeCFAttributedStringRef && type != typeCFStringRef && type != typeUnicodeText)
        return std::nullopt;
    size_t size = 0;
    // The first call only asks for the size in bytes. Less than one UTF-16 unit gives nothing, so
    // a caller cannot tell an empty string from a missing one by this result.
    if (event.GetParameter(name, type, nullptr, 0, &size) != noErr || size < sizeof(char16_t))
        return std::nullopt;
    std::u16string text(size / sizeof(char16_t), u'\0');
    if (event.GetParameter(name, type, text.data(), text.size() * sizeof(char16_t)) != noErr)
        return std::nullopt;
    return text;
}

OSStatus HITextViewCreate(HIViewRef& view) {
    view = CreateSystemView();
    auto* host = static_cast<QWidget*>(NativeWidget(view));
    auto* editor = new Editor(view, host);
    // Focus given to the host widget goes to the editor, which is the one that handles keys.
    host->setFocusProxy(editor);
    editor->show();
    TextState& s = StatesTextView()[view];
    s.editor = editor;
    // Handlers that others install on the same target can take these events before the text view
    // acts on them; this is how a key or drop is stopped or changed.
    static const EventTypeSpec types[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                          {kEventClassKeyboard, kEventRawKeyRepeat},
                                          {kEventClassTextInput, kEventTextInputUpdateActiveInputArea},
                                          {kEventClassCommand, kEventCommandProcess},
                                          {kEventClassControl, kEventControlBoundsChanged},
                                          {kEventClassControl, kEventControlDragReceive},
                                          {kEventClassHIObject, kEventHIObjectDestruct}};
    return InstallEventHandler(HIViewGetEventTarget(view), &TextViewHandler, types, view, nullptr);
}

bool IsTextView(HIViewRef view) { return StateOfTextView(view) != nullptr; }

OSStatus TextViewSetText(HIViewRef view, std::u16string_view text) {
    TextState* s = StateOfTextView(view);
    if (!s)
        return paramErr;
    // The caller's text is set without asking the filter, and without removing line breaks in
    // single-line mode.
    if (s->password) {
        s->secret.assign(text.begin(), text.end());
        s->editor->setPlainText(QString(static_cast<qsizetype>(text.size()), QChar(kBullet)));
    } else {
        s->editor->setPlainText(ToQTextView(text));
    }
    // The stacks are emptied so that undo cannot go back to the text from before this call.
    s->editor->document()->clearUndoRedoStacks();
    s->newStep = true;
    return noErr;
}

std::u16string TextViewGetText(HIViewRef view) {
    TextState* s = StateOfTextView(view);
    if (!s)
        return {};
    return s->password ? std::u16string(s->secret.begin(), s->secret.end()) : FromQTextView(s->editor->toPlainText());
}

int32_t TextViewCharCount(HIViewRef view) {
    Editor* editor = EditorOf(view);
    // Qt counts the closing paragraph separator too, so an empty document reports 1 and gives 0
    // here.
    return editor ? editor->document()->characterCount() - 1 : 0;
}

OSStatus TextViewSetSelection(HIViewRef view, int32_t start, int32_t end) {
    TextState* s = StateOfTextView(view);
    if (!s)
        return paramErr;
    const int32_t count = TextViewCharCount(view);
    QTextCursor cursor = s->editor->textCursor();
    // The start becomes the anchor and the end the caret. With 4 characters, 2 to 100 selects 2 to
    // 4; with start 3 and end 1 the same characters as 1 to 3 are selected, but the caret stands
    // at 1.
    cursor.setPosition(std::clamp(start, 0, count));
    cursor.setPosition(std::clamp(end, 0, count), QTextCursor::KeepAnchor);
    s->editor->setTextCursor(cursor);
    s->newStep = true;
    return noErr;
}

OSStatus TextViewGetSelection(HIViewRef view, int32_t& start, int32_t& end) {
    Editor* editor = EditorOf(view);
    start = end = 0;
    if (!editor)
        return paramErr;
    // Qt returns these in ascending order, whichever end holds the caret.
    start = editor->textCursor().selectionStart();
    end = editor->textCursor().selectionEnd();
    return noErr;
}

OSStatus TextViewShowSelection(HIViewRef view) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return paramErr;
    editor->ensureCursorVisible();
    return noErr;
}

OSStatus TextViewReplaceSelection(HIViewRef view, std::u16string_view text) {
    TextState* s = StateOfTextView(view);
    if (!s)
        return paramErr;
    s->newStep = true;
    // This goes straight to Replace, so neither the filter nor readOnly nor singleLine applies to
    // text the program puts in.
    s->editor->Replace(s->editor->textCursor(), std::u16string(text), false);
    return noErr;
}

int32_t TextViewPointToOffset(HIViewRef view, cg::Point point) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return 0;
    return editor->cursorForPosition(QPoint(static_cast<int>(point.x), static_cast<int>(point.y))).position();
}

OSStatus TextViewSetReadOnly(HIViewRef view, bool readOnly) {
    TextState* s = StateOfTextView(view);
    if (!s)
        return paramErr;
    // Both flags are needed: the state's flag guards the filtered paths of this file, the editor's
    // flag guards what Qt does by itself.
    s->readOnly = readOnly;
    s->editor->setReadOnly(readOnly);
    return noErr;
}

bool TextViewIsReadOnly(HIViewRef view) {
    TextState* s = StateOfTextView(view);
    return s && s->readOnly;
}

OSStatus TextViewSetPasswordMode(HIViewRef view, bool on) {
    TextState* s = StateOfTextView(view);
    if (!s)
        return paramErr;
    if (s->password == on)
        return noErr;
    // The text is read before the flag changes, because TextViewGetText chooses its source by that
    // flag. Turning the mode on with "abc" reads the document, then TextViewSetText stores "abc"
    // as the secret and shows three bullets; turning it off reads the secret before it is wiped.
    const std::u16string text = TextViewGetText(view);
    s->password = on;
    if (!on)
        SecretUTF16().swap(s->secret); // the wiping allocator clears the old storage
    // Undo would bring back bullets in place of the characters.
    s->editor->setUndoRedoEnabled(!on);
    return TextViewSetText(view, text);
}

OSStatus TextViewSetMargins(HIViewRef view, int16_t top, int16_t left, int16_t bottom, int16_t right) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return paramErr;
    editor->SetMargins(top, left, bottom, right);
    return noErr;
}

OSStatus TextViewSetWordWrap(HIViewRef view, bool wrap) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return paramErr;
    editor->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    return noErr;
}

OSStatus TextViewSetJustification(HIViewRef view, TextJustification justification) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return paramErr;
    Qt::Alignment alignment = Qt::AlignLeading;
    switch (justification) {
    case TextJustification::kLeft: alignment = Qt::AlignLeft; break;
    case TextJustification::kRight: alignment = Qt::AlignRight; break;
    case TextJustification::kCenter: alignment = Qt::AlignHCenter; break;
    case TextJustification::kDefault: break;
    }
    // A separate cursor selects the whole document, so the user's selection is untouched. Merging
    // changes the alignment only and keeps the paragraphs' other properties.
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(alignment);
    cursor.mergeBlockFormat(format);
    return noErr;
}

OSStatus TextViewSetSingleLine(HIViewRef view, bool singleLine) {
    TextState* s = StateOfTextView(view);
    if (!s)
        return paramErr;
    // The flag works on later insertions by the user; line breaks already in the text stay. The
    // wrap mode set below replaces an earlier choice made with TextViewSetWordWrap.
    s->singleLine = singleLine;
    s->editor->setLineWrapMode(singleLine ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
    // One line follows its caret by itself; bars of its own would only
    // squeeze a field's text.
    const Qt::ScrollBarPolicy bars = singleLine ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    s->editor->setVerticalScrollBarPolicy(bars);
    s->editor->setHorizontalScrollBarPolicy(bars);
    return noErr;
}

OSStatus TextViewSetStyle(HIViewRef view, int32_t start, int32_t end, const TextStyle& style, uint32_t attributes) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return paramErr;
    const int32_t count = TextViewCharCount(view);
    // The format starts empty and gets only the properties named in the attributes, so merging it
    // leaves the others as they are. An empty font name or a size of 0 or less is ignored.
    QTextCharFormat format;
    if ((attributes & kTextStyleFont) && !style.font.empty())
        format.setFontFamilies({QString::fromStdString(style.font)});
    if (attributes & kTextStyleFace) {
        // The face is a set of bits, 1 for bold, 2 for italic and 4 for underline, so 5 is bold
        // and underlined and 0 removes all three.
        format.setFontWeight(style.face & 1 ? QFont::Bold : QFont::Normal);
        format.setFontItalic(style.face & 2);
        format.setFontUnderline(style.face & 4);
    }
    if ((attributes & kTextStyleSize) && style.size > 0)
        format.setFontPointSize(style.size);
    // The 16-bit colour parts keep their upper 8 bits: 0xFFFF becomes 255 and 0x8080 becomes 128.
    if (attributes & kTextStyleColor)
        format.setForeground(QColor::fromRgb(style.red >> 8, style.green >> 8, style.blue >> 8));
    QTextCursor cursor(editor->document());
    // Out-of-range offsets are cut to the text. For an empty text a range of 0 to 0 already covers
    // everything, so a style set before any typing still becomes the current format.
    cursor.setPosition(std::clamp(start, 0, count));
    cursor.setPosition(std::clamp(end, 0, count), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
    // Text typed later takes the style of the whole text when it has one.
    if (start <= 0 && end >= count)
        editor->mergeCurrentCharFormat(format);
    return noErr;
}

TextStyle TextViewStyleAt(HIViewRef view, int32_t offset) {
    TextStyle style;
    Editor* editor = EditorOf(view);
    if (!editor)
        return style;
    QTextCursor cursor(editor->document());
    // Qt gives the format of the character before the cursor, so the character at offset 0 is
    // asked for from position 1. Offsets past the end give the style of the last character.
    cursor.setPosition(std::clamp(offset + 1, 0, TextViewCharCount(view)));
    const QTextCharFormat format = cursor.charFormat();
    const QStringList families = format.fontFamilies().toStringList();
    style.font = families.isEmpty() ? std::string() : families.front().toStdString();
    style.face = static_cast<uint8_t>((format.fontWeight() >= QFont::Bold ? 1 : 0) | (format.fontItalic() ? 2 : 0) |
                                      (format.fontUnderline() ? 4 : 0));
    style.size = static_cast<int16_t>(std::lround(format.fontPointSize()));
    const QColor colour = format.foreground().color();
    // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 128
    // becomes 0x8080, which TextViewSetStyle turns back into 128.
    style.red = static_cast<uint16_t>(colour.red() * 257);
    style.green = static_cast<uint16_t>(colour.green() * 257);
    style.blue = static_cast<uint16_t>(colour.blue() * 257);
    return style;
}

bool TextViewCanUndo(HIViewRef view) {
    Editor* editor = EditorOf(view);
    // This is false in password mode, where TextViewSetPasswordMode switches the document's undo
    // off.
    return editor && editor->document()->isUndoAvailable();
}

bool TextViewCanRedo(HIViewRef view) {
    Editor* editor = EditorOf(view);
    return editor && editor->document()->isRedoAvailable();
}

OSStatus TextViewClearUndo(HIViewRef view) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return paramErr;
    editor->document()->clearUndoRedoStacks();
    return noErr;
}

OSStatus TextViewReceiveDrop(HIViewRef view, const DragData& drag) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return paramErr;
    // A read-only view or a drop without plain text is reported as not handled, and dropEvent uses
    // the outcome of the drag to accept or ignore the drop.
    return editor->ReceiveDrop(drag) ? noErr : eventNotHandledErr;
}

OSStatus TextViewProcessCommand(HIViewRef view, uint32_t command) {
    TextState* s = StateOfTextView(view);
    if (!s)
        return paramErr;
    Editor* editor = s->editor;
    switch (command) {
    case kHICommandUndo:
    case kHICommandRedo:
        if (s->readOnly)
            return eventNotHandledErr;
        // These act on the document directly without asking the filter, so a target that keeps
        // ranges of its own hears nothing from AskFilter here. Typing afterwards starts a new
        // step.
        s->newStep = true;
        if (command == kHICommandUndo)
            editor->document()->undo();
        else
            editor->document()->redo();
        return noErr;
    case kHICommandCut:
    case kHICommandCopy:
        // Cut is refused along with copy, since it would put the text on the clipboard too.
        if (s->password)
            return eventNotHandledErr;
        editor->CopySelection(command == kHICommandCut);
        return noErr;
    // Paste tests readOnly and the clipboard itself, and the command counts as handled even when
    // nothing was inserted.
    case kHICommandPaste: editor->Paste(); return noErr;
    case kHICommandClear:
        if (!s->readOnly && editor->textCursor().hasSelection()) {
            s->newStep = true;
            editor->EraseFiltered(editor->textCursor());
        }
        return noErr;
    case kHICommandSelectAll:
        s->newStep = true;
        editor->selectAll();
        return noErr;
    default: return eventNotHandledErr;
    }
}

float TextViewTextHeight(HIViewRef view) {
    Editor* editor = EditorOf(view);
    return editor ? static_cast<float>(editor->document()->documentLayout()->documentSize().height()) : 0;
}

float TextViewTextWidth(HIViewRef view) {
    Editor* editor = EditorOf(view);
    // The ideal width is what the text really uses, which can be less than the width it is laid
    // out in.
    return editor ? static_cast<float>(editor->document()->idealWidth()) : 0;
}

OSStatus TextViewRelayout(HIViewRef view) {
    Editor* editor = EditorOf(view);
    if (!editor)
        return paramErr;
    editor->document()->adjustSize();
    return noErr;
}

// An unknown view gives a null editor, and the cast keeps it null.
void* TextViewEditorWidget(HIViewRef view) { return static_cast<QWidget*>(EditorOf(view)); }

} // namespace ui
